// bench_capture [preset...]: for each preset (demo, large, huge by default) starts the stand-in
// game, attaches through libKorvelSDK.so and prints the frame size, the median time of one
// full capture (CaptureSnapshot, every two-call copy into buffers of exactly the sizing count,
// ReleaseSnapshot) next to a plain memcpy of as many bytes, and the game's memory and CPU use.
#include "CapturedTables.h"
#include "KorvelLibrary.h"
#include "StandinGameProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

using namespace standin;

namespace {

// Takes the samples by value, so sorting leaves the caller's order alone. The result is the
// element at index size / 2: of 21 samples that is index 10, the exact middle, while an even count
// gives the upper of the two middle ones. No samples give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// A field of /proc/<pid>/status in kB, e.g. "VmRSS".
long long statusKilobytes(std::uint32_t pid, const char *field)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The colon is part of the prefix so that a field whose name merely begins with the wanted one
    // does not match.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// utime + stime of a process, in clock ticks.
long long cpuTicks(std::uint32_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The process name in field 2 may itself hold spaces and parentheses, so splitting starts
    // after the last ')'. Skipping ") " puts field 3 at index 0, hence field 14 at index 11 and
    // field 15 at index 12.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong(); // fields 14 and 15
}

// Larger presets get fewer rounds. The counts are odd, so median() picks a true middle sample; a
// preset name not listed here gets 101.
int iterationsFor(const QString &preset)
{
    return preset == QStringLiteral("huge") ? 21 : preset == QStringLiteral("large") ? 41 : 101;
}

// Each failure prints its reason and returns false; once the session is open, the failure paths
// close it first.
bool runPreset(const KorvelLibrary &library, const QString &preset)
{
    StandinGameProcess game;
    QString error;
    QElapsedTimer startClock;
    // Started before the launch, so readyMs covers everything until game.start() returns.
    startClock.start();
    if (!game.start(QStringLiteral(STANDIN_BIN_DIR "/TarvoRails.exe"),
                    {QStringLiteral("--preset"), preset, QStringLiteral("--run-seconds"), QStringLiteral("600")}, 60000,
                    error)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(preset), qPrintable(error));
        return false;
    }
    const qint64 readyMs = startClock.elapsed();
    const SdkFunctionTable &api = library.api();
    SessionHandle session = 0;
    if (const SdkStatus status = api.OpenProcess(korvel::kOpenProcessAccess, game.pid(), &session); status != 0) {
        std::fprintf(stderr, "%s: OpenProcess: %s\n", qPrintable(preset), qPrintable(library.statusText(status)));
        return false;
    }

    // Game CPU while nothing reads it, over three seconds.
    const long long ticksBefore = cpuTicks(game.pid());
    // This has to come before the first capture, or the work of reading would count as the game's
    // idle load.
    QThread::msleep(3000);
    // Ticks divided by ticks per second give CPU seconds, then the share of the three seconds
    // waited. At 100 ticks a second, 30 ticks are 0.3 s, or 10 percent; 100 percent is one core
    // fully used.
    const double idleCpu = double(cpuTicks(game.pid()) - ticksBefore) / double(::sysconf(_SC_CLK_TCK)) / 3.0 * 100.0;

    CapturedTables tables;
    QString operation;
    // An untimed first capture: it shows early whether capturing works and gives the byte count
    // for the memcpy comparison. The timed rounds below pass the same tables object again.
    if (const SdkStatus status = CapturedTables::capture(api, session, tables, operation); status != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", qPrintable(preset), qPrintable(operation),
                     qPrintable(library.statusText(status)));
        api.CloseSession(session);
        return false;
    }
    const std::uint64_t frameBytes = tables.byteCount();
    const int iterations = iterationsFor(preset);

    std::vector<double> captureMs;
    for (int i = 0; i < iterations; ++i) {
        QElapsedTimer timer;
        timer.start();
        const SdkStatus status = CapturedTables::capture(api, session, tables, operation);
        // The time is taken before the status is looked at, so error handling stays out of the
        // sample. Nanoseconds divided by 1e6 are milliseconds.
        captureMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (status != 0) {
            std::fprintf(stderr, "%s: %s: %s\n", qPrintable(preset), qPrintable(operation),
                         qPrintable(library.statusText(status)));
            api.CloseSession(session);
            return false;
        }
    }

    // Both buffers are written in full when constructed, so the first touch of their pages falls
    // outside the timed copies.
    std::vector<unsigned char> source(frameBytes, 0x5a);
    std::vector<unsigned char> target(frameBytes, 0);
    std::vector<double> copyMs;
    for (int i = 0; i < iterations; ++i) {
        // One source byte is written before each round, outside the timed span: round 3 puts 3
        // into byte 3. The modulo wraps the index when the frame has fewer bytes than there are
        // rounds.
        source[std::size_t(i) % source.size()] = static_cast<unsigned char>(i);
        QElapsedTimer timer;
        timer.start();
        std::memcpy(target.data(), source.data(), source.size());
        copyMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Both values must be read before the game is terminated, because its /proc entry goes away
    // with the process.
    const long long rss = statusKilobytes(game.pid(), "VmRSS");
    const long long rssShmem = statusKilobytes(game.pid(), "RssShmem");
    // lineStops holds one list per train, so the total is the sum of the list sizes and not the
    // number of entries.
    std::size_t stops = 0;
    for (const auto &[train, list] : tables.lineStops)
        stops += list.size();

    std::printf("%-6s stations=%zu tracks=%zu signals=%zu trains=%zu textures=%zu line_stops=%zu\n", qPrintable(preset),
                tables.stations.size(), tables.tracks.size(), tables.signalRecords.size(), tables.trains.size(),
                tables.textures.size(), stops);
    // MB here means 1e6 bytes. The ratio is printed as 0 when the memcpy median is 0, which avoids
    // a division by zero.
    std::printf("%-6s frame_bytes=%llu (%.1f MB, textures %.1f MB) capture_median_ms=%.2f memcpy_median_ms=%.2f "
                "ratio=%.2f iterations=%d\n",
                qPrintable(preset), (unsigned long long)frameBytes, double(frameBytes) / 1e6,
                double(tables.textures.size() * sizeof(SignalTextureRecord)) / 1e6, median(captureMs), median(copyMs),
                median(copyMs) > 0 ? median(captureMs) / median(copyMs) : 0.0, iterations);
    std::printf("%-6s game_ready_ms=%lld game_startup_ms=%s game_VmRSS_kB=%lld game_RssShmem_kB=%lld shm_bytes=%s "
                "game_cpu_percent=%.1f\n",
                qPrintable(preset), (long long)readyMs, qPrintable(game.readyField(QStringLiteral("startup_ms"))), rss,
                rssShmem, qPrintable(game.readyField(QStringLiteral("bytes"))), idleCpu);
    // Output to a pipe or file is block buffered; flushing shows each preset's figures before the
    // next one starts.
    std::fflush(stdout);
    api.CloseSession(session);
    // A preset whose figures were all printed still counts as failed when terminate() returns
    // false.
    return game.terminate(10000);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // The first argument is the program's own path; what follows is taken as preset names without
    // checking them here.
    QStringList presets = QCoreApplication::arguments().mid(1);
    if (presets.isEmpty())
        presets = {QStringLiteral("demo"), QStringLiteral("large"), QStringLiteral("huge")};
    // Loaded once and shared by the presets; without it nothing can be measured, so a failed load
    // ends the program with 1.
    KorvelLibrary library(QStringLiteral(STANDIN_BIN_DIR "/libKorvelSDK.so"));
    QString error;
    if (!library.load(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    bool ok = true;
    // runPreset stands to the left of &&, so the remaining presets still run after one has failed,
    // and ok stays false from then on.
    for (const QString &preset : presets)
        ok = runPreset(library, preset) && ok;
    return ok ? 0 : 1;
}
