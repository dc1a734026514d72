// Groups of signal symbols that overlap or come within 2 px of each other, directly or through a
// chain of neighbours. The groups come out in ascending order of their representative in a
// disjoint-set forest where each symbol, in turn, joins the symbols before it that it meets while
// visiting the 64 px grid cells it covers (rows, then columns, each cell in listing order): the
// symbol's group goes under the group of each one met. That order decides the representatives,
// and with them the drawing order and which hover area wins, so it is kept exactly.
#pragma once

#include <QRectF>
#include <QtGlobal>

#include <span>
#include <vector>

namespace tarvo {

class SignalGrouping
{
public:
    static constexpr double kCellSize = 64;
    // Growth of a symbol on every side for the overlap test.
    static constexpr double kTestMargin = 1;

    // Groups the symbols whose rectangles are `rects`, in that order (index = position).
    // Keeps its buffers between calls, and the groups while the rectangles stay the same.
    void build(std::span<const QRectF> rects);
    // True when the last build found the rectangles of the build before and kept its groups.
    bool reusedGroups() const { return reused; }

    qsizetype groupCount() const { return qsizetype(groupStarts.size()) - 1; }
    // Members of group `group`, ascending.
    std::span<const quint32> members(qsizetype group) const
    {
        return {groupMembers.data() + groupStarts[group], groupMembers.data() + groupStarts[group + 1]};
    }

private:
    struct TestRect {
        double left, top, right, bottom;
    };
    struct CellRange {
        int firstRow, lastRow, firstColumn, lastColumn;
    };
    struct CellEntry {
        TestRect rect;
        quint32 sprite;
        int firstRow, firstColumn;         // of the sprite's search cells
        int firstGridRow, firstGridColumn; // of its 64 px cells
    };

    void group(std::span<const QRectF> rects);
    quint32 findRepresentative(quint32 element);
    void listInSearchCells();

    std::vector<QRectF> lastRects;
    bool hasGroups = false;
    bool reused = false;
    std::vector<TestRect> tests;
    std::vector<CellRange> gridCells;   // 64 px cells: they give the order of the joins
    std::vector<CellRange> searchCells; // finer cells: they find the neighbours
    std::vector<quint32> parent;
    // Sprites by search cell, ascending within each cell, with a copy of their test rectangle so
    // that a cell is scanned in one sweep of memory; for each (sprite, covered search cell) pair in
    // visit order: where the pair sits in `cellEntries` and where its cell's run starts.
    std::vector<CellEntry> cellEntries;
    std::vector<quint32> visitPosition;
    std::vector<quint32> visitCellStart;
    std::vector<quint32> visitStart; // per sprite, into the two vectors above
    // The neighbours one sprite meets: (position of the first shared 64 px cell among the sprite's
    // cells, neighbour), the order in which the plain grid walk would meet them.
    std::vector<quint64> met;
    struct GroupMet {
        quint32 representative;
        quint64 firstMeeting;
    };
    std::vector<GroupMet> groupsMet;
    std::vector<quint32> groupMembers;
    std::vector<quint32> groupStarts;
};

} // namespace tarvo
