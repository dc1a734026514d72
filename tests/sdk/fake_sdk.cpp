// A KorvelSDK stand-in for the loader tests. One source, several libraries: the compile-time
// switches choose the reported version and which entry points exist.
//
//   FAKE_BRIDGE, FAKE_MAJOR, FAKE_MINOR, FAKE_PATCH, FAKE_VERSION_STATUS   what GetVersion reports
//   FAKE_WITHOUT_GETVERSION, FAKE_WITHOUT_COPYTRACKS, FAKE_WITHOUT_STATUSSTRING   omitted exports
//   FAKE_SELF_CALL   GetVersion calls the library's own exported StatusString (interposition probe)
//
// Every entry point remembers its name; StatusString(kLastCallQuery) returns the last one, so a
// caller can tell which library function a forwarding entry point reached.
#include "sdk/KorvelSdk.h"

#ifndef FAKE_BRIDGE
// A build that defines none of the version switches gets a library reporting 0.7.0 on bridge 2
// with status 0.
#define FAKE_BRIDGE 2
#endif
#ifndef FAKE_MAJOR
#define FAKE_MAJOR 0
#endif
#ifndef FAKE_MINOR
#define FAKE_MINOR 7
#endif
#ifndef FAKE_PATCH
#define FAKE_PATCH 0
#endif
#ifndef FAKE_VERSION_STATUS
#define FAKE_VERSION_STATUS 0
#endif

namespace {
// The loader probe declares the same value on its own side. The two must stay equal, or the query
// would be taken for an ordinary status and answered with the fixed text.
constexpr std::uint32_t kLastCallQuery = 0xffffffffu;
// The self-call check compares this array's address, not its characters, so an equal text returned
// by another function would still count as the wrong one.
constexpr char kOwnStatusText[] = "fake library status text";
// Points at string literals, so nothing is owned or freed. There is no lock: the record means
// something only when calls are made one at a time.
const char *lastCall = "";
} // namespace

extern "C" {

#ifndef FAKE_WITHOUT_GETVERSION
SdkStatus TarvoInternal_GetVersion(VersionInfo *info)
{
    // Recorded ahead of the argument check, so a refused call still counts as having reached this
    // function.
    lastCall = "TarvoInternal_GetVersion";
    // The caller sets size and leaves the version fields at zero. A struct already filled in, with
    // bridge 2 for instance, is refused if it is passed again.
    if (info == nullptr || info->size != sizeof(VersionInfo) || info->bridge || info->major || info->minor
        || info->patch)
        return korvel::StatusInvalidArgument;
#ifdef FAKE_SELF_CALL
    // Without -Bsymbolic this call goes through the library's PLT: an executable exporting the
    // same name would receive it instead.
    if (TarvoInternal_StatusString(korvel::StatusFailed) != kOwnStatusText)
        return korvel::StatusFailed;
    // The self-call has just recorded StatusString; the name is put back so that the caller finds
    // the function it asked for.
    lastCall = "TarvoInternal_GetVersion";
#endif
    // Written even when FAKE_VERSION_STATUS is not 0: a caller that skipped the status would read
    // a plausible version.
    info->bridge = FAKE_BRIDGE;
    info->major = FAKE_MAJOR;
    info->minor = FAKE_MINOR;
    info->patch = FAKE_PATCH;
    return FAKE_VERSION_STATUS;
}
#endif

SdkStatus TarvoInternal_GetSnapshotInfo(SnapshotHandle, SnapshotInfo *)
{
    lastCall = "TarvoInternal_GetSnapshotInfo";
    return korvel::StatusOk;
}

SdkStatus TarvoInternal_OpenProcess(std::uint32_t, std::uint32_t, SessionHandle *session)
{
    lastCall = "TarvoInternal_OpenProcess";
    // The handle is a fixed 1 with nothing behind it, and a null pointer is accepted, so the call
    // succeeds either way.
    if (session)
        *session = 1;
    return korvel::StatusOk;
}

void TarvoInternal_CloseSession(SessionHandle)
{
    lastCall = "TarvoInternal_CloseSession";
}

SdkStatus TarvoInternal_CaptureSnapshot(SessionHandle, SnapshotHandle *snapshot)
{
    lastCall = "TarvoInternal_CaptureSnapshot";
    if (snapshot)
        *snapshot = 1;
    return korvel::StatusOk;
}

void TarvoInternal_ReleaseSnapshot(SnapshotHandle)
{
    lastCall = "TarvoInternal_ReleaseSnapshot";
}

// The name is turned into text for the record, so it matches the exported symbol letter for
// letter. The reported count is 0 and the buffer is left alone, which lets a caller pass a null
// buffer with capacity 0.
#define FAKE_COPY(name, Record)                                                                                        \
    SdkStatus TarvoInternal_##name(SnapshotHandle, Record *, std::uint32_t, std::uint32_t *count)                      \
    {                                                                                                                  \
        lastCall = "TarvoInternal_" #name;                                                                             \
        if (count)                                                                                                     \
            *count = 0;                                                                                                \
        return korvel::StatusOk;                                                                                       \
    }
// The same answer for the copies that take a train id as second argument; their different
// signature is what calls for a second macro.
#define FAKE_TRAIN_COPY(name, Record)                                                                                  \
    SdkStatus TarvoInternal_##name(SnapshotHandle, std::uint64_t, Record *, std::uint32_t, std::uint32_t *count)       \
    {                                                                                                                  \
        lastCall = "TarvoInternal_" #name;                                                                             \
        if (count)                                                                                                     \
            *count = 0;                                                                                                \
        return korvel::StatusOk;                                                                                       \
    }

FAKE_COPY(CopyTrainServices, TrainServiceRecord)
FAKE_COPY(CopyTrainDetails, TrainDetailRecord)
FAKE_COPY(CopyPlatforms, PlatformRecord)
FAKE_TRAIN_COPY(CopyTrainLineStops, TrainLineStopRecord)
FAKE_COPY(CopyTrains, TrainRecord)
#ifndef FAKE_WITHOUT_COPYTRACKS
FAKE_COPY(CopyTracks, TrackRecord)
#endif
FAKE_COPY(CopyStations, StationRecord)
FAKE_COPY(CopySignals, SignalRecord)
FAKE_COPY(CopySignalStates, SignalStateRecord)
FAKE_COPY(CopySignalTextures, SignalTextureRecord)
FAKE_COPY(CopyTrackNodes, TrackNodeRecord)
FAKE_TRAIN_COPY(CopyTrainPathTracks, std::uint64_t)
FAKE_COPY(CopyTrackReservations, TrackUsageRecord)
FAKE_COPY(CopyTrackOccupations, TrackUsageRecord)

#ifndef FAKE_WITHOUT_STATUSSTRING
const char *TarvoInternal_StatusString(std::uint32_t status)
{
    // The query returns before anything is recorded, otherwise asking would replace the answer by
    // StatusString's own name. Calls with another status are recorded, so this entry point can be
    // checked like the others.
    if (status == kLastCallQuery)
        return lastCall;
    lastCall = "TarvoInternal_StatusString";
    return kOwnStatusText;
}
#endif

} // extern "C"
