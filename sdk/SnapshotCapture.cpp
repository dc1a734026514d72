#include "SnapshotCapture.h"

#include "Exception.h"

#include <optional>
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

// The two-call copy: a sizing call, then one zeroed buffer of exactly that many records.
// Absent (status 8 on the sizing call) gives nullopt. `copy(buffer, capacity, count)` makes one call.
template <typename Record, typename CopyCall>
std::optional<std::vector<Record>> copyRecords(const char *operation, CopyCall copy)
{
    std::uint32_t count = 0;
    const SdkStatus sizing = copy(static_cast<Record *>(nullptr), 0, &count);
    if (sizing == korvel::StatusUnavailable)
        return std::nullopt;
    checkStatus(sizing, operation);
    if (count == 0)
        return std::vector<Record>();

    std::vector<Record> records(count); // value-initialised: zero-filled
    std::uint32_t filled = 0;           // not read: the table keeps the sizing call's count
    checkStatus(copy(records.data(), count, &filled), operation);
    return records;
}

template <typename Record>
std::optional<std::vector<Record>> copyTable(SdkStatus (*copy)(SnapshotHandle, Record *, std::uint32_t,
                                                               std::uint32_t *),
                                             const char *operation, SnapshotHandle snapshot)
{
    return copyRecords<Record>(operation, [&](Record *buffer, std::uint32_t capacity, std::uint32_t *count) {
        return copy(snapshot, buffer, capacity, count);
    });
}

// The per-train copies: line stops and path tracks.
template <typename Record>
std::optional<std::vector<Record>> copyTrainTable(SdkStatus (*copy)(SnapshotHandle, std::uint64_t, Record *,
                                                                    std::uint32_t, std::uint32_t *),
                                                  const char *operation, SnapshotHandle snapshot, std::uint64_t train)
{
    return copyRecords<Record>(operation, [&](Record *buffer, std::uint32_t capacity, std::uint32_t *count) {
        return copy(snapshot, train, buffer, capacity, count);
    });
}

template <typename Record>
RecordTable<Record> copyRequiredTable(SdkStatus (*copy)(SnapshotHandle, Record *, std::uint32_t, std::uint32_t *),
                                      const char *operation, SnapshotHandle snapshot)
{
    std::optional<std::vector<Record>> records = copyTable(copy, operation, snapshot);
    if (!records)
        checkStatus(korvel::StatusUnavailable, operation);
    return RecordTable<Record>(std::move(*records));
}

} // namespace

SnapshotPtr captureSnapshot(SessionHandle session)
{
    SnapshotHandle handle = 0;
    const SnapshotRelease release(handle); // also covers a failed capture that still wrote a handle

    checkStatus(TarvoInternal_CaptureSnapshot(session, &handle), "CaptureSnapshot");

    auto snapshot = std::make_shared<Snapshot>();
    snapshot->info = SnapshotInfo{};
    snapshot->info.size = sizeof(SnapshotInfo);
    checkStatus(TarvoInternal_GetSnapshotInfo(handle, &snapshot->info), "GetSnapshotInfo");

    snapshot->trains = copyRequiredTable(&TarvoInternal_CopyTrains, "CopyTrains", handle);
    snapshot->trainServices = copyRequiredTable(&TarvoInternal_CopyTrainServices, "CopyTrainServices", handle);
    snapshot->trainDetails = copyRequiredTable(&TarvoInternal_CopyTrainDetails, "CopyTrainDetails", handle);
    snapshot->tracks = copyRequiredTable(&TarvoInternal_CopyTracks, "CopyTracks", handle);
    snapshot->stations = copyRequiredTable(&TarvoInternal_CopyStations, "CopyStations", handle);

    const std::optional<std::vector<PlatformRecord>> platforms =
        copyTable(&TarvoInternal_CopyPlatforms, "CopyPlatforms", handle);
    if (!platforms)
        throw Exception(korvel::StatusUnavailable, QStringLiteral("CopyPlatforms"),
                        QStringLiteral("Platform catalog unavailable"));
    for (const PlatformRecord &platform : *platforms)
        snapshot->platformsByKey[platform.groupKey].push_back(platform);

    snapshot->signalRecords = copyRequiredTable(&TarvoInternal_CopySignals, "CopySignals", handle);
    snapshot->trackNodes = copyRequiredTable(&TarvoInternal_CopyTrackNodes, "CopyTrackNodes", handle);
    snapshot->signalStates = copyRequiredTable(&TarvoInternal_CopySignalStates, "CopySignalStates", handle);
    snapshot->signalTextures = copyRequiredTable(&TarvoInternal_CopySignalTextures, "CopySignalTextures", handle);

    for (const TrainRecord &train : snapshot->trains) {
        std::optional<std::vector<TrainLineStopRecord>> stops =
            copyTrainTable(&TarvoInternal_CopyTrainLineStops, "CopyTrainLineStops", handle, train.id);
        if (stops) {
            std::vector<TrainLineStopRecord> &list = snapshot->lineStopsByTrain[train.id];
            if (list.empty())
                list = std::move(*stops);
            else
                list.insert(list.end(), stops->begin(), stops->end());
        }

        std::optional<std::vector<std::uint64_t>> path =
            copyTrainTable(&TarvoInternal_CopyTrainPathTracks, "CopyTrainPathTracks", handle, train.id);
        if (path && !snapshot->pathTracksByTrain.contains(train.id))
            snapshot->pathTracksByTrain.emplace(train.id, std::move(*path)); // QHash::insert would copy
    }

    snapshot->reservations = copyTable(&TarvoInternal_CopyTrackReservations, "CopyTrackReservations", handle);
    snapshot->occupations = copyTable(&TarvoInternal_CopyTrackOccupations, "CopyTrackOccupations", handle);

    return snapshot;
}

} // namespace tarvo
