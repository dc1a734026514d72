// Trains: name and line as shown, speed in km/h (0 when the game gives none), position on a track
// and that track's node.
#include "RecordComparison.h"
#include "TableConversion.h"

namespace tarvo::conversion {

namespace {

// `was` may be null as long as sameName and sameService are false; each of them is a promise that
// the previous entry exists and its text still holds. Reusing that text spares a conversion for a
// train that has merely moved.
TrainEntry trainEntry(const Context &context, const TrainRecord &record, const TrainServiceRecord *service,
                      const TrainEntry *was, bool sameName, bool sameService)
{
    TrainEntry train;
    train.id = record.id;
    train.name = sameName ? was->name : textOf(record.name);
    if (sameService)
        train.line = was->line;
    else if (service && (service->flags & korvel::TrainServiceHasLineName))
        train.line = textOf(service->lineName);
    train.speedAvailable = record.flags & korvel::TrainSpeedAvailable;
    train.speedDefaulted = train.speedAvailable && (record.flags & korvel::TrainSpeedDefaulted);
    train.speed = train.speedAvailable ? kKmhPerMs * record.speed : 0.0;
    train.positioned = record.flags & korvel::TrainPositioned;
    // The track, node, fraction and direction of an unpositioned train keep their defaults, so
    // nothing stale from the record is shown.
    if (train.positioned) {
        train.track = record.track;
        train.node = context.nodeOf(record.track);
        train.fraction = record.fraction;
        train.direction = int(record.direction);
    }
    return train;
}

SpeedEstimate estimateOf(const Context &context, std::size_t i)
{
    // A missing or unknown estimate becomes the default one, so a leftover speed in an unknown
    // estimate cannot make two entries look different.
    const SpeedEstimate estimate = i < context.speedEstimates.size() ? context.speedEstimates[i] : SpeedEstimate{};
    return estimate.known ? estimate : SpeedEstimate{};
}

void setEstimate(const Context &context, std::size_t i, TrainEntry &train)
{
    const SpeedEstimate estimate = estimateOf(context, i);
    train.speedEstimated = estimate.known;
    train.estimatedSpeed = estimate.kmh;
}

// Whether the trains of the previous snapshot were judged as these are.
bool sameEstimates(const Context &context, const std::vector<TrainEntry> &trains)
{
    // Equal records do not mean equal estimates. A train judged at 36 km/h because it moved before
    // the last capture, and found at the same place now, has the same record but an estimate of 0.
    // Sharing the table would then show it still moving.
    for (std::size_t i = 0; i < trains.size(); ++i) {
        const SpeedEstimate estimate = estimateOf(context, i);
        if (estimate.known != trains[i].speedEstimated || estimate.kmh != trains[i].estimatedSpeed)
            return false;
    }
    return true;
}

} // namespace

// Places the trains on their track slots, then shares, patches or rebuilds the entries. The
// placing comes first and runs even when the table is shared, because the slots, counts and first
// positioned train belong to this conversion's context.
void convertTrains(Context &context, LiveSnapshot &out)
{
    const Snapshot &snapshot = context.snapshot;
    const Snapshot *before = context.before;
    const std::size_t count = snapshot.trains.size();
    context.trainSlots.assign(count, npos);
    int positioned = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const TrainRecord &record = snapshot.trains[i];
        if (!(record.flags & korvel::TrainPositioned))
            continue;
        // A train on a track without a record still counts as positioned; it just gets no slot.
        ++positioned;
        if (context.firstPositionedTrain == npos)
            context.firstPositionedTrain = std::uint32_t(i);
        if (const std::uint32_t slot = context.trackSlot(record.track); slot != npos) {
            context.trainSlots[i] = slot;
            ++context.trainsOnSlot[slot];
        }
    }
    out.header.positionedCount = positioned;

    const LiveSnapshot *previous = before ? context.previous : nullptr;
    const bool servicesShared = previous && before->trainServices.sharesRecordsWith(snapshot.trainServices);
    // The geometry has to be unchanged as well, since each entry holds a node of it. The cheap
    // test for shared service records goes before the comparison of their contents.
    if (previous && context.geometryUnchanged && sameRecords(before->trains, snapshot.trains)
        && (servicesShared || sameRecords(before->trainServices, snapshot.trainServices))
        && sameEstimates(context, *previous->trains)) {
        out.trains = previous->trains;
        return;
    }
    // The train at the same position, when it is the same train, lends its texts and, when none of
    // its records changed, its whole entry.
    const std::vector<TrainEntry> *was = previous ? previous->trains.get() : nullptr;
    // An index below both sizes is valid in the old records and in the old entries.
    const std::size_t previousCount = was ? std::min(before->trains.size(), was->size()) : 0;
    std::vector<TrainEntry> trains;
    trains.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const TrainRecord &record = snapshot.trains[i];
        const TrainServiceRecord *service = snapshot.trainServices.find(record.id);
        // Entries are matched by position, not searched for. If trains 5, 7, 9 become 7, 9,
        // position 0 compares 7 with 5, and both remaining trains are built anew.
        const TrainRecord *wasRecord = i < previousCount && before->trains[i].id == record.id ? &before->trains[i] : nullptr;
        const TrainEntry *wasEntry = wasRecord ? &(*was)[i] : nullptr;
        const bool sameService =
            wasRecord && (servicesShared || sameLine(service, before->trainServices.find(record.id)));
        if (wasRecord && sameService && sameRecord(*wasRecord, record)) {
            trains.push_back(*wasEntry);
            // The copied node was looked up in the old geometry and may stand for another track in
            // the new one.
            if (!context.geometryUnchanged && trains.back().positioned)
                trains.back().node = context.nodeOf(record.track);
            // The estimate depends on where the train was one capture earlier, so it is set afresh
            // even on a copied entry.
            setEstimate(context, i, trains.back());
            continue;
        }
        trains.push_back(trainEntry(context, record, service, wasEntry, wasRecord && sameText(wasRecord->name, record.name),
                                    sameService));
        setEstimate(context, i, trains.back());
    }
    out.trains = std::make_shared<const std::vector<TrainEntry>>(std::move(trains));
}

} // namespace tarvo::conversion
