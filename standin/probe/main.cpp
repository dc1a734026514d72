// korvel-probe: attaches to a running TarvoRails.exe through libKorvelSDK.so, captures twice a
// second apart and shows what the library delivers, with one train moving.
#include "CapturedTables.h"
#include "KorvelLibrary.h"
#include "reader/GameProcessFinder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

using namespace standin;

namespace {

// Pads to 16 digits so that ids line up: 255 becomes 00000000000000FF.
QString hexId(std::uint64_t id)
{
    return QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0')).toUpper();
}

void printTables(int number, const CapturedTables &tables, qint64 milliseconds)
{
    // The lists are kept per train, so their lengths are added up to show the total next to the
    // number of lists.
    std::size_t stops = 0;
    std::size_t pathTracks = 0;
    for (const auto &[train, list] : tables.lineStops)
        stops += list.size();
    for (const auto &[train, path] : tables.paths)
        pathTracks += path.size();
    // A table the library does not have shows as "absent", to tell it from one with 0 records.
    auto optionalSize = [](const auto &table) { return table ? QString::number(table->size()) : QStringLiteral("absent"); };
    std::printf("capture %d: %lld ms, %llu bytes\n", number, (long long)milliseconds,
                (unsigned long long)tables.byteCount());
    std::printf("  trains=%zu services=%zu details=%zu stations=%zu tracks=%zu nodes=%zu platforms=%s\n",
                tables.trains.size(), tables.services.size(), tables.details.size(), tables.stations.size(),
                tables.tracks.size(), tables.nodes.size(), qPrintable(optionalSize(tables.platforms)));
    std::printf("  signals=%zu states=%zu textures=%zu reservations=%s occupations=%s\n", tables.signalRecords.size(),
                tables.states.size(), tables.textures.size(), qPrintable(optionalSize(tables.reservations)),
                qPrintable(optionalSize(tables.occupations)));
    std::printf("  line stop lists=%zu (%zu stops) paths=%zu (%zu tracks)\n", tables.lineStops.size(), stops,
                tables.paths.size(), pathTracks);
}

} // namespace

// Exit codes: 3 when the library cannot be loaded or give its version, 1 when the game is not
// found, attached or captured, and 0 otherwise.
int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reads a running TarvoRails.exe through libKorvelSDK.so."));
    parser.addHelpOption();
    // By default the library is looked for beside the probe's own executable, not in the current
    // directory.
    const QCommandLineOption libraryOption(QStringLiteral("library"), QStringLiteral("Path of libKorvelSDK.so."),
                                           QStringLiteral("path"),
                                           QCoreApplication::applicationDirPath() + QStringLiteral("/libKorvelSDK.so"));
    const QCommandLineOption pidOption(QStringLiteral("pid"),
                                       QStringLiteral("Process id of the game (default: the only TarvoRails.exe)."),
                                       QStringLiteral("pid"));
    const QCommandLineOption intervalOption(QStringLiteral("interval-ms"),
                                            QStringLiteral("Time between the two captures."), QStringLiteral("ms"),
                                            QStringLiteral("1000"));
    parser.addOptions({libraryOption, pidOption, intervalOption});
    // Handles --help and unknown options by itself and ends the program then.
    parser.process(application);

    KorvelLibrary library(parser.value(libraryOption));
    QString error;
    if (!library.load(error)) {
        std::fprintf(stderr, "korvel-probe: %s\n", qPrintable(error));
        return 3;
    }
    const SdkFunctionTable &api = library.api();
    VersionInfo version{};
    // GetVersion refuses a struct whose size field does not match, so this must be set before the
    // call.
    version.size = sizeof version;
    if (const SdkStatus status = api.GetVersion(&version); status != korvel::StatusOk) {
        std::fprintf(stderr, "korvel-probe: GetVersion: %s\n", qPrintable(library.statusText(status)));
        return 3;
    }
    std::printf("library %s: KorvelSDK %u.%u.%u bridge %u\n", qPrintable(library.fileName()), version.major,
                version.minor, version.patch, version.bridge);

    // toUInt gives 0 for a missing option and for text that is not a number, so both lead to the
    // search below.
    std::uint32_t pid = parser.value(pidOption).toUInt();
    if (pid == 0) {
        const QList<std::uint32_t> games = tarvo::GameProcessFinder().matchingProcesses();
        // With no game or several there is no clear choice, so the user has to name one.
        if (games.size() != 1) {
            std::fprintf(stderr, "korvel-probe: %lld TarvoRails.exe processes found; give --pid\n",
                         static_cast<long long>(games.size()));
            return 1;
        }
        pid = games.front();
    }
    SessionHandle session = 0;
    if (const SdkStatus status = api.OpenProcess(korvel::kOpenProcessAccess, pid, &session); status != korvel::StatusOk) {
        std::fprintf(stderr, "korvel-probe: OpenProcess(%u): status %u: %s\n", pid, status,
                     qPrintable(library.statusText(status)));
        return 1;
    }
    std::printf("attached to pid %u\n", pid);

    // Both captures are kept whole, because the comparison at the end needs them side by side.
    CapturedTables first;
    CapturedTables second;
    int code = 0;
    for (CapturedTables *tables : {&first, &second}) {
        // The wait comes only before the second capture, and before the timer starts, so the
        // printed time covers the capture alone.
        if (tables == &second)
            QThread::msleep(parser.value(intervalOption).toULong());
        QElapsedTimer timer;
        timer.start();
        QString operation;
        // `operation` comes back with the name of the step for the error message.
        const SdkStatus status = CapturedTables::capture(api, session, *tables, operation);
        if (status != korvel::StatusOk) {
            std::fprintf(stderr, "korvel-probe: %s: status %u: %s\n", qPrintable(operation), status,
                         qPrintable(library.statusText(status)));
            // Leaves the loop instead of returning, so that the session is still closed below.
            code = 1;
            break;
        }
        printTables(tables == &first ? 1 : 2, *tables, timer.elapsed());
    }
    // The comparison below reads only the captured tables, so the session can go first.
    api.CloseSession(session);
    if (code != 0)
        return code;

    // One train that moved between the captures, or the first positioned one.
    const TrainRecord *before = nullptr;
    // Set together with `before`; both point into the two train tables, which must not change from
    // here on.
    const TrainRecord *after = nullptr;
    for (const TrainRecord &train : first.trains) {
        if (!(train.flags & korvel::TrainPositioned))
            continue;
        // Trains are matched by id, not by position, since the order may differ between captures.
        // One that is missing or not positioned in either capture is passed over.
        for (const TrainRecord &later : second.trains) {
            if (later.id != train.id || !(later.flags & korvel::TrainPositioned))
                continue;
            // The first matching pair is taken as it is. It is replaced only while it stands still
            // and the new pair has moved. If train A stays at 0.5 and train B goes from 0.2 to
            // 0.4, A is held first, then B takes its place and no later train displaces it.
            if (!before || ((later.track != train.track || later.fraction != train.fraction) && before->track == after->track
                            && before->fraction == after->fraction)) {
                before = &train;
                after = &later;
            }
        }
    }
    // With no train positioned in both captures nothing is printed, and the run still counts as a
    // success.
    if (before) {
        const std::string name(korvel::recordText(before->name));
        // The factor 3.6 turns metres per second into km/h, so 10 shows as 36.0. The direction is
        // printed with its sign.
        std::printf("train %s \"%s\": track %s fraction %.3f %+d %.1f km/h -> track %s fraction %.3f %+d %.1f km/h\n",
                    qPrintable(hexId(before->id)), name.c_str(), qPrintable(hexId(before->track)), before->fraction, before->direction, before->speed * 3.6,
                    qPrintable(hexId(after->track)), after->fraction, after->direction, after->speed * 3.6);
    }
    return 0;
}
