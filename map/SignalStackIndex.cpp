/*
 * Sorts the nodes that carry signals into vertical strips of equal width, so that a view reads
 * only the strips it crosses. update fills the strips, query picks the entries whose exact place
 * lies in the area, and queryView first turns the camera into such an area. Filling and querying
 * share columnOf, so a node is looked for in the strip it was put in. The results are positions in
 * the stacks' all(), so update has to follow each gathering before the next query.
 */
#include "SignalStackIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvo {

void SignalStackIndex::update(const SignalStacks &stacks, const NetworkGeometryPtr &geometry)
{
    if (stacks.generation() == generation && geometry == source)
        return;
    generation = stacks.generation();
    source = geometry;
    const std::span<const SignalStacks::Stack> all = stacks.all();
    stackCount = all.size();
    const std::vector<GeometryNode> &nodes = geometry->nodes();
    std::vector<Entry> found;
    found.reserve(all.size());
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    for (quint32 s = 0; s < all.size(); ++s) {
        if (all[s].anchorKey >= nodes.size())
            continue;
        const GeometryNode &node = nodes[all[s].anchorKey];
        if (!std::isfinite(node.x) || !std::isfinite(node.y))
            continue;
        found.push_back({node.x, node.y, s});
        lowest = std::min(lowest, node.x);
        highest = std::max(highest, node.x);
    }
    // About kPerColumn nodes a column; one column when the spread is no finite width.
    constexpr std::size_t kPerColumn = 8;
    // The division rounds down: 100 placed nodes give 12 columns, fewer than 16 give one.
    std::size_t columns = std::clamp<std::size_t>(found.size() / kPerColumn, 1, 1 << 16);
    const double spread = highest - lowest;
    if (found.empty() || !(spread > 0) || !std::isfinite(spread))
        columns = 1;
    left = found.empty() ? 0 : lowest;
    columnWidth = columns > 1 ? spread / double(columns) : 1;
    // Counts go one slot further on, so that the running sum leaves each column's start in its own
    // slot: counts 2, 0, 3 become starts 0, 2, 2 and the end 5.
    columnStart.assign(columns + 1, 0);
    for (const Entry &entry : found)
        ++columnStart[columnOf(entry.x) + 1];
    for (std::size_t c = 0; c < columns; ++c)
        columnStart[c + 1] += columnStart[c];
    entries.resize(found.size());
    // Write positions are a copy, because queries still need the starts unchanged.
    std::vector<std::uint32_t> next(columnStart.begin(), columnStart.end() - 1);
    for (const Entry &entry : found)
        entries[next[columnOf(entry.x)]++] = entry;
}

std::size_t SignalStackIndex::columnOf(double x) const
{
    const std::size_t columns = columnStart.size() - 1;
    // The range is checked before the conversion, as a double outside the integer's range must not
    // be converted. The rightmost node computes to one past the end and joins the last column.
    const double column = std::floor((x - left) / columnWidth);
    if (!(column > 0))
        return 0;
    return column >= double(columns) ? columns - 1 : std::size_t(column);
}

bool SignalStackIndex::query(const QRectF &area, std::vector<quint32> &result) const
{
    result.clear();
    const double from = area.left(), to = area.right();
    const double lowest = area.top(), highest = area.bottom(); // QRectF's top is its smallest y
    if (!(from <= to) || !(lowest <= highest))
        return false;
    if (columnStart.empty())
        return true;
    const std::size_t first = columnOf(from), last = columnOf(to);
    // Columns holding most of the nodes: the pass over all costs no more, in the stacks' order.
    if (columnStart[last + 1] - columnStart[first] > stackCount / 2)
        return false;
    for (std::uint32_t i = columnStart[first]; i < columnStart[last + 1]; ++i) {
        const Entry &entry = entries[i];
        if (entry.x >= from && entry.x <= to && entry.y >= lowest && entry.y <= highest)
            result.push_back(entry.stack);
    }
    // Entries were read column by column, so their stack numbers are mixed until sorted.
    std::sort(result.begin(), result.end());
    return true;
}

} // namespace tarvo

namespace tarvo {

bool SignalStackIndex::queryView(const MapCamera &camera, QSizeF itemSize, double margin,
                                 std::vector<quint32> &result) const
{
    const double scale = camera.viewScale;
    if (!(scale > 0)) {
        result.clear();
        return false;
    }
    // Pixels become world units: an item 800 wide with margin 20 at scale 2 reaches (400 + 20 + 1)
    // / 2 = 210.5 to each side.
    const double reachX = (itemSize.width() / 2 + margin + 1) / scale;
    const double reachY = (itemSize.height() / 2 + margin + 1) / scale;
    // The camera's centre y is the negated world y.
    return query(QRectF(QPointF(camera.centerX - reachX, -camera.centerY - reachY),
                        QPointF(camera.centerX + reachX, -camera.centerY + reachY)),
                 result);
}

} // namespace tarvo
