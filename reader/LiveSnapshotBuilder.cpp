#include "LiveSnapshotBuilder.h"

#include "LiveDataBuilder.h"
#include "live/LiveSnapshotMap.h"

namespace tarvo {

LiveSnapshotPtr buildLiveSnapshot(const Snapshot &snapshot, std::uint32_t pid, const ViewRequest &request,
                                  const QElapsedTimer &clock)
{
    return liveSnapshotFromMap(buildLiveDataMap(snapshot, pid, request, clock));
}

LiveSnapshotPtr buildLiveSnapshot(const SnapshotPtr &snapshot, std::uint32_t pid, const ViewRequest &request,
                                  const QElapsedTimer &clock, ConversionMemory &memory)
{
    memory.snapshot = snapshot;
    memory.built = liveSnapshotFromMap(buildLiveDataMap(snapshot, pid, request, clock, memory.maps));
    return memory.built;
}

} // namespace tarvo
