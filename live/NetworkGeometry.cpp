/*
 * Turns a flat array of node records into a lookup by id, a degree per node and a list of
 * connections in which a link named from both ends appears once. The constructor does all of this,
 * and later calls only read the result, so one object can serve many holders. Both constructors
 * draw a fresh revision, which lets data derived from a geometry be matched by number instead of
 * by comparing nodes.
 */
#include "NetworkGeometry.h"

#include <atomic>
#include <cstring>

namespace tarvo {

namespace {

std::uint64_t nextRevision()
{
    // Relaxed order is enough: only the uniqueness of the number matters, and it publishes no
    // other data. The first revision handed out is 1.
    static std::atomic<std::uint64_t> lastRevision{0};
    return lastRevision.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

static_assert(sizeof(GeometryNode) == 40, "node records are read as the game lays them out");

NetworkGeometry::NetworkGeometry() : builtRevision(nextRevision())
{
    nodeIndex.reserve(0);
}

NetworkGeometry::NetworkGeometry(std::vector<GeometryNode> nodes)
    : nodeTable(std::move(nodes)), builtRevision(nextRevision())
{
    const auto count = std::uint32_t(nodeTable.size());
    nodeIndex.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        nodeIndex.insert(nodeTable[i].id, i); // the first node of an id keeps it

    connectionCounts.assign(count, 0);
    for (std::uint32_t j = 0; j < count; ++j) {
        for (const std::uint64_t link : {nodeTable[j].linkA, nodeTable[j].linkB}) {
            // The index must be complete before this pass, since a link may point to a later node.
            // A link whose id has no node is dropped.
            const std::uint32_t k = nodeIndex.find(link);
            if (k == npos || !countsConnection(j, k))
                continue;
            ++connectionCounts[j];
            ++connectionCounts[k];
            counted.push_back({j, k});
        }
    }
    if (counted.capacity() > counted.size() * 2)
        counted.shrink_to_fit();
}

std::shared_ptr<const NetworkGeometry> NetworkGeometry::fromBytes(const QByteArray &bytes)
{
    const std::size_t count = std::size_t(bytes.size()) / sizeof(GeometryNode);
    std::vector<GeometryNode> nodes(count);
    // Copying into typed nodes avoids reading doubles through a byte pointer that may not be
    // aligned for them.
    if (count > 0)
        std::memcpy(nodes.data(), bytes.constData(), count * sizeof(GeometryNode));
    return std::make_shared<const NetworkGeometry>(std::move(nodes));
}

std::shared_ptr<const NetworkGeometry> NetworkGeometry::empty()
{
    static const auto none = std::make_shared<const NetworkGeometry>();
    return none;
}

QByteArray NetworkGeometry::bytes() const
{
    return QByteArray(reinterpret_cast<const char *>(nodeTable.data()),
                      qsizetype(nodeTable.size() * sizeof(GeometryNode)));
}

bool NetworkGeometry::countsConnection(std::uint32_t from, std::uint32_t to) const
{
    const GeometryNode &self = nodeTable[from];
    const GeometryNode &other = nodeTable[to];
    // If 5 and 9 name each other, 5 to 9 counts because 9 >= 5, and 9 to 5 does not. If only 9
    // names 5, the second test lets 9 to 5 count.
    return other.id >= self.id || (other.linkA != self.id && other.linkB != self.id);
}

std::optional<std::uint32_t> NetworkGeometry::findId(std::uint64_t id) const
{
    const std::uint32_t position = nodeIndex.find(id);
    if (position == npos)
        return std::nullopt;
    return position;
}

} // namespace tarvo
