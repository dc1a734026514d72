/*
 * Turns one captured snapshot into a LiveSnapshot by running the conversion steps over a shared
 * context and then filling the header. Both buildLiveSnapshot overloads go through convert; the
 * one with a ConversionMemory also hands it the previous snapshot, so that steps can reuse tables.
 * The steps are ordered, since convertPage reads the per-slot counts and slot lists held in the
 * context.
 */
#include "LiveSnapshotBuilder.h"

#include "TableConversion.h"

#include <QTime>

namespace tarvo {

namespace {

LiveSnapshotPtr convert(const Snapshot &snapshot, const ConversionMemory *previous, conversion::Kept &kept,
                        std::uint32_t pid, const ViewRequest &request, const QElapsedTimer &clock)
{
    auto out = std::make_shared<LiveSnapshot>();
    // Raw pointers into the previous conversion: the caller keeps its ConversionMemory alive until
    // convert returns.
    conversion::Context context{snapshot, previous && previous->built ? previous->snapshot.get() : nullptr,
                                previous ? previous->built.get() : nullptr, request};
    // Old snapshot and old tables are used as a pair; with one missing, everything is built
    // afresh.
    if (!context.before)
        context.previous = nullptr;
    // One zeroed counter per track record, indexed by slot; must be sized before any step counts
    // or reads.
    context.trainsOnSlot.assign(snapshot.tracks.size(), 0);
    context.signalsOnSlot.assign(snapshot.tracks.size(), 0);

    conversion::convertGeometry(context, *out);
    const conversion::Kept *previousKept = previous && context.before ? &previous->kept : nullptr;
    conversion::convertStations(context, *out, kept, previousKept);
    conversion::convertStationPlaces(context, *out);
    conversion::convertTrains(context, *out);
    conversion::convertSignals(context, *out, kept, previousKept);
    conversion::convertPage(context, *out);
    conversion::convertPathAndUsage(context, *out);

    LiveHeader &header = out->header;
    header.status = QStringLiteral("Connecté · PID ") + QString::number(pid);
    header.live = true;
    header.viewRevision = request.viewRevision;
    header.trackCount = int(snapshot.tracks.size());
    header.stationCount = int(snapshot.stations.size());
    header.trainCount = int(snapshot.trains.size());
    header.signalCount = int(snapshot.signalRecords.size());
    header.captureMs = clock.elapsed();
    header.updated = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    return out;
}

} // namespace

LiveSnapshotPtr buildLiveSnapshot(const Snapshot &snapshot, std::uint32_t pid, const ViewRequest &request,
                                  const QElapsedTimer &clock)
{
    // Required by convert but dropped afterwards, as this overload remembers nothing.
    conversion::Kept kept;
    return convert(snapshot, nullptr, kept, pid, request, clock);
}

LiveSnapshotPtr buildLiveSnapshot(const SnapshotPtr &snapshot, std::uint32_t pid, const ViewRequest &request,
                                  const QElapsedTimer &clock, ConversionMemory &memory)
{
    // A conversion that fails leaves nothing stale behind.
    ConversionMemory previous = std::exchange(memory, ConversionMemory());
    conversion::Kept kept;
    LiveSnapshotPtr built = convert(*snapshot, &previous, kept, pid, request, clock);
    // Stored together and only after convert has returned, so the three members describe the same
    // capture.
    memory.snapshot = snapshot;
    memory.built = built;
    memory.kept = std::move(kept);
    return built;
}

} // namespace tarvo
