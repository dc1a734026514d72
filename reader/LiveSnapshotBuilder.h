// Converts one captured snapshot into the typed live snapshot the window shows (the rules of each
// table: TableConversion.h).
#pragma once

#include "BuildMemory.h"
#include "ViewRequest.h"
#include "live/LiveSnapshot.h"
#include "sdk/Snapshot.h"

#include <QElapsedTimer>

#include <cstdint>

namespace tarvo {

// Tracks on one page of the list mode.
inline constexpr int kTracksPerPage = 500;

// The snapshot of `snapshot` as seen by `request`; `clock` was started before the capture (its
// reading at the end becomes the header's captureMs).
LiveSnapshotPtr buildLiveSnapshot(const Snapshot &snapshot, std::uint32_t pid, const ViewRequest &request,
                                  const QElapsedTimer &clock);
// The same, sharing the tables of the conversion `memory` holds and leaving this one in it.
LiveSnapshotPtr buildLiveSnapshot(const SnapshotPtr &snapshot, std::uint32_t pid, const ViewRequest &request,
                                  const QElapsedTimer &clock, ConversionMemory &memory);

} // namespace tarvo
