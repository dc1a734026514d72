#include "SignalGrouping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvo {

namespace {

// Neighbours are searched in cells about the size of a symbol, so that a crowded 64 px cell is
// not scanned whole for every symbol in it.
constexpr double kSearchCellSize = 16;

// Cell coordinates stay far from int overflow whatever a caller passes; real symbols lie within a
// few cells of the item.
constexpr double kCellLimit = 1 << 28;

int cellOf(double coordinate, double cellSize)
{
    const double cell = std::floor(coordinate / cellSize);
    if (!(cell >= -kCellLimit))
        return int(-kCellLimit);
    return int(std::min(cell, kCellLimit));
}

} // namespace

void SignalGrouping::build(std::span<const QRectF> rects)
{
    // Repaints over unchanged data and camera group the very same rectangles: bit for bit equal
    // input gives the same groups.
    if (hasGroups && rects.size() == lastRects.size()
        && (rects.empty() || std::memcmp(rects.data(), lastRects.data(), rects.size_bytes()) == 0)) {
        reused = true;
        return;
    }
    reused = false;
    hasGroups = false;
    lastRects.assign(rects.begin(), rects.end());
    group(rects);
    hasGroups = true;
}

void SignalGrouping::group(std::span<const QRectF> rects)
{
    const auto count = quint32(rects.size());
    tests.resize(count);
    gridCells.resize(count);
    searchCells.resize(count);
    parent.resize(count);
    for (quint32 i = 0; i < count; ++i) {
        const QRectF &rect = rects[i];
        const double left = rect.left() - kTestMargin;
        const double top = rect.top() - kTestMargin;
        const double width = rect.width() + 2 * kTestMargin;
        const double height = rect.height() + 2 * kTestMargin;
        tests[i] = {left, top, left + width, top + height};
        gridCells[i] = {cellOf(top, kCellSize), cellOf(top + height, kCellSize), cellOf(left, kCellSize),
                        cellOf(left + width, kCellSize)};
        searchCells[i] = {cellOf(top, kSearchCellSize), cellOf(top + height, kSearchCellSize),
                          cellOf(left, kSearchCellSize), cellOf(left + width, kSearchCellSize)};
        parent[i] = i;
    }

    listInSearchCells();

    for (quint32 i = 0; i < count; ++i) {
        // Every earlier sprite whose test rectangle overlaps this one's, found once: in the first
        // search cell both cover.
        const TestRect a = tests[i];
        const CellRange &search = searchCells[i];
        const CellRange &grid = gridCells[i];
        const auto gridColumns = quint64(grid.lastColumn - grid.firstColumn + 1);
        met.clear();
        quint32 visit = visitStart[i];
        for (int row = search.firstRow; row <= search.lastRow; ++row) {
            for (int column = search.firstColumn; column <= search.lastColumn; ++column, ++visit) {
                const CellEntry *entry = cellEntries.data() + visitCellStart[visit];
                const CellEntry *const listedEnd = cellEntries.data() + visitPosition[visit];
                for (; entry != listedEnd; ++entry) {
                    const TestRect &b = entry->rect;
                    // Crowded cells make this branch unpredictable: evaluate all four at once.
                    const bool overlaps = (a.left < b.right) & (b.left < a.right) & (a.top < b.bottom) & (b.top < a.bottom);
                    const bool sharedRowFirst = std::max(search.firstRow, entry->firstRow) == row;
                    const bool sharedColumnFirst = std::max(search.firstColumn, entry->firstColumn) == column;
                    const bool firstSharedCell = sharedRowFirst & sharedColumnFirst;
                    if (!(overlaps & firstSharedCell))
                        continue;
                    // The plain walk meets this neighbour first in the first 64 px cell both cover,
                    // and within a cell in listing order.
                    const auto sharedRow = quint64(std::max(grid.firstRow, entry->firstGridRow) - grid.firstRow);
                    const auto sharedColumn = quint64(std::max(grid.firstColumn, entry->firstGridColumn) - grid.firstColumn);
                    met.push_back(((sharedRow * gridColumns + sharedColumn) << 32) | entry->sprite);
                }
            }
        }
        if (met.empty())
            continue;
        // The walk puts this sprite's group under the group of each neighbour in turn, so the
        // group met last for the first time ends up holding all the others. Only the roots
        // matter for the result: join every group met straight under that one.
        groupsMet.clear();
        for (const quint64 meeting : met) {
            const quint32 representative = findRepresentative(quint32(meeting));
            auto known = std::find_if(groupsMet.begin(), groupsMet.end(),
                                      [representative](const GroupMet &group) { return group.representative == representative; });
            if (known == groupsMet.end())
                groupsMet.push_back({representative, meeting});
            else
                known->firstMeeting = std::min(known->firstMeeting, meeting);
        }
        const auto last = std::max_element(groupsMet.begin(), groupsMet.end(), [](const GroupMet &a, const GroupMet &b) {
            return a.firstMeeting < b.firstMeeting;
        });
        parent[i] = last->representative;
        for (const GroupMet &group : groupsMet)
            parent[group.representative] = last->representative;
    }

    // Groups in ascending order of representative, members ascending.
    groupStarts.assign(count + 1, 0);
    std::vector<quint32> &representativeOf = visitPosition; // no longer needed: reuse its storage
    representativeOf.resize(count);
    for (quint32 i = 0; i < count; ++i) {
        representativeOf[i] = findRepresentative(i);
        ++groupStarts[representativeOf[i] + 1];
    }
    // Non-representatives have empty runs and are squeezed out.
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

void SignalGrouping::listInSearchCells()
{
    const auto count = quint32(searchCells.size());
    visitStart.resize(count + 1);
    qint64 pairs = 0;
    int firstRow = 0, lastRow = -1, firstColumn = 0, lastColumn = -1;
    for (quint32 i = 0; i < count; ++i) {
        const CellRange &range = searchCells[i];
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
    cellEntries.resize(std::size_t(pairs));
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
        for (const CellRange &range : searchCells)
            for (int row = range.firstRow; row <= range.lastRow; ++row)
                for (int column = range.firstColumn; column <= range.lastColumn; ++column)
                    ++cellCursor[cellIndex(row, column) + 1];
        for (std::size_t cell = 1; cell < cellCursor.size(); ++cell)
            cellCursor[cell] += cellCursor[cell - 1];
        std::vector<quint32> cellStart(cellCursor.begin(), cellCursor.end() - 1);
        quint32 visit = 0;
        for (quint32 i = 0; i < count; ++i) {
            const CellRange &range = searchCells[i];
            for (int row = range.firstRow; row <= range.lastRow; ++row) {
                for (int column = range.firstColumn; column <= range.lastColumn; ++column) {
                    const std::size_t cell = cellIndex(row, column);
                    const quint32 position = cellCursor[cell]++;
                    cellEntries[position] = {tests[i], i, range.firstRow, range.firstColumn, gridCells[i].firstRow,
                                             gridCells[i].firstColumn};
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
        const CellRange &range = searchCells[i];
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
        const quint32 sprite = listings[position].sprite;
        cellEntries[position] = {tests[sprite],
                                 sprite,
                                 searchCells[sprite].firstRow,
                                 searchCells[sprite].firstColumn,
                                 gridCells[sprite].firstRow,
                                 gridCells[sprite].firstColumn};
        visitPosition[listings[position].visit] = position;
        visitCellStart[listings[position].visit] = runStart;
    }
}

} // namespace tarvo
