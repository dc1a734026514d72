// A grid over the world that lists, per cell, the connections whose bounding box touches it, so
// that a view showing a small part of the network looks only at the connections near it.
#pragma once

#include "MapGeometry.h"

#include <QRectF>

#include <cstdint>
#include <vector>

namespace tarvo {

class SegmentIndex
{
public:
    // Indexes the connections of `geometry` (positions in `connections()`).
    void build(const MapGeometry &geometry);
    void clear();

    // Positions of the connections whose bounding box may touch the world rectangle `area`
    // (x right, y up; edges included), ascending and without repeats. False when the area covers
    // so much of the grid that a plain pass over all connections is cheaper; `result` is then empty.
    bool query(const QRectF &area, std::vector<std::uint32_t> &result) const;

private:
    int column(double x) const;
    int row(double y) const;

    double left = 0, bottom = 0, right = 0, top = 0, cellWidth = 1, cellHeight = 1;
    int columns = 0, rows = 0;
    std::vector<std::uint32_t> cellStart; // per cell, into `entries`; one more at the end
    std::vector<std::uint32_t> entries;
    mutable std::vector<std::uint32_t> seen; // per connection: the query that listed it last
    mutable std::uint32_t queries = 0;
};

} // namespace tarvo
