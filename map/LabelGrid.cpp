/*
 * Keeps the placed rectangles in one vector and, for each grid cell, a chain of links to those
 * touching it. Testing a rectangle walks the chains of the cells it covers, and adding one puts a
 * link at the head of each of these chains.
 */
#include "LabelGrid.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

LabelGrid::LabelGrid(QSizeF area)
{
    // Rectangles outside the item fall into the border cells: they still collide with each other.
    const auto count = [](double length) {
        // A started cell counts as whole: 100 pixels / 48 = 2.08 gives 3 cells.
        return std::clamp(int(std::ceil(std::max(length, 1.0) / kCellSize)), 1, 4096);
    };
    columns = count(area.width());
    rows = count(area.height());
    firstLink.assign(std::size_t(columns) * std::size_t(rows), 0);
}

LabelGrid::CellRange LabelGrid::cellsOf(const QRectF &rect) const
{
    const auto cell = [](double at, int cells) {
        if (!(at > 0)) // NaN too
            return 0;
        // Anything past the far edge lands in the last cell: with 3 cells, 100 gives cell 2 and so
        // does 500.
        return int(std::min(at / kCellSize, double(cells - 1)));
    };
    return {cell(rect.left(), columns), cell(rect.top(), rows), cell(rect.right(), columns),
            cell(rect.bottom(), rows)};
}

bool LabelGrid::isFree(const QRectF &rect) const
{
    const CellRange range = cellsOf(rect);
    for (int row = range.top; row <= range.bottom; ++row) {
        for (int column = range.left; column <= range.right; ++column) {
            for (std::uint32_t link = firstLink[std::size_t(row) * std::size_t(columns) + std::size_t(column)];
                 link != 0; link = links[link - 1].next) {
                if (placed[links[link - 1].rect].intersects(rect))
                    return false;
            }
        }
    }
    return true;
}

bool LabelGrid::place(const QRectF &rect)
{
    if (!isFree(rect))
        return false;
    block(rect);
    return true;
}

void LabelGrid::block(const QRectF &rect)
{
    const auto index = std::uint32_t(placed.size());
    placed.push_back(rect);
    const CellRange range = cellsOf(rect);
    for (int row = range.top; row <= range.bottom; ++row) {
        for (int column = range.left; column <= range.right; ++column) {
            std::uint32_t &first = firstLink[std::size_t(row) * std::size_t(columns) + std::size_t(column)];
            // The new link points to the cell's former head, and the size after the push is its
            // own index + 1. The very first link is {0, 0} and leaves 1 in the cell.
            links.push_back({index, first});
            first = std::uint32_t(links.size());
        }
    }
}

} // namespace tarvo
