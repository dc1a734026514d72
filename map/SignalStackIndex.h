// The signal stacks by the world place of their node, so that a paint finds the stacks near its
// view without visiting each one: a network's signals stand on tens of thousands of nodes, of
// which a close view shows a few hundred, and reading every node's place on each paint costs more
// than drawing what is shown.
#pragma once

#include "MapCamera.h"
#include "SignalStacks.h"
#include "live/NetworkGeometry.h"

#include <QRectF>

#include <cstdint>
#include <vector>

namespace tarvo {

class SignalStackIndex
{
public:
    // Follows `stacks`, whose anchor keys are nodes of `geometry`: made again when they were
    // gathered again or the geometry changed.
    void update(const SignalStacks &stacks, const NetworkGeometryPtr &geometry);

    // Positions in the stacks' all() of those whose node lies in the world rectangle `area`
    // (x right, y up; edges included), ascending. False when the area holds so large a share of
    // them that one pass over all is as cheap; `result` is then empty.
    bool query(const QRectF &area, std::vector<quint32> &result) const;
    // The same for the nodes that `camera` shows within `margin` pixels of an item of `itemSize`,
    // a pixel more for rounding.
    bool queryView(const MapCamera &camera, QSizeF itemSize, double margin, std::vector<quint32> &result) const;

private:
    struct Entry {
        double x, y;
        quint32 stack;
    };
    std::size_t columnOf(double x) const;

    // The nodes with a finite place by columns of equal width across the network: made in two
    // passes (no sort), a query reads the columns its area crosses.
    std::vector<Entry> entries;
    std::vector<std::uint32_t> columnStart; // per column, into `entries`; one more at the end
    double left = 0, columnWidth = 1;
    std::size_t stackCount = 0;
    quint64 generation = 0;
    NetworkGeometryPtr source;
};

} // namespace tarvo
