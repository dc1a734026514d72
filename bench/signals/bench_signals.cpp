// The signal layer at the size of the largest network: 40,000 signals over 100,000 track nodes
// spread on 96 x 64 km, painted into a 1400 x 800 image as the map item does on every repaint, at
// five scales: the whole network in view (every signal collected and grouped), the same in a
// quarter of the width as in a small panel (nearly one group of everything), 0.02 around a
// station, 0.3 around a station (the "Centrer train" scale; nearly everything culled) and 3 on a
// line (single images). Anchors are looked up by the signal's track id in a hash from id to node.
//
//   bench_signals [--runs N] [--save DIR]
//
// Prints, per scale, the median and the fastest wall time of one layer paint (sprites, grouping,
// drawing, hover areas), the median time the thread spent on the processor, and how many hover
// areas it left. --save writes each frame as a PNG.
// Run it with QT_QPA_PLATFORM=offscreen.
#include "live/NetworkGeometry.h"
#include "map/SignalEntryCache.h"
#include "map/SignalLayer.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kNodes = 100000;
constexpr int kSignals = 40000;
constexpr int kStations = 1000;
constexpr double kWorldWidth = 96000;
constexpr double kWorldHeight = 64000;
const QSize kItemSize(1400, 800);

struct Network {
    std::vector<QPointF> nodes;
    QHash<quint64, qsizetype> index;
    std::vector<quint64> ids;
    std::vector<tarvo::LiveSignal> signalList;
};

tarvo::LiveSnapshot snapshotOf(std::vector<tarvo::LiveSignal> signalList)
{
    tarvo::LiveSnapshot snapshot;
    snapshot.signalTable = std::make_shared<const std::vector<tarvo::LiveSignal>>(std::move(signalList));
    return snapshot;
}

// Yards around stations on a jittered grid, lines of tracks between neighbouring stations, and
// signals along the tracks in table order, with the state images the game ships.
Network makeNetwork(const QStringList &texturePaths)
{
    QRandomGenerator random(7);
    Network network;
    std::vector<QPointF> stations;
    const int columns = 40;
    const int rows = kStations / columns;
    for (int i = 0; i < kStations; ++i) {
        const double x = (i % columns + 0.5) * kWorldWidth / columns - kWorldWidth / 2;
        const double y = (i / columns + 0.5) * kWorldHeight / rows - kWorldHeight / 2;
        stations.emplace_back(x + random.bounded(800.0) - 400, y + random.bounded(800.0) - 400);
    }
    network.nodes.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        const QPointF &station = stations[std::size_t(i % kStations)];
        if (i % 5 < 2) {
            // Yard: parallel platform tracks 7 m apart.
            network.nodes.emplace_back(station.x() + random.bounded(600.0) - 300,
                                       station.y() + 7 * random.bounded(12) - 42);
        } else {
            // Line towards the next station along the row.
            const QPointF &next = stations[std::size_t((i + 1) % kStations)];
            const double along = random.bounded(1.0);
            network.nodes.emplace_back(station.x() + (next.x() - station.x()) * along,
                                       station.y() + (next.y() - station.y()) * along + random.bounded(40.0));
        }
    }
    std::vector<quint64> &ids = network.ids;
    ids.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        const quint64 id = (quint64(i) * 0x9E3779B97F4A7C15ull) ^ 0x5bd1e995ull;
        network.index.insert(id, i);
        ids.push_back(id);
    }

    // Exit, platform, path, no entry, marker, and a code without a name; some balises.
    const std::int32_t kinds[] = {0, 1, 4, 5, 6, 2};
    const QString specific = QStringLiteral("VL:Voie libre");
    network.signalList.reserve(kSignals);
    for (int i = 0; i < kSignals; ++i) {
        const int node = int((qint64(i) * kNodes) / kSignals) + int(random.bounded(2));
        const int state = int(random.bounded(16));
        const bool balise = i % 9 < 2;
        tarvo::LiveSignal signal;
        signal.id = quint64(i) * 0x2545F4914F6CDD1Dull;
        signal.track = ids[std::size_t(node)];
        signal.kind = balise ? std::int32_t(tarvo::SignalKind::Balise) : kinds[i % 6];
        signal.fraction = random.bounded(1.0);
        signal.direction = i % 2 ? 1 : -1;
        signal.stateAvailable = i % 50 != 0;
        signal.nativeState = state + 1;
        signal.specificState = state % 3 ? specific : QString();
        signal.texturePath = texturePaths[state % texturePaths.size()];
        network.signalList.push_back(std::move(signal));
    }
    return network;
}

QStringList writeTextures(const QString &folder)
{
    QStringList paths;
    for (int state = 0; state < 16; ++state) {
        QImage image(state % 4 == 3 ? QSize(32, 24) : QSize(32, 64), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0x20, 0x20, 0x20));
        painter.drawRoundedRect(QRectF(2, 2, image.width() - 4, image.height() - 4), 4, 4);
        painter.setBrush(QColor::fromHsv(state * 22, 220, 250));
        painter.drawEllipse(QPointF(16, 12), 6, 6);
        painter.end();
        const QString path = QDir(folder).filePath(QStringLiteral("signal-%1.png").arg(state));
        image.save(path);
        paths << path;
    }
    return paths;
}

struct Camera {
    double centerX;
    double centerY;
    double scale;
};

// Time this thread spent running: on a busy machine it moves far less than the wall clock.
double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Timed paints per scale."), QStringLiteral("n"),
                      QStringLiteral("15")});
    parser.addOption({QStringLiteral("save"), QStringLiteral("Folder for the painted frames."), QStringLiteral("dir")});
    parser.process(app);
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    QTemporaryDir textures;
    const QStringList texturePaths = writeTextures(textures.path());
    const Network network = makeNetwork(texturePaths);
    const tarvo::LiveSnapshot networkSnapshot = snapshotOf(network.signalList);

    const double fitScale = std::min((kItemSize.height() - 90) / kWorldHeight, (kItemSize.width() - 50) / kWorldWidth);
    const QPointF busyStation = network.nodes[5];
    const QPointF lineTrack = network.nodes[8];
    const struct {
        const char *name;
        Camera camera;
    } views[] = {
        {"overview", {0, 0, fitScale}},
        {"small", {0, 0, 0.004}},
        {"zoomed", {busyStation.x(), -busyStation.y(), 0.3}},
        {"mid", {busyStation.x(), -busyStation.y(), 0.02}},
        {"close", {lineTrack.x(), -lineTrack.y(), 3.0}},
    };

    std::printf("signals=%d nodes=%d item=%dx%d runs=%d\n", kSignals, kNodes, kItemSize.width(), kItemSize.height(),
                runs);
    tarvo::TextureCache cache;
    // Images are decoded in the background: have them all before timing.
    for (const QString &path : texturePaths)
        cache.image(path);
    while (std::any_of(texturePaths.begin(), texturePaths.end(), [&](const QString &path) { return cache.isPending(path); }))
        QThread::msleep(5);
    std::vector<tarvo::HitRegion> hitRegions;
    QImage frame(kItemSize, QImage::Format_ARGB32_Premultiplied);
    for (const auto &view : views) {
        const Camera camera = view.camera;
        const auto &nodes = network.nodes;
        const auto &index = network.index;
        // The track's node by id, then its screen point.
        const tarvo::SignalLayer::AnchorLookup anchorOf = [&](const tarvo::LiveSignal &signal) -> std::optional<QPointF> {
            const auto found = index.constFind(signal.track);
            if (found == index.constEnd())
                return std::nullopt;
            const QPointF &node = nodes[std::size_t(*found)];
            return QPointF(kItemSize.width() / 2.0 + (node.x() - camera.centerX) * camera.scale,
                           kItemSize.height() / 2.0 + (-node.y() - camera.centerY) * camera.scale);
        };
        std::vector<double> times;
        std::vector<double> cpuTimes;
        for (int run = -3; run < runs; ++run) {
            frame.fill(QColor(0x07, 0x0b, 0x0a));
            QPainter painter(&frame);
            painter.setRenderHint(QPainter::Antialiasing);
            const double cpuStart = threadCpuMilliseconds();
            QElapsedTimer clock;
            clock.start();
            tarvo::SignalLayer::paint(painter, networkSnapshot, anchorOf, QSizeF(kItemSize), camera.scale, 20,
                                      cache, hitRegions);
            const double elapsed = double(clock.nsecsElapsed()) / 1e6;
            const double cpu = threadCpuMilliseconds() - cpuStart;
            if (run >= 0) {
                times.push_back(elapsed);
                cpuTimes.push_back(cpu);
            }
        }
        qsizetype badges = 0;
        for (const tarvo::HitRegion &region : hitRegions)
            badges += region.text.contains(QStringLiteral("signaux regroupés")) ? 1 : 0;
        std::printf("%-8s scale=%.5f median_ms=%.2f min_ms=%.2f median_cpu_ms=%.2f areas=%zu badges=%lld\n",
                    view.name, camera.scale, median(times), *std::min_element(times.begin(), times.end()),
                    median(cpuTimes), hitRegions.size(), static_cast<long long>(badges));
        std::fflush(stdout);
        if (parser.isSet(QStringLiteral("save")))
            frame.save(QDir(parser.value(QStringLiteral("save"))).filePath(QStringLiteral("%1.png").arg(view.name)));
    }

    // Game data that piles signals up: thousands on one track, each track's node in view.
    const struct {
        const char *name;
        int signalCount;
        int trackCount;
    } piles[] = {{"40000 on 1 track", 40000, 1}, {"60000 on 9 tracks", 60000, 9}};
    for (const auto &pile : piles) {
        std::vector<tarvo::LiveSignal> piled;
        for (int i = 0; i < pile.signalCount; ++i) {
            tarvo::LiveSignal signal = network.signalList[std::size_t(i % kSignals)];
            signal.track = quint64(i % pile.trackCount);
            piled.push_back(std::move(signal));
        }
        const tarvo::LiveSnapshot pileSnapshot = snapshotOf(std::move(piled));
        const tarvo::SignalLayer::AnchorLookup anchorOf = [&](const tarvo::LiveSignal &signal) -> std::optional<QPointF> {
            const int t = int(signal.track);
            return QPointF(300 + 100 * (t % 9), 200 + 150 * (t % 3));
        };
        std::vector<double> times;
        std::vector<double> cpuTimes;
        for (int run = -1; run < std::min(runs, 5); ++run) {
            frame.fill(QColor(0x07, 0x0b, 0x0a));
            QPainter painter(&frame);
            const double cpuStart = threadCpuMilliseconds();
            QElapsedTimer clock;
            clock.start();
            tarvo::SignalLayer::paint(painter, pileSnapshot, anchorOf, QSizeF(kItemSize), 0.3, 20, cache, hitRegions);
            if (run >= 0) {
                times.push_back(double(clock.nsecsElapsed()) / 1e6);
                cpuTimes.push_back(threadCpuMilliseconds() - cpuStart);
            }
        }
        std::printf("%-18s median_ms=%.2f median_cpu_ms=%.2f areas=%zu\n", pile.name, median(times), median(cpuTimes),
                    hitRegions.size());
        std::fflush(stdout);
    }

    // Two million signals, twenty on each node, painted from records as the map item paints them:
    // the first paint (every entry decoded), a repaint, and a repaint after a one-pixel pan.
    {
        std::vector<tarvo::GeometryNode> records;
        for (int i = 0; i < kNodes; ++i)
            records.push_back({network.ids[std::size_t(i)], 0, 0, network.nodes[std::size_t(i)].x(),
                               network.nodes[std::size_t(i)].y()});
        tarvo::LiveSnapshot millions;
        millions.geometry = std::make_shared<const tarvo::NetworkGeometry>(std::move(records));
        const tarvo::NetworkGeometry &geometry = *millions.geometry;
        std::vector<tarvo::LiveSignal> perNode;
        for (int i = 0; i < kNodes; ++i) {
            tarvo::LiveSignal signal = network.signalList[std::size_t(i % kSignals)];
            signal.track = network.ids[std::size_t(i)];
            signal.node = std::uint32_t(i);
            perNode.push_back(std::move(signal));
        }
        std::vector<tarvo::LiveSignal> all;
        all.reserve(20 * std::size_t(kNodes));
        for (int copy = 0; copy < 20; ++copy)
            all.insert(all.end(), perNode.begin(), perNode.end());
        millions.signalTable = std::make_shared<const std::vector<tarvo::LiveSignal>>(std::move(all));
        for (const auto &view : {views[0], views[2]}) {
            const Camera camera = view.camera;
            tarvo::SignalEntryCache signalCache;
            tarvo::SignalLayer layer;
            double originX = camera.centerX * camera.scale - kItemSize.width() / 2.0;
            const auto paintOnce = [&] {
                frame.fill(QColor(0x07, 0x0b, 0x0a));
                QPainter painter(&frame);
                const double cpuStart = threadCpuMilliseconds();
                const auto anchorOf = [&](std::uint32_t node) {
                    return QPointF(geometry.nodes()[node].x * camera.scale, -geometry.nodes()[node].y * camera.scale);
                };
                const QPointF origin(originX, camera.centerY * camera.scale - kItemSize.height() / 2.0);
                layer.paint(painter, signalCache.update(millions), signalCache.stacks(), anchorOf,
                            {QSizeF(kItemSize), origin, camera.scale, 20}, cache, hitRegions);
                return threadCpuMilliseconds() - cpuStart;
            };
            const double first = paintOnce();
            std::vector<double> still, panned;
            for (int run = 0; run < std::min(runs, 5); ++run)
                still.push_back(paintOnce());
            for (int run = 0; run < std::min(runs, 5); ++run) {
                originX += run % 2 ? -1 : 1;
                panned.push_back(paintOnce());
            }
            std::printf("2000000 %-8s first_cpu_ms=%.1f repaint_cpu_ms=%.2f pan_cpu_ms=%.2f areas=%zu\n", view.name,
                        first, median(still), median(panned), hitRegions.size());
            std::fflush(stdout);
        }
    }
    return 0;
}
