#include "LivePicture.h"

#include <QPainter>

#include <cmath>

namespace tarvo {

namespace {

// A pan by pointer moves the centre by a whole number of pixels divided by the scale; the
// product comes back within rounding of that number.
constexpr double kWholePixel = 1e-6;

} // namespace

std::optional<QPoint> LivePicture::offsetFor(const View &view) const
{
    if (!drawnFor || drawnFor->generation != view.generation || drawnFor->itemSize != view.itemSize
        || drawnFor->devicePixelRatio != view.devicePixelRatio
        || drawnFor->camera.viewScale != view.camera.viewScale)
        return std::nullopt;
    const double scale = view.camera.viewScale;
    const double dx = (drawnFor->camera.centerX - view.camera.centerX) * scale;
    const double dy = (drawnFor->camera.centerY - view.camera.centerY) * scale;
    const double wholeX = std::round(dx);
    const double wholeY = std::round(dy);
    // Written as "inside" so that a shift that is no number is refused too.
    if (!(std::abs(dx - wholeX) < kWholePixel && std::abs(dy - wholeY) < kWholePixel && std::abs(wholeX) <= kMargin
          && std::abs(wholeY) <= kMargin))
        return std::nullopt;
    return QPoint(int(wholeX), int(wholeY));
}

void LivePicture::redraw(const View &view, const Draw &draw)
{
    const QSize extended = view.itemSize + QSize(2 * kMargin, 2 * kMargin);
    const QSize pixels(int(std::ceil(extended.width() * view.devicePixelRatio)),
                       int(std::ceil(extended.height() * view.devicePixelRatio)));
    if (picture.size() != pixels)
        picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(view.devicePixelRatio);
    picture.fill(Qt::transparent);
    regions.clear();
    labels.clear();
    {
        QPainter painter(&picture);
        draw(painter, QSizeF(extended), regions, labels);
    }
    // Kept in the item's coordinates at the camera drawn for.
    const QPointF corner(kMargin, kMargin);
    for (HitRegion &region : regions)
        region.rect.translate(-corner);
    for (QRectF &label : labels)
        label.translate(-corner);
    drawnFor = view;
    ++redraws;
}

void LivePicture::paint(QPainter &painter, QPoint offset, std::vector<HitRegion> &hitRegions,
                        std::vector<QRectF> &labelBoxes) const
{
    if (!drawnFor)
        return;
    painter.drawImage(QPointF(offset - QPoint(kMargin, kMargin)), picture);
    hitRegions = regions;
    labelBoxes = labels;
    for (HitRegion &region : hitRegions)
        region.rect.translate(offset);
    for (QRectF &label : labelBoxes)
        label.translate(offset);
}

} // namespace tarvo
