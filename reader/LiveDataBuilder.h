// The live data map of a capture: the key-level face of its live snapshot, for diagnostics and
// the tests that read keys.
#pragma once

#include "LiveSnapshotBuilder.h"
#include "live/LiveSnapshotMap.h"

#include <QVariantMap>

namespace tarvo {

inline QVariantMap buildLiveDataMap(const Snapshot &snapshot, std::uint32_t pid, const ViewRequest &request,
                                    const QElapsedTimer &clock)
{
    return toLiveDataMap(*buildLiveSnapshot(snapshot, pid, request, clock));
}

inline QVariantMap buildLiveDataMap(const SnapshotPtr &snapshot, std::uint32_t pid, const ViewRequest &request,
                                    const QElapsedTimer &clock, ConversionMemory &memory)
{
    return toLiveDataMap(*buildLiveSnapshot(snapshot, pid, request, clock, memory));
}

} // namespace tarvo
