#include "LiveLayers.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QVariantList>

#include <cmath>

namespace tarvo {

namespace {

const QString kLive = QStringLiteral("live");
const QString kUsageStale = QStringLiteral("usageStale");
const QString kPathAvailable = QStringLiteral("pathAvailable");
const QString kPathStale = QStringLiteral("pathStale");
const QString kMapPath = QStringLiteral("mapPath");
const QString kTrains = QStringLiteral("trains");
const QString kSelectedTrainId = QStringLiteral("selectedTrainId");
const QString kTrack = QStringLiteral("track");
const QString kPositioned = QStringLiteral("positioned");
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kFraction = QStringLiteral("fraction");

// The outline that a 2 px pen strokes around the occupation square, centred on the origin: filling
// it moved to a point gives the very pixels of stroking the square there, without stroking anew.
const QPainterPath &occupationOutline()
{
    static const QPainterPath outline = [] {
        QPainterPath square;
        square.addRect(QRectF(-LiveLayers::kOccupationSide / 2, -LiveLayers::kOccupationSide / 2,
                              LiveLayers::kOccupationSide, LiveLayers::kOccupationSide));
        return QPainterPathStroker(QPen(Qt::black, LiveLayers::kMarkerPenWidth)).createStroke(square);
    }();
    return outline;
}

} // namespace

LiveLayers::LiveLayers(QPainter &painter, const QVariantMap &data, const MapGeometry &geometry,
                       const MapCamera &camera, QSizeF itemSize)
    : painter(painter), data(data), geometry(geometry), camera(camera), size(itemSize)
{
}

std::optional<QPointF> LiveLayers::livePoint(const QVariant &track) const
{
    const auto node = geometry.findNode(track);
    if (!node)
        return std::nullopt;
    const QPointF p = camera.worldToScreen(geometry.nodes()[*node], size);
    if (p.x() > -kLiveMargin && p.x() < size.width() + kLiveMargin && p.y() > -kLiveMargin
        && p.y() < size.height() + kLiveMargin)
        return p;
    return std::nullopt;
}

void LiveLayers::drawPath(bool showCalculatedPath)
{
    painter.setPen(QPen(kPath, kPathPenWidth));
    if (!showCalculatedPath || !data.value(kLive).toBool() || !data.value(kPathAvailable).toBool()
        || data.value(kPathStale).toBool())
        return;
    const QVariantList path = data.value(kMapPath).toList();
    for (const QVariant &track : path) {
        if (const auto p = livePoint(track))
            painter.drawPoint(*p);
    }
}

void LiveLayers::drawUsageMarkers(const QString &listKey, const QString &availableKey, const QColor &color,
                                  bool squares)
{
    if (!data.value(kLive).toBool() || data.value(kUsageStale).toBool() || !data.value(availableKey).toBool())
        return;
    painter.setPen(QPen(color, kMarkerPenWidth));
    painter.setBrush(Qt::NoBrush);
    const QVariantList entries = data.value(listKey).toList();
    for (const QVariant &entry : entries) {
        const auto p = livePoint(entry.toMap().value(kTrack));
        if (!p)
            continue;
        if (squares)
            painter.fillPath(occupationOutline().translated(*p), color);
        else
            painter.drawEllipse(QRectF(p->x() - kReservationDiameter / 2, p->y() - kReservationDiameter / 2,
                                       kReservationDiameter, kReservationDiameter));
    }
}

void LiveLayers::drawTrains()
{
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(kLabelPointSize);
    painter.setFont(font);
    const QVariant selectedId = data.value(kSelectedTrainId);
    const QVariantList trains = data.value(kTrains).toList();
    for (const QVariant &item : trains) {
        const QVariantMap train = item.toMap();
        if (!train.value(kPositioned).toBool())
            continue;
        const auto p = livePoint(train.value(kTrack));
        if (!p)
            continue;
        const bool selected = train.value(kId) == selectedId;
        painter.setPen(Qt::NoPen);
        painter.setBrush(selected ? kSelectedTrain : kTrain);
        const double radius = selected ? kSelectedTrainRadius : kTrainRadius;
        painter.drawEllipse(*p, radius, radius);
        if (selected || camera.viewScale > kLabelMinScale) {
            painter.setPen(QPen(kTrainLabel, 1));
            painter.drawText(QPointF(p->x() + 7, p->y() + 14), trainLabel(train));
        }
    }
}

QString LiveLayers::trainLabel(const QVariantMap &train)
{
    // QString::number ignores the locale: always a point.
    const double fraction = train.value(kFraction).toDouble();
    return train.value(kName).toString() + QStringLiteral(" · ")
        + (std::isfinite(fraction) ? QString::number(fraction * 100, 'f', 1) + QLatin1Char('%') : QStringLiteral("—"));
}

} // namespace tarvo
