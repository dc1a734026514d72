#include "MapItem.h"

#include "LiveLayers.h"
#include "MapHitTest.h"
#include "SignalLayer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QString kMapGeometry = QStringLiteral("mapGeometry");
const QString kMapSignals = QStringLiteral("mapSignals");
const QString kMapReservations = QStringLiteral("mapReservations");
const QString kReservationsAvailable = QStringLiteral("reservationsAvailable");
const QString kMapOccupations = QStringLiteral("mapOccupations");
const QString kOccupationsAvailable = QStringLiteral("occupationsAvailable");
const QString kSelectedTrackId = QStringLiteral("selectedTrackId");
const QString kTrains = QStringLiteral("trains");

// Device pixels per item pixel: the target's own ratio times any scale the painter was given.
qreal deviceRatio(const QPainter &painter)
{
    qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    const QTransform &transform = painter.worldTransform();
    if (transform.type() == QTransform::TxScale && transform.m11() == transform.m22() && transform.m11() > 0)
        ratio *= transform.m11();
    return ratio > 0 ? ratio : 1.0;
}

} // namespace

MapItem::MapItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void MapItem::setSnapshotData(const QVariantMap &data)
{
    hitRegions.clear();
    liveData = data;
    if (mapGeometry.ingest(liveData.value(kMapGeometry).toByteArray())) {
        baseDirty = true;
        if (!mapCamera.fitted && !mapGeometry.isEmpty())
            fit();
    }
    update();
    emit dataChanged();
}

void MapItem::setShowCalculatedPath(bool show)
{
    if (show == calculatedPathShown)
        return;
    calculatedPathShown = show;
    update();
    emit dataChanged();
}

void MapItem::setSignalSize(double size)
{
    if (!std::isfinite(size))
        return;
    const double clamped = std::clamp(size, kMinSignalSize, kMaxSignalSize);
    if (clamped == largestSignal)
        return;
    largestSignal = clamped;
    update();
    emit dataChanged();
}

void MapItem::invalidateView()
{
    hitRegions.clear();
    baseDirty = true;
    update();
}

void MapItem::setCamera(const tarvo::MapCamera &camera)
{
    mapCamera = camera;
    invalidateView();
}

void MapItem::fit()
{
    if (mapCamera.fit(mapGeometry.nodes(), itemSize()))
        invalidateView();
}

void MapItem::moveView(double x, double y)
{
    mapCamera.moveView(x, y);
    invalidateView();
}

void MapItem::zoomAt(double factor, double x, double y)
{
    mapCamera.zoomAt(factor, x, y, itemSize());
    invalidateView();
}

void MapItem::focusTrain()
{
    const auto node = mapGeometry.findNode(liveData.value(kSelectedTrackId));
    if (!node)
        return;
    if (mapCamera.focusOn(mapGeometry.nodes()[*node], itemSize()))
        invalidateView();
}

QString MapItem::signalTextAt(double x, double y) const
{
    return tarvo::MapHitTest::signalTextAt(hitRegions, x, y);
}

QVariantList MapItem::trainsAt(double x, double y) const
{
    return tarvo::MapHitTest::trainsAt(liveData.value(kTrains).toList(), mapGeometry, mapCamera, itemSize(), x, y);
}

void MapItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (!mapCamera.fitted && !mapGeometry.isEmpty())
        fit();
    invalidateView();
}

void MapItem::paint(QPainter *painter)
{
    const QSizeF size = itemSize();
    if (size.width() < 1 || size.height() < 1)
        return;

    // The base layer follows the device's pixel ratio so that tracks stay sharp on dense screens.
    const QSize pixels(int(size.width()), int(size.height()));
    const qreal ratio = deviceRatio(*painter);
    if (baseDirty || baseLayer.isNull() || baseLayer.deviceIndependentSize().toSize() != pixels
        || baseLayer.devicePixelRatio() != ratio) {
        baseRenderer.update(baseLayer, mapGeometry, mapCamera, pixels, ratio);
        baseDirty = false;
    }
    painter->drawImage(QPointF(0, 0), baseLayer);
    painter->setRenderHint(QPainter::Antialiasing, true);

    tarvo::LiveLayers live(*painter, liveData, mapGeometry, mapCamera, size);
    live.drawPath(calculatedPathShown);
    live.drawUsageMarkers(kMapReservations, kReservationsAvailable, tarvo::LiveLayers::kReservation, false);
    live.drawUsageMarkers(kMapOccupations, kOccupationsAvailable, tarvo::LiveLayers::kOccupation, true);

    const std::span<tarvo::SignalRecord> signalRecords =
        signalCache.update(liveData.value(kMapSignals).toList(), mapGeometry);
    const auto anchorOf = [this, size](std::uint32_t node) {
        return mapCamera.worldToScreen(mapGeometry.nodes()[node], size);
    };
    tarvo::SignalLayer::paint(*painter, signalRecords, anchorOf, size, mapCamera.viewScale, largestSignal,
                              textureCache, signalGrouping, hitRegions);

    live.drawTrains();
}
