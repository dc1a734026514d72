// Where each track lies on the map: the piece of line around its node, from halfway along one of
// its connections to halfway along the other. The node's own links give its two ends (linkA the
// end at fraction 0, linkB the end at fraction 1); an end the node does not name is taken from a
// node that names it, and without one the track stops at its node. Positions along a track are
// measured along that bent line, so a train at fraction 0.5 of a track bent at its node stands
// where half its length lies, not at the node.
#pragma once

#include "live/NetworkGeometry.h"

#include <QPointF>

#include <cstdint>
#include <vector>

namespace tarvo {

class TrackExtents
{
public:
    // World points (y up): `a` at fraction 0, the node between, `b` at fraction 1. An end
    // without a connection is the node itself.
    struct Extent {
        QPointF a;
        QPointF node;
        QPointF b;
    };
    // A point along an extent and the direction of increasing fraction there (a unit vector in
    // world units, or zero for a track of no length).
    struct Place {
        QPointF at;
        QPointF along;
    };

    // Builds the extents of `geometry` unless they are of that geometry already.
    void update(const NetworkGeometryPtr &geometry);
    bool isEmpty() const { return extents.empty(); }
    std::size_t size() const { return extents.size(); }
    const Extent &of(std::uint32_t node) const { return extents[node]; }
    // The farthest any end lies from its node, in world units: what culling around a node must add.
    double reach() const { return farthest; }

    // The extents of every node of `geometry`.
    static std::vector<Extent> build(const NetworkGeometry &geometry, double *reach = nullptr);
    // The place at `fraction` (clamped to 0..1; not a number gives the node).
    static Place placeAt(const Extent &extent, double fraction);
    // The bent line between two fractions (in either order, clamped): its end points with the
    // node between them when the part passes it. Returns the number of points written (2 or 3).
    static int partBetween(const Extent &extent, double from, double to, QPointF (&points)[3]);

private:
    NetworkGeometryPtr source;
    std::vector<Extent> extents;
    double farthest = 0;
};

} // namespace tarvo
