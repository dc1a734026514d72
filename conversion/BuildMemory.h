// What one conversion leaves for the next one.
#pragma once

#include "TableConversion.h"
#include "WaitAnalysis.h"
#include "live/LiveSnapshot.h"
#include "sdk/Snapshot.h"

namespace tarvo {

// Between two captures a quarter of a second apart most records do not change: stations never,
// most signals keep their state and image. The next conversion compares its records with
// `snapshot` (the records `built` was made from) and shares every table, or failing that every
// entry, whose records are the same. Tables are immutable once made, so sharing them with
// snapshots other threads hold is safe.
struct ConversionMemory {
    SnapshotPtr snapshot;
    LiveSnapshotPtr built;
    conversion::Kept kept;
    WaitAnalysis waits; // what the waits of the captures so far carry on
};

using BuildMemory = ConversionMemory;

} // namespace tarvo
