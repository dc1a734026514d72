/*
 * Turns a table of usage entries into one section per marked node and sorts these by grid cell,
 * then walks the cells that a view touches. A node's rank, its place in the order of first
 * mention, ties the arrays together: markedNodes and sections are indexed by it, and cellNodes
 * holds ranks grouped by cell. update must run before a pass, and the pass must be given the same
 * geometry. forEachSection draws either every marker in table order or, when there are many, the
 * first one met on each pixel.
 */
#include "UsageMarkerIndex.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

// Extents near the largest doubles overflow to infinity, and infinity over infinity is NaN:
// such a position, like any below the grid, falls in the first cell.
int gridCell(double at)
{
    // Written as a negation so that a NaN, which fails every comparison, lands here too.
    if (!(at >= 0))
        return 0;
    // The bound is tested before the conversion, as a double too large for an int has no defined
    // result. The node at the far edge gives exactly 64 and is put in cell 63.
    return at >= UsageMarkerIndex::kGridSide - 1 ? UsageMarkerIndex::kGridSide - 1 : int(at);
}

} // namespace

void UsageMarkerIndex::update(const LiveTable<UsageEntry> &entries, const NetworkGeometryPtr &geometry)
{
    if (entries == source && geometry == geometrySource)
        return;
    source = entries;
    geometrySource = geometry;
    const std::vector<GeometryNode> &nodes = geometry->nodes();

    // Each node once, in the order the table first names it, with the hull of its entries' parts.
    constexpr std::uint32_t unmarked = ~std::uint32_t(0);
    std::vector<std::uint32_t> rankOf(nodes.size(), unmarked);
    std::vector<std::uint32_t> distinct;
    sections.clear();
    for (const UsageEntry &entry : *entries) {
        const std::uint32_t node = entry.node;
        if (node >= nodes.size())
            continue;
        const GeometryNode &record = nodes[node];
        // A single infinite or NaN coordinate would spoil the extent and with it every cell's
        // size.
        if (!std::isfinite(record.x) || !std::isfinite(record.y))
            continue;
        // A part that is no range of fractions covers the whole track.
        const bool part = entry.begin >= 0 && entry.end <= 1 && entry.begin < entry.end;
        const double begin = part ? entry.begin : 0;
        const double end = part ? entry.end : 1;
        if (rankOf[node] != unmarked) {
            Section &section = sections[rankOf[node]];
            // The hull also covers gaps: parts 0.1 to 0.3 and 0.6 to 0.8 become 0.1 to 0.8.
            section.begin = std::min(section.begin, begin);
            section.end = std::max(section.end, end);
            continue;
        }
        rankOf[node] = std::uint32_t(distinct.size());
        distinct.push_back(node);
        // Pushed together with distinct, so that one rank finds both the node and its section.
        sections.push_back({node, begin, end});
    }
    nodeCount = distinct.size();

    double maxX = 0, maxY = 0;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        const GeometryNode &record = nodes[distinct[i]];
        // The first node sets the extent afresh, because minX and minY still hold the values of
        // the previous table.
        minX = i ? std::min(minX, record.x) : record.x;
        maxX = i ? std::max(maxX, record.x) : record.x;
        minY = i ? std::min(minY, record.y) : record.y;
        maxY = i ? std::max(maxY, record.y) : record.y;
    }
    // The lower bound keeps the divisions below from dividing by zero when the nodes share one x
    // or y, as a single node does.
    cellWidth = std::max((maxX - minX) / kGridSide, 1e-9);
    cellHeight = std::max((maxY - minY) / kGridSide, 1e-9);
    const auto cellOf = [&](const GeometryNode &record) {
        const int column = gridCell((record.x - minX) / cellWidth);
        const int row = gridCell((record.y - minY) / cellHeight);
        return std::size_t(row) * kGridSide + std::size_t(column);
    };
    // Counting sort into the cells, in the order of the list within each cell.
    cellStart.assign(std::size_t(kGridSide) * kGridSide + 1, 0);
    // Counts go one slot further on, so that the running sum turns them into starts: cells holding
    // 2, 0 and 1 nodes give 0, 2, 2, 3. Cell c then spans cellStart[c] up to cellStart[c + 1].
    for (const std::uint32_t node : distinct)
        ++cellStart[cellOf(nodes[node]) + 1];
    for (std::size_t c = 1; c < cellStart.size(); ++c)
        cellStart[c] += cellStart[c - 1];
    cellNodes.assign(distinct.size(), 0);
    // A copy of the starts serves as write cursors, leaving cellStart intact. Ranks are placed in
    // rising order, so each cell keeps the table's order.
    std::vector<std::uint32_t> fill(cellStart.begin(), cellStart.end() - 1);
    for (std::uint32_t rank = 0; rank < distinct.size(); ++rank)
        cellNodes[fill[cellOf(nodes[distinct[rank]])]++] = rank;
    markedNodes = std::move(distinct);
}

void UsageMarkerIndex::forEachInView(const NetworkGeometry &geometry, const MapCamera &camera, QSizeF itemSize,
                                     double margin, const std::function<void(QPointF)> &draw) const
{
    forEachSection(geometry, camera, itemSize, margin, [&draw](const Section &, QPointF p) { draw(p); });
}

void UsageMarkerIndex::forEachSection(const NetworkGeometry &geometry, const MapCamera &camera, QSizeF itemSize,
                                      double margin, const std::function<void(const Section &, QPointF)> &draw) const
{
    if (nodeCount == 0 || !(camera.viewScale > 0))
        return;
    const double w = itemSize.width();
    const double h = itemSize.height();
    // The world rectangle in view, margin included (world y grows upwards).
    const double worldLeft = camera.centerX + (-margin - w / 2) / camera.viewScale;
    const double worldRight = camera.centerX + (w + margin - w / 2) / camera.viewScale;
    // The camera's y grows downwards, hence the sign change: worldTop is the larger value, and the
    // first row comes from worldBottom.
    const double worldTop = -(camera.centerY + (-margin - h / 2) / camera.viewScale);
    const double worldBottom = -(camera.centerY + (h + margin - h / 2) / camera.viewScale);
    // gridCell clamps, so without this test a view wholly beside the grid would still visit its
    // border cells.
    if (worldRight < minX || worldLeft > minX + cellWidth * kGridSide || worldTop < minY
        || worldBottom > minY + cellHeight * kGridSide)
        return;
    const int firstColumn = gridCell((worldLeft - minX) / cellWidth);
    const int lastColumn = gridCell((worldRight - minX) / cellWidth);
    const int firstRow = gridCell((worldBottom - minY) / cellHeight);
    const int lastRow = gridCell((worldTop - minY) / cellHeight);

    std::size_t candidates = 0;
    // The cells of a row lie next to each other in cellNodes, so one subtraction counts a whole
    // row. The extra last offset makes lastColumn + 1 valid in the last row.
    for (int row = firstRow; row <= lastRow; ++row)
        candidates += cellStart[std::size_t(row) * kGridSide + std::size_t(lastColumn) + 1]
            - cellStart[std::size_t(row) * kGridSide + std::size_t(firstColumn)];
    const bool onePerPixel = candidates > kExactUpTo;
    const int pixelsWide = std::max(1, int(std::ceil(w + 2 * margin)));
    const int pixelsHigh = std::max(1, int(std::ceil(h + 2 * margin)));
    // One bit per pixel, margin included, rounded up to whole words. The buffer is shared by all
    // passes over this index, so draw must not start another one.
    if (onePerPixel)
        drawnPixels.assign((std::size_t(pixelsWide) * std::size_t(pixelsHigh) + 63) / 64, 0);
    const std::vector<GeometryNode> &nodes = geometry.nodes();
    // While they are few, the markers are drawn in the order of the list, as it names them.
    std::vector<std::uint32_t> inOrder;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const std::size_t cell = std::size_t(row) * kGridSide + std::size_t(column);
            for (std::uint32_t i = cellStart[cell]; i < cellStart[cell + 1]; ++i) {
                const QPointF p = camera.worldToScreen(nodes[markedNodes[cellNodes[i]]], itemSize);
                // Points on the margin's edge or with a NaN coordinate are dropped, so the sums
                // below are not negative when converted to pixel indexes.
                if (!(p.x() > -margin && p.x() < w + margin && p.y() > -margin && p.y() < h + margin))
                    continue;
                if (!onePerPixel) {
                    inOrder.push_back(cellNodes[i]);
                    continue;
                }
                // With margin 10 and 820 pixels across, the point (5.5, 2.2) is pixel 12 * 820 +
                // 15 = 9855, which is bit 63 of word 153.
                const std::size_t pixel = std::size_t(int(p.y() + margin)) * std::size_t(pixelsWide)
                    + std::size_t(std::min(int(p.x() + margin), pixelsWide - 1));
                if (pixel / 64 >= drawnPixels.size())
                    continue;
                std::uint64_t &word = drawnPixels[pixel / 64];
                const std::uint64_t bit = std::uint64_t(1) << (pixel % 64);
                if (word & bit)
                    continue;
                word |= bit;
                draw(sections[cellNodes[i]], p);
            }
        }
    }
    // The cells were walked row by row; sorting the ranks brings back the table's order, which
    // decides which marker lies on top.
    std::sort(inOrder.begin(), inOrder.end());
    for (const std::uint32_t rank : inOrder)
        draw(sections[rank], camera.worldToScreen(nodes[markedNodes[rank]], itemSize));
}

} // namespace tarvo
