// One capture: freeze the game's state through a session and copy every table.
#pragma once

#include "Snapshot.h"

namespace tarvo {

// Throws tarvo::Exception (or std::bad_alloc); the SDK snapshot is released on every path.
SnapshotPtr captureSnapshot(SessionHandle session);

} // namespace tarvo
