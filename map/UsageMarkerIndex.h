// The nodes that one table of usage entries (reservations, occupations) marks, each once with the
// part of its track that the entries cover together, sorted into a coarse world grid: a repaint visits only the cells in view. With more than kExactUpTo
// nodes in those cells, one marker per screen pixel at most: what a repaint draws is bounded by the
// item's size, however many entries the table holds.
#pragma once

#include "MapCamera.h"
#include "live/LiveSnapshot.h"

#include <QPointF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvo {

class UsageMarkerIndex
{
public:
    static constexpr int kGridSide = 64; // cells per side over the marked nodes' extent
    static constexpr std::size_t kExactUpTo = 20000;

    // One marked track: its node and the part of it its entries cover, as fractions (0 to 1 for
    // the whole track, which an entry without a usable part covers).
    struct Section {
        std::uint32_t node;
        double begin;
        double end;
    };

    // Reads the table when it or the geometry is another than at the last call (a table shared
    // with the previous snapshot did not change).
    void update(const LiveTable<UsageEntry> &entries, const NetworkGeometryPtr &geometry);
    // Calls `draw` with the screen point of every marked node within `margin` pixels of the item
    // (beyond kExactUpTo candidates, skipping points on a pixel already drawn).
    void forEachInView(const NetworkGeometry &geometry, const MapCamera &camera, QSizeF itemSize, double margin,
                       const std::function<void(QPointF)> &draw) const;
    // The same with each marked track's section; `margin` is measured from its node.
    void forEachSection(const NetworkGeometry &geometry, const MapCamera &camera, QSizeF itemSize, double margin,
                        const std::function<void(const Section &, QPointF)> &draw) const;
    // Distinct marked nodes.
    std::size_t size() const { return nodeCount; }

private:
    LiveTable<UsageEntry> source;
    NetworkGeometryPtr geometrySource; // held so that its address names it
    std::size_t nodeCount = 0;
    double minX = 0, minY = 0, cellWidth = 1, cellHeight = 1;
    std::vector<std::uint32_t> cellStart; // kGridSide² + 1 offsets into cellNodes
    std::vector<std::uint32_t> markedNodes; // node positions, in the order the table names them
    std::vector<Section> sections;          // by the same rank
    std::vector<std::uint32_t> cellNodes;   // indexes into markedNodes, by cell
    mutable std::vector<std::uint64_t> drawnPixels; // one bit per item pixel
};

} // namespace tarvo
