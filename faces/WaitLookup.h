// A snapshot's train and wait of a train id in constant time, for the list models that compare
// every row of two snapshots at each update. The index of a table is made once, on first use,
// and kept for the last few tables looked at on the calling thread.
#pragma once

#include "live/LiveSnapshot.h"

#include <QVariantMap>

#include <cstdint>

namespace tarvo {

class WaitLookup
{
public:
    // The train of `trainId` in the snapshot's train table; null when it is not there.
    static const TrainEntry *train(const LiveSnapshot &snapshot, std::uint64_t trainId);
    // The train's wait in the snapshot's wait table; null when it is not stopped.
    static const TrainWait *wait(const LiveSnapshot &snapshot, std::uint64_t trainId);
    // The same for an entry of the snapshot's own train table, found by its position there: a
    // list of every train asks this for each of them at every update.
    static const TrainWait *wait(const LiveSnapshot &snapshot, const TrainEntry &train);

    // Whether two waits read the same WaitText::reason in their snapshots, without making it:
    // the same cause, station and blocker shown by the same name.
    static bool sameReason(const LiveSnapshot &was, const TrainWait &a, const LiveSnapshot &now, const TrainWait &b);
    // The train's name as WaitText::trainName gives it, its id text when it is not in the table.
    static QString trainName(const LiveSnapshot &snapshot, std::uint64_t trainId);
    // Whole seconds the train has stood at the snapshot's moment, -1 when not known: what the
    // waited texts show, compared without making them.
    static qint64 waitedSeconds(const LiveSnapshot &snapshot, const TrainWait &wait);
    // The train as a find field's hit (FindModel::entry), for the window to select and show it.
    static QVariantMap trainHit(const LiveSnapshot &snapshot, std::uint64_t trainId);
};

} // namespace tarvo
