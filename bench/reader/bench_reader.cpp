// Capture plus conversion into the typed live snapshot against the stand-in game, next to a plain
// copy of the bytes the SDK writes.
//
//   bench_reader [--presets demo,large,huge] [--runs N] [--interval-ms MS] [--synthetic]
//
// For each preset: starts bin/TarvoRails.exe --preset <p>, opens a session through the SDK
// beside this executable, and runs captures and conversions on a thread of their own exactly as
// the reader does (recycled snapshot memory, tables shared with the previous conversion), one
// every --interval-ms (250, the reader's period) so that the game moves
// between them as much as it does for the reader. After two warm-up rounds it prints the medians
// (steady state) of:
//   capture, build, total     the capture, the conversion, both;
//   MB, warm copy, ratio      the bytes the SDK writes for one capture (every signal image as its
//                             whole record, though only id, flags and path are kept), a plain copy
//                             of them into buffers already used (the floor: what a capture cannot
//                             beat), and total / that copy;
//   new copy, ratio           the same copy into freshly allocated buffers, and total / that;
//   drop                      what the receiving thread pays to drop the snapshot it held when it
//                             takes the next one (the user interface thread's cost);
//   allocs                    memory allocations (malloc and friends) made by one conversion;
//   maps/s                    snapshots a second the reader delivers at that total (250 ms period).
// Then, per preset, the wait analysis alone (part of "build": the speeds judged from positions,
// why each stopped train waits, the cycles, the alerts) on the reader's thread, median and 95th
// percentile, with the trains it found standing, the reservations and occupations it read.
// --synthetic times the conversion alone on a generated snapshot of the huge preset's size,
// without and with a previous conversion to share from (no game needed; handy under callgrind);
// there `drop` is the freeing of the snapshot alone.
#include "BenchGame.h"
#include "LiveSnapshotBuilder.h"
#include "SdkSession.h"
#include "SnapshotConversion.h"
#include "sdk/SdkLoader.h"
#include "sdk/SnapshotCapture.h"

#include <malloc.h>

#include <QCommandLineParser>
#include <QDateTime>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

using tarvo::ViewRequest;
using tarvo::loadSdk;

// Counting allocations: this executable's malloc stands in front of the C library's for the
// whole process and counts the calls made on the thread that asks for it.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TARVO_COUNT_ALLOCATIONS 1
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
}
namespace {
thread_local std::uint64_t allocationsOnThisThread = 0;
}
extern "C" void *malloc(std::size_t size)
{
    ++allocationsOnThisThread;
    return __libc_malloc(size);
}
extern "C" void *calloc(std::size_t count, std::size_t size)
{
    ++allocationsOnThisThread;
    return __libc_calloc(count, size);
}
extern "C" void *realloc(void *block, std::size_t size)
{
    ++allocationsOnThisThread;
    return __libc_realloc(block, size);
}
#endif

namespace {

// Allocations made so far on the calling thread (0 where they are not counted).
std::uint64_t allocationCount()
{
#ifdef TARVO_COUNT_ALLOCATIONS
    return allocationsOnThisThread;
#else
    return 0;
#endif
}

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Wall time, or with --cpu-time the calling thread's CPU time (its own work, kernel time for its
// page faults included): figures that hold while other programs load the machine.
bool useCpuTime = false;

double nowMs()
{
    timespec now{};
    clock_gettime(useCpuTime ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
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

    void addBytes(const void *data, std::size_t size)
    {
        if (size == 0)
            return;
        blocks.emplace_back(data, size);
        total += size;
    }

    // A source of `count` signal-image records' bytes, kept from one capture to the next.
    static const void *signalImageRecords(std::size_t count)
    {
        static std::vector<char> records;
        if (records.size() < count * sizeof(SignalTextureRecord))
            records.resize(count * sizeof(SignalTextureRecord), 1);
        return records.data();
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
        // The library writes whole records; the capture keeps only what it reads of them.
        addBytes(signalImageRecords(s.signalTextures.size()), s.signalTextures.size() * sizeof(SignalTextureRecord));
        for (const auto &list : s.lineStopsByTrain)
            add(list.data(), list.size());
        for (const auto &list : s.pathTracksByTrain)
            add(list.data(), list.size());
        if (s.reservations)
            add(s.reservations->data(), s.reservations->size());
        if (s.occupations)
            add(s.occupations->data(), s.occupations->size());
    }

    // Into `buffers`, one per block, allocated on the first call and reused afterwards.
    double warmCopyMilliseconds(std::vector<std::vector<char>> &buffers, unsigned &checksum) const
    {
        buffers.resize(blocks.size());
        for (std::size_t i = 0; i < blocks.size(); ++i)
            if (buffers[i].size() < blocks[i].second)
                buffers[i].resize(blocks[i].second);
        const double start = nowMs();
        for (std::size_t i = 0; i < blocks.size(); ++i)
            std::memcpy(buffers[i].data(), blocks[i].first, blocks[i].second);
        const double elapsed = nowMs() - start;
        for (const auto &buffer : buffers)
            checksum += buffer.empty() ? 0u : unsigned(static_cast<unsigned char>(buffer[0]));
        return elapsed;
    }

    // One fresh buffer per block, as a capture into new memory allocates one per table.
    double copyMilliseconds(unsigned &checksum) const
    {
        const double start = nowMs();
        std::vector<std::unique_ptr<char[]>> copies;
        copies.reserve(blocks.size());
        for (const auto &[data, size] : blocks) {
            copies.emplace_back(new char[size]);
            std::memcpy(copies.back().get(), data, size);
        }
        const double elapsed = nowMs() - start;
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
    std::vector<double> capture, build, total, warmCopy, newCopy, drop, allocations, waits;
};

double percentileOf(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

void printHeader()
{
    std::printf("%-9s %6s %7s %7s %6s | %9s %9s %9s | %9s %6s | %9s %6s | %8s | %7s | %6s\n", "preset", "trains",
                "tracks", "signals", "MB", "capture", "build", "total", "warm copy", "ratio", "new copy", "ratio",
                "drop", "allocs", "maps/s");
    std::fflush(stdout);
}

void printRow(const char *name, const tarvo::Snapshot &s, std::size_t bytes, const Figures &f)
{
    const double total = medianOf(f.total);
    const double warm = medianOf(f.warmCopy);
    const double fresh = medianOf(f.newCopy);
    const auto ratio = [total](double copy) { return copy > 0 ? total / copy : 0.0; };
    // The reader's period is 250 ms, or the work plus 20 ms when that is longer.
    const double mapsPerSecond = total > 0 ? 1000.0 / std::max(250.0, total + 20.0) : 0.0;
    std::printf("%-9s %6zu %7zu %7zu %6.1f | %6.2f ms %6.2f ms %6.2f ms | %6.2f ms %5.1fx | %6.2f ms %5.1fx | "
                "%5.2f ms | %7.0f | %6.2f\n",
                name, s.trains.size(), s.tracks.size(), s.signalRecords.size(), double(bytes) / 1e6,
                medianOf(f.capture), medianOf(f.build), total, warm, ratio(warm), fresh, ratio(fresh),
                medianOf(f.drop), medianOf(f.allocations), mapsPerSecond);
    std::fflush(stdout);
}

// Converts a snapshot `runs` times, from scratch or sharing with the previous conversion; also
// times dropping the result (no other holder: this is freeing it).
void timeBuilds(const tarvo::SnapshotPtr &snapshot, int runs, bool sharing, Figures &figures)
{
    tarvo::ConversionMemory memory;
    if (sharing) { // the first conversion has nothing to share
        QElapsedTimer clock;
        clock.start();
        tarvo::buildLiveSnapshot(snapshot, 1, ViewRequest{}, clock, memory);
    }
    for (int run = 0; run < runs; ++run) {
        const std::uint64_t allocationsBefore = allocationCount();
        QElapsedTimer clock;
        clock.start();
        const double start = nowMs();
        tarvo::LiveSnapshotPtr map = sharing ? tarvo::buildLiveSnapshot(snapshot, 1, ViewRequest{}, clock, memory)
                                             : tarvo::buildLiveSnapshot(*snapshot, 1, ViewRequest{}, clock);
        figures.build.push_back(nowMs() - start);
        figures.total.push_back(figures.build.back());
        figures.allocations.push_back(double(allocationCount() - allocationsBefore));
        const double freeing = nowMs();
        if (sharing)
            memory.built.reset();
        map.reset();
        figures.drop.push_back(nowMs() - freeing);
    }
}

bool benchPreset(const QString &preset, int runs, qint64 interval)
{
    tarvo::bench::BenchGame game;
    if (!game.start(preset))
        return false;
    const std::uint32_t pid = game.pid();
    const std::unique_ptr<tarvo::SdkSession> session = game.openSession();
    if (!session)
        return false;

    Figures figures;
    unsigned checksum = 0;
    std::vector<std::vector<char>> warmBuffers;
    tarvo::LiveSnapshotPtr held; // the receiving thread's snapshot
    tarvo::WaitAnalysis waits;
    std::vector<double> waiting;
    WorkerThread reader;
    for (int run = -2; run < runs; ++run) { // two warm-up rounds
        struct Round {
            tarvo::LiveSnapshotPtr map;
            double capture, build, total, warmCopy, newCopy, waits;
            std::uint64_t allocations;
            std::size_t waiting;
        };
        QElapsedTimer cycle;
        cycle.start();
        Round round = reader.run([&] {
            // convertSnapshot's steps, timed apart.
            Round r;
            QElapsedTimer clock; // for "captureMs"
            clock.start();
            const double start = nowMs();
            tarvo::SnapshotPtr snapshot;
            {
                std::lock_guard capture(session->captureLock);
                snapshot = tarvo::captureSnapshot(session->handle(), session->snapshotPool());
                session->setLatestSnapshot(snapshot);
            }
            r.capture = nowMs() - start;
            const std::uint64_t allocationsBefore = allocationCount();
            r.map = tarvo::buildLiveSnapshot(snapshot, pid, ViewRequest{}, clock, session->buildMemory());
            r.total = nowMs() - start;
            r.build = r.total - r.capture;
            r.allocations = allocationCount() - allocationsBefore;

            // The analysis again, alone, carried on from its own previous rounds as the reader's is.
            const qint64 moment = QDateTime::currentMSecsSinceEpoch();
            const double waitsStart = nowMs();
            std::vector<tarvo::SpeedEstimate> estimates;
            waits.estimateSpeeds(*snapshot, *r.map->geometry, moment, estimates);
            const tarvo::WaitAnalysis::Result found =
                waits.analyse(*snapshot, *r.map->trains, *r.map->geometry, nullptr, moment, tarvo::WaitSettings{});
            r.waits = nowMs() - waitsStart;
            r.waiting = found.waits->size();

            const FrameBytes frame(*snapshot);
            r.warmCopy = frame.warmCopyMilliseconds(warmBuffers, checksum);
            r.newCopy = frame.copyMilliseconds(checksum);
            return r;
        });

        // The receiving thread takes the new snapshot and drops the one it held.
        const double dropStart = nowMs();
        held = std::move(round.map);
        const double dropMs = nowMs() - dropStart;
        if (run >= 0) {
            figures.capture.push_back(round.capture);
            figures.build.push_back(round.build);
            figures.total.push_back(round.total);
            figures.warmCopy.push_back(round.warmCopy);
            figures.newCopy.push_back(round.newCopy);
            figures.drop.push_back(dropMs);
            figures.allocations.push_back(double(round.allocations));
            figures.waits.push_back(round.waits);
            waiting.push_back(double(round.waiting));
        }
        // The reader's pace: the game moves between two captures as much as it does for it.
        QThread::msleep(static_cast<unsigned long>(std::max<qint64>(20, interval - cycle.elapsed())));
    }
    const tarvo::SnapshotPtr last = session->latestSnapshot();
    printRow(qPrintable(preset), *last, FrameBytes(*last).total, figures);
    std::printf("%-9s waits: median %.3f ms, p95 %.3f ms (%d runs; %.0f trains standing, %zu reservations, %zu "
                "occupations, %d paths)\n",
                qPrintable(preset), medianOf(figures.waits), percentileOf(figures.waits, 0.95), int(figures.waits.size()),
                medianOf(waiting), last->reservations ? last->reservations->size() : 0,
                last->occupations ? last->occupations->size() : 0, int(last->pathTracksByTrain.size()));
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
    s.signalTextures.assign(textures.data(), textures.size());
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
    parser.addOption({QStringLiteral("interval-ms"), QStringLiteral("Time from one capture to the next."),
                      QStringLiteral("ms"), QStringLiteral("250")});
    parser.addOption({QStringLiteral("synthetic"), QStringLiteral("Map building alone on a generated snapshot.")});
    parser.addOption({QStringLiteral("cpu-time"), QStringLiteral("Thread CPU time instead of wall time.")});
    parser.process(app);
    useCpuTime = parser.isSet(QStringLiteral("cpu-time"));
    const int runs = qMax(1, parser.value(QStringLiteral("runs")).toInt());
    const qint64 interval = qMax(0, parser.value(QStringLiteral("interval-ms")).toInt());

    printHeader();
    if (parser.isSet(QStringLiteral("synthetic"))) {
        const auto snapshot = std::make_shared<const tarvo::Snapshot>(syntheticSnapshot());
        Figures fromScratch, shared;
        timeBuilds(snapshot, runs, false, fromScratch);
        timeBuilds(snapshot, runs, true, shared);
        printRow("scratch", *snapshot, FrameBytes(*snapshot).total, fromScratch);
        printRow("shared", *snapshot, FrameBytes(*snapshot).total, shared);
        // The heap one conversion from scratch holds while its snapshot lives.
        const std::size_t heapBefore = mallinfo2().uordblks;
        QElapsedTimer clock;
        clock.start();
        tarvo::LiveSnapshotPtr held = tarvo::buildLiveSnapshot(*snapshot, 1, ViewRequest{}, clock);
        const std::size_t heapAfter = mallinfo2().uordblks;
        std::printf("heap of one conversion from scratch: %.1f MB (of which the geometry %.1f MB)\n",
                    double(heapAfter - heapBefore) / 1e6,
                    double(held->geometry->nodes().size() * sizeof(tarvo::GeometryNode)
                           + held->geometry->degrees().size() * sizeof(std::uint32_t)
                           + held->geometry->connections().size() * sizeof(tarvo::NetworkGeometry::Connection))
                        / 1e6);
        return 0;
    }

    QString error;
    if (!loadSdk(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 3;
    }
    bool allRan = true;
    for (const QString &preset : parser.value(QStringLiteral("presets")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        allRan = benchPreset(preset.trimmed(), runs, interval) && allRan;
    return allRan ? 0 : 1;
}
