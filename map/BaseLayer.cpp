#include "BaseLayer.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace tarvo {

QImage BaseLayer::render(const MapGeometry &geometry, const MapCamera &camera, QSize itemSize,
                         qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QImage image(itemSize * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(kBackground);
    if (image.isNull())
        return image;

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(kTrack, kTrackPenWidth));

    const QSizeF size(itemSize);
    const double w = size.width();
    const double h = size.height();
    const std::vector<TrackNodeRecord> &nodes = geometry.nodes();
    for (const MapGeometry::Connection &connection : geometry.connections()) {
        const QPointF a = camera.worldToScreen(nodes[connection.from], size);
        const QPointF b = camera.worldToScreen(nodes[connection.to], size);
        // The segment's box grown by the cull margin must overlap the item.
        const double left = std::min(a.x(), b.x()) - kCullGrowth;
        const double right = std::max(a.x(), b.x()) + kCullGrowth;
        const double top = std::min(a.y(), b.y()) - kCullGrowth;
        const double bottom = std::max(a.y(), b.y()) + kCullGrowth;
        if (right <= 0 || left >= w || bottom <= 0 || top >= h)
            continue;
        painter.drawLine(a, b);
    }

    if (camera.viewScale > kJunctionMinScale) {
        painter.setPen(QPen(kJunctionRing, kJunctionPenWidth));
        painter.setBrush(kBackground);
        const std::vector<std::uint32_t> &degrees = geometry.degrees();
        const double radius = kJunctionDiameter / 2;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (degrees[i] <= 2)
                continue;
            const QPointF p = camera.worldToScreen(nodes[i], size);
            if (p.x() < 0 || p.x() > w || p.y() < 0 || p.y() > h)
                continue;
            painter.drawEllipse(p, radius, radius);
        }
    }
    return image;
}

} // namespace tarvo
