// Where labels already stand on the screen, for placing more without overlap: a coarse grid of
// cells over the item, each listing the placed rectangles that touch it. A candidate is compared
// only with the rectangles of the cells it covers, so placing n labels costs about n, not n².
#pragma once

#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <vector>

namespace tarvo {

class LabelGrid
{
public:
    static constexpr double kCellSize = 48; // pixels; about a short label's width

    // An empty grid over an item of this size; rectangles may reach outside it.
    explicit LabelGrid(QSizeF area);

    // True when `rect` overlaps no rectangle placed so far (touching edges do not overlap).
    bool isFree(const QRectF &rect) const;
    // Places `rect` when it is free; true when placed.
    bool place(const QRectF &rect);
    // Marks `rect` as taken whatever it overlaps: something drawn that labels must leave visible.
    void block(const QRectF &rect);
    std::size_t size() const { return placed.size(); }
    const std::vector<QRectF> &rects() const { return placed; }

private:
    struct CellRange {
        int left, top, right, bottom;
    };
    CellRange cellsOf(const QRectF &rect) const;

    int columns = 1;
    int rows = 1;
    std::vector<QRectF> placed;
    // Per cell, the first link (index + 1, 0 = none); links chain the rectangles of one cell.
    std::vector<std::uint32_t> firstLink;
    struct Link {
        std::uint32_t rect;
        std::uint32_t next; // index + 1 into links, 0 = end
    };
    std::vector<Link> links;
};

} // namespace tarvo
