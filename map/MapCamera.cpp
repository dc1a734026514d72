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
    double minX = nodes.front().x, maxX = minX;
    double minY = -nodes.front().y, maxY = minY;
    for (const TrackNodeRecord &node : nodes) {
        minX = std::min(minX, node.x);
        maxX = std::max(maxX, node.x);
        minY = std::min(minY, -node.y);
        maxY = std::max(maxY, -node.y);
    }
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

void MapCamera::focusOn(const TrackNodeRecord &node, QSizeF itemSize)
{
    centerX = node.x;
    centerY = -node.y;
    viewScale = std::max(std::min(itemSize.width(), itemSize.height()) / kFocusDivisor, kMinFocusScale);
}

} // namespace tarvo
