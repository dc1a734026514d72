// What the user interface wants the next live data map to show.
#pragma once

#include "live/LiveData.h"

#include <cstdint>

namespace tarvo {

// Written by the Backend through ReaderThread::setView; the reader copies it whole before each
// conversion, so a new field is never seen with an old revision.
struct ViewRequest {
    LiveData::Scope scope = LiveData::Scope::TracksWithTrain;
    std::int32_t page = 0;
    std::uint64_t stationId = 0; // 0: every station
    std::uint64_t trackId = 0;   // the track of Scope::OneTrack
    std::uint64_t viewRevision = 0;
    std::uint64_t selectedTrainId = 0; // 0: the reader picks the first positioned train
};

} // namespace tarvo
