#include "MapGeometry.h"

#include <atomic>
#include <cstring>

namespace tarvo {

namespace {

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Spreads the id's bits over the table (ids may be sequential or scrambled).
std::uint64_t slotOf(std::uint64_t id, std::uint64_t mask)
{
    return ((id ^ (id >> 29)) * 0x9E3779B97F4A7C15ull >> 17) & mask;
}

} // namespace

std::uint64_t MapGeometry::parseId(const QString &text)
{
    // The form the live data map writes, 16 hexadecimal digits, read directly; anything else as
    // the general conversion reads it.
    if (text.size() == 16) {
        std::uint64_t value = 0;
        const char16_t *digits = reinterpret_cast<const char16_t *>(text.constData());
        int i = 0;
        for (; i < 16; ++i) {
            const int digit = hexDigit(digits[i]);
            if (digit < 0)
                break;
            value = value << 4 | std::uint64_t(digit);
        }
        if (i == 16)
            return value;
    }
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 16);
    return ok ? value : 0;
}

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
    rebuilds = lastRevision.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::size_t count = std::size_t(geometryBytes.size() / kRecordSize);
    nodeTable.resize(count);
    if (count > 0)
        std::memcpy(nodeTable.data(), geometryBytes.constData(), count * sizeof(TrackNodeRecord));

    std::size_t tableSize = 16;
    while (tableSize < count * 2)
        tableSize *= 2;
    indexMask = tableSize - 1;
    nodeIndex.assign(count > 0 ? tableSize : 0, IndexSlot{0, 0});
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t id = nodeTable[i].id;
        std::uint64_t slot = slotOf(id, indexMask);
        // The first node of an id keeps it.
        while (nodeIndex[slot].position != 0 && nodeIndex[slot].id != id)
            slot = (slot + 1) & indexMask;
        if (nodeIndex[slot].position == 0)
            nodeIndex[slot] = IndexSlot{id, i + 1};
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
    if (nodeIndex.empty())
        return std::nullopt;
    for (std::uint64_t slot = slotOf(id, indexMask);; slot = (slot + 1) & indexMask) {
        const IndexSlot &entry = nodeIndex[slot];
        if (entry.position == 0)
            return std::nullopt;
        if (entry.id == id)
            return entry.position - 1;
    }
}

std::optional<std::uint32_t> MapGeometry::findNode(const QVariant &id) const
{
    return findId(parseId(id.toString()));
}

} // namespace tarvo
