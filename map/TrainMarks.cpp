/*
 * Draws train marks either straight onto the painter or by copying a cached stamp. Both ways go
 * through drawBody and outline, so their shape and colours agree. draw rounds size and direction
 * to a few steps, and stampFor makes a stamp the first time a combination is asked for. The ring
 * is separate: the caller draws it before the marks.
 */
#include "TrainMarks.h"

#include <QPainter>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvo {

QPolygonF TrainMarks::outline(bool selected, bool directed, double size)
{
    const double half = (selected ? kSelectedLength : kLength) / 2 * size;
    const double side = (selected ? kSelectedWidth : kWidth) / 2 * size;
    if (!directed)
        return QPolygonF({QPointF(-half, -side), QPointF(half, -side), QPointF(half, side), QPointF(-half, side)});
    // The last third is the nose.
    const double shoulder = half - 2 * side * 0.8;
    // At full size the unselected mark has half 6.5 and side 3.5, so the shoulder lies at 6.5 -
    // 5.6 = 0.9 and the tip at 6.5.
    return QPolygonF({QPointF(-half, -side), QPointF(shoulder, -side), QPointF(half, 0), QPointF(shoulder, side),
                      QPointF(-half, side)});
}

double TrainMarks::sizeFor(std::size_t trains, double area)
{
    if (trains == 0 || !(area > 0))
        return 1;
    // 10000 trains over 1920 by 1080 pixels have 207.36 square pixels each, a square of side 14.4,
    // which gives 14.4 / 24 = 0.6.
    return std::clamp(std::sqrt(area / double(trains)) / 24, 0.5, 1.0);
}

void TrainMarks::drawBody(QPainter &painter, bool selected, bool directed, const MapPalette &palette, double size)
{
    // The outline thins with small marks: 1.125 wide at size 0.5, and the full 1.5 from size 0.75
    // up. The miter join keeps the nose pointed.
    painter.setPen(QPen(palette.trainOutline, kOutlineWidth * std::min(1.0, size + 0.25), Qt::SolidLine, Qt::SquareCap,
                        Qt::MiterJoin));
    painter.setBrush(selected ? palette.selectedTrain : palette.train);
    painter.drawPolygon(outline(selected, directed, size));
}

double TrainMarks::reach(bool selected)
{
    return selected ? kRingRadius + kRingWidth : std::hypot(kLength / 2, kWidth / 2) + kOutlineWidth;
}

QImage TrainMarks::stampFor(int step, bool directed, int eighths, const MapPalette &palette, qreal ratio)
{
    // The palette is told by its address. Stamps of another palette or pixel ratio cannot be
    // reused, so all are dropped.
    if (&palette != stampPalette || ratio != stampRatio) {
        stamps.clear();
        stampPalette = &palette;
        stampRatio = ratio;
    }
    // step stays below kDirectionSteps, so no two combinations share a key: eighths 8, step 4,
    // directed gives (256 + 4) * 2 + 1 = 521.
    const int key = (eighths * kDirectionSteps + step) * 2 + (directed ? 1 : 0);
    if (const auto known = stamps.constFind(key); known != stamps.constEnd())
        return *known;
    const double extent = reach(false) + 1;
    const int side = int(std::ceil(2 * extent * ratio)) | 1; // odd: a centre pixel
    QImage stamp(side, side, QImage::Format_ARGB32_Premultiplied);
    stamp.fill(Qt::transparent);
    {
        // The block ends this painter before the image is copied into the cache.
        QPainter on(&stamp);
        on.setRenderHint(QPainter::Antialiasing, true);
        on.translate(side / 2.0, side / 2.0);
        on.scale(ratio, ratio);
        on.rotate(360.0 * step / kDirectionSteps);
        drawBody(on, false, directed, palette, eighths / 8.0);
    }
    stamp.setDevicePixelRatio(ratio);
    stamps.insert(key, stamp);
    return stamp;
}

void TrainMarks::drawRing(QPainter &painter, QPointF at, const MapPalette &palette)
{
    painter.save();
    painter.setBrush(Qt::NoBrush);
    // The wider pen goes first, so the second leaves one pixel of it showing on either side.
    painter.setPen(QPen(palette.trainOutline, kRingWidth + 2));
    painter.drawEllipse(at, kRingRadius, kRingRadius);
    painter.setPen(QPen(palette.selectedTrain, kRingWidth));
    painter.drawEllipse(at, kRingRadius, kRingRadius);
    painter.restore();
}

void TrainMarks::draw(QPainter &painter, QPointF at, QPointF along, bool selected, bool directed,
                      const MapPalette &palette, double size)
{
    const int eighths = std::clamp(int(std::lround(size * 8)), 1, 8);
    const double degrees = along.isNull() ? 0 : std::atan2(along.y(), along.x()) * 180 / std::numbers::pi;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    // A stamp is made for an untransformed painter at full device resolution; under a transform
    // the body is drawn directly instead.
    if (selected || !painter.worldTransform().isIdentity() || !(ratio > 0)) {
        painter.save();
        painter.translate(at);
        painter.rotate(degrees);
        drawBody(painter, selected, directed, palette, selected ? 1.0 : eighths / 8.0);
        painter.restore();
        return;
    }
    int step = int(std::lround(degrees / 360.0 * kDirectionSteps)) % kDirectionSteps;
    // The remainder keeps its sign: -90 degrees gives step -8, which becomes 24, or 270 degrees.
    if (step < 0)
        step += kDirectionSteps;
    const QImage stamp = stampFor(step, directed, eighths, palette, ratio);
    // Whole device pixels: its centre within half a pixel of the train's place.
    const double half = stamp.width() / 2.0;
    // The stamp's width counts device pixels, so the rounding is done in those and divided back:
    // at ratio 1, a stamp 21 wide for x 100.3 starts at 90, its centre at 100.5.
    const QPointF corner(std::round(at.x() * ratio - half) / ratio, std::round(at.y() * ratio - half) / ratio);
    painter.drawImage(corner, stamp);
}

} // namespace tarvo
