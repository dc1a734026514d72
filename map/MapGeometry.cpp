#include "MapGeometry.h"

#include <cstring>

namespace tarvo {

std::uint64_t MapGeometry::parseId(const QString &text)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 16);
    return ok ? value : 0;
}

bool MapGeometry::ingest(const QByteArray &bytes)
{
    // Equal sizes are compared byte by byte only when non-empty; shared copies compare at once.
    if (bytes.size() == geometryBytes.size()
        && (bytes.isEmpty() || bytes.constData() == geometryBytes.constData() || bytes == geometryBytes))
        return false;
    geometryBytes = bytes;
    rebuild();
    return true;
}

void MapGeometry::rebuild()
{
    ++rebuilds;
    const std::size_t count = std::size_t(geometryBytes.size() / kRecordSize);
    nodeTable.resize(count);
    if (count > 0)
        std::memcpy(nodeTable.data(), geometryBytes.constData(), count * sizeof(TrackNodeRecord));

    nodeIndex.clear();
    nodeIndex.reserve(qsizetype(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        // The first node of an id keeps it.
        auto slot = nodeIndex.find(nodeTable[i].id);
        if (slot == nodeIndex.end())
            nodeIndex.insert(nodeTable[i].id, i);
    }

    connectionCounts.assign(count, 0);
    counted.clear();
    for (std::uint32_t j = 0; j < count; ++j) {
        for (const std::uint64_t link : {nodeTable[j].linkA, nodeTable[j].linkB}) {
            const auto k = findId(link);
            if (!k || !countsConnection(j, *k))
                continue;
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
    return other.id >= self.id || (other.linkA != self.id && other.linkB != self.id);
}

std::optional<std::uint32_t> MapGeometry::findId(std::uint64_t id) const
{
    const auto found = nodeIndex.constFind(id);
    if (found == nodeIndex.cend())
        return std::nullopt;
    return *found;
}

std::optional<std::uint32_t> MapGeometry::findNode(const QVariant &id) const
{
    return findId(parseId(id.toString()));
}

} // namespace tarvo
