// Painting cost of the synoptic on live data from the stand-in game.
//
//   bench_map [--presets demo,large,huge,national] [--runs N] [--size 1400x800] [--shots DIR]
//
// For each preset: starts bin/TarvoRails.exe --preset <p>, captures one snapshot through the SDK
// beside this executable and converts it as the reader does (or, for "national", generates a
// network of 5,000 stations and 1,500 trains in memory), hands the typed snapshot to a MapItem
// and paints the item into an image of the given size, as the painted item's image target does.
// Two views: the whole network fitted, and scale 0.3 centred on the busiest place (the densest
// square of signals of the view's size). Prints the medians of a base-layer rebuild, of the live
// layers over the cached base layer, of a pan frame (both), the share of each live layer, and
// what a data update costs the item (the same geometry, every other table a copy).
// --shots DIR also writes PNGs of each view (ratio 1 and 2) with the calculated path shown, of the
// selected train at 0.3, live and gone stale, and, for the demo network, of the place where most
// signals blink, two captures apart.
// Columns "place" and "names": placing the labels (selected train, station names, other trains)
// and drawing the names placed, per update; "named": names drawn in that view.
#include "BaseLayer.h"
#include "BenchGame.h"
#include "LiveLayers.h"
#include "LiveSnapshotBuilder.h"
#include "MapItem.h"
#include "MapItemInspector.h"
#include "SdkSession.h"
#include "SignalEntryCache.h"
#include "SignalLayer.h"
#include "SignalStackIndex.h"
#include "StationNames.h"
#include "live/LiveDataMap.h"
#include "sdk/SdkLoader.h"
#include "sdk/SnapshotCapture.h"
#include "tests/support/NationalNetwork.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <ctime>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using tarvo::LiveSignal;
using tarvo::LiveSnapshot;
using tarvo::LiveSnapshotPtr;
using tarvo::MapItem;
using tarvo::MapItemInspector;
using tarvo::inspect;
using tarvo::ViewRequest;
using tarvo::loadSdk;


namespace {

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Medians of the wall time and of this thread's CPU time (what the work costs when the machine is
// shared: other processes' time slices are not counted).
struct Timing {
    double wall = 0;
    double cpu = 0;
};

Timing timeMedian(int runs, const std::function<void()> &prepare, const std::function<void()> &work)
{
    std::vector<double> wall, cpu;
    for (int run = -1; run < runs; ++run) { // one warm-up round
        prepare();
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuMs();
        work();
        if (run >= 0) {
            cpu.push_back(threadCpuMs() - cpuStart);
            wall.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    return {medianOf(wall), medianOf(cpu)};
}

// Centre (camera orientation: negated y) of the densest square of `points` of the given world size.
QPointF densestPlace(const std::vector<QPointF> &points, double cellWidth, double cellHeight)
{
    QHash<QPair<qint64, qint64>, QPair<int, QPointF>> cells;
    for (const QPointF &p : points) {
        auto &cell = cells[{qint64(std::floor(p.x() / cellWidth)), qint64(std::floor(p.y() / cellHeight))}];
        ++cell.first;
        cell.second += p;
    }
    int best = 0;
    QPointF centre;
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        if (it->first > best) {
            best = it->first;
            centre = it->second / it->first;
        }
    }
    return {centre.x(), -centre.y()};
}

// The signal's track node, if it has one.
const tarvo::GeometryNode *nodeOf(const LiveSnapshot &data, const LiveSignal &signal)
{
    const auto &nodes = data.geometry->nodes();
    return signal.node < nodes.size() ? &nodes[signal.node] : nullptr;
}

// World points of the track nodes of the signals accepted by `keep`.
std::vector<QPointF> signalPoints(const LiveSnapshot &data, const std::function<bool(const LiveSignal &)> &keep)
{
    std::vector<QPointF> points;
    for (const LiveSignal &signal : *data.signalTable) {
        if (!keep(signal))
            continue;
        if (const tarvo::GeometryNode *node = nodeOf(data, signal))
            points.emplace_back(node->x, node->y);
    }
    return points;
}

QImage paintedImage(MapItem &item, qreal ratio = 1)
{
    QImage image(item.size().toSize() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.paint(&painter);
    return image;
}

struct ViewFigures {
    Timing base, live, pan;
    Timing path, markers, signalLayer, signalsDecoded, signalsPanned, trains, blit, labels, names;
    int regions = 0;
};


ViewFigures measureView(MapItem &item, const tarvo::MapCamera &camera, int runs)
{
    ViewFigures f;
    const QSize size = item.size().toSize();
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    item.setCamera(camera);
    const LiveSnapshot &data = *inspect(item).snapshot();

    f.base = timeMedian(runs, [] {}, [&] {
        const QImage base = tarvo::BaseLayer::render(inspect(item).geometry(), item.camera(), size);
        Q_UNUSED(base);
    });
    {
        QPainter painter(&target);
        item.paint(&painter); // builds the cached base layer and asks for the signal images
    }
    QThread::msleep(300); // the images are decoded in the background
    f.live = timeMedian(runs, [] {}, [&] {
        QPainter painter(&target);
        item.paint(&painter);
    });
    f.regions = int(inspect(item).hoverRegions().size());
    double step = 1;
    f.pan = timeMedian(runs, [&] {
        item.moveView(step, 0);
        step = -step;
    }, [&] {
        QPainter painter(&target);
        item.paint(&painter);
    });

    // The live layers one by one, as paint runs them.
    const QImage base = inspect(item).cachedBaseLayer();
    const QSizeF itemSize = item.size();
    f.blit = timeMedian(runs, [] {}, [&] {
        QPainter painter(&target);
        painter.drawImage(QPointF(0, 0), base);
    });
    // Kept across runs as the scene keeps it across repaints: the tracks' extents, the trains' marks.
    tarvo::LiveLayers::Memory memory;
    const auto layer = [&](const std::function<void(tarvo::LiveLayers &, QPainter &)> &draw) {
        return timeMedian(runs, [] {}, [&] {
            QPainter painter(&target);
            painter.setRenderHint(QPainter::Antialiasing);
            tarvo::LiveLayers live(painter, data, item.camera(), itemSize, tarvo::MapPalette::standard(), &memory);
            draw(live, painter);
        });
    };
    f.path = layer([](tarvo::LiveLayers &live, QPainter &) { live.drawPath(true); });
    // Kept across runs as the item keeps them; a new table sorts its markers again.
    tarvo::UsageMarkerIndex reservations, occupations;
    f.markers = layer([&](tarvo::LiveLayers &live, QPainter &) {
        live.drawUsageMarkers(reservations, tarvo::LiveLayers::Usage::Reservations);
        live.drawUsageMarkers(occupations, tarvo::LiveLayers::Usage::Occupations);
    });
    f.trains = layer([](tarvo::LiveLayers &live, QPainter &) {
        std::vector<tarvo::HitRegion> leftOut;
        live.drawTrains(leftOut);
    });
    tarvo::TextureCache textures;
    for (const LiveSignal &signal : *data.signalTable)
        textures.image(signal.texturePath);
    QThread::msleep(300);
    // Kept across runs, as the item keeps them across repaints.
    tarvo::SignalEntryCache signalCache;
    tarvo::SignalLayer signalLayer;
    std::vector<tarvo::HitRegion> regions;
    // As the item paints the layer: anchors in a frame fixed to the map, the camera giving the
    // origin, the stacks near the view found by their places.
    std::vector<quint32> stacksNear;
    const auto paintSignals = [&](QPainter &painter, tarvo::SignalEntryCache &cache, tarvo::SignalLayer &layer,
                                  tarvo::SignalStackIndex &index) {
        const tarvo::MapCamera &view = item.camera();
        const double scale = view.viewScale;
        const auto anchorOf = [&](std::uint32_t node) {
            return QPointF(inspect(item).geometry().nodes()[node].x * scale, -inspect(item).geometry().nodes()[node].y * scale);
        };
        const QPointF origin(view.centerX * scale - itemSize.width() / 2, view.centerY * scale - itemSize.height() / 2);
        const std::span<tarvo::DecodedSignal> records = cache.update(data);
        index.update(cache.stacks(), data.geometry);
        const bool near = index.queryView(view, itemSize, tarvo::SignalLayer::kAnchorMargin, stacksNear);
        layer.paint(painter, records, cache.stacks(), anchorOf,
                    {itemSize, origin, scale, item.signalSize(), nullptr, near ? &stacksNear : nullptr}, textures,
                    regions);
    };
    tarvo::SignalStackIndex stackIndex;
    f.signalLayer = layer([&](tarvo::LiveLayers &, QPainter &painter) {
        paintSignals(painter, signalCache, signalLayer, stackIndex);
    });
    // The same with every signal decoded again, as after a table whose signals all changed.
    f.signalsDecoded = layer([&](tarvo::LiveLayers &, QPainter &painter) {
        tarvo::SignalEntryCache fresh;
        tarvo::SignalLayer freshLayer;
        tarvo::SignalStackIndex freshIndex;
        paintSignals(painter, fresh, freshLayer, freshIndex);
    });
    // After a pan of one pixel, the records and the layer kept.
    double signalStep = 1;
    f.signalsPanned = timeMedian(runs, [&] {
        item.moveView(signalStep, 0);
        signalStep = -signalStep;
    }, [&] {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSignals(painter, signalCache, signalLayer, stackIndex);
    });
    // Placement of the labels as paint does it: selected train, signals blocked, station names,
    // other trains.
    tarvo::StationNames names;
    names.update(data.stationPlaces);
    // The trains in view are found once per paint for their dots; that is the trains' column.
    {
        QPainter painter(&target);
        std::unique_ptr<tarvo::LiveLayers> live;
        f.labels = timeMedian(runs, [&] {
            live = std::make_unique<tarvo::LiveLayers>(painter, data, item.camera(), itemSize,
                                                       tarvo::MapPalette::standard(), &memory);
            live->trainsInView();
        }, [&] {
            tarvo::LabelGrid grid(itemSize);
            std::vector<tarvo::HitRegion> leftOut;
            live->placeTrainLabels(grid, true);
            names.place(item.camera(), itemSize, grid, leftOut);
            for (const tarvo::HitRegion &symbol : regions)
                grid.block(symbol.rect);
            live->placeTrainLabels(grid, false);
        });
    }
    f.names = layer([&](tarvo::LiveLayers &, QPainter &painter) { names.draw(painter, 1); });
    return f;
}

void printHeader()
{
    std::printf("%-6s %-8s %7s %6s %6s %7s | %15s %15s %15s | %6s %6s %6s %7s %7s %7s %6s %6s %6s | %5s %5s\n",
                "preset", "view", "nodes", "trains", "signal", "scale", "base wall/cpu", "live wall/cpu", "pan wall/cpu",
                "blit", "path", "usage", "signals", "decoded", "sig pan", "trains", "place", "names", "areas", "named");
    std::fflush(stdout);
}

void printRow(const char *preset, const char *view, const MapItem &item, const ViewFigures &f)
{
    const LiveSnapshot &data = *inspect(item).snapshot();
    std::printf("%-6s %-8s %7zu %6lld %6lld %7.4f | %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f | %6.2f %6.2f %6.2f %7.2f "
                "%7.2f %7.2f %6.2f %6.3f %6.2f | %5d %5zu\n",
                preset, view, inspect(item).geometry().nodes().size(), qlonglong(data.trains->size()),
                qlonglong(data.signalTable->size()), item.camera().viewScale, f.base.wall, f.base.cpu,
                f.live.wall, f.live.cpu, f.pan.wall, f.pan.cpu, f.blit.cpu, f.path.cpu, f.markers.cpu,
                f.signalLayer.cpu, f.signalsDecoded.cpu, f.signalsPanned.cpu, f.trains.cpu, f.labels.cpu, f.names.cpu,
                f.regions, inspect(item).stationNames().placedNames().size());
    std::fflush(stdout);
}

struct Game {
    tarvo::bench::BenchGame process;
    std::unique_ptr<tarvo::SdkSession> session; // closed before the game stops
    std::uint32_t pid = 0;

    bool start(const QString &preset)
    {
        if (!process.start(preset))
            return false;
        pid = process.pid();
        session = process.openSession();
        return session != nullptr;
    }

    LiveSnapshotPtr liveSnapshot()
    {
        QElapsedTimer clock;
        clock.start();
        const tarvo::SnapshotPtr snapshot = tarvo::captureSnapshot(session->handle());
        return tarvo::buildLiveSnapshot(*snapshot, pid, ViewRequest{}, clock);
    }
};

// Scale 1 on a signal showing a blinking aspect (native states 9 and 10 alternate), the one with the
// most signals around it: a station with blinking signals.
// The native state a signal shows, 0 without one.
int nativeState(const LiveSignal &signal)
{
    return signal.stateAvailable ? int(signal.nativeState) : 0;
}

tarvo::MapCamera blinkingPlace(const MapItem &item, const LiveSnapshot &after, std::uint64_t &signalId)
{
    std::vector<std::uint64_t> changedIds;
    const std::vector<QPointF> changed = signalPoints(after, [&](const LiveSignal &signal) {
        // Blinking aspects alternate between the native states 9 and 10.
        const int state = nativeState(signal);
        const bool differs = state == 9 || state == 10;
        if (differs && nodeOf(after, signal))
            changedIds.push_back(signal.id);
        return differs;
    });
    const std::vector<QPointF> all = signalPoints(after, [](const LiveSignal &) { return true; });
    tarvo::MapCamera camera = item.camera();
    camera.viewScale = 1.0;
    const double halfWidth = item.width() / 2 / camera.viewScale;
    const double halfHeight = item.height() / 2 / camera.viewScale;
    int best = -1;
    for (std::size_t c = 0; c < changed.size(); ++c) {
        const QPointF &candidate = changed[c];
        const int around = int(std::count_if(all.begin(), all.end(), [&](const QPointF &p) {
            return std::abs(p.x() - candidate.x()) < halfWidth && std::abs(p.y() - candidate.y()) < halfHeight;
        }));
        if (around > best) {
            best = around;
            camera.centerX = candidate.x();
            camera.centerY = -candidate.y();
            signalId = changedIds[c];
        }
    }
    std::printf("       %zu signals blinking; %d signals around the one shown\n",
                changed.size(), best);
    return camera;
}

bool benchNetwork(const QString &preset, const LiveSnapshotPtr &data, int runs, QSize size, const QString &shots,
                  Game *game);

bool benchPreset(const QString &preset, int runs, QSize size, const QString &shots)
{
    // Generated in memory: no game to start.
    if (preset == QLatin1String("national"))
        return benchNetwork(preset, tarvo::fixtures::nationalNetwork(5000, 1500, 11), runs, size, shots, nullptr);
    Game game;
    if (!game.start(preset))
        return false;
    return benchNetwork(preset, game.liveSnapshot(), runs, size, shots, &game);
}

bool benchNetwork(const QString &preset, const LiveSnapshotPtr &data, int runs, QSize size, const QString &shots,
                  Game *game)
{
    MapItem item;
    item.setSize(QSizeF(size));
    QElapsedTimer clock;
    clock.start();
    item.setSnapshot(data);
    const double firstIngest = double(clock.nsecsElapsed()) / 1e6;
    const tarvo::MapCamera fitted = item.camera();

    // A data update: a new snapshot over the same geometry whose other tables are copies.
    std::vector<LiveSnapshotPtr> updates;
    for (int i = 0; i <= runs; ++i) {
        auto copy = std::make_shared<LiveSnapshot>(*data);
        const auto copied = [](const auto &table) {
            return std::make_shared<const typename std::decay_t<decltype(*table)>>(*table);
        };
        copy->trains = copied(data->trains);
        copy->stationPlaces = copied(data->stationPlaces);
        copy->signalTable = copied(data->signalTable);
        copy->path = copied(data->path);
        copy->reservations = copied(data->reservations);
        copy->occupations = copied(data->occupations);
        updates.push_back(std::move(copy));
    }
    std::size_t next = 0;
    const double update = timeMedian(runs, [] {}, [&] { item.setSnapshot(updates[next++]); }).cpu;
    updates.clear();
    item.setSnapshot(data);

    QSet<QString> paths;
    for (const LiveSignal &signal : *data->signalTable)
        paths.insert(signal.texturePath);
    std::printf("       %lld distinct signal image paths\n", qlonglong(paths.size()));
    const std::vector<QPointF> signalsAt = signalPoints(*data, [](const LiveSignal &) { return true; });
    tarvo::MapCamera busy = fitted;
    busy.viewScale = 0.3;
    const QPointF centre = densestPlace(signalsAt, size.width() / 0.3, size.height() / 0.3);
    busy.centerX = centre.x();
    busy.centerY = centre.y();

    const QByteArray name = preset.toUtf8();
    const ViewFigures overview = measureView(item, fitted, runs);
    printRow(name.constData(), "fitted", item, overview);
    const ViewFigures station = measureView(item, busy, runs);
    printRow(name.constData(), "0.3 busy", item, station);
    std::printf("       %lld reservations, %lld occupations, %lld path tracks; first ingestion %.2f ms, data update "
                "with the same geometry %.3f ms\n",
                qlonglong(data->reservations->size()), qlonglong(data->occupations->size()),
                qlonglong(data->path->size()), firstIngest, update);
    std::fflush(stdout);

    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        const auto save = [&](const tarvo::MapCamera &camera, const QString &view) {
            item.setCamera(camera);
            paintedImage(item); // asks for the images of this view, decoded in the background
            QThread::msleep(300);
            for (const qreal ratio : {1.0, 2.0}) {
                const QString file = QStringLiteral("%1/%2-%3-x%4.png").arg(shots, preset, view).arg(int(ratio));
                if (!paintedImage(item, ratio).save(file))
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            }
        };
        item.setShowCalculatedPath(true);
        save(fitted, QStringLiteral("fitted"));
        save(busy, QStringLiteral("busy"));
        // The other palettes, fitted and at 0.3; "sombre" is the one above.
        const char *const paletteFiles[] = {"sombre", "daltonisme", "clair"};
        for (int kind = 1; kind < tarvo::MapPalette::kKindCount; ++kind) {
            item.setMapPalette(kind);
            save(fitted, QStringLiteral("fitted-%1").arg(QLatin1String(paletteFiles[kind])));
            save(busy, QStringLiteral("busy-%1").arg(QLatin1String(paletteFiles[kind])));
        }
        item.setMapPalette(0);
        // The selected train at 0.3 with its path, then the same data gone stale.
        const std::optional<std::uint64_t> selectedTrack = data->header.selectedTrackId;
        if (const auto node = selectedTrack ? inspect(item).geometry().findId(*selectedTrack) : std::nullopt) {
            tarvo::MapCamera onTrain = fitted;
            onTrain.viewScale = 0.3;
            onTrain.centerX = inspect(item).geometry().nodes()[*node].x;
            onTrain.centerY = -inspect(item).geometry().nodes()[*node].y;
            save(onTrain, QStringLiteral("train"));
            auto stale = std::make_shared<LiveSnapshot>(*data);
            stale->header.usageStale = true;
            stale->header.pathStale = true;
            item.setSnapshot(stale);
            save(onTrain, QStringLiteral("train-stale"));
            item.setSnapshot(data);
        }
        // Waiting trains joined to what holds them: the game's own waits when the capture has
        // some, else a made-up table (every fifth train held by the next one in the table, every
        // seventh by a signal); all of them fitted, then closer on one that something holds, and
        // the selected train's line, always drawn.
        if (data->trains->size() > 2 && !data->signalTable->empty()) {
            auto waiting = std::make_shared<LiveSnapshot>(*data);
            if (data->waits->empty()) {
                std::vector<tarvo::TrainWait> waits;
                const auto &trains = *data->trains;
                for (std::size_t i = 0; i + 1 < trains.size(); ++i) {
                    tarvo::TrainWait wait;
                    wait.train = trains[i].id;
                    wait.stoppedSinceMs = data->header.momentMs - qint64(1000 * (30 + i % 300));
                    if (i % 5 == 0 || trains[i].id == data->header.selectedTrainId) {
                        wait.cause = tarvo::WaitCause::TrackOccupied;
                        wait.blockerTrain = trains[i + 1].id;
                    } else if (i % 7 == 0) {
                        wait.cause = tarvo::WaitCause::AtSignal;
                        wait.blockerSignal = (*data->signalTable)[i % data->signalTable->size()].id;
                    } else {
                        continue;
                    }
                    waits.push_back(wait);
                }
                waiting->waits = std::make_shared<const std::vector<tarvo::TrainWait>>(std::move(waits));
            }
            std::printf("%s: %zu waiting trains (%s)\n", qPrintable(preset), waiting->waits->size(),
                        data->waits->empty() ? "made up" : "the game's");
            item.setSnapshot(waiting);
            item.setShowAllWaits(true);
            save(fitted, QStringLiteral("waits"));
            const auto centreOn = [&](std::uint32_t node) {
                tarvo::MapCamera camera = fitted;
                camera.viewScale = 0.05;
                camera.centerX = inspect(item).geometry().nodes()[node].x;
                camera.centerY = -inspect(item).geometry().nodes()[node].y;
                return camera;
            };
            for (const tarvo::TrainWait &wait : *waiting->waits) {
                const std::uint32_t position = waiting->trainPosition(wait.train);
                if ((wait.blockerTrain || wait.blockerSignal) && position != tarvo::kNoNode
                    && (*waiting->trains)[position].node != tarvo::kNoNode) {
                    save(centreOn((*waiting->trains)[position].node), QStringLiteral("waits-near"));
                    break;
                }
            }
            if (const auto node = inspect(item).geometry().findId(data->header.selectedTrackId.value_or(0))) {
                item.setShowAllWaits(false);
                save(centreOn(*node), QStringLiteral("waits-selected"));
            }
            item.setShowAllWaits(false);
            item.setSnapshot(data);
        }
        item.setShowCalculatedPath(false);
        tarvo::MapCamera wider = busy;
        wider.viewScale = 0.03;
        save(wider, QStringLiteral("0.03"));
        // Far in on the node that carries the most signals.
        // By id text, so that among tracks with as many signals the same one is shown from one
        // version of this program to the next.
        QHash<QString, int> signalsPerTrack;
        for (const LiveSignal &signal : *data->signalTable)
            ++signalsPerTrack[tarvo::formatId(signal.track)];
        QString crowdedTrack;
        const auto nodeOfTrack = [&item](const QString &track) {
            return inspect(item).geometry().findId(tarvo::parseId(track));
        };
        for (auto it = signalsPerTrack.cbegin(); it != signalsPerTrack.cend(); ++it)
            if (nodeOfTrack(it.key()) && (crowdedTrack.isEmpty() || it.value() > signalsPerTrack[crowdedTrack]))
                crowdedTrack = it.key();
        if (const auto node = crowdedTrack.isEmpty() ? std::nullopt : nodeOfTrack(crowdedTrack)) {
            tarvo::MapCamera close = busy;
            close.viewScale = 4;
            close.centerX = inspect(item).geometry().nodes()[*node].x;
            close.centerY = -inspect(item).geometry().nodes()[*node].y;
            std::printf("       %d signals on the node of the \"stack\" shots\n", signalsPerTrack[crowdedTrack]);
            save(close, QStringLiteral("stack"));
            const QImage image = paintedImage(item, 2);
            image.copy(QRect(image.width() / 2 - 200, image.height() / 2 - 130, 400, 260))
                .save(QStringLiteral("%1/%2-stack-closeup.png").arg(shots, preset));
        }
        if (preset == QLatin1String("demo") && game) {
            QThread::msleep(700);
            const LiveSnapshotPtr later = game->liveSnapshot();
            item.setSnapshot(later);
            std::uint64_t blinkingId = 0;
            const tarvo::MapCamera blinking = blinkingPlace(item, *later, blinkingId);
            const auto stateOf = [&blinkingId](const LiveSnapshotPtr &snapshot) {
                for (const LiveSignal &signal : *snapshot->signalTable)
                    if (signal.id == blinkingId)
                        return nativeState(signal);
                return -1;
            };
            // The blinking signal sits at the centre: a close-up of it at ratio 2 as well.
            const auto closeUp = [&](const QString &view) {
                const QImage image = paintedImage(item, 2);
                const QRect middle(image.width() / 2 - 300, image.height() / 2 - 200, 600, 400);
                image.copy(middle).save(QStringLiteral("%1/%2-%3-closeup.png").arg(shots, preset, view));
            };
            save(blinking, QStringLiteral("blink-a"));
            closeUp(QStringLiteral("blink-a"));
            // The other phase of that signal.
            LiveSnapshotPtr other = game->liveSnapshot();
            for (int attempt = 0; attempt < 40 && stateOf(other) == stateOf(later); ++attempt) {
                QThread::msleep(100);
                other = game->liveSnapshot();
            }
            std::printf("       signal %s in state %d, then %d\n", qPrintable(tarvo::formatId(blinkingId)), stateOf(later),
                        stateOf(other));
            item.setSnapshot(other);
            save(blinking, QStringLiteral("blink-b"));
            closeUp(QStringLiteral("blink-b"));
        }
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("presets"), QStringLiteral("Comma-separated presets."), QStringLiteral("list"),
                      QStringLiteral("demo,large,huge,national")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Timed rounds per figure."), QStringLiteral("n"),
                      QStringLiteral("11")});
    parser.addOption({QStringLiteral("size"), QStringLiteral("Item size in pixels."), QStringLiteral("WxH"),
                      QStringLiteral("1400x800")});
    parser.addOption({QStringLiteral("shots"), QStringLiteral("Folder for the PNGs of each view."),
                      QStringLiteral("dir")});
    parser.process(app);
    const int runs = qMax(1, parser.value(QStringLiteral("runs")).toInt());
    const QStringList sizeParts = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
    const QSize size(sizeParts.value(0).toInt(), sizeParts.value(1).toInt());
    if (size.width() < 1 || size.height() < 1) {
        std::fprintf(stderr, "bad --size\n");
        return 1;
    }

    QString error;
    if (!loadSdk(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 3;
    }
    std::printf("item %dx%d, medians of %d runs in ms; live = paint over the cached base layer, pan = rebuild + live;\n"
                "the live layers one by one in CPU time\n",
                size.width(), size.height(), runs);
    printHeader();
    bool allRan = true;
    for (const QString &preset : parser.value(QStringLiteral("presets")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        allRan = benchPreset(preset.trimmed(), runs, size, parser.value(QStringLiteral("shots"))) && allRan;
    return allRan ? 0 : 1;
}
