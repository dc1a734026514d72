// The network geometry of the synoptic: the node table copied from `mapGeometry`, the index by
// id (first node of an id wins), the connection counts and the connections to draw.
#pragma once

#include "live/IdIndex.h"
#include "sdk/KorvelSdk.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo {

class MapGeometry
{
public:
    static constexpr qsizetype kRecordSize = qsizetype(sizeof(TrackNodeRecord));

    // One connection, counted once: positions of its two nodes in `nodes()`.
    struct Connection {
        std::uint32_t from;
        std::uint32_t to;
    };

    // Takes the bytes of `mapGeometry`; rebuilds the node table, the index, the counts and the
    // connections only when they differ from the previous bytes. True when something changed.
    bool ingest(const QByteArray &bytes);
    // True when `bytes` are those of the table (shared copies compare at once).
    bool holds(const QByteArray &bytes) const;

    // Position in `nodes()` of the node whose id is the value's text (an id text, see parseId).
    std::optional<std::uint32_t> findNode(const QVariant &id) const;
    std::optional<std::uint32_t> findId(std::uint64_t id) const;

    // True when the link from node `from` to node `to` is the one that counts their connection:
    // the link is not below the node's own id, or the other node does not name this one back.
    bool countsConnection(std::uint32_t from, std::uint32_t to) const;

    const QByteArray &bytes() const { return geometryBytes; }
    const std::vector<TrackNodeRecord> &nodes() const { return nodeTable; }
    const std::vector<std::uint32_t> &degrees() const { return connectionCounts; }
    // Every counted connection, in node order and, per node, linkA before linkB.
    const std::vector<Connection> &connections() const { return counted; }
    bool isEmpty() const { return nodeTable.empty(); }
    // Changes with every rebuild and differs between geometries: what was derived from another
    // revision is out of date.
    std::uint64_t revision() const { return rebuilds; }

private:
    void rebuild();

    QByteArray geometryBytes;
    std::vector<TrackNodeRecord> nodeTable;
    std::vector<std::uint32_t> connectionCounts;
    IdIndex nodeIndex;
    std::vector<Connection> counted;
    std::uint64_t rebuilds = 0;
};

} // namespace tarvo
