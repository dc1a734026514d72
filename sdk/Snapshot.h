// The TCO's own immutable copy of one captured SDK snapshot.
#pragma once

#include "KorvelSdk.h"
#include "RecordTable.h"
#include "TextureTable.h"

#include <QHash>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo {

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
    TextureTable signalTextures; // what is read of them: their records are mostly bytes never read
    QHash<std::uint64_t, std::vector<TrainLineStopRecord>> lineStopsByTrain;
    QHash<std::uint64_t, std::vector<std::uint64_t>> pathTracksByTrain;
    std::optional<std::vector<TrackUsageRecord>> reservations;
    std::optional<std::vector<TrackUsageRecord>> occupations;
};

using SnapshotPtr = std::shared_ptr<const Snapshot>;

} // namespace tarvo
