// One capture: freeze the game's state through a session and copy every table.
#pragma once

#include "Snapshot.h"
#include "SnapshotPool.h"

namespace tarvo {

// Throws tarvo::Exception (or std::bad_alloc); the SDK snapshot is released on every path.
SnapshotPtr captureSnapshot(SessionHandle session);

// The same into a snapshot recycled from `pool`; the result goes back to the pool when its last
// holder drops it. Each table whose records are byte for byte those of `previous` (the session's
// capture before, when there is one) is shared with it instead of kept twice.
SnapshotPtr captureSnapshot(SessionHandle session, SnapshotPool &pool, const Snapshot *previous = nullptr);

} // namespace tarvo
