// The TCO's own immutable copy of one captured SDK snapshot.
#pragma once

#include "KorvelSdk.h"
#include "live/IdIndex.h"

#include <QHash>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarvo {

// Records in the library's order plus an index by their first field.
template <typename Record>
class RecordTable
{
public:
    RecordTable() = default;
    explicit RecordTable(std::vector<Record> &&copied) { assign(std::move(copied)); }

    // Takes `copied` as the records and indexes them. A recycled table whose records come back
    // with the same ids in the same order (the usual case from one capture to the next) keeps
    // its index: checking the ids costs a fraction of rebuilding it.
    void assign(std::vector<Record> &&copied)
    {
        records = std::move(copied);
        if (sameIdsAsIndexed())
            return;
        indexedIds.resize(records.size());
        index.reserve(records.size());
        duplicates = false;
        for (std::size_t i = 0; i < records.size(); ++i) {
            indexedIds[i] = records[i].id;
            duplicates = !index.insert(records[i].id, static_cast<std::uint32_t>(i)) || duplicates;
        }
    }

    // Empties the table and hands its records' memory over for refilling.
    std::vector<Record> release() { return std::exchange(records, std::vector<Record>()); }

    const Record *find(std::uint64_t id) const
    {
        const std::uint32_t position = index.find(id);
        return position == IdIndex::npos ? nullptr : &records[position];
    }

    // Whether some id appears more than once (find() then gives the first).
    bool hasDuplicateIds() const { return duplicates; }

    std::size_t size() const { return records.size(); }
    bool empty() const { return records.empty(); }
    const Record &operator[](std::size_t i) const { return records[i]; }
    const Record *data() const { return records.data(); }
    auto begin() const { return records.begin(); }
    auto end() const { return records.end(); }

private:
    bool sameIdsAsIndexed() const
    {
        if (records.size() != indexedIds.size() || records.empty())
            return false;
        bool same = true;
        for (std::size_t i = 0; i < records.size(); ++i) // no early exit: the loop vectorises
            same &= records[i].id == indexedIds[i];
        return same;
    }

    std::vector<Record> records;
    std::vector<std::uint64_t> indexedIds; // the ids `index` was built from, by position
    IdIndex index;
    bool duplicates = false;
};

struct Snapshot {
    SnapshotInfo info{};
    RecordTable<TrainRecord> trains;
    RecordTable<TrainServiceRecord> trainServices;
    RecordTable<TrainDetailRecord> trainDetails;
    RecordTable<TrackRecord> tracks;
    RecordTable<StationRecord> stations;
    QHash<std::uint64_t, std::vector<PlatformRecord>> platformsByKey;
    // ::SignalRecord: the map item has a tarvo::SignalRecord of its own.
    RecordTable<::SignalRecord> signalRecords; // not "signals": Qt defines that word as a macro
    RecordTable<TrackNodeRecord> trackNodes;
    RecordTable<SignalStateRecord> signalStates;
    RecordTable<SignalTextureRecord> signalTextures;
    QHash<std::uint64_t, std::vector<TrainLineStopRecord>> lineStopsByTrain;
    QHash<std::uint64_t, std::vector<std::uint64_t>> pathTracksByTrain;
    std::optional<std::vector<TrackUsageRecord>> reservations;
    std::optional<std::vector<TrackUsageRecord>> occupations;
};

using SnapshotPtr = std::shared_ptr<const Snapshot>;

} // namespace tarvo
