/*
 * Derives new snapshots from existing ones without changing those already handed out. The
 * functions that start from a snapshot copy its header and table pointers, edit the copy, and
 * return it as a pointer to const. Signal states are not erased from the shared signal table: a
 * header flag hides them, so a reader has to go through the accessors ending in Shown to see them
 * as forgotten.
 */
#include "LiveSnapshot.h"

namespace tarvo {

const QString &LiveSnapshot::specificStateShown(const LiveSignal &signal) const
{
    // Static because a reference is returned: an ordinary local string would be gone before the
    // caller reads it.
    static const QString none;
    return header.signalStatesForgotten ? none : signal.specificState;
}

const QString &LiveSnapshot::texturePathShown(const LiveSignal &signal) const
{
    static const QString none;
    return header.signalStatesForgotten ? none : signal.texturePath;
}

std::uint32_t LiveSnapshot::trainPosition(std::uint64_t trainId) const
{
    // A linear scan, so the cost grows with the number of trains; the first entry with the id
    // wins.
    for (std::size_t i = 0; i < trains->size(); ++i)
        if ((*trains)[i].id == trainId)
            return std::uint32_t(i);
    return kNoNode;
}

LiveSnapshotPtr makeStatusSnapshot(const QString &status, const QString &statusDetail)
{
    auto snapshot = std::make_shared<LiveSnapshot>();
    snapshot->header.status = status;
    snapshot->header.statusDetail = statusDetail;
    return snapshot;
}

namespace {

void putPathAside(LiveSnapshot &snapshot, bool stale)
{
    snapshot.path = emptyLiveTable<PathStep>();
    snapshot.header.pathAvailable = false;
    snapshot.header.pathStale = stale;
}

void putUsageAside(LiveSnapshot &snapshot, bool stale)
{
    snapshot.reservations = emptyLiveTable<UsageEntry>();
    snapshot.occupations = emptyLiveTable<UsageEntry>();
    snapshot.header.reservationsAvailable = false;
    snapshot.header.occupationsAvailable = false;
    snapshot.header.usageStale = stale;
}

void forgetSignalStates(LiveSnapshot &snapshot)
{
    snapshot.header.signalStatesForgotten = true;
    // The counts drop with the flag, or they would still count states that are no longer shown.
    snapshot.header.signalStateCount = 0;
    snapshot.header.signalTextureCount = 0;
}

} // namespace

LiveSnapshotPtr withStale(const LiveSnapshotPtr &snapshot)
{
    auto stale = std::make_shared<LiveSnapshot>(*snapshot); // the tables stay shared
    putPathAside(*stale, true);
    putUsageAside(*stale, true);
    forgetSignalStates(*stale);
    return stale;
}

LiveSnapshotPtr withSelection(const LiveSnapshotPtr &snapshot, std::optional<std::uint64_t> trainId)
{
    auto selected = std::make_shared<LiveSnapshot>(*snapshot);
    putPathAside(*selected, false);
    putUsageAside(*selected, false);
    forgetSignalStates(*selected);
    LiveHeader &header = selected->header;
    header.selectedTrainId = trainId;
    header.selectedTrackId.reset();
    header.selectedTrain.clear();
    if (trainId) {
        // A train missing from the table stays selected by id, with an empty name and no track.
        if (const std::uint32_t position = selected->trainPosition(*trainId); position != kNoNode) {
            const TrainEntry &train = (*selected->trains)[position];
            header.selectedTrain = train.name;
            if (train.positioned)
                header.selectedTrackId = train.track;
        }
    }
    return selected;
}

LiveSnapshotPtr withoutPath(const LiveSnapshotPtr &snapshot)
{
    // Nothing to put aside: the caller gets the same pointer back and no copy is made.
    if (!snapshot->header.pathAvailable && !snapshot->header.pathStale && snapshot->path->empty())
        return snapshot;
    auto without = std::make_shared<LiveSnapshot>(*snapshot);
    putPathAside(*without, false);
    return without;
}

LiveSnapshotPtr withStatus(const LiveSnapshotPtr &snapshot, const QString &status)
{
    auto renamed = std::make_shared<LiveSnapshot>(*snapshot);
    renamed->header.status = status;
    return renamed;
}

} // namespace tarvo
