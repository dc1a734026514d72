// A grid over the world that lists, per cell, the connections whose bounding box touches it, so
// that a view showing a small part of the network looks only at the connections near it.
//
// Memory stays linear in the number of connections whatever the geometry: a connection whose box
// would cover more than kMaxCellsPerConnection cells (a zigzag across the network, a star around
// one far node, many nodes sharing one id) is kept apart in a list that every query scans, instead
// of being listed in each cell. Connections with an end that is no finite position are not indexed
// at all: nothing draws them.
#pragma once

#include "live/NetworkGeometry.h"

#include <QRectF>

#include <cstdint>
#include <vector>

namespace tarvo {

class SegmentIndex
{
public:
    static constexpr std::size_t kMaxCellsPerConnection = 16;
    static constexpr std::size_t kMaxSide = 1024;

    // Indexes the connections of `geometry` (positions in `connections()`).
    void build(const NetworkGeometry &geometry);
    void clear();

    // Positions of the connections whose bounding box may touch the world rectangle `area`
    // (x right, y up; edges included), ascending and without repeats. False when the area covers
    // so much of the grid that a plain pass over all connections is cheaper; `result` is then empty.
    bool query(const QRectF &area, std::vector<std::uint32_t> &result) const;

    // Cell entries in all: at most kMaxCellsPerConnection per connection.
    std::size_t entryCount() const { return entries.size(); }
    // Connections kept apart from the grid.
    std::size_t longConnectionCount() const { return longConnections.size(); }

private:
    struct Box {
        double left, right, bottom, top;
    };
    struct LongConnection {
        Box box;
        std::uint32_t connection;
    };

    std::size_t column(double x) const;
    std::size_t row(double y) const;

    // The grid's origin and cell sides are kept halved, so that a network spanning the whole range
    // of doubles (-1.7e308 to 1.7e308) has finite widths.
    double halfLeft = 0, halfBottom = 0, halfCellWidth = 1, halfCellHeight = 1;
    Box bounds{0, 0, 0, 0};
    std::size_t columns = 0, rows = 0;
    std::vector<std::uint64_t> cellStart; // per cell, into `entries`; one more at the end
    std::vector<std::uint32_t> entries;
    std::vector<LongConnection> longConnections;
    mutable std::vector<std::uint32_t> seen; // per connection: the query that listed it last
    mutable std::uint32_t queries = 0;
};

} // namespace tarvo
