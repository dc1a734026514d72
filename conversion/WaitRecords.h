// The waits, alerts and estimated speeds of one capture as bytes, so that the past and recordings
// show them as they were live: the history keeps them beside the capture's tables.
#pragma once

#include "live/LiveSnapshot.h"

#include <QByteArray>

#include <cstdint>
#include <utility>
#include <vector>

namespace tarvo {

// What a moment kept of its waits. Station names are not kept: the moment's own stations give them.
struct KeptWaits {
    std::vector<TrainWait> waits;
    std::vector<WaitAlert> alerts;
    std::vector<std::pair<std::uint64_t, double>> estimates; // train id, km/h
};

namespace WaitRecords {

// [u32 waits][u32 alerts][u32 estimates][u32 members], then 64 bytes per wait, 16 per alert, 16
// per estimate, and the members of every wait's cycle and every alert's trains, in that order.
QByteArray encode(const LiveSnapshot &snapshot);
// False when the bytes are no such table (sizes that do not add up, unknown causes, a cycle or an
// alert too long); `out` is then left empty.
bool decode(const QByteArray &bytes, KeptWaits &out);
// The most bytes a table of a capture within the capture's limits takes.
std::uint64_t largestTable();

} // namespace WaitRecords

} // namespace tarvo
