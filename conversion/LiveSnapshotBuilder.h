// Converts one captured snapshot into the typed live snapshot the window shows (the rules of each
// table: TableConversion.h).
#pragma once

#include "BuildMemory.h"
#include "ViewRequest.h"
#include "WaitAnalysis.h"
#include "WaitRecords.h"
#include "live/LiveSnapshot.h"
#include "sdk/Snapshot.h"

#include <QElapsedTimer>

#include <cstdint>

namespace tarvo {

// Tracks on one page of the list mode.
inline constexpr int kTracksPerPage = 500;

// When a capture was made, and what its waits are made of.
struct CaptureMoment {
    qint64 momentMs = 0; // ms since the epoch; 0: when the conversion runs
    WaitSettings waits;
    // A kept moment shows the waits kept with it (none when `kept` is null), worked out again from
    // nothing else: what came before it is not what the conversion saw last.
    bool past = false;
    const KeptWaits *kept = nullptr;
};

// The snapshot of `snapshot` as seen by `request`; `clock` was started before the capture (its
// reading at the end becomes the header's captureMs). Its waits are those of a first capture.
LiveSnapshotPtr buildLiveSnapshot(const Snapshot &snapshot, std::uint32_t pid, const ViewRequest &request,
                                  const QElapsedTimer &clock, const CaptureMoment &moment = {});
// The same, sharing the tables of the conversion `memory` holds and leaving this one in it, with
// the waits carried on from the captures it saw before.
LiveSnapshotPtr buildLiveSnapshot(const SnapshotPtr &snapshot, std::uint32_t pid, const ViewRequest &request,
                                  const QElapsedTimer &clock, ConversionMemory &memory, const CaptureMoment &moment = {});

} // namespace tarvo
