// The selected train's calculated path and reservations, and the occupations of every train, each
// usage with the node of its track.
#include "RecordComparison.h"
#include "TableConversion.h"

namespace tarvo::conversion {

namespace {

// The node is looked up here, so finished entries depend on the geometry as well as on the record.
UsageEntry usageEntry(const Context &context, const TrackUsageRecord &record)
{
    return {record.train, record.track, context.nodeOf(record.track), record.begin, record.end};
}

} // namespace

void convertPathAndUsage(Context &context, LiveSnapshot &out)
{
    const Snapshot &snapshot = context.snapshot;
    LiveHeader &header = out.header;
    const TrainRecord *selected = nullptr;
    // A requested id that is not in the train table leaves `selected` null: there is no fall back
    // to the first positioned train, and the path and reservations stay unset.
    if (context.request.selectedTrainId != 0)
        selected = snapshot.trains.find(context.request.selectedTrainId);
    else if (context.firstPositionedTrain != npos)
        selected = &snapshot.trains[context.firstPositionedTrain];

    if (selected) {
        header.selectedTrainId = selected->id;
        if (selected->flags & korvel::TrainPositioned)
            header.selectedTrackId = selected->track;
        header.selectedTrain = textOf(selected->name);
        // A train listed with no tracks gives pathAvailable true while out.path stays unset, which
        // differs from a train that is not listed at all.
        if (const auto found = snapshot.pathTracksByTrain.constFind(selected->id);
            found != snapshot.pathTracksByTrain.constEnd()) {
            header.pathAvailable = true;
            std::vector<PathStep> path;
            path.reserve(found->size());
            for (const std::uint64_t track : *found)
                path.push_back({track, context.nodeOf(track)});
            if (!path.empty())
                out.path = std::make_shared<const std::vector<PathStep>>(std::move(path));
        }
        // Available means the snapshot has reservations, even if none of them belongs to the
        // selected train.
        if (snapshot.reservations) {
            header.reservationsAvailable = true;
            std::vector<UsageEntry> reservations;
            for (const TrackUsageRecord &record : *snapshot.reservations)
                if (record.train == selected->id)
                    reservations.push_back(usageEntry(context, record));
            if (!reservations.empty())
                out.reservations = std::make_shared<const std::vector<UsageEntry>>(std::move(reservations));
        }
    }

    header.occupationsAvailable = snapshot.occupations.has_value();
    // An empty list is still reported as available, but no table is made. Past this point there is
    // at least one record.
    if (!snapshot.occupations || snapshot.occupations->empty())
        return;
    const Snapshot *before = context.before;
    const std::vector<TrackUsageRecord> &records = *snapshot.occupations;
    // Equal records are not enough, as each entry also holds a node; the geometry must be
    // unchanged too. The sizes are compared before the bytes so that memcmp stays inside both
    // arrays.
    if (before && context.previous && context.geometryUnchanged && before->occupations
        && before->occupations->size() == records.size()
        && std::memcmp(before->occupations->data(), records.data(), records.size() * sizeof(TrackUsageRecord)) == 0) {
        out.occupations = context.previous->occupations;
        return;
    }
    std::vector<UsageEntry> occupations;
    occupations.reserve(records.size());
    for (const TrackUsageRecord &record : records)
        occupations.push_back(usageEntry(context, record));
    out.occupations = std::make_shared<const std::vector<UsageEntry>>(std::move(occupations));
}

} // namespace tarvo::conversion
