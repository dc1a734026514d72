#include "MapCamera.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvo {

bool MapCamera::fit(const std::vector<GeometryNode> &nodes, QSizeF itemSize)
{
    const double w = itemSize.width();
    const double h = itemSize.height();
    if (nodes.empty() || w < 1 || h < 1)
        return false;
    // A node without a finite position cannot be shown: it would make the whole camera NaN.
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool any = false;
    for (const GeometryNode &node : nodes) {
        if (!std::isfinite(node.x) || !std::isfinite(node.y))
            continue;
        minX = any ? std::min(minX, node.x) : node.x;
        maxX = any ? std::max(maxX, node.x) : node.x;
        minY = any ? std::min(minY, -node.y) : -node.y;
        maxY = any ? std::max(maxY, -node.y) : -node.y;
        any = true;
    }
    if (!any)
        return false;
    // Halves first: the sum and the extent of two finite coordinates may overflow, their halves not.
    centerX = minX / 2 + maxX / 2;
    centerY = minY / 2 + maxY / 2;
    const double halfWidth = maxX / 2 - minX / 2;
    const double halfHeight = maxY / 2 - minY / 2;
    // An extent of one world unit or less is not divided by: the candidate stays in pixels.
    double vertical = h - kFitMarginVertical;
    if (halfHeight > 0.5)
        vertical = vertical / 2 / halfHeight;
    double horizontal = w - kFitMarginHorizontal;
    if (halfWidth > 0.5)
        horizontal = horizontal / 2 / halfWidth;
    // A network wider than kMinScale can show still fits, at any positive scale; an item smaller
    // than its margins gets kMinScale.
    const double chosen = std::min(vertical, horizontal);
    viewScale = chosen > 0 ? std::max(chosen, std::numeric_limits<double>::min()) : kMinScale;
    fittedScale = viewScale;
    fitted = true;
    return true;
}

double MapCamera::minimumScale() const
{
    return std::min(kMinScale, fittedScale);
}

void MapCamera::setCenter(double x, double y)
{
    constexpr double kLargest = std::numeric_limits<double>::max();
    // NaN (infinity minus infinity) keeps the old centre.
    centerX = std::isnan(x) ? centerX : std::clamp(x, -kLargest, kLargest);
    centerY = std::isnan(y) ? centerY : std::clamp(y, -kLargest, kLargest);
}

void MapCamera::moveView(double x, double y)
{
    setCenter(centerX - x / viewScale, centerY - y / viewScale);
}

void MapCamera::zoomAt(double factor, double x, double y, QSizeF itemSize)
{
    const double oldScale = viewScale;
    // A factor that is not a number would poison the camera for good: treat it as no zoom.
    const double wanted = std::isnan(factor) ? oldScale : oldScale * factor;
    const double newScale = std::clamp(wanted, minimumScale(), maxZoomScale());
    const double dx = x - itemSize.width() / 2;
    const double dy = y - itemSize.height() / 2;
    setCenter(centerX + (dx / oldScale - dx / newScale), centerY + (dy / oldScale - dy / newScale));
    viewScale = newScale;
}

bool MapCamera::centreOn(const GeometryNode &node)
{
    if (!std::isfinite(node.x) || !std::isfinite(node.y))
        return false;
    centerX = node.x;
    centerY = -node.y;
    return true;
}

bool MapCamera::focusOn(const GeometryNode &node, QSizeF itemSize)
{
    if (!std::isfinite(node.x) || !std::isfinite(node.y))
        return false;
    centerX = node.x;
    centerY = -node.y;
    viewScale = std::max(std::min(itemSize.width(), itemSize.height()) / kFocusDivisor, kMinFocusScale);
    return true;
}

} // namespace tarvo
