// Groups of signal symbols that overlap or come within 2 px of each other, directly or through a
// chain of neighbours. Candidate pairs come from a 64 px grid; the groups come out in ascending
// order of their representative in a disjoint-set forest joined in grid-visit order, so that the
// drawing order (and thus which hover area wins) is the same on every paint of the same input.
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
    // Keeps its buffers between calls.
    void build(std::span<const QRectF> rects);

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

    quint32 findRepresentative(quint32 element);
    void listInCells(const std::vector<CellRange> &ranges);

    std::vector<TestRect> tests;
    std::vector<quint32> parent;
    // Sprite indices grouped by cell, ascending within each cell (the order they were listed in),
    // and for each (sprite, covered cell) pair in visit order: where the pair sits in `cellSprites`
    // and where its cell's run starts.
    std::vector<quint32> cellSprites;
    std::vector<quint32> visitPosition;
    std::vector<quint32> visitCellStart;
    std::vector<quint32> visitStart; // per sprite, into the two vectors above
    std::vector<quint32> groupMembers;
    std::vector<quint32> groupStarts;
};

} // namespace tarvo
