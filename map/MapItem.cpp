#include "MapItem.h"

#include "LiveLayers.h"
#include "MapHitTest.h"
#include "SignalLayer.h"
#include "live/LiveDataKeys.h"

#include <QPainter>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

// The id under which the program serves the game's signal images to the documents.
const QString kImageProvider = QStringLiteral("texture");

// Milliseconds without a camera move after which a pan is at rest and drawn in place.
constexpr int kPanRestMs = 200;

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
    staleTicker.setInterval(1000);
    connect(&staleTicker, &QTimer::timeout, this, &MapItem::staleSecondsChanged);
    panRest.setSingleShot(true);
    panRest.setInterval(kPanRestMs);
    connect(&panRest, &QTimer::timeout, this, &MapItem::restPan);
    connectImages();
}

void MapItem::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // The engine's image provider of the signal images names the program's loader: read through
    // it, so that a file the documents or the checks read as well is read once.
    const QQmlEngine *engine = qmlEngine(this);
    const QQmlImageProviderBase *provider = engine ? engine->imageProvider(kImageProvider) : nullptr;
    auto *shared = provider ? qobject_cast<tarvo::ImageLoader *>(provider->property("loader").value<QObject *>())
                            : nullptr;
    if (!shared || shared == &textureCache.loader())
        return;
    disconnect(&textureCache.loader(), nullptr, this, nullptr);
    textureCache.share(*shared);
    connectImages();
}

void MapItem::connectImages()
{
    // Signal images are read in the background; each one of ours that arrives replaces a "?" box.
    connect(&textureCache.loader(), &tarvo::ImageLoader::ready, this, [this](const QString &path) {
        if (textureCache.contains(path))
            liveChanged();
    });
}

int MapItem::staleSeconds() const
{
    return staleData && sinceLive.isValid() ? int(sinceLive.elapsed() / 1000) : 0;
}

MapItem::~MapItem() = default;

void MapItem::setSnapshotData(const QVariantMap &data)
{
    hitRegions.clear();
    liveData = data;
    const bool live = liveData.value(tarvo::key::live).toBool();
    const bool stale = live && (liveData.value(tarvo::key::usageStale).toBool() || liveData.value(tarvo::key::pathStale).toBool());
    if (live && !stale) {
        const QString stamp = liveData.value(tarvo::key::updated).toString();
        if (stamp != lastLiveStamp || !sinceLive.isValid()) {
            lastLiveStamp = stamp;
            sinceLive.start();
        }
    }
    if (stale != staleData) {
        staleData = stale;
        if (stale)
            staleTicker.start();
        else
            staleTicker.stop();
        emit staleChanged();
        emit staleSecondsChanged();
    }
    names.update(liveData.value(tarvo::key::mapStations).toList());
    const QByteArray bytes = liveData.value(tarvo::key::mapGeometry).toByteArray();
    if (!mapGeometry->holds(bytes)) {
        // The worker may still draw the old geometry: the new one is a table of its own.
        auto geometry = std::make_shared<tarvo::MapGeometry>();
        geometry->ingest(bytes);
        mapGeometry = std::move(geometry);
        baseDirty = true;
        if (!mapCamera.fitted && !mapGeometry->isEmpty())
            fit();
    }
    liveChanged();
    emit dataChanged();
}

void MapItem::setShowCalculatedPath(bool show)
{
    if (show == calculatedPathShown)
        return;
    calculatedPathShown = show;
    liveChanged();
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
    liveChanged();
    emit dataChanged();
}

void MapItem::liveChanged()
{
    ++liveGeneration;
    update();
}

void MapItem::restPan()
{
    endPan();
    update();
}

void MapItem::endPan()
{
    panning = false;
    panRest.stop();
    panPicture.clear();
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
    endPan();
    invalidateView();
}

void MapItem::fit()
{
    if (mapCamera.fit(mapGeometry->nodes(), itemSize())) {
        endPan();
        invalidateView();
    }
}

void MapItem::moveView(double x, double y)
{
    mapCamera.moveView(x, y);
    panning = true;
    panRest.start();
    invalidateView();
}

void MapItem::zoomAt(double factor, double x, double y)
{
    mapCamera.zoomAt(factor, x, y, itemSize());
    endPan();
    invalidateView();
}

void MapItem::focusTrain()
{
    const auto node = mapGeometry->findNode(liveData.value(tarvo::key::selectedTrackId));
    if (!node)
        return;
    if (mapCamera.focusOn(mapGeometry->nodes()[*node], itemSize())) {
        endPan();
        invalidateView();
    }
}

bool MapItem::focusOnTrack(const QString &trackId)
{
    const auto node = mapGeometry->findNode(trackId);
    if (!node || !mapCamera.focusOn(mapGeometry->nodes()[*node], itemSize()))
        return false;
    endPan();
    invalidateView();
    return true;
}

bool MapItem::focusOnArea(double x, double y, double extent)
{
    const TrackNodeRecord centre{0, 0, 0, x, y};
    if (!mapCamera.focusOn(centre, itemSize()))
        return false;
    // A fifth of the smaller side stays free around the area.
    const double side = std::min(width(), height()) * 0.8;
    if (std::isfinite(extent) && extent > 0 && side > 0)
        mapCamera.viewScale = std::clamp(std::min(mapCamera.viewScale, side / extent), mapCamera.minimumScale(),
                                         mapCamera.maxZoomScale());
    endPan();
    invalidateView();
    return true;
}

QString MapItem::signalTextAt(double x, double y) const
{
    return tarvo::MapHitTest::signalTextAt(hitRegions, x, y);
}

QVariantList MapItem::trainsAt(double x, double y) const
{
    return tarvo::MapHitTest::trainsAt(liveData.value(tarvo::key::trains).toList(), *mapGeometry, mapCamera, itemSize(), x, y);
}

void MapItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (!mapCamera.fitted && !mapGeometry->isEmpty())
        fit();
    endPan();
    invalidateView();
}

bool MapItem::isBaseLayerPending() const
{
    return baseWorker && (baseWorker->busy() || baseDirty);
}

std::uint64_t MapItem::droppedBaseLayers() const
{
    return baseWorker ? baseWorker->droppedCount() : 0;
}

void MapItem::takeBaseLayer()
{
    if (!baseWorker)
        return;
    std::optional<tarvo::BaseLayerWorker::Picture> picture = baseWorker->take();
    if (!picture)
        return;
    baseWorker->recycle(std::move(baseLayer));
    baseLayer = std::move(picture->image);
    baseLayerView = std::move(picture->view);
    update();
}

void MapItem::paintBaseLayer(QPainter &painter, const tarvo::BaseLayerView &view)
{
    if (!window()) {
        // Painted by a tool into its own image: the picture is wanted now.
        if (baseDirty || baseLayer.isNull() || !baseLayerView.sameAs(view)) {
            baseRenderer.update(baseLayer, *mapGeometry, mapCamera, view.itemSize, view.devicePixelRatio);
            baseLayerView = view;
            baseDirty = false;
        }
        painter.drawImage(QPointF(0, 0), baseLayer);
        return;
    }

    if (!baseWorker) {
        // The picture is handed over on the item's thread, where it is shown from.
        baseWorker = std::make_unique<tarvo::BaseLayerWorker>();
        connect(baseWorker.get(), &tarvo::BaseLayerWorker::finished, this, &MapItem::takeBaseLayer,
                Qt::QueuedConnection);
    }
    const bool current = !baseLayer.isNull() && baseLayerView.sameAs(view);
    baseDirty = !current;
    if (current) {
        painter.drawImage(QPointF(0, 0), baseLayer);
        return;
    }
    // During a pan a drawing under way is let finish, and the newest view asked for once it is
    // taken: stopped at every frame, no drawing would ever be shown before the pan ends.
    if ((!requestedView || !requestedView->sameAs(view)) && !(panning && baseWorker->busy())) {
        baseWorker->request(view);
        requestedView = view;
    }
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(view.itemSize)), tarvo::BaseLayer::kBackground);
    if (baseLayer.isNull())
        return;
    // The last picture where its world now lies: a world point at p in it is at
    // p * s + (size - oldSize * s) / 2 + (oldCentre - centre) * scale, with s the ratio of scales.
    const tarvo::MapCamera &old = baseLayerView.camera;
    const double s = mapCamera.viewScale / old.viewScale;
    const QSizeF oldSize(baseLayerView.itemSize);
    const double x = (view.itemSize.width() - oldSize.width() * s) / 2 + (old.centerX - mapCamera.centerX) * mapCamera.viewScale;
    const double y = (view.itemSize.height() - oldSize.height() * s) / 2 + (old.centerY - mapCamera.centerY) * mapCamera.viewScale;
    const QRectF target(x, y, oldSize.width() * s, oldSize.height() * s);
    // Far beyond the item or no number (a zoom across many decades): nothing of it to show.
    const QRectF shown = target & QRectF(QPointF(0, 0), QSizeF(view.itemSize));
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(s) && s > 0) || shown.isEmpty())
        return;
    const qreal ratio = baseLayer.devicePixelRatio();
    const QPointF whole(std::round(x * ratio) / ratio, std::round(y * ratio) / ratio);
    if (s == 1 && std::abs(x - whole.x()) * ratio < 1e-6 && std::abs(y - whole.y()) * ratio < 1e-6) {
        // Moved by whole pixels (a pan): copied, not filtered.
        painter.drawImage(whole, baseLayer);
        return;
    }
    const QRectF source((shown.topLeft() - target.topLeft()) / s * ratio, shown.size() / s * ratio);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(shown, baseLayer, source);
    painter.restore();
}

void MapItem::paint(QPainter *painter)
{
    const QSizeF size = itemSize();
    if (size.width() < 1 || size.height() < 1)
        return;

    // The base layer follows the device's pixel ratio so that tracks stay sharp on dense screens.
    const tarvo::BaseLayerView view{mapGeometry, mapCamera, QSize(int(size.width()), int(size.height())),
                                    deviceRatio(*painter)};
    paintBaseLayer(*painter, view);

    if (!panning || !window()) {
        paintLive(*painter, size, view.devicePixelRatio, hitRegions, drawnLabels);
        return;
    }
    // A frame of a pan: the live layers' picture moved, drawn anew when it cannot serve.
    const tarvo::LivePicture::View liveView{mapCamera, view.itemSize, view.devicePixelRatio, liveGeneration};
    std::optional<QPoint> offset = panPicture.offsetFor(liveView);
    if (!offset) {
        panPicture.redraw(liveView, [this, &liveView](QPainter &painter, QSizeF extended,
                                                       std::vector<tarvo::HitRegion> &regions,
                                                       std::vector<QRectF> &labelBoxes) {
            paintLive(painter, extended, liveView.devicePixelRatio, regions, labelBoxes);
        });
        offset = QPoint(0, 0);
    }
    panPicture.paint(*painter, *offset, hitRegions, drawnLabels);
}

void MapItem::paintLive(QPainter &painter, QSizeF size, qreal devicePixelRatio, std::vector<tarvo::HitRegion> &regions,
                        std::vector<QRectF> &labelBoxes)
{
    painter.setRenderHint(QPainter::Antialiasing, true);

    tarvo::LiveLayers live(painter, liveData, *mapGeometry, mapCamera, size);
    live.drawPath(calculatedPathShown);
    live.drawUsageMarkers(reservationMarkers, tarvo::key::mapReservations, tarvo::key::reservationsAvailable,
                          tarvo::LiveLayers::kReservation, false);
    live.drawUsageMarkers(occupationMarkers, tarvo::key::mapOccupations, tarvo::key::occupationsAvailable, tarvo::LiveLayers::kOccupation,
                          true);

    const std::span<tarvo::SignalRecord> signalRecords =
        signalCache.update(liveData.value(tarvo::key::mapSignals).toList(), *mapGeometry);
    // Anchors in a frame fixed to the network at this scale: a pan moves only the origin.
    const double scale = mapCamera.viewScale;
    const auto anchorOf = [this, scale](std::uint32_t node) {
        const TrackNodeRecord &record = mapGeometry->nodes()[node];
        return QPointF(record.x * scale, -record.y * scale);
    };
    const QPointF origin(mapCamera.centerX * scale - size.width() / 2, mapCamera.centerY * scale - size.height() / 2);
    signalLayer.paint(painter, signalRecords, signalCache.stacks(), anchorOf,
                      {size, origin, scale, largestSignal}, textureCache, regions);

    // Labels claim room in this order: the selected train's, then, clear of every signal symbol
    // and badge, station names by size and the other trains'. Those left out become hover areas
    // after the signals' (which win).
    tarvo::LabelGrid labels(size);
    live.placeTrainLabels(labels, true);
    for (const tarvo::HitRegion &symbol : regions)
        labels.block(symbol.rect);
    std::vector<tarvo::HitRegion> leftOutNames;
    std::vector<tarvo::HitRegion> leftOutTrains;
    names.place(mapCamera, size, labels, leftOutNames);
    live.placeTrainLabels(labels, false);
    names.draw(painter, devicePixelRatio);
    live.drawTrains(leftOutTrains);
    labelBoxes.clear();
    for (const tarvo::StationNames::Placed &name : names.placedNames())
        labelBoxes.push_back(name.rect);
    for (const tarvo::LiveLayers::PlacedLabel &label : live.trainLabelsPlaced())
        if (label.shown)
            labelBoxes.push_back(label.rect);
    regions.insert(regions.end(), leftOutTrains.begin(), leftOutTrains.end());
    regions.insert(regions.end(), leftOutNames.begin(), leftOutNames.end());
}

} // namespace tarvo
