#include "MapCamera.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

bool MapCamera::fit(const std::vector<TrackNodeRecord> &nodes, QSizeF itemSize)
{
    const double w = itemSize.width();
    const double h = itemSize.height();
    if (nodes.empty() || w < 1 || h < 1)
        return false;
    // A node without a finite position cannot be shown: it would make the whole camera NaN.
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool any = false;
    for (const TrackNodeRecord &node : nodes) {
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
    centerX = (minX + maxX) / 2;
    centerY = (minY + maxY) / 2;
    // An extent of one world unit or less is not divided by: the candidate stays in pixels.
    double vertical = h - kFitMarginVertical;
    if (maxY - minY > 1)
        vertical /= maxY - minY;
    double horizontal = w - kFitMarginHorizontal;
    if (maxX - minX > 1)
        horizontal /= maxX - minX;
    viewScale = std::max(std::min(vertical, horizontal), kMinScale);
    fitted = true;
    return true;
}

void MapCamera::moveView(double x, double y)
{
    centerX -= x / viewScale;
    centerY -= y / viewScale;
}

void MapCamera::zoomAt(double factor, double x, double y, QSizeF itemSize)
{
    const double oldScale = viewScale;
    // A factor that is not a number would poison the camera for good: treat it as no zoom.
    const double wanted = std::isnan(factor) ? oldScale : oldScale * factor;
    const double newScale = std::clamp(wanted, kMinScale, kMaxZoomScale);
    const double dx = x - itemSize.width() / 2;
    const double dy = y - itemSize.height() / 2;
    centerX = centerX + dx / oldScale - dx / newScale;
    centerY = centerY + dy / oldScale - dy / newScale;
    viewScale = newScale;
}

bool MapCamera::focusOn(const TrackNodeRecord &node, QSizeF itemSize)
{
    if (!std::isfinite(node.x) || !std::isfinite(node.y))
        return false;
    centerX = node.x;
    centerY = -node.y;
    viewScale = std::max(std::min(itemSize.width(), itemSize.height()) / kFocusDivisor, kMinFocusScale);
    return true;
}

} // namespace tarvo
