#include "SegmentIndex.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

void SegmentIndex::clear()
{
    columns = rows = 0;
    cellStart.clear();
    entries.clear();
    seen.clear();
}

int SegmentIndex::column(double x) const
{
    const double c = std::floor((x - left) / cellWidth);
    // A position that is no number (NaN passes the bounds' min and max unseen) goes to the first
    // cell: converting NaN to int is undefined.
    return c >= 0 ? int(std::min(c, double(columns - 1))) : 0;
}

int SegmentIndex::row(double y) const
{
    const double r = std::floor((y - bottom) / cellHeight);
    return r >= 0 ? int(std::min(r, double(rows - 1))) : 0;
}

void SegmentIndex::build(const MapGeometry &geometry)
{
    clear();
    const auto &nodes = geometry.nodes();
    const auto &connections = geometry.connections();
    if (connections.empty())
        return;
    right = top = -HUGE_VAL;
    left = bottom = HUGE_VAL;
    for (const MapGeometry::Connection &c : connections) {
        for (const std::uint32_t n : {c.from, c.to}) {
            left = std::min(left, nodes[n].x);
            right = std::max(right, nodes[n].x);
            bottom = std::min(bottom, nodes[n].y);
            top = std::max(top, nodes[n].y);
        }
    }
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(bottom) || !std::isfinite(top))
        return; // positions that are not numbers: plain passes only
    // About four connections per cell on a square grid.
    const int side = std::clamp(int(std::sqrt(double(connections.size()) / 4)), 1, 1024);
    columns = rows = side;
    cellWidth = std::max((right - left) / side, 1e-9);
    cellHeight = std::max((top - bottom) / side, 1e-9);

    std::vector<std::uint32_t> counts(std::size_t(columns) * rows + 1, 0);
    const auto forCells = [&](const MapGeometry::Connection &c, auto &&visit) {
        const TrackNodeRecord &a = nodes[c.from];
        const TrackNodeRecord &b = nodes[c.to];
        const int c0 = column(std::min(a.x, b.x)), c1 = column(std::max(a.x, b.x));
        const int r0 = row(std::min(a.y, b.y)), r1 = row(std::max(a.y, b.y));
        for (int r = r0; r <= r1; ++r)
            for (int col = c0; col <= c1; ++col)
                visit(std::size_t(r) * columns + col);
    };
    for (const MapGeometry::Connection &c : connections)
        forCells(c, [&](std::size_t cell) { ++counts[cell]; });
    cellStart.assign(counts.size(), 0);
    std::uint32_t total = 0;
    for (std::size_t cell = 0; cell + 1 < counts.size(); ++cell) {
        cellStart[cell] = total;
        total += counts[cell];
    }
    cellStart.back() = total;
    entries.resize(total);
    std::vector<std::uint32_t> fill(cellStart.begin(), cellStart.end() - 1);
    for (std::uint32_t i = 0; i < connections.size(); ++i)
        forCells(connections[i], [&](std::size_t cell) { entries[fill[cell]++] = i; });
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
    if (x1 < left || x0 > right || y1 < bottom || y0 > top)
        return true; // beyond the network: nothing to draw
    const int c0 = column(x0), c1 = column(x1), r0 = row(y0), r1 = row(y1);
    // Past a quarter of the grid, one pass in order over everything is cheaper than the sort.
    if (std::size_t(c1 - c0 + 1) * std::size_t(r1 - r0 + 1) * 4 > std::size_t(columns) * rows)
        return false;
    if (++queries == 0) { // wrapped: forget every stamp
        std::fill(seen.begin(), seen.end(), 0);
        queries = 1;
    }
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const std::size_t cell = std::size_t(r) * columns + c;
            for (std::uint32_t e = cellStart[cell]; e < cellStart[cell + 1]; ++e) {
                const std::uint32_t connection = entries[e];
                if (seen[connection] != queries) {
                    seen[connection] = queries;
                    result.push_back(connection);
                }
            }
        }
    }
    std::sort(result.begin(), result.end());
    return true;
}

} // namespace tarvo
