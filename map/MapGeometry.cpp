/*
 * Copies raw geometry bytes into a node table and derives the id index, the connection counts and
 * the connection list from it. ingest() compares the bytes first and rebuilds only on a
 * difference; the rebuild fills the index before it resolves links through findId().
 */
#include "MapGeometry.h"

#include "live/LiveDataMap.h"

#include <atomic>
#include <cstring>

namespace tarvo {

bool MapGeometry::holds(const QByteArray &bytes) const
{
    // Equal sizes are compared byte by byte only when non-empty; shared copies compare at once.
    return bytes.size() == geometryBytes.size()
        && (bytes.isEmpty() || bytes.constData() == geometryBytes.constData() || bytes == geometryBytes);
}

bool MapGeometry::ingest(const QByteArray &bytes)
{
    if (holds(bytes))
        return false;
    geometryBytes = bytes;
    rebuild();
    return true;
}

void MapGeometry::rebuild()
{
    static std::atomic<std::uint64_t> lastRevision{0};
    // The counter is shared by all instances and atomic, so geometries built on different threads
    // get different numbers. The first is 1; 0 means not built yet.
    rebuilds = lastRevision.fetch_add(1, std::memory_order_relaxed) + 1;
    // The division drops an incomplete last record: if a record took 40 bytes, 100 bytes would
    // give 2 nodes.
    const std::size_t count = std::size_t(geometryBytes.size() / kRecordSize);
    nodeTable.resize(count);
    if (count > 0)
        std::memcpy(nodeTable.data(), geometryBytes.constData(), count * sizeof(TrackNodeRecord));

    nodeIndex.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        nodeIndex.insert(nodeTable[i].id, i); // the first node of an id keeps it

    connectionCounts.assign(count, 0);
    counted.clear();
    for (std::uint32_t j = 0; j < count; ++j) {
        for (const std::uint64_t link : {nodeTable[j].linkA, nodeTable[j].linkB}) {
            const auto k = findId(link);
            if (!k || !countsConnection(j, *k))
                continue;
            // A node that links to itself gains two here, one for each end.
            ++connectionCounts[j];
            ++connectionCounts[*k];
            counted.push_back({j, *k});
        }
    }
    if (counted.capacity() > counted.size() * 2)
        counted.shrink_to_fit();
}

bool MapGeometry::countsConnection(std::uint32_t from, std::uint32_t to) const
{
    const TrackNodeRecord &self = nodeTable[from];
    const TrackNodeRecord &other = nodeTable[to];
    // If nodes 5 and 8 name each other, 5 to 8 counts (8 >= 5) and 8 to 5 does not. If 5 does not
    // name 8, the link from 8 counts instead.
    return other.id >= self.id || (other.linkA != self.id && other.linkB != self.id);
}

std::optional<std::uint32_t> MapGeometry::findId(std::uint64_t id) const
{
    const std::uint32_t position = nodeIndex.find(id);
    if (position == IdIndex::npos)
        return std::nullopt;
    return position;
}

std::optional<std::uint32_t> MapGeometry::findNode(const QVariant &id) const
{
    return findId(parseId(id.toString()));
}

} // namespace tarvo
