// The 21 TarvoInternal_ entry points. Everything else in the library is hidden (version script).
#pragma GCC visibility push(default)
#include "KorvelSdk.h"
#pragma GCC visibility pop

#include "CapturedFrame.h"
#include "GameSession.h"
#include "HandleRegistry.h"
#include "LibraryEnvironment.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

using namespace standin;

namespace {

// OpenProcess refuses an access value other than this one.
constexpr std::uint32_t kReportedAccess = korvel::kOpenProcessAccess;

// Counts and logs the call, applies an injected fault, and keeps exceptions inside the library.
template <typename Body>
SdkStatus runOperation(SdkOperation operation, Body &&body)
{
    // A C caller sees only the status, so whatever happens here has to end up in it or in the
    // journal.
    LibraryEnvironment &environment = LibraryEnvironment::instance();
    // This number is what the hang, fault and version rules below match against, so it has to be
    // drawn before they are asked.
    const std::uint64_t call = environment.journal.begin(operation);
    // A library stuck for good: the call never comes back.
    while (environment.hostile.hangs(operation, call))
        std::this_thread::sleep_for(std::chrono::hours(1));
    // Left unset on purpose: the fault, the body or the catch below gives it its value.
    SdkStatus status;
    // An injected status replaces the body altogether, so the caller's buffer, count and handles
    // stay untouched. A faulted CaptureSnapshot, for example, captures nothing and does not even
    // reset the caller's handle.
    if (const std::optional<SdkStatus> injected = environment.faults.statusFor(operation, call)) {
        status = *injected;
    } else {
        // The callers come in through C entry points, which must not let an exception out. Output
        // written before the throw stays written: copyRecords sets the count before it fills, so a
        // failed fill can leave a count behind.
        try {
            status = body(call);
        } catch (...) { // std::bad_alloc in practice
            status = korvel::StatusFailed;
        }
    }
    // Recorded last, so the journal holds the status the caller really gets. A call that hangs
    // above has been begun but gets no entry here.
    environment.journal.record(operation, call, status);
    return status;
}

// The counterpart for calls without a result: an exception is dropped because there is no status
// to carry it, and the journal gets "-" instead. Neither the fault plan nor the hang rule is asked
// here.
template <typename Body>
void runVoidOperation(SdkOperation operation, Body &&body)
{
    LibraryEnvironment &environment = LibraryEnvironment::instance();
    const std::uint64_t call = environment.journal.begin(operation);
    try {
        body();
    } catch (...) {
    }
    environment.journal.record(operation, call, "-");
}

// The two-call form: a sizing call (no buffer, capacity 0) reports the count; a filling call
// needs room for every record and never writes past `capacity`.
template <typename Record, typename Fill>
SdkStatus copyRecords(std::uint32_t available, Record *buffer, std::uint32_t capacity, std::uint32_t *count,
                      Fill &&fill)
{
    // Both forms report through the count, so a missing one is refused before anything is written.
    if (!count)
        return korvel::StatusInvalidArgument;
    *count = available;
    // The count is already set here, so the failures below still tell the caller the size needed.
    // With 5 records, no buffer and capacity 0 gives Ok and 5; no buffer and capacity 3 gives
    // InvalidArgument and 5.
    if (!buffer)
        return capacity == 0 ? korvel::StatusOk : korvel::StatusInvalidArgument;
    // A short buffer gets nothing rather than a cut table, because `fill` writes all `available`
    // records regardless of capacity. With 5 records, capacity 4 fails and capacity 8 succeeds,
    // leaving the last 3 places as they were.
    if (capacity < available)
        return korvel::StatusBufferTooSmall;
    fill(buffer);
    return korvel::StatusOk;
}

// Hands out captured records as they are, without the hostile plan; platforms and the per-train
// lists go this way.
template <typename Record>
SdkStatus copySpan(std::span<const Record> records, Record *buffer, std::uint32_t capacity, std::uint32_t *count)
{
    // An empty span with a buffer is a success with count 0, unlike the StatusUnavailable of
    // absent().
    return copyRecords(std::uint32_t(records.size()), buffer, capacity, count,
                       [&](Record *out) { std::memcpy(out, records.data(), records.size_bytes()); });
}

// The hostile plan's changes to a record in place: texts, speeds, image paths.
template <typename Record>
void makeHostile(const HostilePlan &plan, Record &record)
{
    // The branch is chosen at compile time by record type. A type without a branch, such as
    // TrackRecord, passes through unchanged, so copyTable can call this for whatever table it
    // serves.
    if constexpr (std::is_same_v<Record, TrainRecord>) {
        // The capacity given is the whole field, NUL included, so the new text has to fit where
        // the old one was.
        korvel::setRecordText(record.name,
                              plan.hostileText(plan.text, korvel::recordText(record.name), sizeof(record.name)));
        // Finite matches neither test and keeps the captured speed.
        if (plan.speed == HostilePlan::Number::Infinite)
            record.speed = std::numeric_limits<double>::infinity();
        else if (plan.speed == HostilePlan::Number::NotANumber)
            record.speed = std::numeric_limits<double>::quiet_NaN();
    } else if constexpr (std::is_same_v<Record, StationRecord>) {
        korvel::setRecordText(record.name,
                              plan.hostileText(plan.text, korvel::recordText(record.name), sizeof(record.name)));
    } else if constexpr (std::is_same_v<Record, SignalStateRecord>) {
        // For signal states the changed text is the detail, as this is the text field the plan
        // reaches in this record.
        korvel::setRecordText(record.stateDetail, plan.hostileText(plan.text, korvel::recordText(record.stateDetail),
                                                                   sizeof(record.stateDetail)));
    } else if constexpr (std::is_same_v<Record, SignalTextureRecord>) {
        // Without a path in the plan the captured image stays. With one, the flag is set together
        // with the text, so a signal that had no image path now reports this one too.
        if (!plan.texturePath.empty()) {
            record.flags |= korvel::SignalTextureHasPath;
            korvel::setRecordText(record.texturePath, plan.texturePath);
        }
    }
}

// A table as the hostile plan has it: the real records, or as many as it asks made from them,
// then changed as it says.
template <typename Record>
SdkStatus copyTable(SdkOperation operation, std::span<const Record> records, Record *buffer, std::uint32_t capacity,
                    std::uint32_t *count)
{
    // The plan is read once per library load and not changed by the copies, so a sizing call and
    // the filling call after it apply the same scale.
    const HostilePlan &plan = LibraryEnvironment::instance().hostile;
    // An empty table is left empty whatever scale is asked for: there is no record to repeat, and
    // `i % records.size()` below would divide by zero.
    const std::optional<HostilePlan::Scale> scale = records.empty() ? std::nullopt : plan.scaleFor(operation);
    // The scale sets the size outright and may also shrink a table: 2 asked of 5 real records
    // gives the first two.
    const std::uint32_t available = scale ? scale->count : std::uint32_t(records.size());
    // A sizing call gets the scaled count without making a single record, since the lambda runs
    // only once the buffer is known to be large enough.
    return copyRecords(available, buffer, capacity, count, [&](Record *out) {
        if (!scale) {
            std::memcpy(out, records.data(), records.size_bytes());
        } else {
            // Records are made straight in the caller's buffer, so even a huge table needs no
            // second copy inside the library. With 3 real records and a count of 7, i = 6 takes
            // record 0 in repetition 2.
            for (std::uint32_t i = 0; i < available; ++i) {
                Record &record = out[i];
                record = records[i % records.size()];
                const std::uint64_t repetition = i / records.size();
                // Record types without an `id` field skip this block at compile time.
                if constexpr (requires { record.id; }) {
                    // For the other spreads the repetition number is mixed into the id from bit 40
                    // up. Repetition 0 keeps the real id; id 5 becomes 0x10000000005 in repetition
                    // 1. Copies of one record stay distinct while the repetition is below 2^24.
                    // Only the record's own id changes, so a copied train still names the track of
                    // its original.
                    if (scale->spread == HostilePlan::Spread::OneId)
                        record.id = records[0].id;
                    else
                        record.id ^= repetition << 40;
                }
                // A table without a `track` field ignores OneTrack and is spread like Copies.
                if constexpr (requires { record.track; }) {
                    if (scale->spread == HostilePlan::Spread::OneTrack)
                        record.track = records[0].track;
                }
            }
        }
        // Runs after the records are complete, so repeated records are changed like the real ones.
        // The check spares a second pass over a large table when the plan changes no record
        // contents.
        if (plan.altersRecords())
            for (std::uint32_t i = 0; i < available; ++i)
                makeHostile(plan, out[i]);
    });
}

// Says that a table or list does not exist, which callers can tell from an empty one: here count 0
// comes with StatusUnavailable, there with StatusOk. A missing count is still an invalid argument,
// as in copyRecords.
SdkStatus absent(std::uint32_t *count)
{
    if (!count)
        return korvel::StatusInvalidArgument;
    *count = 0;
    return korvel::StatusUnavailable;
}

// The path for tables that are part of any valid snapshot: look up the handle, then let copyTable
// apply the plan under this operation. The handle is checked first, so a bad handle wins over a
// bad buffer or count.
template <typename Record>
SdkStatus copyStaticTable(SdkOperation operation, SnapshotHandle snapshot, StaticTable table, Record *buffer,
                          std::uint32_t capacity, std::uint32_t *count)
{
    return runOperation(operation, [&](std::uint64_t) {
        // Holding the shared pointer keeps the frame alive until the copy is done, even if another
        // thread releases the snapshot meanwhile.
        const std::shared_ptr<const CapturedFrame> frame = HandleRegistry::instance().snapshot(snapshot);
        if (!frame)
            return SdkStatus(korvel::StatusInvalidHandle);
        return copyTable(operation, frame->staticTable<Record>(table), buffer, capacity, count);
    });
}

// Like copyStaticTable, but for slot tables, some of which a frame may lack. `presence` is the
// flag that tells; 0 means the table needs no such check.
template <typename Record>
SdkStatus copySlotTable(SdkOperation operation, SnapshotHandle snapshot, SlotTable table, FrameTableFlags presence,
                        Record *buffer, std::uint32_t capacity, std::uint32_t *count)
{
    return runOperation(operation, [&](std::uint64_t) {
        const std::shared_ptr<const CapturedFrame> frame = HandleRegistry::instance().snapshot(snapshot);
        if (!frame)
            return SdkStatus(korvel::StatusInvalidHandle);
        // Asked before the table is touched, so a missing table is reported as absent and not as
        // an empty one.
        if (presence && !frame->hasTable(presence))
            return absent(count);
        return copyTable(operation, frame->slotTable<Record>(table), buffer, capacity, count);
    });
}

// A per-train list out of `pool`; 8 for an unknown train or a train without such a list.
template <typename Record>
SdkStatus copyTrainList(const CapturedFrame &frame, std::uint64_t train, std::span<const ListExtent> lists,
                        std::span<const Record> pool, Record *buffer, std::uint32_t capacity, std::uint32_t *count)
{
    // `lists` runs parallel to the train positions. An unknown train, a position beyond the lists
    // and a negative count all mean there is no list; a count of 0 is a real but empty list and
    // ends in StatusOk.
    const std::optional<std::uint32_t> position = frame.trainPosition(train);
    if (!position || *position >= lists.size() || lists[*position].count < 0)
        return absent(count);
    const ListExtent list = lists[*position];
    // Both parts are widened to 64 bits before adding, so the sum cannot wrap and pass the test by
    // accident. Offset 10 with count 5 needs a pool of at least 15 records; a shorter pool fails
    // the call before anything is written.
    if (std::uint64_t(list.offset) + std::uint64_t(list.count) > pool.size())
        return korvel::StatusFailed;
    return copySpan(pool.subspan(list.offset, std::size_t(list.count)), buffer, capacity, count);
}

} // namespace

extern "C" {

SdkStatus TarvoInternal_GetVersion(VersionInfo *info)
{
    return runOperation(SdkOperation::GetVersion, [&](std::uint64_t call) {
        // The caller fills in `size` beforehand. A mismatch means it was built with another layout
        // of the struct, so nothing is written into it.
        if (!info || info->size != sizeof(VersionInfo))
            return SdkStatus(korvel::StatusInvalidArgument);
        // The call number matters here, because the version may differ from the second call on.
        const VersionPolicy::Version version = LibraryEnvironment::instance().version.versionForCall(call);
        info->bridge = version.bridge;
        info->major = version.major;
        info->minor = version.minor;
        info->patch = version.patch;
        return SdkStatus(korvel::StatusOk);
    });
}

SdkStatus TarvoInternal_GetSnapshotInfo(SnapshotHandle snapshot, SnapshotInfo *info)
{
    return runOperation(SdkOperation::GetSnapshotInfo, [&](std::uint64_t) {
        // The same size rule as in GetVersion, checked before the handle is looked up.
        if (!info || info->size != sizeof(SnapshotInfo))
            return SdkStatus(korvel::StatusInvalidArgument);
        const std::shared_ptr<const CapturedFrame> frame = HandleRegistry::instance().snapshot(snapshot);
        if (!frame)
            return SdkStatus(korvel::StatusInvalidHandle);
        frame->writeInfo(*info);
        return SdkStatus(korvel::StatusOk);
    });
}

SdkStatus TarvoInternal_CopyTrainServices(SnapshotHandle snapshot, TrainServiceRecord *buffer, std::uint32_t capacity,
                                          std::uint32_t *count)
{
    return copyStaticTable(SdkOperation::CopyTrainServices, snapshot, StaticTrainServices, buffer, capacity, count);
}

SdkStatus TarvoInternal_CopyTrainDetails(SnapshotHandle snapshot, TrainDetailRecord *buffer, std::uint32_t capacity,
                                         std::uint32_t *count)
{
    return copyStaticTable(SdkOperation::CopyTrainDetails, snapshot, StaticTrainDetails, buffer, capacity, count);
}

SdkStatus TarvoInternal_CopyPlatforms(SnapshotHandle snapshot, PlatformRecord *buffer, std::uint32_t capacity,
                                      std::uint32_t *count)
{
    // Written out instead of using copyStaticTable because this static table can be missing from a
    // frame.
    return runOperation(SdkOperation::CopyPlatforms, [&](std::uint64_t) {
        const std::shared_ptr<const CapturedFrame> frame = HandleRegistry::instance().snapshot(snapshot);
        if (!frame)
            return SdkStatus(korvel::StatusInvalidHandle);
        if (!frame->hasTable(FrameHasPlatforms))
            return absent(count);
        return copySpan(frame->staticTable<PlatformRecord>(StaticPlatforms), buffer, capacity, count);
    });
}

SdkStatus TarvoInternal_CopyTrainLineStops(SnapshotHandle snapshot, std::uint64_t train, TrainLineStopRecord *buffer,
                                           std::uint32_t capacity, std::uint32_t *count)
{
    // The lists of all trains share one pool of stops; the extent table says which part belongs to
    // which train.
    return runOperation(SdkOperation::CopyTrainLineStops, [&](std::uint64_t) {
        const std::shared_ptr<const CapturedFrame> frame = HandleRegistry::instance().snapshot(snapshot);
        if (!frame)
            return SdkStatus(korvel::StatusInvalidHandle);
        return copyTrainList(*frame, train, frame->staticTable<ListExtent>(StaticLineStopLists),
                             frame->staticTable<TrainLineStopRecord>(StaticLineStops), buffer, capacity, count);
    });
}

SdkStatus TarvoInternal_OpenProcess(std::uint32_t access, std::uint32_t pid, SessionHandle *session)
{
    return runOperation(SdkOperation::OpenProcess, [&](std::uint64_t) {
        // An argument error is settled before any process is looked at.
        if (!session || access != kReportedAccess)
            return SdkStatus(korvel::StatusInvalidArgument);
        std::shared_ptr<GameSession> opened;
        // On failure the caller's handle is left as it was; it is written only once the session is
        // registered.
        if (const SdkStatus status = GameSession::open(pid, opened); status != korvel::StatusOk)
            return status;
        *session = HandleRegistry::instance().addSession(std::move(opened));
        return SdkStatus(korvel::StatusOk);
    });
}

void TarvoInternal_CloseSession(SessionHandle session)
{
    // This drops the registry's hold on the session. A capture already running in another thread
    // has its own shared pointer and can finish.
    runVoidOperation(SdkOperation::CloseSession, [&] { HandleRegistry::instance().removeSession(session); });
}

SdkStatus TarvoInternal_CaptureSnapshot(SessionHandle session, SnapshotHandle *snapshot)
{
    return runOperation(SdkOperation::CaptureSnapshot, [&](std::uint64_t) {
        // The handle is reset before the steps that can fail, so a caller reusing the variable is
        // not left with an earlier snapshot's handle after a failed capture.
        if (!snapshot)
            return SdkStatus(korvel::StatusInvalidArgument);
        *snapshot = 0;
        // Keeps the session alive for the whole capture, even if it is closed in the meantime.
        const std::shared_ptr<GameSession> open = HandleRegistry::instance().session(session);
        if (!open)
            return SdkStatus(korvel::StatusInvalidHandle);
        std::shared_ptr<const CapturedFrame> frame;
        // The stall limit goes along because only the capture can judge the age of the frame. No
        // handle is made unless it succeeds.
        if (const SdkStatus status = open->capture(LibraryEnvironment::instance().stallNanoseconds, frame);
            status != korvel::StatusOk)
            return status;
        *snapshot = HandleRegistry::instance().addSnapshot(std::move(frame));
        return SdkStatus(korvel::StatusOk);
    });
}

void TarvoInternal_ReleaseSnapshot(SnapshotHandle snapshot)
{
    // Only the handle goes away at once; the frame itself lives on until the last copy still
    // reading it lets go.
    runVoidOperation(SdkOperation::ReleaseSnapshot, [&] { HandleRegistry::instance().removeSnapshot(snapshot); });
}

SdkStatus TarvoInternal_CopyTrains(SnapshotHandle snapshot, TrainRecord *buffer, std::uint32_t capacity,
                                   std::uint32_t *count)
{
    // No presence flag: without one, a frame with no trains gives StatusOk and count 0.
    return copySlotTable(SdkOperation::CopyTrains, snapshot, SlotTrains, FrameTableFlags(0), buffer, capacity, count);
}

SdkStatus TarvoInternal_CopyTracks(SnapshotHandle snapshot, TrackRecord *buffer, std::uint32_t capacity,
                                   std::uint32_t *count)
{
    return copyStaticTable(SdkOperation::CopyTracks, snapshot, StaticTracks, buffer, capacity, count);
}

SdkStatus TarvoInternal_CopyStations(SnapshotHandle snapshot, StationRecord *buffer, std::uint32_t capacity,
                                     std::uint32_t *count)
{
    return copyStaticTable(SdkOperation::CopyStations, snapshot, StaticStations, buffer, capacity, count);
}

SdkStatus TarvoInternal_CopySignals(SnapshotHandle snapshot, SignalRecord *buffer, std::uint32_t capacity,
                                    std::uint32_t *count)
{
    return copyStaticTable(SdkOperation::CopySignals, snapshot, StaticSignals, buffer, capacity, count);
}

SdkStatus TarvoInternal_CopySignalStates(SnapshotHandle snapshot, SignalStateRecord *buffer, std::uint32_t capacity,
                                         std::uint32_t *count)
{
    return copySlotTable(SdkOperation::CopySignalStates, snapshot, SlotSignalStates, FrameTableFlags(0), buffer,
                         capacity, count);
}

SdkStatus TarvoInternal_CopySignalTextures(SnapshotHandle snapshot, SignalTextureRecord *buffer,
                                           std::uint32_t capacity, std::uint32_t *count)
{
    return runOperation(SdkOperation::CopySignalTextures, [&](std::uint64_t) {
        const std::shared_ptr<const CapturedFrame> frame = HandleRegistry::instance().snapshot(snapshot);
        if (!frame)
            return SdkStatus(korvel::StatusInvalidHandle);
        // Either a new size or a replaced path needs the real records at hand first, so both take
        // the slower way through copyTable.
        if (LibraryEnvironment::instance().hostile.scaleFor(SdkOperation::CopySignalTextures)
            || !LibraryEnvironment::instance().hostile.texturePath.empty()) {
            // The frame writes its textures on request instead of offering a span, so they are
            // gathered here for copyTable to repeat and change. This happens on a sizing call too.
            std::vector<SignalTextureRecord> records(frame->textureCount());
            frame->writeTextures(records.data());
            return copyTable<SignalTextureRecord>(SdkOperation::CopySignalTextures, records, buffer, capacity, count);
        }
        // Without hostile changes the frame writes straight into the caller's buffer, and only
        // when it is large enough.
        return copyRecords(frame->textureCount(), buffer, capacity, count,
                           [&](SignalTextureRecord *out) { frame->writeTextures(out); });
    });
}

SdkStatus TarvoInternal_CopyTrackNodes(SnapshotHandle snapshot, TrackNodeRecord *buffer, std::uint32_t capacity,
                                       std::uint32_t *count)
{
    return copyStaticTable(SdkOperation::CopyTrackNodes, snapshot, StaticTrackNodes, buffer, capacity, count);
}

SdkStatus TarvoInternal_CopyTrainPathTracks(SnapshotHandle snapshot, std::uint64_t train, std::uint64_t *buffer,
                                            std::uint32_t capacity, std::uint32_t *count)
{
    // Same scheme as the line stops, but from the slot tables, and the pool holds bare track ids
    // instead of records.
    return runOperation(SdkOperation::CopyTrainPathTracks, [&](std::uint64_t) {
        const std::shared_ptr<const CapturedFrame> frame = HandleRegistry::instance().snapshot(snapshot);
        if (!frame)
            return SdkStatus(korvel::StatusInvalidHandle);
        return copyTrainList(*frame, train, frame->slotTable<ListExtent>(SlotPathLists),
                             frame->slotTable<std::uint64_t>(SlotPathTracks), buffer, capacity, count);
    });
}

SdkStatus TarvoInternal_CopyTrackReservations(SnapshotHandle snapshot, TrackUsageRecord *buffer,
                                              std::uint32_t capacity, std::uint32_t *count)
{
    // A frame without the reservations flag gives StatusUnavailable with count 0, not an empty
    // table.
    return copySlotTable(SdkOperation::CopyTrackReservations, snapshot, SlotReservations, FrameHasReservations, buffer,
                         capacity, count);
}

SdkStatus TarvoInternal_CopyTrackOccupations(SnapshotHandle snapshot, TrackUsageRecord *buffer,
                                             std::uint32_t capacity, std::uint32_t *count)
{
    return copySlotTable(SdkOperation::CopyTrackOccupations, snapshot, SlotOccupations, FrameHasOccupations, buffer,
                         capacity, count);
}

// Returns a pointer, not a status, so it does its own journaling instead of using runOperation.
// The text is a literal or a static string: the caller must not free it, and it stays valid while
// the library is loaded.
const char *TarvoInternal_StatusString(std::uint32_t status)
{
    LibraryEnvironment &environment = LibraryEnvironment::instance();
    const std::uint64_t call = environment.journal.begin(SdkOperation::StatusString);
    // An injected fault makes the text missing, which callers must read as empty.
    if (environment.faults.statusFor(SdkOperation::StatusString, call)) {
        environment.journal.record(SdkOperation::StatusString, call, "null");
        return nullptr;
    }
    // What is logged is the status asked about, not a result of this call.
    environment.journal.record(SdkOperation::StatusString, call, status);
    // None leaves this switch and goes on to the ordinary texts below.
    switch (environment.hostile.statusText) {
    case HostilePlan::Text::None:
        break;
    case HostilePlan::Text::Empty:
        // Only success keeps a text; the other codes get a null pointer.
        return status == korvel::StatusOk ? "Success" : nullptr;
    case HostilePlan::Text::Combining:
    case HostilePlan::Text::RightToLeftOverride:
    case HostilePlan::Text::Controls: {
        // Built on first use and then kept, because the returned pointer must outlive the call.
        // The same text therefore answers all codes, success included. The capacity of 300 leaves
        // 299 bytes of text before the NUL.
        static const std::string text =
            environment.hostile.hostileText(environment.hostile.statusText, "The operation failed", 300);
        return text.c_str();
    }
    }
    switch (status) {
    case korvel::StatusOk:
        return "Success";
    case korvel::StatusFailed:
        return "The operation failed";
    case korvel::StatusInvalidArgument:
        return "Invalid argument";
    case korvel::StatusNoSuchProcess:
        return "No running process has this id";
    case korvel::StatusInvalidHandle:
        return "Unknown or already released session or snapshot handle";
    case korvel::StatusBufferTooSmall:
        return "The buffer is too small for the table";
    case korvel::StatusProcessGone:
        return "The game process has exited or stopped updating its state";
    case korvel::StatusNotAGame:
        return "The process is not a running TarvoRails game";
    case korvel::StatusUnavailable:
        return "The table is not available in this snapshot";
    // Callers may pass any number, so codes outside the list still get a text.
    default:
        return "Unknown status";
    }
}

} // extern "C"
