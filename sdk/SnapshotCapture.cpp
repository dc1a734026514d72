#include "SnapshotCapture.h"

#include "Exception.h"
#include "SnapshotBudget.h"

#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvo {

namespace {

// Releases the SDK snapshot on every way out of the capture, exceptions included.
class SnapshotRelease
{
public:
    explicit SnapshotRelease(const SnapshotHandle &handle) : handle(handle) {}
    ~SnapshotRelease()
    {
        if (handle != 0)
            TarvoInternal_ReleaseSnapshot(handle);
    }
    SnapshotRelease(const SnapshotRelease &) = delete;
    SnapshotRelease &operator=(const SnapshotRelease &) = delete;

private:
    const SnapshotHandle &handle;
};

// The two-call copy: a sizing call, then the filling call into `records`, resized to exactly
// that many zeroed records (its memory is kept from earlier contents when it is large enough).
// Absent (status 8 on the sizing call) returns false and leaves `records` as it was. A count
// beyond the budget throws before anything is allocated.
// `copy(buffer, capacity, count)` makes one call.
template <typename Record, typename CopyCall>
bool copyRecords(std::vector<Record> &records, const char *operation, SnapshotBudget &budget, CopyCall copy)
{
    std::uint32_t count = 0;
    const SdkStatus sizing = copy(static_cast<Record *>(nullptr), 0, &count);
    if (sizing == korvel::StatusUnavailable)
        return false;
    checkStatus(sizing, operation);
    budget.admit(operation, count, sizeof(Record));
    if (count == 0) {
        records.clear();
        return true;
    }

    // Zero-filled, whether the memory is new or held earlier records (memset: value-initialising
    // the elements one by one copies them one by one).
    static_assert(std::is_trivially_copyable_v<Record>);
    records.resize(count);
    std::memset(static_cast<void *>(records.data()), 0, count * sizeof(Record));
    std::uint32_t filled = 0; // not read: the table keeps the sizing call's count
    checkStatus(copy(records.data(), count, &filled), operation);
    return true;
}

template <typename Record>
bool copyTable(std::vector<Record> &records,
               SdkStatus (*copy)(SnapshotHandle, Record *, std::uint32_t, std::uint32_t *), const char *operation,
               SnapshotHandle snapshot, SnapshotBudget &budget)
{
    return copyRecords(records, operation, budget, [&](Record *buffer, std::uint32_t capacity, std::uint32_t *count) {
        return copy(snapshot, buffer, capacity, count);
    });
}

// An optional table: absent leaves it empty-handed (nullopt), present holds the records.
template <typename Record>
void copyOptionalTable(std::optional<std::vector<Record>> &table,
                       SdkStatus (*copy)(SnapshotHandle, Record *, std::uint32_t, std::uint32_t *),
                       const char *operation, SnapshotHandle snapshot, SnapshotBudget &budget)
{
    std::vector<Record> records = table ? std::move(*table) : std::vector<Record>();
    if (copyTable(records, copy, operation, snapshot, budget))
        table = std::move(records);
    else
        table.reset();
}

// The per-train copies: line stops and path tracks.
template <typename Record>
bool copyTrainTable(std::vector<Record> &records,
                    SdkStatus (*copy)(SnapshotHandle, std::uint64_t, Record *, std::uint32_t, std::uint32_t *),
                    const char *operation, SnapshotHandle snapshot, std::uint64_t train, SnapshotBudget &budget)
{
    return copyRecords(records, operation, budget, [&](Record *buffer, std::uint32_t capacity, std::uint32_t *count) {
        return copy(snapshot, train, buffer, capacity, count);
    });
}

// Refills `table` in place, keeping the memory it had; or, when the records are those the previous
// capture's table holds, makes it a copy of that table. The memory filled for nothing is freed,
// not kept for the next capture: most tables do not change from one capture to the next, and a
// buffer kept for each would hold as much as a second snapshot (the signal images alone are tens
// of megabytes on large networks).
template <typename Record>
void copyRequiredTable(RecordTable<Record> &table, const RecordTable<Record> *previous,
                       SdkStatus (*copy)(SnapshotHandle, Record *, std::uint32_t, std::uint32_t *),
                       const char *operation, SnapshotHandle snapshot, SnapshotBudget &budget)
{
    std::vector<Record> records = table.release();
    if (!copyTable(records, copy, operation, snapshot, budget))
        checkStatus(korvel::StatusUnavailable, operation);
    if (previous)
        table.assignUnlessSame(std::move(records), *previous);
    else
        table.assign(std::move(records));
}

// The signal images, copied whole into `buffer` and kept as what is read of them.
void copyTextures(Snapshot &snapshot, const Snapshot *previous, std::vector<SignalTextureRecord> &buffer,
                  SnapshotHandle handle, SnapshotBudget &budget)
{
    if (!copyTable(buffer, &TarvoInternal_CopySignalTextures, "CopySignalTextures", handle, budget))
        checkStatus(korvel::StatusUnavailable, "CopySignalTextures");
    snapshot.signalTextures.assign(buffer.data(), buffer.size(), previous ? &previous->signalTextures : nullptr);
}

// Fills every member of `snapshot` (fresh or recycled: nothing of its earlier contents survives).
// `trainDetails`, `platformsByKey` and `lineStopsByTrain` are shown nowhere: the capture contract
// copies them (a failed copy of the first two fails the capture), and the history keeps them so
// that a recording holds the whole snapshot.
void fillSnapshot(Snapshot &snapshot, SnapshotHandle handle, const Snapshot *previous,
                  std::vector<SignalTextureRecord> &textureBuffer)
{
    snapshot.info = SnapshotInfo{};
    snapshot.info.size = sizeof(SnapshotInfo);
    checkStatus(TarvoInternal_GetSnapshotInfo(handle, &snapshot.info), "GetSnapshotInfo");
    SnapshotBudget budget;
    // Copies a table, shared with the previous capture's when the records are the same.
    const auto required = [&](auto table, auto copy, const char *operation) {
        copyRequiredTable(snapshot.*table, previous ? &(previous->*table) : nullptr, copy, operation, handle, budget);
    };

    required(&Snapshot::trains, &TarvoInternal_CopyTrains, "CopyTrains");
    required(&Snapshot::trainServices, &TarvoInternal_CopyTrainServices, "CopyTrainServices");
    required(&Snapshot::trainDetails, &TarvoInternal_CopyTrainDetails, "CopyTrainDetails");
    required(&Snapshot::tracks, &TarvoInternal_CopyTracks, "CopyTracks");
    required(&Snapshot::stations, &TarvoInternal_CopyStations, "CopyStations");

    std::vector<PlatformRecord> platforms;
    if (!copyTable(platforms, &TarvoInternal_CopyPlatforms, "CopyPlatforms", handle, budget))
        throw Exception(korvel::StatusUnavailable, QStringLiteral("CopyPlatforms"),
                        QStringLiteral("Platform catalog unavailable"));
    snapshot.platformsByKey.clear();
    for (const PlatformRecord &platform : platforms)
        snapshot.platformsByKey[platform.groupKey].push_back(platform);

    required(&Snapshot::signalRecords, &TarvoInternal_CopySignals, "CopySignals");
    required(&Snapshot::trackNodes, &TarvoInternal_CopyTrackNodes, "CopyTrackNodes");
    required(&Snapshot::signalStates, &TarvoInternal_CopySignalStates, "CopySignalStates");
    copyTextures(snapshot, previous, textureBuffer, handle, budget);

    snapshot.lineStopsByTrain.clear();
    snapshot.pathTracksByTrain.clear();
    std::vector<TrainLineStopRecord> stops;
    std::vector<std::uint64_t> path;
    for (const TrainRecord &train : snapshot.trains) {
        if (copyTrainTable(stops, &TarvoInternal_CopyTrainLineStops, "CopyTrainLineStops", handle, train.id, budget)) {
            std::vector<TrainLineStopRecord> &list = snapshot.lineStopsByTrain[train.id];
            if (list.empty())
                list.swap(stops);
            else
                list.insert(list.end(), stops.begin(), stops.end());
        }
        if (copyTrainTable(path, &TarvoInternal_CopyTrainPathTracks, "CopyTrainPathTracks", handle, train.id, budget)
            && !snapshot.pathTracksByTrain.contains(train.id))
            snapshot.pathTracksByTrain.emplace(train.id, std::exchange(path, {})); // QHash::insert would copy
    }

    copyOptionalTable(snapshot.reservations, &TarvoInternal_CopyTrackReservations, "CopyTrackReservations", handle, budget);
    copyOptionalTable(snapshot.occupations, &TarvoInternal_CopyTrackOccupations, "CopyTrackOccupations", handle, budget);
}

} // namespace

SnapshotPtr captureSnapshot(SessionHandle session)
{
    SnapshotHandle handle = 0;
    const SnapshotRelease release(handle); // also covers a failed capture that still wrote a handle
    checkStatus(TarvoInternal_CaptureSnapshot(session, &handle), "CaptureSnapshot");

    auto snapshot = std::make_shared<Snapshot>();
    std::vector<SignalTextureRecord> textureBuffer;
    fillSnapshot(*snapshot, handle, nullptr, textureBuffer);
    return snapshot;
}

SnapshotPtr captureSnapshot(SessionHandle session, SnapshotPool &pool, const Snapshot *previous)
{
    SnapshotHandle handle = 0;
    const SnapshotRelease release(handle);
    checkStatus(TarvoInternal_CaptureSnapshot(session, &handle), "CaptureSnapshot");

    std::unique_ptr<Snapshot> snapshot = pool.take(); // on a failure it is freed, not returned
    std::vector<SignalTextureRecord> textureBuffer = pool.takeTextureBuffer(); // freed on a failure
    fillSnapshot(*snapshot, handle, previous, textureBuffer);
    pool.keepTextureBuffer(std::move(textureBuffer));
    return pool.share(std::move(snapshot));
}

} // namespace tarvo
