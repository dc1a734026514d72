/*
 * Gives each node a stretch of track made of two straight legs: from halfway to one neighbour,
 * through the node, to halfway to the other. build finds the neighbours and the legs, and update
 * keeps its result until the geometry changes, with the longest leg as reach. placeAt turns a
 * fraction of the stretch's length into a point and a direction, and partBetween uses it to cut
 * out a piece that still bends at the node.
 */
#include "TrackExtents.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

bool finite(const GeometryNode &node)
{
    return std::isfinite(node.x) && std::isfinite(node.y);
}

double lengthOf(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

} // namespace

void TrackExtents::update(const NetworkGeometryPtr &geometry)
{
    if (geometry == source)
        return;
    source = geometry;
    extents = build(*geometry, &farthest);
}

std::vector<TrackExtents::Extent> TrackExtents::build(const NetworkGeometry &geometry, double *reach)
{
    const std::vector<GeometryNode> &nodes = geometry.nodes();
    constexpr std::uint32_t none = NetworkGeometry::npos;
    // The neighbour at each end: the node's own links first, then the nodes that name it.
    std::vector<std::uint32_t> endA(nodes.size(), none), endB(nodes.size(), none);
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
        const GeometryNode &node = nodes[i];
        // A link that holds the node's own id leads nowhere, and its end stays open for a
        // connection to fill.
        if (node.linkA != node.id)
            endA[i] = geometry.nodeOf(node.linkA);
        if (node.linkB != node.id)
            endB[i] = geometry.nodeOf(node.linkB);
        if (endA[i] == i)
            endA[i] = none;
        // Two links to the same neighbour would fold the track back on itself, so the second end
        // is opened again.
        if (endB[i] == i || endB[i] == endA[i])
            endB[i] = none;
    }
    // Takes the first open end, A before B. A neighbour already known is skipped, and a third one
    // finds no end left.
    const auto fill = [&](std::uint32_t node, std::uint32_t neighbour) {
        if (node == neighbour || endA[node] == neighbour || endB[node] == neighbour)
            return;
        if (endA[node] == none)
            endA[node] = neighbour;
        else if (endB[node] == none)
            endB[node] = neighbour;
    };
    for (const NetworkGeometry::Connection &connection : geometry.connections()) {
        fill(connection.from, connection.to);
        fill(connection.to, connection.from);
    }

    double farthest = 0;
    std::vector<Extent> extents(nodes.size());
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
        const GeometryNode &node = nodes[i];
        const QPointF at(node.x, node.y);
        Extent &extent = extents[i];
        extent.node = at;
        // The middle is the same seen from either node, so the stretches of two nodes that name
        // each other meet: nodes at x 0 and 10 both end at 5. Without a usable neighbour the leg
        // has length zero.
        const auto halfway = [&](std::uint32_t neighbour) {
            if (neighbour == none || !finite(node) || !finite(nodes[neighbour]))
                return at;
            const QPointF other(nodes[neighbour].x, nodes[neighbour].y);
            const QPointF middle = (at + other) / 2;
            // Far apart beyond the range of doubles: the track stops at its node.
            return std::isfinite(middle.x()) && std::isfinite(middle.y()) ? middle : at;
        };
        extent.a = halfway(endA[i]);
        extent.b = halfway(endB[i]);
        if (finite(node))
            farthest = std::max({farthest, lengthOf(extent.a - at), lengthOf(extent.b - at)});
    }
    if (reach)
        *reach = std::isfinite(farthest) ? farthest : 0;
    return extents;
}

TrackExtents::Place TrackExtents::placeAt(const Extent &extent, double fraction)
{
    // Both legs run from a towards b, so the direction returned keeps its sense past the node.
    const QPointF first = extent.node - extent.a;
    const QPointF second = extent.b - extent.node;
    const double la = lengthOf(first);
    const double lb = lengthOf(second);
    const double total = la + lb;
    // Without a usable length or fraction the answer is the node itself, with the direction of a
    // leg that has one, or a null direction.
    if (!(total > 0) || !std::isfinite(total) || !std::isfinite(fraction))
        return {extent.node, la > 0 ? first / la : (lb > 0 ? second / lb : QPointF())};
    // With legs of 30 and 10, fraction 0.5 is 20 along, two thirds of the first leg; 0.9 is 36
    // along, 6 into the second.
    const double s = std::clamp(fraction, 0.0, 1.0) * total;
    // The test of la avoids dividing by zero when the first leg is empty and the fraction is 0.
    if (s <= la && la > 0)
        return {extent.a + first * (s / la), first / la};
    if (lb > 0)
        return {extent.node + second * ((s - la) / lb), second / lb};
    return {extent.node, first / la};
}

int TrackExtents::partBetween(const Extent &extent, double from, double to, QPointF (&points)[3])
{
    // A bound that is not finite means the whole stretch on its side; the bounds may also come in
    // either order.
    if (!std::isfinite(from))
        from = 0;
    if (!std::isfinite(to))
        to = 1;
    double low = std::clamp(std::min(from, to), 0.0, 1.0);
    double high = std::clamp(std::max(from, to), 0.0, 1.0);
    const double la = lengthOf(extent.node - extent.a);
    const double total = la + lengthOf(extent.b - extent.node);
    const double atNode = total > 0 && std::isfinite(total) ? la / total : 0.5;
    points[0] = placeAt(extent, low).at;
    // The node is added only strictly inside the piece. With legs of 30 and 10 it sits at 0.75:
    // from 0.5 to 0.9 gives three points, from 0 to 0.75 two, and points[2] is then left as it
    // was.
    if (low < atNode && atNode < high) {
        points[1] = extent.node;
        points[2] = placeAt(extent, high).at;
        return 3;
    }
    points[1] = placeAt(extent, high).at;
    return 2;
}

} // namespace tarvo
