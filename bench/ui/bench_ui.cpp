// Responsiveness of the window against the stand-in game, measured on the user-interface thread.
//   bench_ui [--presets demo,large,huge] [--seconds S] [--shots DIR] [--find]
// With --shots, measures nothing: saves the window as DIR/ui-<preset>-<width>x<height>-<mode>.png
// at 1440 x 900 and at its minimum size, 1060 x 650, in panel and list mode, then the same with
// the find field's list open (…-<mode>-find.png).
// With --find, measures the find field's search instead (it runs off the user-interface thread):
// milliseconds per search on the preset's live map for texts of each kind (median of 7), then on
// the same map with a geometry of a million tracks.
// For each preset: starts bin/TarvoRails.exe --preset <p>, opens the real window (offscreen,
// 1440 x 900) on a real Backend, and for each scenario (panel fitted, the same with the train
// table instead of the cards, unsorted and sorted by name, panel while panning, list mode) records
// for every accepted update:
//   update  = the Backend's `changed` handled (views, models, bindings, the map item's data write)
//             plus the start of the next frame up to its synchronisation (polish, animations);
//   frame   = synchronisation plus painting of a frame (beforeSynchronizing to frameSwapped).
// Prints median, 95th percentile and maximum in milliseconds of wall time, and the medians of the
// user-interface thread's CPU time for the same intervals (robust when other work shares the
// machine). Use a Release build. The history is on, as in the program; the scenario "past"
// shows a moment of it stepped back once a second while capture goes on, and "jump" prints the
// time from a jump of the timeline to a random kept moment to the end of the first frame that
// shows it (median, p95, max; --jumps). --history-shots DIR saves the window live and in the past.
// After each scenario: the CPU share of the whole process (every thread, user and system time,
// per cent of one core over the scenario's wall time), the busiest threads, and the resident memory.
#include "BenchGame.h"
#include "MapItem.h"
#include "NetworkSearch.h"
#include "backend/Backend.h"
#include "images/ImageLoader.h"
#include "faces/LoaderImageProvider.h"
#include "history/Timeline.h"
#include "live/LiveDataMap.h"
#include "live/LiveDataKeys.h"
#include "sdk/SdkLoader.h"
#include "updater/Updater.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <unistd.h>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <vector>

using tarvo::Backend;
using tarvo::MapItem;
using tarvo::Updater;
using tarvo::loadSdk;

Q_IMPORT_QML_PLUGIN(TarvoTcoPlugin)

namespace {

double nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return double(clock.nsecsElapsed()) / 1e6;
}

// CPU time of the calling thread: the user-interface thread for every caller here.
double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs the event loop (sleeping between events, unlike a processEvents loop, which would spin and
// count its own turns as the window's CPU) until `done` holds or `timeoutMs` have passed.
void waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QElapsedTimer waiting;
    waiting.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || waiting.elapsed() >= timeoutMs)
            loop.quit();
    });
    poll.start(1);
    if (!done())
        loop.exec();
}

void waitFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Samples {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    double at(double quantile)
    {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, std::size_t(quantile * double(values.size())))];
    }
};

// Timings of one scenario, fed by the window's signals.
struct Probe {
    Samples changedHandling; // Backend::changed, first slot to last slot
    Samples polish;          // frame start (the window's update request) to beforeSynchronizing
    Samples update;          // the two above together
    Samples frame;           // beforeSynchronizing to frameSwapped
    Samples updateCpu;       // CPU time of `update`
    Samples frameCpu;        // CPU time of `frame`
    double changedAt = -1;
    double changedCpu = -1;
    double handledCpu = -1;
    double frameStartCpu = -1;
    double syncCpu = -1;
    double handled = -1;
    double frameStartAt = -1;
    double syncAt = -1;
};

// CPU time in clock ticks of each of this process's threads, by thread id, with its name.
struct ThreadTimes {
    std::map<QString, std::pair<QString, long long>> ticks;
};

ThreadTimes readThreadTimes()
{
    ThreadTimes times;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        // After the name: state(0) ... utime(11) stime(12).
        times.ticks[tid] = {QString::fromUtf8(line.mid(open + 1, close - open - 1)),
                            fields[11].toLongLong() + fields[12].toLongLong()};
    }
    return times;
}

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

void printShare(const ThreadTimes &before, const ThreadTimes &after, double wallMs)
{
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    std::vector<std::pair<double, QString>> shares;
    double total = 0;
    for (const auto &[tid, entry] : after.ticks) {
        const auto previous = before.ticks.find(tid);
        const long long spent = entry.second - (previous == before.ticks.end() ? 0 : previous->second.second);
        const double share = 100.0 * double(spent) * tick / wallMs;
        total += share;
        if (spent > 0)
            shares.emplace_back(share, entry.first);
    }
    std::sort(shares.rbegin(), shares.rend());
    QString busiest;
    for (std::size_t i = 0; i < std::min<std::size_t>(shares.size(), 4); ++i)
        busiest += QStringLiteral(" %1 %2%").arg(shares[i].second).arg(shares[i].first, 0, 'f', 1);
    std::printf("       cpu %.1f%% of a core (%s), resident %.0f MB\n", total, qPrintable(busiest.trimmed()),
                residentMegabytes());
    std::fflush(stdout);
}

void printRow(const char *preset, const char *scenario, Probe &probe)
{
    std::printf("%-6s %-14s %5zu | %7.2f %7.2f %7.2f | %7.2f %7.2f | %7.2f %7.2f %7.2f | %6zu | %7.2f %7.2f\n",
                preset, scenario, probe.update.values.size(), probe.update.at(0.5), probe.update.at(0.95),
                probe.update.at(1.0), probe.changedHandling.at(0.5), probe.polish.at(0.5), probe.frame.at(0.5),
                probe.frame.at(0.95), probe.frame.at(1.0), probe.frame.values.size(), probe.updateCpu.at(0.5),
                probe.frameCpu.at(0.5));
    std::fflush(stdout);
}

// Median milliseconds of seven searches of `query`, and how many hits the last one gave.
std::pair<double, std::size_t> timeSearch(const tarvo::LiveSnapshot &snapshot, const QString &query)
{
    Samples times;
    std::size_t hits = 0;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer clock;
        clock.start();
        hits = tarvo::NetworkSearch::run(snapshot, query, 40).size();
        times.add(double(clock.nsecsElapsed()) / 1e6);
    }
    return {times.at(0.5), hits};
}

void benchFind(const QString &preset, const tarvo::LiveSnapshotPtr &live)
{
    // Texts of each kind, taken from the snapshot so that they find something.
    const tarvo::TrainEntry firstTrain = live->trains->empty() ? tarvo::TrainEntry{} : live->trains->front();
    const tarvo::LiveSignal firstSignal = live->signalTable->empty() ? tarvo::LiveSignal{} : live->signalTable->front();
    const QString station = live->stations->empty() ? QString() : live->stations->front().name;
    const std::vector<tarvo::GeometryNode> &nodes = live->geometry->nodes();
    const std::uint64_t firstTrack = nodes.empty() ? 0 : nodes.front().id;
    const QList<std::pair<const char *, QString>> queries{
        {"station", station.left(4)},
        {"train", firstTrain.name.left(3)},
        {"signal id", tarvo::formatId(firstSignal.id).right(6)},
        {"track id", tarvo::formatId(firstTrack).right(6)},
        {"3 digits", QStringLiteral("a3f")},
        {"nothing", QStringLiteral("zzzz")},
    };
    const auto runAll = [&](const tarvo::LiveSnapshot &snapshot, const QString &label, std::size_t tracks) {
        for (const auto &[kind, query] : queries) {
            const auto [ms, hits] = timeSearch(snapshot, query);
            std::printf("%-6s %-9s %8zu tracks  %-10s %-18s %7.2f ms  %2zu hits\n", qPrintable(preset), qPrintable(label),
                        tracks, kind, qPrintable(QStringLiteral("\"%1\"").arg(query)), ms, hits);
        }
    };
    const std::size_t tracks = nodes.size();
    runAll(*live, QStringLiteral("live"), tracks);
    // A million tracks: the network's nodes repeated under new ids.
    if (tracks > 0) {
        const std::size_t wanted = 1000000;
        std::vector<tarvo::GeometryNode> big(wanted);
        for (std::size_t i = 0; i < wanted; ++i) {
            big[i] = nodes[i % tracks];
            big[i].id ^= std::uint64_t(i / tracks) << 40;
        }
        tarvo::LiveSnapshot huge = *live;
        huge.geometry = std::make_shared<const tarvo::NetworkGeometry>(std::move(big));
        runAll(huge, QStringLiteral("synthetic"), wanted);
    }
    std::fflush(stdout);
}

// What a new selection and a stale timeout cost on the window's thread: the new header alone,
// and the selection with everything the window does about it (models, views, the map item).
void benchHeaders(const QString &preset, Backend &backend)
{
    const tarvo::LiveSnapshotPtr live = backend.snapshot();
    if (live->trains->size() < 2)
        return;
    Samples stale, selection, selectTrain;
    const QString ids[2] = {tarvo::formatId((*live->trains)[0].id), tarvo::formatId((*live->trains)[1].id)};
    for (int run = 0; run < 41; ++run) {
        double start = nowMs();
        const tarvo::LiveSnapshotPtr staleOne = tarvo::withStale(live);
        stale.add(nowMs() - start);
        start = nowMs();
        const tarvo::LiveSnapshotPtr selected = tarvo::withSelection(live, (*live->trains)[std::size_t(run % 2)].id);
        selection.add(nowMs() - start);
        start = nowMs();
        backend.selectTrain(ids[run % 2]);
        selectTrain.add(nowMs() - start);
    }
    std::printf("%-6s %-14s %5zu | header: stale p50 %.4f p95 %.4f ms, selection p50 %.4f p95 %.4f ms | "
                "selectTrain with the window's reactions p50 %.2f p95 %.2f max %.2f ms\n",
                qPrintable(preset), "headers", stale.values.size(), stale.at(0.5), stale.at(0.95), selection.at(0.5),
                selection.at(0.95), selectTrain.at(0.5), selectTrain.at(0.95), selectTrain.at(1.0));
    std::fflush(stdout);
}

bool benchPreset(const QString &preset, int seconds, int jumps, const QString &shots,
                 const QString &historyShots, bool find)
{
    tarvo::bench::BenchGame game;
    if (!game.start(preset))
        return false;

    Updater updater;
    Backend backend;
    Probe *probe = nullptr;
    // Connected before the window exists, so that it runs first on every update.
    QObject::connect(&backend, &Backend::changed, [&probe] {
        if (probe) {
            probe->changedAt = nowMs();
            probe->changedCpu = cpuMs();
        }
    });

    // As main: the documents' and the map's signal images come from one loader.
    tarvo::ImageLoader signalImages(QSize(192, 192));
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("texture"), new tarvo::LoaderImageProvider(signalImages));
    engine.setInitialProperties({{QStringLiteral("backend"), QVariant::fromValue<QObject *>(&backend)},
                                 {QStringLiteral("updater"), QVariant::fromValue<QObject *>(&updater)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/TarvoTco/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return false;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    auto *map = window->findChild<MapItem *>(QStringLiteral("map"));
    if (!map)
        return false;

    // Connected after the window: runs last.
    QObject::connect(&backend, &Backend::changed, [&probe] {
        if (probe && probe->changedAt >= 0) {
            probe->handled = nowMs();
            probe->handledCpu = cpuMs();
            probe->changedHandling.add(probe->handled - probe->changedAt);
        }
    });
    // The offscreen render loop draws a frame when the window handles an update request.
    struct FrameStart : QObject {
        Probe *const *probe;
        explicit FrameStart(Probe *const *watched) : probe(watched) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (*probe && event->type() == QEvent::UpdateRequest) {
                (*probe)->frameStartAt = nowMs();
                (*probe)->frameStartCpu = cpuMs();
            }
            return false;
        }
    } frameStart(&probe);
    window->installEventFilter(&frameStart);
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, [&probe] {
        if (!probe)
            return;
        probe->syncAt = nowMs();
        probe->syncCpu = cpuMs();
        if (probe->handled >= 0 && probe->frameStartAt >= probe->handled) {
            const double polish = probe->syncAt - probe->frameStartAt;
            probe->polish.add(polish);
            probe->update.add(probe->handled - probe->changedAt + polish);
            probe->updateCpu.add(probe->handledCpu - probe->changedCpu + probe->syncCpu - probe->frameStartCpu);
            probe->handled = -1;
            probe->changedAt = -1;
        }
    });
    QObject::connect(window, &QQuickWindow::frameSwapped, [&probe] {
        if (probe && probe->syncAt >= 0) {
            probe->frame.add(nowMs() - probe->syncAt);
            probe->frameCpu.add(cpuMs() - probe->syncCpu);
            probe->syncAt = -1;
        }
    });

    // By PID: other games may run on the machine.
    backend.connectGame(QString::number(game.pid()));
    // Wait for live data and the first fit.
    waitUntil([&] { return backend.snapshot()->header.live; }, 30000);
    if (!backend.snapshot()->header.live) {
        std::fprintf(stderr, "%s: no live data (%s)\n", qPrintable(preset),
                     qPrintable(backend.snapshot()->header.status));
        return false;
    }
    if (find) {
        benchFind(preset, backend.snapshot());
        return true;
    }
    if (!shots.isEmpty()) {
        bool saved = true;
        QQuickItem *findField = window->findChild<QQuickItem *>(QStringLiteral("findField"));
        for (const bool finding : {false, true}) {
            for (const QSize size : {QSize(1440, 900), QSize(1060, 650)}) {
                window->resize(size);
                for (const bool panelMode : {true, false}) {
                    window->setProperty("panelMode", panelMode);
                    if (finding && findField) {
                        // The list as a player sees it while typing the start of a name.
                        QMetaObject::invokeMethod(findField, "start");
                        findField->setProperty("text", QStringLiteral("sa"));
                    }
                    waitFor(1500);
                    const QString path = QStringLiteral("%1/ui-%2-%3x%4-%5%6.png")
                                             .arg(shots, preset)
                                             .arg(size.width())
                                             .arg(size.height())
                                             .arg(panelMode ? QStringLiteral("panel") : QStringLiteral("list"),
                                                  finding ? QStringLiteral("-find") : QString());
                    saved = window->grabWindow().save(path) && saved;
                }
            }
        }
        return saved;
    }
    tarvo::Timeline &timeline = *backend.pastTimeline();
    const auto run = [&](const char *name, bool panelMode, bool panning, bool past = false) {
        window->setProperty("panelMode", panelMode);
        if (panelMode)
            map->fit();
        // Settle, then measure.
        waitFor(1000);
        Probe scenario;
        probe = &scenario;
        QTimer pan;
        int step = 0;
        QObject::connect(&pan, &QTimer::timeout, [&] {
            const double dx = (step++ / 30) % 2 == 0 ? 4 : -4;
            map->moveView(dx, dx / 2);
        });
        if (panning)
            pan.start(16);
        QTimer back;
        QObject::connect(&back, &QTimer::timeout, [&] { timeline.step(-4); });
        if (past)
            back.start(1000);
        const ThreadTimes threadsBefore = readThreadTimes();
        QElapsedTimer measuring;
        measuring.start();
        waitFor(seconds * 1000);
        const double measuredMs = double(measuring.elapsed());
        const ThreadTimes threadsAfter = readThreadTimes();
        pan.stop();
        back.stop();
        probe = nullptr;
        printRow(qPrintable(preset), name, scenario);
        printShare(threadsBefore, threadsAfter, measuredMs);
    };
    const auto shoot = [&](const QString &name) {
        if (historyShots.isEmpty())
            return;
        waitFor(1500);
        window->grabWindow().save(historyShots + QStringLiteral("/%1-%2.png").arg(preset, name));
    };
    run("panel-fitted", true, false);
    shoot(QStringLiteral("live"));
    // The train column as the table, in the game's order and sorted by name.
    window->setProperty("trainTable", true);
    run("panel-table", true, false);
    QObject *trains = window->property("filteredTrains").value<QObject *>();
    trains->setProperty("sortColumn", 0);
    run("panel-table-sorted", true, false);
    trains->setProperty("sortColumn", -1);
    window->setProperty("trainTable", false);
    run("panel-panning", true, true);
    run("list", false, false);
    run("past", true, false, true);
    shoot(QStringLiteral("past"));
    timeline.goLive();
    waitFor(1000);
    benchHeaders(preset, backend);
    window->setProperty("panelMode", false);
    shoot(QStringLiteral("past-list"));
    window->setProperty("panelMode", true);

    // Jumps: from the request to the end of the first frame drawn after the moment's map arrived.
    std::vector<double> jumpMs;
    std::mt19937 random(11);
    int moments = 0;
    double arrived = -1;
    const QMetaObject::Connection shown =
        QObject::connect(&timeline, &tarvo::Timeline::momentReady, [&] { ++moments; });
    const QMetaObject::Connection swapped = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        if (arrived == 0)
            arrived = nowMs();
    });
    for (int jump = 0; jump < jumps && timeline.count() > 2; ++jump) {
        const int seen = moments;
        const double start = nowMs();
        timeline.seek(std::uniform_int_distribution<int>(0, timeline.count() - 2)(random));
        QElapsedTimer waiting;
        waiting.start();
        waitUntil([&] { return moments != seen; }, 5000);
        arrived = 0;
        window->update();
        waitUntil([&] { return arrived != 0; }, int(std::max<qint64>(0, 5000 - waiting.elapsed())));
        jumpMs.push_back(arrived - start);
    }
    QObject::disconnect(shown);
    QObject::disconnect(swapped);
    std::sort(jumpMs.begin(), jumpMs.end());
    if (!jumpMs.empty())
        std::printf("%-6s %-14s %5zu | jump to a moment shown: p50 %7.1f ms p95 %7.1f ms max %7.1f ms | "
                    "history %d moments, %.1f MB\n",
                    qPrintable(preset), "jump", jumpMs.size(), jumpMs[jumpMs.size() / 2],
                    jumpMs[std::min(jumpMs.size() - 1, std::size_t(double(jumpMs.size() - 1) * 0.95 + 0.5))],
                    jumpMs.back(), timeline.count(), double(backend.historyStore().bytesUsed()) / 1048576.0);
    timeline.goLive();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("0.5.1"));
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("presets"), QStringLiteral("Comma-separated presets."), QStringLiteral("list"),
                      QStringLiteral("demo,large,huge")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Measured seconds per scenario."), QStringLiteral("s"),
                      QStringLiteral("8")});
    parser.addOption({QStringLiteral("shots"), QStringLiteral("Save window images there instead of measuring."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("jumps"), QStringLiteral("Timeline jumps timed."), QStringLiteral("n"),
                      QStringLiteral("40")});
    parser.addOption({QStringLiteral("history-shots"), QStringLiteral("Also save the window live and in the past."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("find"), QStringLiteral("Measure the find field's search instead.")});
    parser.addHelpOption();
    parser.process(app);

    QString sdkError;
    if (!loadSdk(sdkError)) {
        std::fprintf(stderr, "%s\n", qPrintable(sdkError));
        return 3;
    }
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    qmlRegisterType<MapItem>("Tarvo.Map", 1, 0, "RailMap");

    const bool find = parser.isSet(QStringLiteral("find"));
    if (!find)
        std::printf("%-6s %-14s %5s | %23s | %15s | %23s | %6s | %15s\n", "preset", "scenario", "upd",
                    "update ms (p50 p95 max)", "changed polish", "frame ms (p50 p95 max)", "frames", "cpu upd frame");
    bool allRan = true;
    for (const QString &preset : parser.value(QStringLiteral("presets")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        allRan = benchPreset(preset.trimmed(), parser.value(QStringLiteral("seconds")).toInt(),
                             parser.value(QStringLiteral("jumps")).toInt(), parser.value(QStringLiteral("shots")),
                             parser.value(QStringLiteral("history-shots")), find)
            && allRan;
    return allRan ? 0 : 1;
}
