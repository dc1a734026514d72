/*
 * Answers lookups of trains and waits in a snapshot through small per-thread caches. Lookups by id
 * go through a hash of positions built per table; a lookup by table entry goes through an array of
 * waits indexed by train position, itself filled by way of the id cache. The remaining methods
 * build on those lookups to name a train, to describe it as a find hit, or to tell whether two
 * waits have the same reason. A cache entry is matched by the table's address and a live weak
 * pointer, so a table must not change once it has been looked at.
 */
#include "WaitLookup.h"

#include "NetworkSearch.h"

#include "live/LiveDataMap.h"
#include "live/WaitText.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace tarvo {

namespace {

// The positions of a table's entries by key, for the few tables a thread looked at last: the
// current snapshot's and the previous one's while an update compares them.
template <typename Entry, std::uint64_t Key(const Entry &)>
class TableIndexCache
{
public:
    // The result points into the table itself, so it lives as long as the table does, not as long
    // as the cache slot. The table must not be null, since a missing slot is filled by reading it.
    const Entry *find(const LiveTable<Entry> &table, std::uint64_t key)
    {
        const Slot &slot = slotFor(table);
        const auto found = slot.positions.constFind(key);
        return found == slot.positions.constEnd() ? nullptr : &(*table)[*found];
    }

private:
    struct Slot {
        // Weak, so that the cache does not keep the tables of old snapshots in memory.
        std::weak_ptr<const std::vector<Entry>> table;
        const std::vector<Entry> *raw = nullptr;
        QHash<std::uint64_t, std::uint32_t> positions;
    };

    const Slot &slotFor(const LiveTable<Entry> &table)
    {
        for (Slot &slot : kept)
            // A freed table's address may come again: the weak pointer tells.
            if (slot.raw == table.get() && !slot.table.expired())
                return slot;
        // Slots are replaced in turn, whatever their last use: a fifth distinct table takes the
        // place of the first.
        Slot &slot = kept[next];
        next = (next + 1) % kept.size();
        slot.table = table;
        slot.raw = table.get();
        slot.positions.clear();
        slot.positions.reserve(qsizetype(table->size()));
        // Walking backwards lets the lowest position overwrite the later ones: for keys 7, 9, 7
        // the entry for 7 is set to 2 and then to 0.
        for (std::size_t i = table->size(); i-- > 0;)
            slot.positions.insert(Key((*table)[i]), std::uint32_t(i)); // the first of a repeated key wins
        return slot;
    }

    std::array<Slot, 4> kept;
    std::size_t next = 0;
};

std::uint64_t trainKey(const TrainEntry &train) { return train.id; }
std::uint64_t waitKey(const TrainWait &wait) { return wait.train; }

thread_local TableIndexCache<TrainEntry, trainKey> trainIndex;
thread_local TableIndexCache<TrainWait, waitKey> waitIndex;

// The wait of each train by its position in the train table, for the few pairs of train and wait
// tables a thread looked at last; the one asked for last is tried first.
class WaitsByTrain
{
public:
    const TrainWait *find(const LiveSnapshot &snapshot, std::size_t position)
    {
        const Slot &slot = slotFor(snapshot);
        // The position is not checked here: it must be below the size of the snapshot's train
        // table, as wait() ensures.
        const std::int32_t wait = slot.waitAt[position];
        return wait < 0 ? nullptr : &(*snapshot.waits)[std::size_t(wait)];
    }

private:
    struct Slot {
        std::weak_ptr<const std::vector<TrainEntry>> trains;
        std::weak_ptr<const std::vector<TrainWait>> waits;
        const void *rawTrains = nullptr;
        const void *rawWaits = nullptr;
        std::vector<std::int32_t> waitAt; // -1: not waiting
    };

    static bool holds(const Slot &slot, const LiveSnapshot &snapshot)
    {
        // A freed table's address may come again: the weak pointers tell.
        return slot.rawTrains == snapshot.trains.get() && slot.rawWaits == snapshot.waits.get()
               && !slot.trains.expired() && !slot.waits.expired();
    }

    const Slot &slotFor(const LiveSnapshot &snapshot)
    {
        if (holds(kept[last], snapshot))
            return kept[last];
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (holds(kept[i], snapshot)) {
                last = i;
                return kept[i];
            }
        }
        last = next;
        next = (next + 1) % kept.size();
        Slot &slot = kept[last];
        slot.trains = snapshot.trains;
        slot.waits = snapshot.waits;
        slot.rawTrains = snapshot.trains.get();
        slot.rawWaits = snapshot.waits.get();
        const std::vector<TrainEntry> &trains = *snapshot.trains;
        // find() returns a pointer into this same vector, so subtracting its start gives the
        // wait's position.
        const TrainWait *first = snapshot.waits->data();
        slot.waitAt.assign(trains.size(), -1);
        for (std::size_t i = 0; i < trains.size(); ++i)
            if (const TrainWait *wait = waitIndex.find(snapshot.waits, trains[i].id))
                slot.waitAt[i] = std::int32_t(wait - first);
        return slot;
    }

    std::array<Slot, 4> kept;
    std::size_t last = 0;
    std::size_t next = 0;
};

thread_local WaitsByTrain waitsByTrain;

} // namespace

const TrainEntry *WaitLookup::train(const LiveSnapshot &snapshot, std::uint64_t trainId)
{
    return trainIndex.find(snapshot.trains, trainId);
}

const TrainWait *WaitLookup::wait(const LiveSnapshot &snapshot, std::uint64_t trainId)
{
    return waitIndex.find(snapshot.waits, trainId);
}

const TrainWait *WaitLookup::wait(const LiveSnapshot &snapshot, const TrainEntry &train)
{
    const std::vector<TrainEntry> &trains = *snapshot.trains;
    // std::less orders unrelated pointers too, which the built-in comparison does not promise; the
    // entry may be a copy from outside the table.
    const std::less<const TrainEntry *> before;
    if (trains.empty() || before(&train, trains.data()) || !before(&train, trains.data() + trains.size()))
        return wait(snapshot, train.id);
    return waitsByTrain.find(snapshot, std::size_t(&train - trains.data()));
}

QString WaitLookup::trainName(const LiveSnapshot &snapshot, std::uint64_t trainId)
{
    const TrainEntry *entry = train(snapshot, trainId);
    return entry ? WaitText::trainName(*entry) : formatId(trainId);
}

qint64 WaitLookup::waitedSeconds(const LiveSnapshot &snapshot, const TrainWait &wait)
{
    const qint64 now = snapshot.header.momentMs;
    // Standing since 4000 at moment 10500 gives 6500 / 1000 = 6; a start after the moment counts
    // as 0, and a missing time on either side gives -1.
    return now > 0 && wait.stoppedSinceMs > 0 ? std::max<qint64>(0, now - wait.stoppedSinceMs) / 1000 : -1;
}

QVariantMap WaitLookup::trainHit(const LiveSnapshot &snapshot, std::uint64_t trainId)
{
    const TrainEntry *entry = train(snapshot, trainId);
    const bool positioned = entry && entry->positioned;
    return {{QStringLiteral("kind"), int(NetworkSearch::Kind::Train)},
            {QStringLiteral("id"), formatId(trainId)},
            {QStringLiteral("label"), trainName(snapshot, trainId)},
            {QStringLiteral("track"), positioned ? formatId(entry->track) : QString()},
            {QStringLiteral("positioned"), positioned}};
}

bool WaitLookup::sameReason(const LiveSnapshot &was, const TrainWait &a, const LiveSnapshot &now, const TrainWait &b)
{
    if (a.cause != b.cause)
        return false;
    switch (a.cause) {
    case WaitCause::AtPlatform:
        return a.stationName == b.stationName;
    case WaitCause::TrackOccupied:
    case WaitCause::RouteReserved: {
        if (a.blockerTrain != b.blockerTrain)
            return false;
        // One shared table gives the same blocker the same entry, so its name cannot differ.
        if (was.trains == now.trains)
            return true;
        // What trainName() is made of, without making it.
        const TrainEntry *before = train(was, a.blockerTrain), *after = train(now, b.blockerTrain);
        // With neither in its table, both names are the text of the same id; with only one there,
        // they count as different.
        if (!before || !after)
            return !before && !after;
        return before->name == after->name && before->line == after->line;
    }
    case WaitCause::AtSignal:
    case WaitCause::Deadlock:
    case WaitCause::NoVisibleCause:
        break;
    }
    return true;
}

} // namespace tarvo
