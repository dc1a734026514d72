// The synoptic's camera: a centre and a uniform scale, no rotation. The centre's y is the negated
// world y, so that the camera works in screen orientation (y down).
#pragma once

#include "live/NetworkGeometry.h"

#include <QPointF>
#include <QSizeF>

#include <cmath>
#include <algorithm>
#include <vector>

namespace tarvo {

class MapCamera
{
public:
    static constexpr double kFitMarginVertical = 90;   // top and bottom together, pixels
    static constexpr double kFitMarginHorizontal = 50; // left and right together, pixels
    static constexpr double kMinScale = 0.0000001;
    static constexpr double kMaxZoomScale = 50;
    static constexpr double kFocusDivisor = 3000;     // smaller side / this = focus scale
    static constexpr double kMinFocusScale = 0.05;

    double centerX = 0;
    double centerY = 0;
    double viewScale = 1.0;
    bool fitted = false;
    // The scale the last fit chose: zooming out stops at the smaller of it and kMinScale, so that a
    // network wider than kMinScale can show stays reachable.
    double fittedScale = kMinScale;

    // Finite for any finite position and camera, unless the point lies beyond the range of doubles
    // on screen (such a point is far outside any item).
    QPointF worldToScreen(double x, double y, QSizeF itemSize) const
    {
        return {itemSize.width() / 2 + offset(x, centerX), itemSize.height() / 2 + offset(-y, centerY)};
    }
    QPointF worldToScreen(const GeometryNode &node, QSizeF itemSize) const
    {
        return worldToScreen(node.x, node.y, itemSize);
    }

    // Shows every node with the fit margins; false (and no change) for no nodes with a finite
    // position or an item smaller than one pixel.
    bool fit(const std::vector<GeometryNode> &nodes, QSizeF itemSize);
    // Pans by a pixel offset: the content follows the pointer.
    void moveView(double x, double y);
    // Multiplies the scale (limited to minimumScale()..maxZoomScale()), keeping the world point under
    // the item pixel (x, y) in place.
    void zoomAt(double factor, double x, double y, QSizeF itemSize);
    // The larger of kMaxZoomScale and the last fit's scale.
    double maxZoomScale() const { return std::max(kMaxZoomScale, fittedScale); }
    // Centres on a node at the focus scale of the item's size; false (and no change) for a node
    // without a finite position.
    bool focusOn(const GeometryNode &node, QSizeF itemSize);
    // Centres on a node at the scale shown; false (and no change) for a node without a finite
    // position.
    bool centreOn(const GeometryNode &node);

    // The smallest scale zooming out may reach.
    double minimumScale() const;

private:
    // (value - center) * viewScale, without overflowing in the subtraction when both are finite.
    double offset(double value, double center) const
    {
        const double plain = (value - center) * viewScale;
        if (std::isfinite(plain) || !std::isfinite(value))
            return plain;
        return (value / 2 - center / 2) * viewScale * 2;
    }
    // Keeps the centre a finite number after a pan or a zoom far away.
    void setCenter(double x, double y);
};

} // namespace tarvo
