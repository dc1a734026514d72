// What the history costs and holds against the stand-in game.
//
//   bench_history [--presets large,huge] [--seconds S] [--jumps N] [--budget-mb MB]
//
// For each preset: starts bin/TarvoRails.exe --preset <p>, captures and converts every 250 ms as
// the reader does for --seconds (60), and keeps every capture in two histories, one compressed
// with zstd, one with zlib (both at level 1), the zstd one also recorded into a file. Prints:
//   keep ms          processor time of keeping one capture (comparing and compressing), median, p95
//   core %           that per second of captures at the reader's pace (4 a second), from the
//                    median, then from the mean over the captures after the first (the rare
//                    whole versions of large tables count there)
//   writer %         processor time of the recording's writing thread per second of recording
//                    (read from the scheduler's count for that thread)
//   others %         processor time of every thread but the capturing one: the writer and the
//                    SDK library's threads together
//   first MB         the first capture kept (the network's tables, compressed)
//   MB/min           memory the history grows by per minute, and the recording file's growth
//   minutes          how long the budget (--budget-mb, 256) holds at that growth
//   jump ms          a random moment's map built from the history (decoding and conversion, as
//                    the timeline's building thread does it), p50, p95 and max over --jumps (60),
//                    wall time (the first jump starts cold); then the p95 of the decoding and of the conversion alone, in processor
//                    time of the building thread (robust when other work shares the machine)
//   tables           per table, what the history grew by (MB/min) and its versions: whole (w),
//                    delta (d) and patch (p) ones made after the first capture
#include "history/FrameDecoder.h"
#include "history/HistoryStore.h"
#include "history/PastMapBuilder.h"
#include "history/RecordingWriter.h"
#include "conversion/LiveDataBuilder.h"
#include "reader/SdkSession.h"
#include "reader/SnapshotConversion.h"
#include "history/SnapshotTables.h"
#include "sdk/SdkLoader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <random>
#include <set>
#include <vector>

using tarvo::ViewRequest;
using tarvo::loadSdk;

namespace {

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e3
        + (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e3;
}

// The threads of this process, by id.
std::set<long> threadIds()
{
    std::set<long> ids;
    const QStringList names = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        ids.insert(name.toLong());
    return ids;
}

// Processor time of one thread of this process, in ms (the scheduler counts it in ns); -1 unknown.
double threadRunMs(long id)
{
    QFile file(QStringLiteral("/proc/self/task/%1/schedstat").arg(id));
    if (id <= 0 || !file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double ns = QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    return ok ? ns / 1e6 : -1;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

struct Kept {
    tarvo::HistoryStore store;
    std::vector<double> keepMs;
    std::int64_t firstBytes = 0;
};

bool benchPreset(const QString &preset, int seconds, int jumps, std::int64_t budget)
{
    const QString game = QCoreApplication::applicationDirPath() + QStringLiteral("/TarvoRails.exe");
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(game, {QStringLiteral("--preset"), preset});
    if (!process.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(game));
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
    std::unique_ptr<tarvo::SdkSession> session;
    QElapsedTimer waiting;
    waiting.start();
    while (!session && waiting.elapsed() < 30000) {
        try {
            auto opening = std::make_unique<tarvo::SdkSession>(pid);
            opening->open();
            tarvo::convertSnapshot(*opening, pid, ViewRequest{});
            session = std::move(opening);
        } catch (const std::exception &) {
            QThread::msleep(100);
        }
    }
    if (!session) {
        std::fprintf(stderr, "%s: no snapshot\n", qPrintable(preset));
        return false;
    }

    Kept zstd, zlib;
    zlib.store.setCodec(tarvo::HistoryCodec::Zlib, 1);
    for (Kept *kept : {&zstd, &zlib})
        kept->store.setBudget(std::int64_t(1) << 40); // everything: growth is what is measured
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.tvrec"));
    tarvo::RecordingWriter writer;
    QString error;
    const std::set<long> threadsBefore = threadIds();
    writer.start(file, error);
    // The one thread the start made.
    long writerThread = 0;
    for (const long id : threadIds()) {
        if (!threadsBefore.contains(id))
            writerThread = writerThread == 0 ? id : -1;
    }
    zstd.store.setListener([&writer](const tarvo::HistoryFramePtr &frame) { writer.enqueue(frame); });

    const double processBefore = processCpuMs();
    double mainThreadCpu = 0;
    QElapsedTimer run;
    run.start();
    ViewRequest view;
    int captures = 0;
    while (run.elapsed() < qint64(seconds) * 1000) {
        QElapsedTimer cycle;
        cycle.start();
        const double cpuBefore = threadCpuMs();
        const tarvo::LiveSnapshotPtr live = tarvo::convertToLiveSnapshot(*session, pid, view);
        const tarvo::SnapshotPtr snapshot = session->latestSnapshot();
        const qint64 wall = QDateTime::currentMSecsSinceEpoch();
        for (Kept *kept : {&zstd, &zlib}) {
            const double start = threadCpuMs();
            kept->store.append(snapshot, wall, live->header.captureMs, pid, live->header.updated);
            kept->keepMs.push_back(threadCpuMs() - start);
            if (captures == 0)
                kept->firstBytes = kept->store.bytesUsed();
        }
        mainThreadCpu += threadCpuMs() - cpuBefore;
        ++captures;
        QThread::msleep(std::max<qint64>(20, 250 - cycle.elapsed()));
    }
    zstd.store.setListener(nullptr);
    // Everything queued written, while the thread is still there to be read.
    QElapsedTimer draining;
    draining.start();
    while (writer.framesWritten() < std::uint64_t(captures) && draining.elapsed() < 30000)
        QThread::msleep(10);
    const double writerCpu = threadRunMs(writerThread);
    writer.stop();
    const double othersCpu = processCpuMs() - processBefore - mainThreadCpu;
    const double minutes = double(run.elapsed()) / 60000.0;
    const double fileMb = double(QFileInfo(file).size()) / 1048576.0;

    // Random moments, as the timeline's building thread builds them: one decoder, one memory.
    std::vector<double> jumpMs, decodeCpuMs, convertCpuMs;
    {
        tarvo::FrameDecoder decoder;
        tarvo::ConversionMemory memory;
        std::mt19937 random(7);
        std::uniform_int_distribution<std::size_t> pick(0, zstd.store.size() - 1);
        for (int jump = 0; jump < jumps; ++jump) {
            const tarvo::HistoryFramePtr frame = zstd.store.frameAt(pick(random));
            QElapsedTimer clock;
            clock.start();
            const double cpuStart = threadCpuMs();
            const tarvo::LiveSnapshotPtr moment = tarvo::PastMapBuilder::build(*frame, view, decoder, &memory);
            jumpMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            convertCpuMs.push_back(threadCpuMs() - cpuStart);
            if (!moment)
                std::fprintf(stderr, "moment %llu did not decode\n", (unsigned long long)frame->sequence);
        }
        // The decoding alone, from a fresh decoder for each moment's neighbour order as above.
        tarvo::FrameDecoder decodeOnly;
        std::mt19937 again(7);
        for (int jump = 0; jump < jumps; ++jump) {
            const tarvo::HistoryFramePtr frame = zstd.store.frameAt(pick(again));
            const double cpuStart = threadCpuMs();
            decodeOnly.decode(*frame);
            decodeCpuMs.push_back(threadCpuMs() - cpuStart);
        }
        for (std::size_t i = 0; i < convertCpuMs.size(); ++i)
            convertCpuMs[i] = std::max(0.0, convertCpuMs[i] - decodeCpuMs[i]);
    }

    for (Kept *kept : {&zstd, &zlib}) {
        const bool isZstd = kept == &zstd;
        const double keepMedian = percentile(kept->keepMs, 0.5);
        const double keepMeanAfterFirst = kept->keepMs.size() > 1
            ? std::accumulate(kept->keepMs.begin() + 1, kept->keepMs.end(), 0.0) / double(kept->keepMs.size() - 1)
            : 0.0;
        const double grownMb = double(kept->store.bytesUsed() - kept->firstBytes) / 1048576.0;
        const double perMinute = grownMb / minutes;
        const double firstMb = double(kept->firstBytes) / 1048576.0;
        const double budgetMinutes = perMinute > 0 ? (double(budget) / 1048576.0 - firstMb) / perMinute : 0;
        std::printf("%-6s %-5s %4d captures | keep %6.2f ms p95 %6.2f ms | core %5.2f %% mean %5.2f %% | first %6.1f MB | "
                    "history %6.2f MB/min | budget %4lld MB: %6.1f min",
                    qPrintable(preset), isZstd ? "zstd" : "zlib", captures, keepMedian,
                    percentile(kept->keepMs, 0.95), keepMedian * 4 / 10.0, keepMeanAfterFirst * 4 / 10.0, firstMb, perMinute,
                    (long long)(budget >> 20), budgetMinutes);
        if (isZstd)
            std::printf(" | writer %5.2f %% others %5.2f %% | file %6.2f MB/min | jump p50 %6.1f ms p95 %6.1f ms max %6.1f ms "
                        "(cpu p95: decode %6.1f ms, convert %6.1f ms)",
                        writerCpu / (minutes * 600.0), othersCpu / (minutes * 600.0), fileMb / minutes, percentile(jumpMs, 0.5),
                        percentile(jumpMs, 0.95), percentile(jumpMs, 1.0), percentile(decodeCpuMs, 0.95), percentile(convertCpuMs, 0.95));
        std::printf("\n");
        // What each table adds: the versions made after the first capture.
        std::array<double, tarvo::kHistoryTableCount> tableBytes{};
        std::array<int, tarvo::kHistoryTableCount> wholes{}, deltas{}, patches{};
        std::set<std::uint64_t> seen;
        const tarvo::HistoryFramePtr firstFrame = kept->store.frameAt(0);
        for (const tarvo::TableVersionPtr &version : firstFrame->tables)
            seen.insert(version->id);
        for (std::size_t i = 1; i < kept->store.size(); ++i) {
            for (const tarvo::TableVersionPtr &version : kept->store.frameAt(i)->tables) {
                if (!seen.insert(version->id).second)
                    continue;
                const std::size_t table = std::size_t(version->table);
                tableBytes[table] += double(version->payload.size());
                (version->kind == tarvo::TableVersion::Kind::Delta   ? deltas
                 : version->kind == tarvo::TableVersion::Kind::Patch ? patches
                                                                     : wholes)[table]++;
            }
        }
        static const char *const names[] = {"info", "trains", "services", "details", "tracks",
                                            "stations", "platforms", "signals", "nodes", "states",
                                            "textures", "stops", "paths", "reserv", "occup", "waits"};
        std::printf("       tables:");
        for (std::size_t table = 0; table < tarvo::kHistoryTableCount; ++table) {
            if (tableBytes[table] > 0)
                std::printf(" %s %.2f (%dw %dd %dp)", names[table], tableBytes[table] / 1048576.0 / minutes,
                            wholes[table], deltas[table], patches[table]);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("presets"), QStringLiteral("Comma-separated presets."), QStringLiteral("list"),
                      QStringLiteral("large,huge")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Capture time per preset."), QStringLiteral("s"),
                      QStringLiteral("60")});
    parser.addOption({QStringLiteral("jumps"), QStringLiteral("Random moments built."), QStringLiteral("n"),
                      QStringLiteral("60")});
    parser.addOption({QStringLiteral("budget-mb"), QStringLiteral("Budget the minutes are counted in."),
                      QStringLiteral("MB"), QStringLiteral("256")});
    parser.process(app);
    QString error;
    if (!loadSdk(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 3;
    }
    bool allRan = true;
    for (const QString &preset : parser.value(QStringLiteral("presets")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        allRan = benchPreset(preset.trimmed(), qMax(5, parser.value(QStringLiteral("seconds")).toInt()),
                             qMax(1, parser.value(QStringLiteral("jumps")).toInt()),
                             std::int64_t(qMax(16, parser.value(QStringLiteral("budget-mb")).toInt())) << 20)
            && allRan;
    return allRan ? 0 : 1;
}
