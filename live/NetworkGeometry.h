// The network's geometry as the map draws it: the node table, the index by id (the first node of
// an id wins), the connection counts and the connections. Built once per geometry change by the
// conversion, off the window's thread, and shared by every snapshot until the nodes change.
#pragma once

#include "IdIndex.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo {

// One node: a track's place in world units (y grows upwards) and the ids of the two tracks it
// links to (0: none). The same fields, in the same order, as the game's node records.
struct GeometryNode {
    std::uint64_t id = 0;
    std::uint64_t linkA = 0;
    std::uint64_t linkB = 0;
    double x = 0;
    double y = 0;
};

class NetworkGeometry
{
public:
    static constexpr std::uint32_t npos = IdIndex::npos;

    // One connection, counted once: positions of its two nodes in `nodes()`.
    struct Connection {
        std::uint32_t from;
        std::uint32_t to;
    };

    NetworkGeometry();
    explicit NetworkGeometry(std::vector<GeometryNode> nodes);

    // The geometry of node records laid out as the game writes them (40 bytes each; a partial
    // record at the end is ignored).
    static std::shared_ptr<const NetworkGeometry> fromBytes(const QByteArray &bytes);
    // The shared empty geometry.
    static std::shared_ptr<const NetworkGeometry> empty();
    // The node records as bytes, made on demand (diagnostics and the key-level face).
    QByteArray bytes() const;

    std::optional<std::uint32_t> findId(std::uint64_t id) const;
    // findId as a position, npos when the id has no node.
    std::uint32_t nodeOf(std::uint64_t id) const { return nodeIndex.find(id); }

    // True when the link from node `from` to node `to` is the one that counts their connection:
    // the link is not below the node's own id, or the other node does not name this one back.
    bool countsConnection(std::uint32_t from, std::uint32_t to) const;

    const std::vector<GeometryNode> &nodes() const { return nodeTable; }
    const std::vector<std::uint32_t> &degrees() const { return connectionCounts; }
    // Every counted connection, in node order and, per node, linkA before linkB.
    const std::vector<Connection> &connections() const { return counted; }
    bool isEmpty() const { return nodeTable.empty(); }
    // Differs between every two geometries built: what was derived from another is out of date.
    std::uint64_t revision() const { return builtRevision; }

private:
    std::vector<GeometryNode> nodeTable;
    std::vector<std::uint32_t> connectionCounts;
    IdIndex nodeIndex;
    std::vector<Connection> counted;
    std::uint64_t builtRevision = 0;
};

using NetworkGeometryPtr = std::shared_ptr<const NetworkGeometry>;

} // namespace tarvo
