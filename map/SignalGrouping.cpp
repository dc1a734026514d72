#include "SignalGrouping.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

// Cell coordinates stay far from int overflow whatever a caller passes; real symbols lie within a
// few cells of the item.
constexpr double kCellLimit = 1 << 29;

int cellOf(double coordinate)
{
    const double cell = std::floor(coordinate / SignalGrouping::kCellSize);
    if (!(cell >= -kCellLimit))
        return int(-kCellLimit);
    return int(std::min(cell, kCellLimit));
}

} // namespace

void SignalGrouping::build(std::span<const QRectF> rects)
{
    const auto count = quint32(rects.size());
    tests.resize(count);
    parent.resize(count);
    std::vector<CellRange> ranges(count);
    for (quint32 i = 0; i < count; ++i) {
        const QRectF &rect = rects[i];
        const double left = rect.left() - kTestMargin;
        const double top = rect.top() - kTestMargin;
        const double width = rect.width() + 2 * kTestMargin;
        const double height = rect.height() + 2 * kTestMargin;
        tests[i] = {left, top, left + width, top + height};
        ranges[i] = {cellOf(top), cellOf(top + height), cellOf(left), cellOf(left + width)};
        parent[i] = i;
    }

    listInCells(ranges);

    // Each sprite meets the sprites listed before it in the cells it covers, cell by cell in
    // row-major order, in listing order.
    for (quint32 i = 0; i < count; ++i) {
        const TestRect &a = tests[i];
        for (quint32 visit = visitStart[i]; visit < visitStart[i + 1]; ++visit) {
            for (quint32 at = visitCellStart[visit]; at < visitPosition[visit]; ++at) {
                const quint32 j = cellSprites[at];
                const TestRect &b = tests[j];
                if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) {
                    const quint32 representativeOfJ = findRepresentative(j);
                    const quint32 representativeOfI = findRepresentative(i);
                    parent[representativeOfI] = representativeOfJ;
                }
            }
        }
    }

    // Groups in ascending order of representative, members ascending.
    groupStarts.assign(count + 1, 0);
    std::vector<quint32> &representativeOf = visitPosition; // no longer needed: reuse its storage
    representativeOf.resize(count);
    for (quint32 i = 0; i < count; ++i) {
        representativeOf[i] = findRepresentative(i);
        ++groupStarts[representativeOf[i] + 1];
    }
    // Prefix sums over representatives; non-representatives have empty runs and are squeezed out.
    std::vector<quint32> &runStart = visitCellStart;
    runStart.assign(count, 0);
    quint32 groups = 0;
    quint32 filled = 0;
    for (quint32 r = 0; r < count; ++r) {
        const quint32 size = groupStarts[r + 1];
        if (size == 0)
            continue;
        runStart[r] = filled;
        groupStarts[groups++] = filled;
        filled += size;
    }
    groupStarts[groups] = filled;
    groupStarts.resize(groups + 1);
    groupMembers.resize(count);
    for (quint32 i = 0; i < count; ++i)
        groupMembers[runStart[representativeOf[i]]++] = i;
}

quint32 SignalGrouping::findRepresentative(quint32 element)
{
    while (parent[element] != element) {
        parent[element] = parent[parent[element]];
        element = parent[element];
    }
    return element;
}

void SignalGrouping::listInCells(const std::vector<CellRange> &ranges)
{
    const auto count = quint32(ranges.size());
    visitStart.resize(count + 1);
    qint64 pairs = 0;
    int firstRow = 0, lastRow = -1, firstColumn = 0, lastColumn = -1;
    for (quint32 i = 0; i < count; ++i) {
        const CellRange &range = ranges[i];
        visitStart[i] = quint32(pairs);
        pairs += qint64(range.lastRow - range.firstRow + 1) * (range.lastColumn - range.firstColumn + 1);
        if (i == 0) {
            firstRow = range.firstRow;
            lastRow = range.lastRow;
            firstColumn = range.firstColumn;
            lastColumn = range.lastColumn;
        } else {
            firstRow = std::min(firstRow, range.firstRow);
            lastRow = std::max(lastRow, range.lastRow);
            firstColumn = std::min(firstColumn, range.firstColumn);
            lastColumn = std::max(lastColumn, range.lastColumn);
        }
    }
    visitStart[count] = quint32(pairs);
    cellSprites.resize(std::size_t(pairs));
    visitPosition.resize(std::size_t(pairs));
    visitCellStart.resize(std::size_t(pairs));
    if (pairs == 0)
        return;

    const qint64 rows = qint64(lastRow) - firstRow + 1;
    const qint64 columns = qint64(lastColumn) - firstColumn + 1;
    if (rows * columns <= 4 * pairs + 65536) {
        // Symbols near the item: a dense grid, filled by counting.
        std::vector<quint32> cellCursor(std::size_t(rows * columns) + 1, 0);
        auto cellIndex = [&](int row, int column) {
            return std::size_t((qint64(row) - firstRow) * columns + (column - firstColumn));
        };
        for (const CellRange &range : ranges)
            for (int row = range.firstRow; row <= range.lastRow; ++row)
                for (int column = range.firstColumn; column <= range.lastColumn; ++column)
                    ++cellCursor[cellIndex(row, column) + 1];
        for (std::size_t cell = 1; cell < cellCursor.size(); ++cell)
            cellCursor[cell] += cellCursor[cell - 1];
        std::vector<quint32> cellStart(cellCursor.begin(), cellCursor.end() - 1);
        quint32 visit = 0;
        for (quint32 i = 0; i < count; ++i) {
            const CellRange &range = ranges[i];
            for (int row = range.firstRow; row <= range.lastRow; ++row) {
                for (int column = range.firstColumn; column <= range.lastColumn; ++column) {
                    const std::size_t cell = cellIndex(row, column);
                    const quint32 position = cellCursor[cell]++;
                    cellSprites[position] = i;
                    visitPosition[visit] = position;
                    visitCellStart[visit] = cellStart[cell];
                    ++visit;
                }
            }
        }
        return;
    }

    // Symbols spread far apart: sort the (cell, visit) pairs instead of allocating the grid.
    struct Listing {
        qint64 cell;
        quint32 sprite;
        quint32 visit;
    };
    std::vector<Listing> listings;
    listings.reserve(std::size_t(pairs));
    quint32 visit = 0;
    for (quint32 i = 0; i < count; ++i) {
        const CellRange &range = ranges[i];
        for (int row = range.firstRow; row <= range.lastRow; ++row)
            for (int column = range.firstColumn; column <= range.lastColumn; ++column)
                listings.push_back({(qint64(row) << 32) | quint32(column), i, visit++});
    }
    // Visits are numbered in sprite order, so a stable sort keeps each cell's sprites ascending.
    std::stable_sort(listings.begin(), listings.end(),
                     [](const Listing &a, const Listing &b) { return a.cell < b.cell; });
    quint32 runStart = 0;
    for (quint32 position = 0; position < listings.size(); ++position) {
        if (position > 0 && listings[position].cell != listings[position - 1].cell)
            runStart = position;
        cellSprites[position] = listings[position].sprite;
        visitPosition[listings[position].visit] = position;
        visitCellStart[listings[position].visit] = runStart;
    }
}

} // namespace tarvo
