#include "BaseLayer.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace tarvo {

QImage BaseLayer::render(const MapGeometry &geometry, const MapCamera &camera, QSize itemSize, qreal devicePixelRatio)
{
    QImage image;
    BaseLayer layer;
    layer.update(image, geometry, camera, itemSize, devicePixelRatio);
    return image;
}

void BaseLayer::prepare(const MapGeometry &geometry)
{
    if (preparedGeometry == &geometry && preparedRevision == geometry.revision())
        return;
    index.build(geometry);
    junctions.clear();
    const auto &degrees = geometry.degrees();
    for (std::uint32_t i = 0; i < degrees.size(); ++i)
        if (degrees[i] > 2)
            junctions.push_back(i);
    preparedGeometry = &geometry;
    preparedRevision = geometry.revision();
}

void BaseLayer::update(QImage &image, const MapGeometry &geometry, const MapCamera &camera, QSize itemSize,
                       qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QSize devicePixels = itemSize * ratio;
    if (image.size() != devicePixels || image.format() != QImage::Format_ARGB32_Premultiplied || !image.isDetached())
        image = QImage(devicePixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(kBackground);
    if (image.isNull())
        return;
    prepare(geometry);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QSizeF size(itemSize);
    const double w = size.width();
    const double h = size.height();
    const std::vector<TrackNodeRecord> &nodes = geometry.nodes();
    const auto &connections = geometry.connections();

    // When the view shows a small part of the network, only the connections near it are looked at.
    const double scale = camera.viewScale;
    const double margin = (kCullGrowth + 1) / scale;
    const QRectF view(QPointF(camera.centerX - w / 2 / scale - margin, -camera.centerY - h / 2 / scale - margin),
                      QPointF(camera.centerX + w / 2 / scale + margin, -camera.centerY + h / 2 / scale + margin));
    const bool narrowed = index.query(view, candidates);
    const std::size_t count = narrowed ? candidates.size() : connections.size();

    lines.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const MapGeometry::Connection &connection = connections[narrowed ? candidates[i] : i];
        const QPointF a = camera.worldToScreen(nodes[connection.from], size);
        const QPointF b = camera.worldToScreen(nodes[connection.to], size);
        // The segment's box grown by the cull margin must overlap the item.
        const double left = std::min(a.x(), b.x()) - kCullGrowth;
        const double right = std::max(a.x(), b.x()) + kCullGrowth;
        const double top = std::min(a.y(), b.y()) - kCullGrowth;
        const double bottom = std::max(a.y(), b.y()) + kCullGrowth;
        if (right <= 0 || left >= w || bottom <= 0 || top >= h)
            continue;
        lines.emplace_back(a, b);
    }
    // One call for all of them: each line is still stroked on its own, in the same order.
    painter.setPen(QPen(kTrack, kTrackPenWidth));
    if (!lines.empty())
        painter.drawLines(lines.data(), int(lines.size()));

    if (camera.viewScale > kJunctionMinScale) {
        painter.setPen(QPen(kJunctionRing, kJunctionPenWidth));
        painter.setBrush(kBackground);
        const double radius = kJunctionDiameter / 2;
        for (const std::uint32_t i : junctions) {
            const QPointF p = camera.worldToScreen(nodes[i], size);
            if (p.x() < 0 || p.x() > w || p.y() < 0 || p.y() > h)
                continue;
            painter.drawEllipse(p, radius, radius);
        }
    }
}

} // namespace tarvo
