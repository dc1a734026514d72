#include "LivePicture.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace tarvo {

namespace {

// A pan by pointer moves the centre by a whole number of pixels divided by the scale; the
// product comes back within rounding of that number.
constexpr double kWholePixel = 1e-6;

} // namespace

std::optional<QPoint> LivePicture::wholePixelOffset(const View &view, int limit) const
{
    if (!drawnFor || drawnFor->itemSize != view.itemSize || drawnFor->devicePixelRatio != view.devicePixelRatio
        || drawnFor->camera.viewScale != view.camera.viewScale)
        return std::nullopt;
    const double scale = view.camera.viewScale;
    const double dx = (drawnFor->camera.centerX - view.camera.centerX) * scale;
    const double dy = (drawnFor->camera.centerY - view.camera.centerY) * scale;
    const double wholeX = std::round(dx);
    const double wholeY = std::round(dy);
    // Written as "inside" so that a shift that is no number is refused too.
    if (!(std::abs(dx - wholeX) < kWholePixel && std::abs(dy - wholeY) < kWholePixel && std::abs(wholeX) <= limit
          && std::abs(wholeY) <= limit))
        return std::nullopt;
    return QPoint(int(wholeX), int(wholeY));
}

std::optional<QPoint> LivePicture::offsetFor(const View &view) const
{
    if (!drawnFor || drawnFor->generation != view.generation || drawnFor->base != view.base)
        return std::nullopt;
    return wholePixelOffset(view, margin());
}

std::optional<QPoint> LivePicture::movedOffsetFor(const View &view) const
{
    // Far enough for any item: a picture moved out of sight is still no number to refuse.
    return wholePixelOffset(view, std::numeric_limits<int>::max() / 4);
}

void LivePicture::redraw(const View &view, const Draw &draw)
{
    const QSize extended = view.itemSize + QSize(2 * kMargin, 2 * kMargin);
    const QSize pixels(int(std::ceil(extended.width() * view.devicePixelRatio)),
                       int(std::ceil(extended.height() * view.devicePixelRatio)));
    if (picture.size() != pixels || picture.format() != QImage::Format_ARGB32_Premultiplied)
        picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(view.devicePixelRatio);
    picture.fill(Qt::transparent);
    regions.clear();
    labels.clear();
    {
        QPainter painter(&picture);
        draw(painter, QSizeF(extended), regions, labels);
    }
    keepInItemCoordinates(QPointF(kMargin, kMargin));
    drawnFor = view;
    drawnFor->base = 0;
    ++redraws;
}

void LivePicture::redrawOver(const View &view, const QImage &base, const Draw &draw)
{
    // Copied into the buffer already written once when it fits: fresh pages cost more than the copy.
    if (picture.size() == base.size() && picture.format() == base.format() && !picture.isNull()) {
        const qsizetype line = std::min(picture.bytesPerLine(), base.bytesPerLine());
        for (int y = 0; y < base.height(); ++y)
            std::memcpy(picture.scanLine(y), base.constScanLine(y), std::size_t(line));
    } else {
        picture = base.copy();
    }
    picture.setDevicePixelRatio(base.devicePixelRatio());
    regions.clear();
    labels.clear();
    {
        QPainter painter(&picture);
        draw(painter, QSizeF(view.itemSize), regions, labels);
    }
    drawnFor = view;
    ++redraws;
}

void LivePicture::take(LivePicture &&drawn)
{
    std::swap(picture, drawn.picture);
    std::swap(regions, drawn.regions);
    std::swap(labels, drawn.labels);
    std::swap(drawnFor, drawn.drawnFor);
    drawn.drawnFor.reset();
    ++redraws;
}

void LivePicture::keepInItemCoordinates(QPointF corner)
{
    // Kept in the item's coordinates at the camera drawn for.
    for (HitRegion &region : regions)
        region.rect.translate(-corner);
    for (QRectF &label : labels)
        label.translate(-corner);
}

void LivePicture::paint(QPainter &painter, QPoint offset, std::vector<HitRegion> &hitRegions,
                        std::vector<QRectF> &labelBoxes) const
{
    if (!drawnFor)
        return;
    painter.drawImage(QPointF(offset - QPoint(margin(), margin())), picture);
    hitRegions = regions;
    labelBoxes = labels;
    for (HitRegion &region : hitRegions)
        region.rect.translate(offset);
    for (QRectF &label : labelBoxes)
        label.translate(offset);
}

} // namespace tarvo
