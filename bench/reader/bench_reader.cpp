// Capture plus conversion against the stand-in game, next to a plain copy of the same bytes.
//
//   bench_reader [--presets demo,large,huge] [--runs N] [--synthetic]
//
// For each preset: starts bin/TarvoRails.exe --preset <p>, opens a session through the SDK
// beside this executable, and times N captures and conversions (after a warm-up) on a thread of
// their own, as the reader does. Prints the medians of the capture, of the map building, of both,
// of a plain copy of the captured table bytes into fresh buffers, the ratio of the total to that
// copy, and the time the main thread takes to free a map made on the other thread (what the
// user interface thread pays when it replaces the map).
// --synthetic also times the map building alone on a generated snapshot of the huge preset's
// size (no game needed; handy under callgrind).
#include "LiveDataBuilder.h"
#include "SdkSession.h"
#include "SnapshotConversion.h"
#include "sdk/SdkLoader.h"
#include "sdk/SnapshotCapture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double millisecondsSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// The capture's bytes: every table, list and per-train list of one snapshot.
struct FrameBytes {
    std::vector<std::pair<const void *, std::size_t>> blocks;
    std::size_t total = 0;

    template <typename Record>
    void add(const Record *data, std::size_t count)
    {
        if (count == 0)
            return;
        blocks.emplace_back(data, count * sizeof(Record));
        total += count * sizeof(Record);
    }

    explicit FrameBytes(const tarvo::Snapshot &s)
    {
        add(&s.info, 1);
        add(s.trains.data(), s.trains.size());
        add(s.trainServices.data(), s.trainServices.size());
        add(s.trainDetails.data(), s.trainDetails.size());
        add(s.tracks.data(), s.tracks.size());
        add(s.stations.data(), s.stations.size());
        for (const auto &list : s.platformsByKey)
            add(list.data(), list.size());
        add(s.signalRecords.data(), s.signalRecords.size());
        add(s.trackNodes.data(), s.trackNodes.size());
        add(s.signalStates.data(), s.signalStates.size());
        add(s.signalTextures.data(), s.signalTextures.size());
        for (const auto &list : s.lineStopsByTrain)
            add(list.data(), list.size());
        for (const auto &list : s.pathTracksByTrain)
            add(list.data(), list.size());
        if (s.reservations)
            add(s.reservations->data(), s.reservations->size());
        if (s.occupations)
            add(s.occupations->data(), s.occupations->size());
    }

    // One fresh buffer per block, as the capture allocates one per table.
    double copyMilliseconds(unsigned &checksum) const
    {
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<char[]>> copies;
        copies.reserve(blocks.size());
        for (const auto &[data, size] : blocks) {
            copies.emplace_back(new char[size]);
            std::memcpy(copies.back().get(), data, size);
        }
        const double elapsed = millisecondsSince(clock);
        for (const auto &copy : copies)
            checksum += unsigned(static_cast<unsigned char>(copy[0]));
        return elapsed;
    }
};

// The reader's thread: captures and conversions run on it, and the maps it makes are freed on the
// calling thread, as the user interface thread frees them when it takes the next one.
class WorkerThread
{
public:
    WorkerThread() : thread([this] { loop(); }) {}
    ~WorkerThread()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    template <typename Job>
    auto run(Job job) -> decltype(job())
    {
        auto task = std::make_shared<std::packaged_task<decltype(job())()>>(std::move(job));
        auto result = task->get_future();
        {
            std::lock_guard lock(mutex);
            pending = [task] { (*task)(); };
        }
        wake.notify_all();
        return result.get();
    }

private:
    void loop()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || pending; });
            if (!pending)
                return;
            std::function<void()> job = std::move(pending);
            pending = nullptr;
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> pending;
    bool stopping = false;
    std::thread thread;
};

struct Figures {
    std::vector<double> capture, build, total, plainCopy, destroy;
};

void printHeader()
{
    std::printf("%-9s %7s %7s %7s %8s %8s | %9s %9s %9s %10s %7s | %9s\n", "preset", "trains", "tracks", "signals",
                "nodes", "MB", "capture", "build", "total", "plain copy", "ratio", "free map");
    std::fflush(stdout);
}

void printRow(const char *name, const tarvo::Snapshot &s, std::size_t bytes, const Figures &f)
{
    const double total = medianOf(f.total);
    const double copy = medianOf(f.plainCopy);
    std::printf("%-9s %7zu %7zu %7zu %8zu %8.1f | %7.2f ms %7.2f ms %7.2f ms %7.2f ms %7.1fx | %6.2f ms\n", name,
                s.trains.size(), s.tracks.size(), s.signalRecords.size(), s.trackNodes.size(), double(bytes) / 1e6,
                medianOf(f.capture), medianOf(f.build), total, copy, copy > 0 ? total / copy : 0.0,
                medianOf(f.destroy));
    std::fflush(stdout);
}

// Builds the map of a snapshot `runs` times; also times freeing the map.
void timeBuilds(const tarvo::Snapshot &snapshot, int runs, Figures &figures)
{
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        QVariantMap map = tarvo::buildLiveDataMap(snapshot, 1, ViewRequest{}, clock);
        figures.build.push_back(millisecondsSince(clock));
        QElapsedTimer freeing;
        freeing.start();
        map = QVariantMap();
        figures.destroy.push_back(millisecondsSince(freeing));
    }
}

bool benchPreset(const QString &preset, int runs)
{
    const QString game = QCoreApplication::applicationDirPath() + QStringLiteral("/TarvoRails.exe");
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(game, {QStringLiteral("--preset"), preset});
    if (!process.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start %s: %s\n", qPrintable(game), qPrintable(process.errorString()));
        return false;
    }
    const auto stop = qScopeGuard([&process] {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    });
    const auto pid = std::uint32_t(process.processId());

    // The game publishes its first frame a moment after starting.
    std::unique_ptr<tarvo::SdkSession> session;
    QElapsedTimer waiting;
    waiting.start();
    QString lastError;
    while (waiting.elapsed() < 30000) {
        try {
            auto opening = std::make_unique<tarvo::SdkSession>(pid);
            opening->open();
            tarvo::captureSnapshot(opening->handle());
            session = std::move(opening);
            break;
        } catch (const std::exception &error) {
            lastError = QString::fromUtf8(error.what());
            QThread::msleep(100);
        }
    }
    if (!session) {
        std::fprintf(stderr, "%s: no snapshot: %s\n", qPrintable(preset), qPrintable(lastError));
        return false;
    }

    Figures figures;
    unsigned checksum = 0;
    tarvo::SnapshotPtr last;
    WorkerThread reader;
    for (int run = -2; run < runs; ++run) { // two warm-up rounds
        struct Round {
            QVariantMap map;
            double total, capture, build, copy;
        };
        Round round = reader.run([&] {
            Round r;
            QElapsedTimer clock;
            clock.start();
            r.map = tarvo::convertSnapshot(*session, pid, ViewRequest{});
            r.total = millisecondsSince(clock);

            // The same two steps again, timed apart.
            QElapsedTimer capture;
            capture.start();
            const tarvo::SnapshotPtr alone = tarvo::captureSnapshot(session->handle());
            r.capture = millisecondsSince(capture);
            QElapsedTimer building;
            building.start();
            const QVariantMap rebuilt = tarvo::buildLiveDataMap(*alone, pid, ViewRequest{}, building);
            r.build = millisecondsSince(building);

            r.copy = FrameBytes(*alone).copyMilliseconds(checksum);
            return r;
        });
        last = session->latestSnapshot();

        QElapsedTimer freeing;
        freeing.start();
        round.map = QVariantMap();
        const double freeMs = millisecondsSince(freeing);
        if (run < 0)
            continue;
        figures.total.push_back(round.total);
        figures.capture.push_back(round.capture);
        figures.build.push_back(round.build);
        figures.plainCopy.push_back(round.copy);
        figures.destroy.push_back(freeMs);
        QThread::msleep(20); // let the game run between captures, as the reader does
    }
    printRow(qPrintable(preset), *last, FrameBytes(*last).total, figures);
    if (checksum == 0xdeadbeef)
        std::printf("\n");
    return true;
}

// A generated snapshot of the huge preset's size, for the map building alone.
tarvo::Snapshot syntheticSnapshot()
{
    constexpr std::size_t trains = 2000, tracks = 20000, signalCount = 40000, nodes = 100000, stations = 400;
    std::vector<TrainRecord> trainRecords(trains, TrainRecord{});
    std::vector<TrainServiceRecord> services(trains, TrainServiceRecord{});
    for (std::size_t i = 0; i < trains; ++i) {
        trainRecords[i].id = 0x7000000 + i;
        trainRecords[i].flags = i % 10 ? 0x6 : 0x4;
        trainRecords[i].track = 0x1000000 + (i * 7) % tracks;
        trainRecords[i].speed = 12.5;
        trainRecords[i].fraction = 0.5;
        trainRecords[i].direction = 1;
        korvel::setRecordText(trainRecords[i].name, "TER 86" + std::to_string(i));
        services[i].id = trainRecords[i].id;
        services[i].flags = 0x100;
        korvel::setRecordText(services[i].lineName, "Ligne " + std::to_string(i % 40));
    }
    std::vector<TrackRecord> trackRecords(tracks);
    std::vector<TrackNodeRecord> nodeRecords(nodes, TrackNodeRecord{});
    for (std::size_t i = 0; i < tracks; ++i)
        trackRecords[i] = TrackRecord{0x1000000 + i, i % 3 ? 0x3000000 + i % stations : 0, 22.2};
    for (std::size_t i = 0; i < nodes; ++i)
        nodeRecords[i] = TrackNodeRecord{0x1000000 + i, 0x1000000 + i + 1, 0, double(i), double(i % 100)};
    std::vector<StationRecord> stationRecords(stations, StationRecord{});
    for (std::size_t i = 0; i < stations; ++i) {
        stationRecords[i].id = 0x3000000 + i;
        korvel::setRecordText(stationRecords[i].name, "Gare numéro " + std::to_string(i));
    }
    std::vector<SignalRecord> signalRecords(signalCount);
    std::vector<SignalStateRecord> states(signalCount, SignalStateRecord{});
    std::vector<SignalTextureRecord> textures(signalCount, SignalTextureRecord{});
    for (std::size_t i = 0; i < signalCount; ++i) {
        signalRecords[i] = SignalRecord{0x2000000 + i, 0x1000000 + (i / 2) % tracks, 0.25, 1, std::int32_t(i % 7)};
        states[i].id = signalRecords[i].id;
        states[i].flags = 0x6;
        states[i].nativeState = std::int32_t(i % 5);
        korvel::setRecordText(states[i].stateText, "Voie libre");
        korvel::setRecordText(states[i].stateDetail, "aspect " + std::to_string(i % 5));
        textures[i].id = signalRecords[i].id;
        textures[i].flags = 0x2;
        korvel::setRecordText(textures[i].texturePath, "/opt/tarvo/data/signals/aspect_" + std::to_string(i % 5) + ".png");
    }
    tarvo::Snapshot s;
    s.trains = tarvo::RecordTable<TrainRecord>(std::move(trainRecords));
    s.trainServices = tarvo::RecordTable<TrainServiceRecord>(std::move(services));
    s.tracks = tarvo::RecordTable<TrackRecord>(std::move(trackRecords));
    s.stations = tarvo::RecordTable<StationRecord>(std::move(stationRecords));
    s.signalRecords = tarvo::RecordTable<SignalRecord>(std::move(signalRecords));
    s.trackNodes = tarvo::RecordTable<TrackNodeRecord>(std::move(nodeRecords));
    s.signalStates = tarvo::RecordTable<SignalStateRecord>(std::move(states));
    s.signalTextures = tarvo::RecordTable<SignalTextureRecord>(std::move(textures));
    s.reservations.emplace();
    s.occupations.emplace();
    for (std::size_t i = 0; i < trains; ++i) {
        const std::uint64_t id = 0x7000000 + i;
        s.pathTracksByTrain.insert(id, std::vector<std::uint64_t>(32, 0x1000000 + i));
        for (int r = 0; r < 8; ++r)
            s.reservations->push_back(TrackUsageRecord{id, 0x1000000 + i + std::uint64_t(r), 0, 1});
        for (int o = 0; o < 2; ++o)
            s.occupations->push_back(TrackUsageRecord{id, 0x1000000 + i + std::uint64_t(o), 0.2, 0.8});
    }
    return s;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("presets"), QStringLiteral("Comma-separated presets."), QStringLiteral("list"),
                      QStringLiteral("demo,large,huge")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Timed rounds per preset."), QStringLiteral("n"),
                      QStringLiteral("15")});
    parser.addOption({QStringLiteral("synthetic"), QStringLiteral("Map building alone on a generated snapshot.")});
    parser.process(app);
    const int runs = qMax(1, parser.value(QStringLiteral("runs")).toInt());

    printHeader();
    if (parser.isSet(QStringLiteral("synthetic"))) {
        const tarvo::Snapshot snapshot = syntheticSnapshot();
        Figures figures;
        timeBuilds(snapshot, runs, figures);
        printRow("synthetic", snapshot, FrameBytes(snapshot).total, figures);
        return 0;
    }

    QString error;
    if (!loadSdk(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 3;
    }
    bool allRan = true;
    for (const QString &preset : parser.value(QStringLiteral("presets")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        allRan = benchPreset(preset.trimmed(), runs) && allRan;
    return allRan ? 0 : 1;
}
