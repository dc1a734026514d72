// What the user interface wants the next live data map to show.
#pragma once

#include <cstdint>

// Written by the Backend under ReaderThread::viewMutex; the reader copies it whole before each
// conversion, so a new field is never seen with an old revision.
struct ViewRequest {
    std::int32_t scope = 0; // 0 tracks with a train, 1 with signals, 2 all, 3 only trackId
    std::int32_t page = 0;
    std::uint64_t stationId = 0; // 0: every station
    std::uint64_t trackId = 0;
    std::uint64_t viewRevision = 0;
    std::uint64_t selectedTrainId = 0; // 0: the reader picks the first positioned train
};
