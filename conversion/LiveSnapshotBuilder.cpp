/*
 * Runs the table rules in the order their shared context needs and fills the header. A live
 * capture has its speeds estimated before the trains are converted and its waits analysed after,
 * because the analysis reads the finished train table. A past moment takes both from what was kept
 * with it and leaves the running analysis alone. With a memory, the previous capture and its
 * result are lent to the rules, and the new ones are stored once the conversion has succeeded.
 */
#include "LiveSnapshotBuilder.h"

#include "TableConversion.h"

#include <QDateTime>
#include <QTime>

#include <cmath>

namespace tarvo {

namespace {

// The estimated speeds a kept moment kept, per train record.
void keptEstimates(const Snapshot &snapshot, const KeptWaits &kept, std::vector<SpeedEstimate> &estimates)
{
    // Every train starts as not estimated. Only a kept value that is finite changes that, so the
    // list stays parallel to the train records.
    estimates.assign(snapshot.trains.size(), SpeedEstimate{});
    IdIndex index;
    index.reserve(kept.estimates.size());
    for (std::size_t k = 0; k < kept.estimates.size(); ++k)
        index.insert(kept.estimates[k].first, std::uint32_t(k));
    for (std::size_t i = 0; i < snapshot.trains.size(); ++i) {
        const std::uint32_t found = index.find(snapshot.trains[i].id);
        if (found != IdIndex::npos && std::isfinite(kept.estimates[found].second))
            estimates[i] = {kept.estimates[found].second, true};
    }
}

void showKeptWaits(const conversion::Context &context, const KeptWaits &kept, LiveSnapshot &out)
{
    // The kept waits are const and are shown again later, so the station names are filled in on a
    // copy.
    std::vector<TrainWait> waits = kept.waits;
    for (TrainWait &wait : waits) {
        if (wait.cause == WaitCause::AtPlatform && context.stationNames)
            wait.stationName = context.stationNames->value(wait.station);
    }
    if (!waits.empty())
        out.waits = std::make_shared<const std::vector<TrainWait>>(std::move(waits));
    if (!kept.alerts.empty())
        out.alerts = std::make_shared<const std::vector<WaitAlert>>(kept.alerts);
}

LiveSnapshotPtr convert(const Snapshot &snapshot, const ConversionMemory *previous, conversion::Kept &kept,
                        WaitAnalysis &analysis, std::uint32_t pid, const ViewRequest &request,
                        const QElapsedTimer &clock, const CaptureMoment &moment)
{
    // The moment is fixed once, so that the speed estimate, the waits and the header all speak of
    // the same time.
    const qint64 momentMs = moment.momentMs != 0 ? moment.momentMs : QDateTime::currentMSecsSinceEpoch();
    auto out = std::make_shared<LiveSnapshot>();
    conversion::Context context{snapshot, previous && previous->built ? previous->snapshot.get() : nullptr,
                                previous ? previous->built.get() : nullptr, request};
    // The previous result is of use only beside the records it was made from; without them nothing
    // can be compared, so both go.
    if (!context.before)
        context.previous = nullptr;
    // convertTrains counts by slot with a plain increment, so the counters must already have one
    // zero per track.
    context.trainsOnSlot.assign(snapshot.tracks.size(), 0);
    context.signalsOnSlot.assign(snapshot.tracks.size(), 0);

    conversion::convertGeometry(context, *out);
    const conversion::Kept *previousKept = previous && context.before ? &previous->kept : nullptr;
    conversion::convertStations(context, *out, kept, previousKept);
    conversion::convertStationPlaces(context, *out);
    // The estimates must be there before convertTrains, which copies them into the entries. A past
    // moment must not reach the analysis: its older time would replace the positions and stops
    // that the next live capture is compared with.
    if (!moment.past)
        analysis.estimateSpeeds(snapshot, *context.geometry, momentMs, context.speedEstimates);
    else if (moment.kept)
        keptEstimates(snapshot, *moment.kept, context.speedEstimates);
    conversion::convertTrains(context, *out);
    conversion::convertSignals(context, *out, kept, previousKept);
    conversion::convertPage(context, *out);
    conversion::convertPathAndUsage(context, *out);
    LiveHeader &header = out->header;
    // A past moment without kept waits passes through neither branch, so the header does not
    // announce waits for it.
    if (!moment.past) {
        WaitAnalysis::Result waits = analysis.analyse(snapshot, *out->trains, *context.geometry, context.stationNames,
                                                      momentMs, moment.waits);
        out->waits = std::move(waits.waits);
        out->alerts = std::move(waits.alerts);
        header.waitsAvailable = true;
    } else if (moment.kept) {
        showKeptWaits(context, *moment.kept, *out);
        header.waitsAvailable = true;
    }
    header.momentMs = momentMs;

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
                                  const QElapsedTimer &clock, const CaptureMoment &moment)
{
    // With an analysis made on the spot there is no earlier position or stop: no speed is
    // estimated, and each wait begins at this moment.
    conversion::Kept kept;
    WaitAnalysis analysis;
    return convert(snapshot, nullptr, kept, analysis, pid, request, clock, moment);
}

LiveSnapshotPtr buildLiveSnapshot(const SnapshotPtr &snapshot, std::uint32_t pid, const ViewRequest &request,
                                  const QElapsedTimer &clock, ConversionMemory &memory, const CaptureMoment &moment)
{
    // A conversion that fails leaves nothing stale behind.
    ConversionMemory previous = std::exchange(memory, ConversionMemory());
    conversion::Kept kept;
    // The old memory plays two parts here: its tables are only read, while its wait analysis is
    // changed in place and handed on below. If convert throws, `memory` stays empty and the next
    // conversion starts from scratch, wait history included.
    LiveSnapshotPtr built = convert(*snapshot, &previous, kept, previous.waits, pid, request, clock, moment);
    memory.snapshot = snapshot;
    memory.built = built;
    memory.kept = std::move(kept);
    memory.waits = std::move(previous.waits);
    return built;
}

} // namespace tarvo
