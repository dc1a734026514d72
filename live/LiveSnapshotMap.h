// The live data map as a face of a snapshot, in both directions: the key-level view that
// diagnostics, `Backend.data` and the map item's `snapshotData` still offer, computed on demand
// and read by nobody on the hot path, and a snapshot read back from such a map (for the callers
// that hand the map item a map of their own).
#pragma once

#include "LiveSnapshot.h"

#include <QVariantMap>

namespace tarvo {

// One entry of `trains`, with the keys the reader's map gives a train.
QVariantMap toTrainMap(const TrainEntry &train);

// Every key the reader's map has for this snapshot, with the values it had.
QVariantMap toLiveDataMap(const LiveSnapshot &snapshot);

// The snapshot a live data map describes: ids parsed, nodes found in its `mapGeometry`, a missing
// key taken as its fallback. Entries of the page not found among `trains` and `mapSignals` are
// appended to those tables.
LiveSnapshotPtr liveSnapshotFromMap(const QVariantMap &map);

} // namespace tarvo
