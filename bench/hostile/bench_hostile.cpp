// The map item in a real window fed the geometries a broken or malicious game can send.
//   bench_hostile [--seconds S] [--cases zigzag131k,...]
// For each geometry: an offscreen window (1400 x 800) with the map item fitted to it, panned every
// 16 ms for S seconds while frames are drawn. Prints the frames drawn, the median and largest
// frame time and the largest gap between two frames (ms), the time until the base layer of the
// view first showed, and the peak resident memory of the process so far (MB).
#include "MapItem.h"
#include "MapItemInspector.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using tarvo::MapItem;
using tarvo::MapItemInspector;
using tarvo::inspect;


namespace {

// The links come last here, unlike in GeometryNode's own order, so that a case can leave them out;
// a link left out is 0, an id that no case gives to a node.
tarvo::GeometryNode node(std::uint64_t id, double x, double y, std::uint64_t linkA = 0, std::uint64_t linkB = 0)
{
    return tarvo::GeometryNode{id, linkA, linkB, x, y};
}

// `nodes` is a function so that a geometry is built only when its case runs: the million nodes of
// one case cost nothing when `--cases` leaves it out.
struct Case {
    const char *name;
    std::function<std::vector<tarvo::GeometryNode>()> nodes;
};

std::vector<Case> cases()
{
    const auto zigzag = [](int count) {
        // `count` is captured by copy because the inner function is called after `cases()` has
        // returned.
        return [count] {
            std::vector<tarvo::GeometryNode> nodes;
            // Each node links to the next id, so nearly every line spans the full 100000 in x
            // while y advances by 0.5. The last link names an id no node has: with 60000 nodes the
            // ids end at 60000 and the last link is 60001.
            for (int i = 0; i < count; ++i)
                nodes.push_back(node(1 + i, (i % 2) * 100000.0, i * 0.5, 2 + i));
            return nodes;
        };
    };
    return {
        {"zigzag131k", zigzag(131102)},
        {"zigzag60k", zigzag(60000)},
        {"star40k", [] {
             QRandomGenerator random(3);
             // Node 1 is the hub, far outside the square of 20000 that holds the others. Each of
             // those links to the hub and to the node before it; for node 2 both links are 1. The
             // fixed seed gives the same geometry on every run.
             std::vector<tarvo::GeometryNode> nodes{node(1, 5e6, -5e6)};
             for (int i = 1; i < 40000; ++i)
                 nodes.push_back(node(1 + i, random.bounded(20000.0), random.bounded(20000.0), 1, i));
             return nodes;
         }},
        {"oneid1M", [] {
             QRandomGenerator random(5);
             std::vector<tarvo::GeometryNode> nodes;
             // Every node has id 7 and links to 7, so an id lookup cannot tell the nodes apart.
             for (int i = 0; i < 1000000; ++i)
                 nodes.push_back(node(7, random.bounded(100000.0), random.bounded(100000.0), 7));
             return nodes;
         }},
        {"range1e308", [] {
             std::vector<tarvo::GeometryNode> nodes;
             // Each coordinate is finite, but differences are not: 1.7e308 minus -1e308 is
             // 2.7e308, above the largest double (about 1.8e308), so a width or a line's length
             // computed from them overflows to infinity.
             for (int i = 0; i < 2000; ++i)
                 nodes.push_back(node(1 + i, (i % 2 ? 1.7e308 : -1e308) * (1 - i * 1e-4), (i % 3 ? 1e308 : -1e308), 2 + i));
             return nodes;
         }},
        {"nan", [] {
             std::vector<tarvo::GeometryNode> nodes;
             // Every third x is NaN and every seventh y infinite, both at once for i = 0, 21, 42.
             // Every fourth node also gets a far link: i = 4 gives 1 + 31676 % 20000 = 11677.
             for (int i = 0; i < 20000; ++i)
                 nodes.push_back(node(1 + i, i % 3 ? i * 10.0 : std::numeric_limits<double>::quiet_NaN(),
                                      i % 7 ? (i % 50) * 20.0 : std::numeric_limits<double>::infinity(), 2 + i,
                                      i % 4 ? 0 : 1 + (i * 7919) % 20000));
             return nodes;
         }},
    };
}

// VmHWM is the process's high-water mark in kB and does not fall between cases, so a row includes
// the peaks of the cases before it. Run a case alone to get its own figure.
double peakResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// The nodes travel as raw memory, so the bytes follow GeometryNode's layout in this build. Trains
// and signals are empty, which leaves the geometry as the load.
QVariantMap liveMap(const std::vector<tarvo::GeometryNode> &nodes)
{
    QByteArray bytes(qsizetype(nodes.size() * sizeof(tarvo::GeometryNode)), Qt::Uninitialized);
    std::memcpy(bytes.data(), nodes.data(), std::size_t(bytes.size()));
    return QVariantMap{{QStringLiteral("live"), true}, {QStringLiteral("mapGeometry"), bytes},
                       {QStringLiteral("trains"), QVariantList{}}, {QStringLiteral("mapSignals"), QVariantList{}}};
}

// The index is capped at the last value, so quantile 1.0 gives the largest; 0.5 of four values
// picks index 2, the upper middle one.
double at(std::vector<double> values, double quantile)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(quantile * double(values.size())))];
}

} // namespace

int main(int argc, char *argv[])
{
    // Must precede the QGuiApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Panned seconds per case."), QStringLiteral("s"),
                      QStringLiteral("6")});
    parser.addOption({QStringLiteral("cases"), QStringLiteral("Comma-separated cases."), QStringLiteral("list")});
    parser.addHelpOption();
    parser.process(app);
    const int seconds = parser.value(QStringLiteral("seconds")).toInt();
    const QStringList wanted = parser.value(QStringLiteral("cases")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    qmlRegisterType<MapItem>("Tarvo.Map", 1, 0, "RailMap");

    std::printf("%-11s %8s | %6s %8s %8s %8s | %9s | %7s\n", "case", "nodes", "frames", "p50 ms", "max ms",
                "gap ms", "base ms", "peak MB");
    for (const Case &test : cases()) {
        if (!wanted.isEmpty() && !wanted.contains(QLatin1String(test.name)))
            continue;
        const std::vector<tarvo::GeometryNode> nodes = test.nodes();
        // A new engine and window for each case, so that no item carries over layers from the
        // previous one. `root` is declared after the engine and so is destroyed before it.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tarvo.Map 1.0\n"
                          "Window { width: 1400; height: 800; visible: true\n"
                          "  RailMap { objectName: \"map\"; anchors.fill: parent } }",
                          QUrl(QStringLiteral("qrc:/bench/Window.qml")));
        std::unique_ptr<QObject> root(component.create());
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        auto *map = window ? window->findChild<MapItem *>(QStringLiteral("map")) : nullptr;
        if (!map) {
            std::fprintf(stderr, "no window: %s\n", qPrintable(component.errorString()));
            return 1;
        }
        std::vector<double> frames;
        // -1 means not seen yet; a base layer that never shows is printed as -1.
        double lastSwap = -1, largestGap = 0, syncAt = -1, baseShownAt = -1;
        QElapsedTimer clock;
        // Direct connections take the time when the signal is emitted, not when an event loop gets
        // to it.
        QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [&] { syncAt = double(clock.nsecsElapsed()) / 1e6; },
                         Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            const double now = double(clock.nsecsElapsed()) / 1e6;
            // A swap with no synchronization since the last one adds no frame time, yet still
            // counts for the gap.
            if (syncAt >= 0)
                frames.push_back(now - syncAt);
            syncAt = -1;
            if (lastSwap >= 0)
                largestGap = std::max(largestGap, now - lastSwap);
            lastSwap = now;
            if (baseShownAt < 0 && !inspect(*map).isBaseLayerPending())
                baseShownAt = now;
        }, Qt::DirectConnection);
        clock.start();
        map->setSnapshotData(liveMap(nodes));
        map->fit();
        QTimer pan;
        int step = 0;
        QObject::connect(&pan, &QTimer::timeout, [&] {
            // Still for the first second, so that the first picture can come.
            if (clock.elapsed() > 1000) {
                // The direction turns every 30 ticks: 30 steps of 4 move 120 one way, the next 30
                // bring the view back, so it stays near the fitted place.
                const double dx = (step++ / 30) % 2 == 0 ? 4 : -4;
                map->moveView(dx, dx / 2);
            } else {
                map->update();
            }
        });
        pan.start(16);
        // The time includes the still first second: 6 seconds leave about five of panning.
        while (clock.elapsed() < seconds * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        pan.stop();
        std::printf("%-11s %8zu | %6zu %8.2f %8.2f %8.1f | %9.0f | %7.0f\n", test.name, nodes.size(), frames.size(),
                    at(frames, 0.5), at(frames, 1.0), largestGap, baseShownAt, peakResidentMb());
        std::fflush(stdout);
    }
    return 0;
}
