// Every table of one snapshot, copied through the library in the two-call form.
#pragma once

#include "KorvelSdk.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace standin {

struct CapturedTables {
    SnapshotInfo info{};
    std::vector<TrainRecord> trains;
    std::vector<TrainServiceRecord> services;
    std::vector<TrainDetailRecord> details;
    std::vector<TrackRecord> tracks;
    std::vector<StationRecord> stations;
    std::optional<std::vector<PlatformRecord>> platforms;
    std::vector<SignalRecord> signalRecords;
    std::vector<TrackNodeRecord> nodes;
    std::vector<SignalStateRecord> states;
    std::vector<SignalTextureRecord> textures;
    std::map<std::uint64_t, std::vector<TrainLineStopRecord>> lineStops; // trains that have a list
    std::map<std::uint64_t, std::vector<std::uint64_t>> paths;           // trains that have a path
    std::optional<std::vector<TrackUsageRecord>> reservations;
    std::optional<std::vector<TrackUsageRecord>> occupations;

    // Sum of the record bytes of all tables.
    std::uint64_t byteCount() const;

    // CaptureSnapshot, GetSnapshotInfo, every copy (sizing call, then filling call into a buffer
    // of exactly that many records) and ReleaseSnapshot. Buffers already of the right size are
    // reused. Absent tables (status 8) are left empty; any other failure stops the capture and
    // is returned with the operation's name in `failedOperation`.
    static SdkStatus capture(const SdkFunctionTable &api, SessionHandle session, CapturedTables &tables,
                             QString &failedOperation);
};

} // namespace standin
