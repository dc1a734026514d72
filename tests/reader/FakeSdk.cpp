/*
 * Answers the SDK's calls from fixed records and one shared State, so code that goes through the
 * forwarding table runs without the real library. install() points the table at the functions
 * here; a test then sets switches in theState, and the functions read them on whichever thread
 * calls. Counters and plain switches are atomics, while gateMutex guards the gate fields and
 * closedHandles. reset() restores switches and counters but leaves the table as it is.
 */
#include "FakeSdk.h"

#include "sdk/SdkFunctionTable.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace fakesdk {

namespace {

State theState;

const std::vector<TrainRecord> &trains()
{
    // A function-local static is initialised once, even if two threads arrive together, and is
    // only read afterwards.
    static const std::vector<TrainRecord> records = [] {
        std::vector<TrainRecord> list(kTrainCount, TrainRecord{});
        list[0].id = 0xA1;
        list[0].flags = korvel::TrainPositioned;
        list[0].track = 0x11;
        korvel::setRecordText(list[0].name, "Fake");
        list[1].id = 0xA2;
        return list;
    }();
    return records;
}

const std::vector<TrackRecord> &tracks()
{
    // 0x11 holds the first train, 0x12 holds the signal, and the two link to each other in
    // nodes(). No other table here refers to 0x13.
    static const std::vector<TrackRecord> records{{0x11, 0, 10}, {0x12, 0, 10}, {0x13, 0, 10}};
    return records;
}

const std::vector<SignalRecord> &signalRecords()
{
    static const std::vector<SignalRecord> records{{0xC1, 0x12, 0.5, 1, 3}};
    return records;
}

const std::vector<TrackNodeRecord> &nodes()
{
    static const std::vector<TrackNodeRecord> records{{0x11, 0x12, 0, 0, 0}, {0x12, 0x11, 0, 1, 0}};
    return records;
}

// The count is written before the buffer is looked at, so a null buffer asks for the size and a
// short one learns it too. For three tracks and a capacity of 2, *count is 3, the status is
// StatusBufferTooSmall and nothing is copied.
template <typename Record>
SdkStatus copyFrom(const std::vector<Record> &source, Record *buffer, std::uint32_t capacity, std::uint32_t *count)
{
    ++theState.calls;
    *count = std::uint32_t(source.size());
    if (!buffer)
        return korvel::StatusOk;
    if (capacity < source.size())
        return korvel::StatusBufferTooSmall;
    // The capacity counts records but memcpy counts bytes, hence the product. Record must be
    // trivially copyable.
    std::memcpy(static_cast<void *>(buffer), source.data(), source.size() * sizeof(Record));
    return korvel::StatusOk;
}

// A table that is present but empty: success with a count of zero.
template <typename Record>
SdkStatus copyNothing(SnapshotHandle, Record *, std::uint32_t, std::uint32_t *count)
{
    ++theState.calls;
    *count = 0;
    return korvel::StatusOk;
}

// Also gives a count of zero, but the status says that the table cannot be had, which a caller can
// tell from an empty one.
template <typename Record>
SdkStatus copyAbsent(SnapshotHandle, std::uint64_t, Record *, std::uint32_t, std::uint32_t *count)
{
    ++theState.calls;
    *count = 0;
    return korvel::StatusUnavailable;
}

SdkStatus getVersion(VersionInfo *info)
{
    ++theState.calls;
    // The caller must set info->size before the call; another size is refused and nothing is
    // written.
    if (!info || info->size != sizeof(VersionInfo))
        return korvel::StatusInvalidArgument;
    info->bridge = 2;
    info->major = 0;
    info->minor = theState.minor.load();
    info->patch = 3;
    return theState.versionStatus.load();
}

SdkStatus getSnapshotInfo(SnapshotHandle, SnapshotInfo *info)
{
    ++theState.calls;
    return info && info->size == sizeof(SnapshotInfo) ? korvel::StatusOk : korvel::StatusInvalidArgument;
}

SdkStatus openProcess(std::uint32_t access, std::uint32_t pid, SessionHandle *session)
{
    ++theState.calls;
    // A failing open leaves before opens, lastAccess, lastOpenedPid and *session change, so those
    // describe successful opens only, while calls counts both kinds.
    const SdkStatus status = theState.openStatus.load();
    if (status != korvel::StatusOk)
        return status;
    // Raised before the handle is formed from it, so opens made one after another get different
    // handles: 0x5E55101 after a reset, then 0x5E55102.
    ++theState.opens;
    theState.lastAccess = access;
    theState.lastOpenedPid = pid;
    *session = 0x5E55100 + SessionHandle(theState.opens.load());
    return korvel::StatusOk;
}

void closeSession(SessionHandle session)
{
    ++theState.calls;
    ++theState.closes;
    std::lock_guard lock(theState.gateMutex);
    theState.closedHandles.append(session);
}

SdkStatus captureSnapshot(SessionHandle, SnapshotHandle *snapshot)
{
    ++theState.calls;
    // Counted before the gate and the failure switch, so held and failing captures are included.
    ++theState.captures;
    {
        std::unique_lock lock(theState.gateMutex);
        // Announced before the wait, because waitForCaptureAtGate sleeps on the same condition
        // variable. With the gate open, the count rises and falls within one hold of the mutex, so
        // no waiter sees it.
        ++theState.waitingAtGate;
        theState.gateChanged.notify_all();
        theState.gateChanged.wait(lock, [] { return !theState.gateClosed; });
        --theState.waitingAtGate;
    }
    // Sleeps after the mutex is released, so a slow capture does not block the gate functions.
    if (const int delay = theState.captureDelayMs.load(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // Takes one failure off the counter. A failed exchange reloads `failing`, and the loop tries
    // again until it has taken one or none is left. With failingCaptures at 2, two captures report
    // StatusProcessGone and the third succeeds.
    for (int failing = theState.failingCaptures.load(); failing > 0;) {
        if (theState.failingCaptures.compare_exchange_weak(failing, failing - 1))
            return korvel::StatusProcessGone;
    }
    *snapshot = 0x5AA9;
    return korvel::StatusOk;
}

void releaseSnapshot(SnapshotHandle)
{
    ++theState.calls;
    ++theState.releases;
}

SdkStatus copyTrains(SnapshotHandle, TrainRecord *buffer, std::uint32_t capacity, std::uint32_t *count)
{
    return copyFrom(trains(), buffer, capacity, count);
}

SdkStatus copyTracks(SnapshotHandle, TrackRecord *buffer, std::uint32_t capacity, std::uint32_t *count)
{
    return copyFrom(tracks(), buffer, capacity, count);
}

SdkStatus copySignals(SnapshotHandle, SignalRecord *buffer, std::uint32_t capacity, std::uint32_t *count)
{
    return copyFrom(signalRecords(), buffer, capacity, count);
}

SdkStatus copyTrackNodes(SnapshotHandle, TrackNodeRecord *buffer, std::uint32_t capacity, std::uint32_t *count)
{
    return copyFrom(nodes(), buffer, capacity, count);
}

// The call is counted here and not in statusText, so a test can fetch an expected text without
// changing calls.
const char *statusString(std::uint32_t status)
{
    ++theState.calls;
    return statusText(status);
}

} // namespace

State &state()
{
    return theState;
}

const char *statusText(SdkStatus status)
{
    switch (status) {
    case korvel::StatusFailed: return "fake: operation failed";
    case korvel::StatusNoSuchProcess: return "fake: no such process";
    case korvel::StatusProcessGone: return "fake: process gone";
    case korvel::StatusUnavailable: return "fake: unavailable";
    default: return "fake: other failure";
    }
}

void reset()
{
    theState.calls = 0;
    theState.opens = 0;
    theState.closes = 0;
    theState.captures = 0;
    theState.releases = 0;
    theState.lastOpenedPid = 0;
    theState.lastAccess = 0;
    theState.minor = 7;
    theState.versionStatus = korvel::StatusOk;
    theState.openStatus = korvel::StatusOk;
    theState.failingCaptures = 0;
    theState.captureDelayMs = 0;
    std::lock_guard lock(theState.gateMutex);
    theState.gateClosed = false;
    theState.closedHandles.clear();
    // Wakes a capture still held from before. It lowers waitingAtGate itself on its way out, which
    // is why that field is not cleared here.
    theState.gateChanged.notify_all();
}

void install()
{
    SdkFunctionTable table;
    table.GetVersion = getVersion;
    table.GetSnapshotInfo = getSnapshotInfo;
    table.CopyTrainServices = copyNothing<TrainServiceRecord>;
    table.CopyTrainDetails = copyNothing<TrainDetailRecord>;
    table.CopyPlatforms = copyNothing<PlatformRecord>;
    // The line stops and the path tracks are the two tables reported as unavailable; those using
    // copyNothing succeed with no records.
    table.CopyTrainLineStops = copyAbsent<TrainLineStopRecord>;
    table.OpenProcess = openProcess;
    table.CloseSession = closeSession;
    table.CaptureSnapshot = captureSnapshot;
    table.ReleaseSnapshot = releaseSnapshot;
    table.CopyTrains = copyTrains;
    table.CopyTracks = copyTracks;
    table.CopyStations = copyNothing<StationRecord>;
    table.CopySignals = copySignals;
    table.CopySignalStates = copyNothing<SignalStateRecord>;
    table.CopySignalTextures = copyNothing<SignalTextureRecord>;
    table.CopyTrackNodes = copyTrackNodes;
    table.CopyTrainPathTracks = copyAbsent<std::uint64_t>;
    table.CopyTrackReservations = copyNothing<TrackUsageRecord>;
    table.CopyTrackOccupations = copyNothing<TrackUsageRecord>;
    table.StatusString = statusString;
    // The forwarding functions now lead into this process's fake.
    tarvo::detail::sdkTable = table;
}

void closeGate()
{
    std::lock_guard lock(theState.gateMutex);
    theState.gateClosed = true;
}

void openGate()
{
    std::lock_guard lock(theState.gateMutex);
    theState.gateClosed = false;
    // Captures and waitForCaptureAtGate share this condition variable, so waking just one thread
    // could leave a capture held.
    theState.gateChanged.notify_all();
}

bool waitForCaptureAtGate(int timeoutMs)
{
    std::unique_lock lock(theState.gateMutex);
    // The predicate is tested before sleeping, so a capture already at the gate gives true at
    // once.
    return theState.gateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [] { return theState.waitingAtGate > 0; });
}

QList<SessionHandle> closedHandles()
{
    std::lock_guard lock(theState.gateMutex);
    return theState.closedHandles;
}

} // namespace fakesdk
