// Runs the SDK gate once in a fresh process, the way start-up does, and reports on stdout:
//   "EXPORTED <name>"  (exit 4) the executable exports a forwarding entry point
//   "ERROR <reason>"   (exit 3) the gate refused the library
//   "VERSION <major>.<minor>.<patch> bridge <bridge>" and "ROUTED <n>" (exit 0), or
//   "MISROUTED <name> -> <reached>" (exit 5) when a forwarding entry point reached another function.
#include "sdk/SdkLoader.h"

#include <QCoreApplication>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

using tarvo::loadSdk;

namespace {

constexpr std::uint32_t kLastCallQuery = 0xffffffffu;

// Calls every forwarding entry point once; the fake library names the function each one reached.
int checkRouting()
{
    VersionInfo version{};
    SnapshotInfo info{};
    SessionHandle session = 0;
    SnapshotHandle snapshot = 0;
    std::uint32_t count = 0;
    int routed = 0;
    int failures = 0;
    const auto expect = [&](const char *name) {
        const char *reached = TarvoInternal_StatusString(kLastCallQuery);
        if (reached && std::strcmp(reached, name) == 0) {
            ++routed;
        } else {
            std::printf("MISROUTED %s -> %s\n", name, reached ? reached : "(null)");
            ++failures;
        }
    };

    version.size = sizeof(VersionInfo);
    TarvoInternal_GetVersion(&version);
    expect("TarvoInternal_GetVersion");
    std::printf("VERSION %u.%u.%u bridge %u\n", version.major, version.minor, version.patch, version.bridge);
    TarvoInternal_GetSnapshotInfo(1, &info);
    expect("TarvoInternal_GetSnapshotInfo");
    TarvoInternal_CopyTrainServices(1, nullptr, 0, &count);
    expect("TarvoInternal_CopyTrainServices");
    TarvoInternal_CopyTrainDetails(1, nullptr, 0, &count);
    expect("TarvoInternal_CopyTrainDetails");
    TarvoInternal_CopyPlatforms(1, nullptr, 0, &count);
    expect("TarvoInternal_CopyPlatforms");
    TarvoInternal_CopyTrainLineStops(1, 7, nullptr, 0, &count);
    expect("TarvoInternal_CopyTrainLineStops");
    TarvoInternal_OpenProcess(korvel::kOpenProcessAccess, 42, &session);
    expect("TarvoInternal_OpenProcess");
    TarvoInternal_CloseSession(session);
    expect("TarvoInternal_CloseSession");
    TarvoInternal_CaptureSnapshot(1, &snapshot);
    expect("TarvoInternal_CaptureSnapshot");
    TarvoInternal_ReleaseSnapshot(snapshot);
    expect("TarvoInternal_ReleaseSnapshot");
    TarvoInternal_CopyTrains(1, nullptr, 0, &count);
    expect("TarvoInternal_CopyTrains");
    TarvoInternal_CopyTracks(1, nullptr, 0, &count);
    expect("TarvoInternal_CopyTracks");
    TarvoInternal_CopyStations(1, nullptr, 0, &count);
    expect("TarvoInternal_CopyStations");
    TarvoInternal_CopySignals(1, nullptr, 0, &count);
    expect("TarvoInternal_CopySignals");
    TarvoInternal_CopySignalStates(1, nullptr, 0, &count);
    expect("TarvoInternal_CopySignalStates");
    TarvoInternal_CopySignalTextures(1, nullptr, 0, &count);
    expect("TarvoInternal_CopySignalTextures");
    TarvoInternal_CopyTrackNodes(1, nullptr, 0, &count);
    expect("TarvoInternal_CopyTrackNodes");
    TarvoInternal_CopyTrainPathTracks(1, 7, nullptr, 0, &count);
    expect("TarvoInternal_CopyTrainPathTracks");
    TarvoInternal_CopyTrackReservations(1, nullptr, 0, &count);
    expect("TarvoInternal_CopyTrackReservations");
    TarvoInternal_CopyTrackOccupations(1, nullptr, 0, &count);
    expect("TarvoInternal_CopyTrackOccupations");
    TarvoInternal_StatusString(korvel::StatusFailed);
    expect("TarvoInternal_StatusString");

    std::printf("ROUTED %d\n", routed);
    return failures == 0 ? 0 : 5;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    // Built with every symbol exported: only the forwarders' own visibility can keep them out.
    for (const char *name : kSdkEntryPointNames) {
        if (dlsym(RTLD_DEFAULT, name) != nullptr) {
            std::printf("EXPORTED %s\n", name);
            return 4;
        }
    }

    QString error;
    if (!loadSdk(error)) {
        std::printf("ERROR %s\n", error.toUtf8().constData());
        return 3;
    }
    if (!error.isEmpty()) {
        std::printf("ERROR TEXT SET ON SUCCESS %s\n", error.toUtf8().constData());
        return 6;
    }
    return checkRouting();
}
