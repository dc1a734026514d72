#include "BaseLayer.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace tarvo {

QImage BaseLayer::render(const NetworkGeometry &geometry, const MapCamera &camera, QSize itemSize, qreal devicePixelRatio,
                         const MapPalette &palette)
{
    QImage image;
    BaseLayer layer;
    layer.update(image, geometry, camera, itemSize, devicePixelRatio, nullptr, palette);
    return image;
}

namespace {

bool finitePoint(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Cuts the line to `area` (Liang-Barsky); false when no part of it lies inside.
bool clipLine(QPointF &a, QPointF &b, const QRectF &area)
{
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const auto edge = [&](double p, double q) {
        if (p == 0)
            return q >= 0;
        const double t = q / p;
        if (p < 0) {
            if (t > t1)
                return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0)
                return false;
            t1 = std::min(t1, t);
        }
        return true;
    };
    if (!edge(-dx, a.x() - area.left()) || !edge(dx, area.right() - a.x()) || !edge(-dy, a.y() - area.top())
        || !edge(dy, area.bottom() - a.y()))
        return false;
    const QPointF start = a;
    if (t1 < 1)
        b = QPointF(start.x() + t1 * dx, start.y() + t1 * dy);
    if (t0 > 0)
        a = QPointF(start.x() + t0 * dx, start.y() + t0 * dy);
    return std::isfinite(a.x()) && std::isfinite(a.y()) && std::isfinite(b.x()) && std::isfinite(b.y());
}

} // namespace

void BaseLayer::prepare(const NetworkGeometry &geometry)
{
    // Revisions are unique among all geometries: a new geometry at the old one's address is
    // still indexed anew.
    if (preparedRevision == geometry.revision())
        return;
    index.build(geometry);
    ++builds;
    junctions.clear();
    const auto &degrees = geometry.degrees();
    for (std::uint32_t i = 0; i < degrees.size(); ++i)
        if (degrees[i] > 2)
            junctions.push_back(i);
    preparedRevision = geometry.revision();
}

bool BaseLayer::update(QImage &image, const NetworkGeometry &geometry, const MapCamera &camera, QSize itemSize,
                       qreal devicePixelRatio, const std::atomic<bool> *cancel, const MapPalette &palette)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QSize devicePixels = itemSize * ratio;
    if (image.size() != devicePixels || image.format() != QImage::Format_ARGB32_Premultiplied || !image.isDetached())
        image = QImage(devicePixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(palette.background);
    if (image.isNull())
        return true;
    prepare(geometry);
    if (cancelled())
        return false;

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QSizeF size(itemSize);
    const double w = size.width();
    const double h = size.height();
    const std::vector<GeometryNode> &nodes = geometry.nodes();
    const auto &connections = geometry.connections();

    // When the view shows a small part of the network, only the connections near it are looked at.
    const double scale = camera.viewScale;
    const double margin = (kCullGrowth + 1) / scale;
    const QRectF view(QPointF(camera.centerX - w / 2 / scale - margin, -camera.centerY - h / 2 / scale - margin),
                      QPointF(camera.centerX + w / 2 / scale + margin, -camera.centerY + h / 2 / scale + margin));
    const bool narrowed = index.query(view, candidates);
    const std::size_t count = narrowed ? candidates.size() : connections.size();

    const QRectF near(-kFarLimit, -kFarLimit, w + 2 * kFarLimit, h + 2 * kFarLimit);
    lines.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const NetworkGeometry::Connection &connection = connections[narrowed ? candidates[i] : i];
        QPointF a = camera.worldToScreen(nodes[connection.from], size);
        QPointF b = camera.worldToScreen(nodes[connection.to], size);
        // An end that is no finite position has no line to draw.
        if (!finitePoint(a) || !finitePoint(b))
            continue;
        // The segment's box grown by the cull margin must overlap the item.
        const double left = std::min(a.x(), b.x()) - kCullGrowth;
        const double right = std::max(a.x(), b.x()) + kCullGrowth;
        const double top = std::min(a.y(), b.y()) - kCullGrowth;
        const double bottom = std::max(a.y(), b.y()) + kCullGrowth;
        if (right <= 0 || left >= w || bottom <= 0 || top >= h)
            continue;
        if ((left < near.left() || right > near.right() || top < near.top() || bottom > near.bottom())
            && !clipLine(a, b, near))
            continue;
        lines.emplace_back(a, b);
    }
    // Few calls for all of them: each line is still stroked on its own, in the same order.
    painter.setPen(QPen(palette.track, kTrackPenWidth));
    for (std::size_t first = 0; first < lines.size(); first += kLinesPerBatch) {
        if (cancelled())
            return false;
        const std::size_t batch = std::min<std::size_t>(kLinesPerBatch, lines.size() - first);
        painter.drawLines(lines.data() + first, int(batch));
    }

    if (camera.viewScale > kJunctionMinScale) {
        painter.setPen(QPen(palette.junctionRing, kJunctionPenWidth));
        painter.setBrush(palette.background);
        const double radius = kJunctionDiameter / 2;
        for (const std::uint32_t i : junctions) {
            const QPointF p = camera.worldToScreen(nodes[i], size);
            // Written as "inside" so that a position that is no number is left out too.
            if (!(p.x() >= 0 && p.x() <= w && p.y() >= 0 && p.y() <= h))
                continue;
            painter.drawEllipse(p, radius, radius);
        }
    }
    return !cancelled();
}

} // namespace tarvo
