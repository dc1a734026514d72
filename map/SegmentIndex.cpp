/*
 * Sorts the drawable connections into a uniform grid and answers which of them may lie in a
 * rectangle. build() counts the entries per cell, turns the counts into offsets and fills one flat
 * array, so that a cell's connections are the run between two neighbouring offsets. query()
 * gathers the runs under the area, adds the long connections and sorts. Both map coordinates
 * through column() and row(), so a box and an area that share a point share a cell. query() writes
 * the stamps although it is const, so calls on one index must not overlap.
 */
#include "SegmentIndex.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

bool finitePosition(const GeometryNode &node)
{
    return std::isfinite(node.x) && std::isfinite(node.y);
}

} // namespace

// Zero columns make query() answer false until the next build; `bounds` may stay stale, as it is
// not read in that state.
void SegmentIndex::clear()
{
    columns = rows = 0;
    cellStart.clear();
    cellStart.shrink_to_fit();
    entries.clear();
    entries.shrink_to_fit();
    longConnections.clear();
    longConnections.shrink_to_fit();
    seen.clear();
    seen.shrink_to_fit();
}

// Needs a built grid: without columns, `columns - 1` would wrap. With halfLeft 0 and halfCellWidth
// 5, x = 25 gives 12.5 / 5, so column 2. The right edge works out as `columns` and is pulled back
// into the last one.
std::size_t SegmentIndex::column(double x) const
{
    const double c = std::floor((x / 2 - halfLeft) / halfCellWidth);
    // Written as "inside" so that a value that is no number goes to the first cell: converting
    // NaN to an integer is undefined.
    return c >= 0 ? std::size_t(std::min(c, double(columns - 1))) : 0;
}

std::size_t SegmentIndex::row(double y) const
{
    const double r = std::floor((y / 2 - halfBottom) / halfCellHeight);
    return r >= 0 ? std::size_t(std::min(r, double(rows - 1))) : 0;
}

void SegmentIndex::build(const NetworkGeometry &geometry)
{
    clear();
    const auto &nodes = geometry.nodes();
    const auto &connections = geometry.connections();
    bool any = false;
    bounds = Box{HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
    // Sets the grid's side: 1,000 connections give sqrt(250), cut to 15, so 225 cells; one to
    // three give 0, raised to 1.
    std::size_t drawable = 0;
    for (const NetworkGeometry::Connection &c : connections) {
        const GeometryNode &a = nodes[c.from];
        const GeometryNode &b = nodes[c.to];
        if (!finitePosition(a) || !finitePosition(b))
            continue;
        ++drawable;
        any = true;
        bounds.left = std::min({bounds.left, a.x, b.x});
        bounds.right = std::max({bounds.right, a.x, b.x});
        bounds.bottom = std::min({bounds.bottom, a.y, b.y});
        bounds.top = std::max({bounds.top, a.y, b.y});
    }
    if (!any)
        return; // nothing drawable: never narrowed
    // About four connections per cell on a square grid.
    columns = rows = std::clamp(std::size_t(std::sqrt(double(drawable) / 4)), std::size_t(1), kMaxSide);
    halfLeft = bounds.left / 2;
    halfBottom = bounds.bottom / 2;
    // The lower limit keeps the divisor above zero when all nodes share one x, as on a vertical
    // line.
    halfCellWidth = std::max((bounds.right / 2 - halfLeft) / double(columns), 1e-300);
    halfCellHeight = std::max((bounds.top / 2 - halfBottom) / double(rows), 1e-300);

    struct Span {
        std::size_t c0, c1, r0, r1;
        std::size_t cells() const { return (c1 - c0 + 1) * (r1 - r0 + 1); }
    };
    const auto spanOf = [&](const NetworkGeometry::Connection &c) {
        const GeometryNode &a = nodes[c.from];
        const GeometryNode &b = nodes[c.to];
        return Span{column(std::min(a.x, b.x)), column(std::max(a.x, b.x)), row(std::min(a.y, b.y)),
                    row(std::max(a.y, b.y))};
    };

    std::vector<std::uint64_t> counts(columns * rows, 0);
    for (std::uint32_t i = 0; i < connections.size(); ++i) {
        const NetworkGeometry::Connection &c = connections[i];
        const GeometryNode &a = nodes[c.from];
        const GeometryNode &b = nodes[c.to];
        if (!finitePosition(a) || !finitePosition(b))
            continue;
        const Span span = spanOf(c);
        // A box over 4 by 4 cells still goes into the grid; 5 by 4 makes 20 and goes to the list.
        if (span.cells() > kMaxCellsPerConnection) {
            longConnections.push_back(LongConnection{
                Box{std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)}, i});
            continue;
        }
        for (std::size_t r = span.r0; r <= span.r1; ++r)
            for (std::size_t col = span.c0; col <= span.c1; ++col)
                ++counts[r * columns + col];
    }
    cellStart.assign(counts.size() + 1, 0);
    // Counts of 2, 0 and 3 become offsets 0, 2, 2 and 5: an empty cell has equal neighbours.
    std::uint64_t total = 0;
    for (std::size_t cell = 0; cell < counts.size(); ++cell) {
        cellStart[cell] = total;
        total += counts[cell];
    }
    cellStart.back() = total;
    counts.clear();
    counts.shrink_to_fit();
    entries.resize(std::size_t(total));
    std::vector<std::uint64_t> fill(cellStart.begin(), cellStart.end() - 1);
    // The first pass listed the long connections in ascending order, so one cursor finds them
    // again. Both passes must skip the same connections, or the fill would overrun the counted
    // runs.
    std::size_t nextLong = 0;
    for (std::uint32_t i = 0; i < connections.size(); ++i) {
        const NetworkGeometry::Connection &c = connections[i];
        if (!finitePosition(nodes[c.from]) || !finitePosition(nodes[c.to]))
            continue;
        if (nextLong < longConnections.size() && longConnections[nextLong].connection == i) {
            ++nextLong;
            continue;
        }
        const Span span = spanOf(c);
        for (std::size_t r = span.r0; r <= span.r1; ++r)
            for (std::size_t col = span.c0; col <= span.c1; ++col)
                entries[std::size_t(fill[r * columns + col]++)] = i;
    }
    // Stamp 0 means never listed: query() raises the counter before using it, so the first query
    // stamps 1.
    seen.assign(connections.size(), 0);
    queries = 0;
}

bool SegmentIndex::query(const QRectF &area, std::vector<std::uint32_t> &result) const
{
    result.clear();
    if (columns == 0)
        return false;
    const double x0 = std::min(area.left(), area.right()), x1 = std::max(area.left(), area.right());
    const double y0 = std::min(area.top(), area.bottom()), y1 = std::max(area.top(), area.bottom());
    if (!(x0 <= x1) || !(y0 <= y1))
        return false;
    if (x1 < bounds.left || x0 > bounds.right || y1 < bounds.bottom || y0 > bounds.top)
        return true; // beyond the network: nothing to draw
    // On a 40 by 40 grid, 20 by 20 cells still use the index and 21 by 20 do not. A grid of one
    // cell is never worth it.
    const std::size_t c0 = column(x0), c1 = column(x1), r0 = row(y0), r1 = row(y1);
    // Past a quarter of the grid, one pass in order over everything is cheaper than the sort.
    if ((c1 - c0 + 1) * (r1 - r0 + 1) * 4 > columns * rows)
        return false;
    if (++queries == 0) { // wrapped: forget every stamp
        std::fill(seen.begin(), seen.end(), 0);
        queries = 1;
    }
    for (std::size_t r = r0; r <= r1; ++r) {
        for (std::size_t c = c0; c <= c1; ++c) {
            const std::size_t cell = r * columns + c;
            for (std::uint64_t e = cellStart[cell]; e < cellStart[cell + 1]; ++e) {
                const std::uint32_t connection = entries[std::size_t(e)];
                if (seen[connection] != queries) {
                    seen[connection] = queries;
                    result.push_back(connection);
                }
            }
        }
    }
    // These are in no cell, so they need no stamp, and their own boxes are tested.
    for (const LongConnection &candidate : longConnections) {
        const Box &box = candidate.box;
        if (box.right >= x0 && box.left <= x1 && box.top >= y0 && box.bottom <= y1)
            result.push_back(candidate.connection);
    }
    std::sort(result.begin(), result.end());
    return true;
}

} // namespace tarvo
