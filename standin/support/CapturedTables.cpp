/*
 * Copies one snapshot out of the library into a CapturedTables and adds up the bytes of the
 * records held. capture() obtains a snapshot handle, passes each table through copyInto or
 * copyOptional, then asks for the two per-train lists by the ids in the trains just copied, so
 * CopyTrains has to come first. All copies share that one handle, which is released before
 * capture() returns. Members are replaced as the capture proceeds, so the tables belong to one
 * snapshot only when StatusOk comes back.
 */
#include "CapturedTables.h"

namespace standin {

namespace {

// Runs the sizing call and the filling call for one table. An unavailable table is reported as
// StatusOk with `present` false, so the caller decides whether absence is an error; any other
// failure keeps `present` true and returns its status.
template <typename Record, typename... Leading>
SdkStatus copyInto(SdkStatus (*copy)(SnapshotHandle, Leading..., Record *, std::uint32_t, std::uint32_t *),
                   SnapshotHandle snapshot, Leading... leading, std::vector<Record> &records, bool &present)
{
    std::uint32_t count = 0;
    SdkStatus status = copy(snapshot, leading..., nullptr, 0, &count);
    present = status != korvel::StatusUnavailable;
    if (status != korvel::StatusOk) {
        records.clear();
        return present ? status : korvel::StatusOk;
    }
    // resize keeps the vector's capacity, so a buffer from an earlier capture that is large enough
    // is filled again without a new allocation.
    records.resize(count);
    // A table with no records needs no filling call: it stays present and empty, which differs
    // from an absent one.
    if (count == 0)
        return korvel::StatusOk;
    std::uint32_t filled = 0;
    return copy(snapshot, leading..., records.data(), count, &filled);
}

// Keeps the difference between an absent table (nullopt) and an empty one (an engaged, empty
// vector). The old vector is moved out first so that its storage can be reused.
template <typename Record>
SdkStatus copyOptional(SdkStatus (*copy)(SnapshotHandle, Record *, std::uint32_t, std::uint32_t *),
                       SnapshotHandle snapshot, std::optional<std::vector<Record>> &records)
{
    std::vector<Record> buffer = records ? std::move(*records) : std::vector<Record>();
    bool present = false;
    const SdkStatus status = copyInto(copy, snapshot, buffer, present);
    if (present)
        records = std::move(buffer);
    else
        records.reset();
    return status;
}

} // namespace

// Counts records by size(), not capacity, and leaves out map keys and container overhead. An
// absent optional table adds nothing; a path of 3 tracks adds 3 * 8 = 24 bytes.
std::uint64_t CapturedTables::byteCount() const
{
    std::uint64_t bytes = sizeof info + trains.size() * sizeof(TrainRecord) + services.size() * sizeof(TrainServiceRecord)
        + details.size() * sizeof(TrainDetailRecord) + tracks.size() * sizeof(TrackRecord)
        + stations.size() * sizeof(StationRecord) + signalRecords.size() * sizeof(SignalRecord)
        + nodes.size() * sizeof(TrackNodeRecord) + states.size() * sizeof(SignalStateRecord)
        + textures.size() * sizeof(SignalTextureRecord);
    if (platforms)
        bytes += platforms->size() * sizeof(PlatformRecord);
    if (reservations)
        bytes += reservations->size() * sizeof(TrackUsageRecord);
    if (occupations)
        bytes += occupations->size() * sizeof(TrackUsageRecord);
    for (const auto &[train, stops] : lineStops)
        bytes += stops.size() * sizeof(TrainLineStopRecord);
    for (const auto &[train, path] : paths)
        bytes += path.size() * sizeof(std::uint64_t);
    return bytes;
}

SdkStatus CapturedTables::capture(const SdkFunctionTable &api, SessionHandle session, CapturedTables &tables,
                                  QString &failedOperation)
{
    SnapshotHandle snapshot = 0;
    SdkStatus status = api.CaptureSnapshot(session, &snapshot);
    if (status != korvel::StatusOk) {
        failedOperation = QStringLiteral("CaptureSnapshot");
        // A failed call may still have written a handle, so a nonzero one is released here, before
        // `fail` exists.
        if (snapshot)
            api.ReleaseSnapshot(snapshot);
        return status;
    }
    // Every error return below goes through this lambda, which releases the snapshot exactly once
    // and records the operation's name.
    auto fail = [&](const char *operation, SdkStatus failed) {
        failedOperation = QString::fromLatin1(operation);
        api.ReleaseSnapshot(snapshot);
        return failed;
    };

    // The record is reset so that nothing from a previous capture remains, and its size is filled
    // in before the library receives it.
    tables.info = SnapshotInfo{};
    tables.info.size = sizeof(SnapshotInfo);
    if ((status = api.GetSnapshotInfo(snapshot, &tables.info)) != korvel::StatusOk)
        return fail("GetSnapshotInfo", status);

    bool present = false;
// copyInto turns an absent table into StatusOk, so `present` is tested as well. If CopyTrains is
// unavailable, capture() returns StatusUnavailable with "CopyTrains" in `failedOperation`.
#define STANDIN_REQUIRED(operation, member)                                                                            \
    if ((status = copyInto(api.operation, snapshot, tables.member, present)) != korvel::StatusOk || !present)         \
        return fail(#operation, present ? status : SdkStatus(korvel::StatusUnavailable));
    STANDIN_REQUIRED(CopyTrains, trains)
    STANDIN_REQUIRED(CopyTrainServices, services)
    STANDIN_REQUIRED(CopyTrainDetails, details)
    STANDIN_REQUIRED(CopyTracks, tracks)
    STANDIN_REQUIRED(CopyStations, stations)
    if ((status = copyOptional(api.CopyPlatforms, snapshot, tables.platforms)) != korvel::StatusOk)
        return fail("CopyPlatforms", status);
    STANDIN_REQUIRED(CopySignals, signalRecords)
    STANDIN_REQUIRED(CopyTrackNodes, nodes)
    STANDIN_REQUIRED(CopySignalStates, states)
    STANDIN_REQUIRED(CopySignalTextures, textures)
#undef STANDIN_REQUIRED

    // Per-train lists, reusing the buffers of the previous capture where the train had one.
    std::map<std::uint64_t, std::vector<TrainLineStopRecord>> lineStops;
    std::map<std::uint64_t, std::vector<std::uint64_t>> paths;
    for (const TrainRecord &train : tables.trains) {
        std::vector<TrainLineStopRecord> stops;
        if (auto previous = tables.lineStops.find(train.id); previous != tables.lineStops.end())
            stops = std::move(previous->second);
        // The template arguments are spelled out because a parameter pack that is not last in the
        // parameter list cannot be deduced.
        status = copyInto<TrainLineStopRecord, std::uint64_t>(api.CopyTrainLineStops, snapshot, train.id, stops, present);
        if (status != korvel::StatusOk)
            return fail("CopyTrainLineStops", status);
        // A train without a list gets no entry, while a train whose list is empty gets an entry
        // with an empty vector.
        if (present)
            lineStops[train.id] = std::move(stops);

        std::vector<std::uint64_t> path;
        if (auto previous = tables.paths.find(train.id); previous != tables.paths.end())
            path = std::move(previous->second);
        status = copyInto<std::uint64_t, std::uint64_t>(api.CopyTrainPathTracks, snapshot, train.id, path, present);
        if (status != korvel::StatusOk)
            return fail("CopyTrainPathTracks", status);
        if (present)
            paths.emplace(train.id, std::move(path));
    }
    // Replacing the whole maps drops the entries of trains that are not in this snapshot.
    tables.lineStops = std::move(lineStops);
    tables.paths = std::move(paths);

    if ((status = copyOptional(api.CopyTrackReservations, snapshot, tables.reservations)) != korvel::StatusOk)
        return fail("CopyTrackReservations", status);
    if ((status = copyOptional(api.CopyTrackOccupations, snapshot, tables.occupations)) != korvel::StatusOk)
        return fail("CopyTrackOccupations", status);
    api.ReleaseSnapshot(snapshot);
    return korvel::StatusOk;
}

} // namespace standin
