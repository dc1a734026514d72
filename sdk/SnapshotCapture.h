// One capture: freeze the game's state through a session and copy every table.
#pragma once

#include "Snapshot.h"
#include "SnapshotPool.h"

namespace tarvo {

// Throws tarvo::Exception (or std::bad_alloc); the SDK snapshot is released on every path.
SnapshotPtr captureSnapshot(SessionHandle session);

// The same into a snapshot recycled from `pool`; the result goes back to the pool when its last
// holder drops it.
SnapshotPtr captureSnapshot(SessionHandle session, SnapshotPool &pool);

} // namespace tarvo
