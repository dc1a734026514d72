#include "MapItem.h"

#include "live/LiveSnapshotMap.h"

#include "MapHitTest.h"
#include "live/LiveDataMap.h"

#include <QPainter>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>
#include <cstring>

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

// Draws `image`, drawn for `from` at `fromSize` item pixels, where its world lies for `camera` at
// `size`: a world point at p in it is at p * s + (size - fromSize * s) / 2 + (from - centre) * scale,
// with s the ratio of scales.
void drawMoved(QPainter &painter, const QImage &image, const tarvo::MapCamera &from, QSizeF fromSize,
               const tarvo::MapCamera &camera, QSizeF size)
{
    const double s = camera.viewScale / from.viewScale;
    const double x = (size.width() - fromSize.width() * s) / 2 + (from.centerX - camera.centerX) * camera.viewScale;
    const double y = (size.height() - fromSize.height() * s) / 2 + (from.centerY - camera.centerY) * camera.viewScale;
    const QRectF target(x, y, fromSize.width() * s, fromSize.height() * s);
    // Far beyond the item or no number (a zoom across many decades): nothing of it to show.
    const QRectF shown = target & QRectF(QPointF(0, 0), size);
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(s) && s > 0) || shown.isEmpty())
        return;
    const qreal ratio = image.devicePixelRatio();
    const QPointF whole(std::round(x * ratio) / ratio, std::round(y * ratio) / ratio);
    if (s == 1 && std::abs(x - whole.x()) * ratio < 1e-6 && std::abs(y - whole.y()) * ratio < 1e-6) {
        // Moved by whole pixels (a pan): copied, not filtered.
        painter.drawImage(whole, image);
        return;
    }
    const QRectF source((shown.topLeft() - target.topLeft()) / s * ratio, shown.size() / s * ratio);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(shown, image, source);
    painter.restore();
}

// What the item shows before anything was written.
const tarvo::LiveSnapshotPtr &noSnapshot()
{
    static const tarvo::LiveSnapshotPtr none = std::make_shared<const tarvo::LiveSnapshot>();
    return none;
}

bool sameNodes(const tarvo::NetworkGeometry &a, const tarvo::NetworkGeometry &b)
{
    const std::vector<tarvo::GeometryNode> &x = a.nodes();
    const std::vector<tarvo::GeometryNode> &y = b.nodes();
    // Bit for bit, as the records were written.
    return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
}

bool sameLiveView(const tarvo::LivePicture::View &a, const tarvo::LivePicture::View &b)
{
    return a.camera.centerX == b.camera.centerX && a.camera.centerY == b.camera.centerY
        && a.camera.viewScale == b.camera.viewScale && a.itemSize == b.itemSize
        && a.devicePixelRatio == b.devicePixelRatio && a.generation == b.generation && a.base == b.base;
}

} // namespace

MapItem::MapItem(QQuickItem *parent) : QQuickPaintedItem(parent), liveSnapshot(noSnapshot())
{
    setAntialiasing(true);
    staleTicker.setInterval(1000);
    connect(&staleTicker, &QTimer::timeout, this, &MapItem::staleSecondsChanged);
    panRest.setSingleShot(true);
    panRest.setInterval(kPanRestMs);
    connect(&panRest, &QTimer::timeout, this, &MapItem::restPan);
    // Connected first, so that the train is centred before anyone else hears of the new map.
    connect(this, &MapItem::snapshotDataChanged, this, [this] {
        if (followingTrain)
            centreTrain();
    });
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
        if (textureCache.contains(path) || liveImagesAsked.contains(path))
            liveChanged();
    });
}

int MapItem::staleSeconds() const
{
    return staleData && sinceLive.isValid() ? int(sinceLive.elapsed() / 1000) : 0;
}

MapItem::~MapItem() = default;

QVariantMap MapItem::snapshotData() const
{
    return snapshotShown ? tarvo::toLiveDataMap(*liveSnapshot) : QVariantMap();
}

void MapItem::setSnapshotData(const QVariantMap &data)
{
    tarvo::LiveSnapshotPtr snapshot = tarvo::liveSnapshotFromMap(data);
    // A map carries its geometry as bytes: the same nodes keep the geometry shown, and with it the
    // base layer and what was derived from it.
    if (snapshot->geometry != liveSnapshot->geometry && sameNodes(*snapshot->geometry, *liveSnapshot->geometry)) {
        auto kept = std::make_shared<tarvo::LiveSnapshot>(*snapshot);
        kept->geometry = liveSnapshot->geometry;
        snapshot = std::move(kept);
    }
    showSnapshot(std::move(snapshot));
}

void MapItem::setSnapshot(const tarvo::LiveSnapshotPtr &snapshot)
{
    showSnapshot(snapshot ? snapshot : noSnapshot());
}

void MapItem::showSnapshot(tarvo::LiveSnapshotPtr snapshot)
{
    hitRegions.clear();
    hoverCurrent = false;
    const bool newGeometry = snapshot->geometry != liveSnapshot->geometry;
    liveSnapshot = std::move(snapshot);
    snapshotShown = true;
    const tarvo::LiveHeader &header = liveSnapshot->header;
    const bool live = header.live;
    const bool stale = live && (header.usageStale || header.pathStale);
    if (live && !stale) {
        if (header.updated != lastLiveStamp || !sinceLive.isValid()) {
            lastLiveStamp = header.updated;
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
    if (newGeometry) {
        // The workers may still draw the old geometry: it stays with the snapshots they hold.
        baseDirty = true;
        if (!mapCamera.fitted && !geometry().isEmpty())
            fit();
    }
    liveChanged();
    emit snapshotDataChanged();
}

void MapItem::setShowCalculatedPath(bool show)
{
    if (show == calculatedPathShown)
        return;
    calculatedPathShown = show;
    liveChanged();
    emit showCalculatedPathChanged();
}

void MapItem::setFollowing(bool following)
{
    if (following == followingTrain)
        return;
    followingTrain = following;
    if (following)
        centreTrain();
    emit followingChanged();
}

void MapItem::setMapPalette(int palette)
{
    const tarvo::MapPalette::Kind kind = tarvo::MapPalette::kindOf(palette);
    if (kind == paletteKind)
        return;
    paletteKind = kind;
    baseDirty = true;
    liveChanged();
    emit mapPaletteChanged();
}

void MapItem::setShowAllWaits(bool show)
{
    if (show == allWaitsShown)
        return;
    allWaitsShown = show;
    liveChanged();
    emit showAllWaitsChanged();
}

void MapItem::setFoundStation(const QString &stationId)
{
    if (stationId == foundStationId)
        return;
    foundStationId = stationId;
    liveChanged();
    emit foundStationChanged();
}

void MapItem::setSignalsLeftOut(bool leftOut)
{
    if (leftOut == signalsHidden)
        return;
    signalsHidden = leftOut;
    emit signalsLeftOutChanged();
}

tarvo::LiveInputs MapItem::liveInputs() const
{
    return tarvo::LiveInputs{liveSnapshot,      calculatedPathShown, largestSignal, paletteKind, allWaitsShown,
                             foundStationId.isEmpty() ? 0 : tarvo::parseId(foundStationId)};
}

const tarvo::TrackExtents &MapItem::extents() const
{
    hitExtents.update(liveSnapshot->geometry);
    return hitExtents;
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
    emit signalSizeChanged();
}

void MapItem::liveChanged()
{
    ++liveGeneration;
    liveShown = false;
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
    if (!panPicture.isEmpty())
        panFallback.take(std::move(panPicture));
    panPicture.clear();
}

void MapItem::invalidateView()
{
    hitRegions.clear();
    hoverCurrent = false;
    liveShown = false;
    baseDirty = true;
    update();
}

void MapItem::setCamera(const tarvo::MapCamera &camera)
{
    mapCamera = camera;
    wholeNetworkShown = false;
    endPan();
    invalidateView();
}

void MapItem::fit()
{
    if (mapCamera.fit(geometry().nodes(), itemSize())) {
        wholeNetworkShown = true;
        endPan();
        invalidateView();
    }
}

void MapItem::moveView(double x, double y)
{
    wholeNetworkShown = false;
    mapCamera.moveView(x, y);
    panning = true;
    panRest.start();
    invalidateView();
}

void MapItem::zoomAt(double factor, double x, double y)
{
    mapCamera.zoomAt(factor, x, y, itemSize());
    wholeNetworkShown = false;
    endPan();
    invalidateView();
}

void MapItem::zoomBy(double factor)
{
    zoomAt(factor, width() / 2, height() / 2);
}

void MapItem::focusTrain()
{
    const std::optional<std::uint64_t> &track = liveSnapshot->header.selectedTrackId;
    const auto node = track ? geometry().findId(*track) : std::nullopt;
    if (!node)
        return;
    if (mapCamera.focusOn(geometry().nodes()[*node], itemSize())) {
        wholeNetworkShown = false;
        endPan();
        invalidateView();
    }
}

void MapItem::centreTrain()
{
    const std::optional<std::uint64_t> &track = liveSnapshot->header.selectedTrackId;
    const auto node = track ? geometry().findId(*track) : std::nullopt;
    if (!node)
        return;
    if (mapCamera.centreOn(geometry().nodes()[*node])) {
        wholeNetworkShown = false;
        endPan();
        invalidateView();
    }
}

bool MapItem::bringTrackIntoView(const QString &trackId, double margin)
{
    const auto node = geometry().findId(tarvo::parseId(trackId));
    if (!node)
        return false;
    const tarvo::GeometryNode &place = geometry().nodes()[*node];
    const QPointF onScreen = mapCamera.worldToScreen(place, itemSize());
    const QRectF inside = QRectF(QPointF(0, 0), itemSize()).adjusted(margin, margin, -margin, -margin);
    if (inside.contains(onScreen))
        return true;
    if (!mapCamera.centreOn(place))
        return false;
    wholeNetworkShown = false;
    endPan();
    invalidateView();
    return true;
}

bool MapItem::focusOnTrack(const QString &trackId)
{
    const auto node = geometry().findId(tarvo::parseId(trackId));
    if (!node || !mapCamera.focusOn(geometry().nodes()[*node], itemSize()))
        return false;
    wholeNetworkShown = false;
    endPan();
    invalidateView();
    return true;
}

bool MapItem::focusOnArea(double x, double y, double extent)
{
    const tarvo::GeometryNode centre{0, 0, 0, x, y};
    if (!mapCamera.focusOn(centre, itemSize()))
        return false;
    // A fifth of the smaller side stays free around the area.
    const double side = std::min(width(), height()) * 0.8;
    if (std::isfinite(extent) && extent > 0 && side > 0)
        mapCamera.viewScale = std::clamp(std::min(mapCamera.viewScale, side / extent), mapCamera.minimumScale(),
                                         mapCamera.maxZoomScale());
    wholeNetworkShown = false;
    endPan();
    invalidateView();
    return true;
}

QString MapItem::signalTextAt(double x, double y) const
{
    // What is drawn under the pointer first; then the trains a click would pick there, in words;
    // then the trains holding a lit section, not before the paint of the current view and data
    // (as the regions).
    const QString drawn = tarvo::MapHitTest::signalTextAt(hitRegions, x, y);
    if (!drawn.isEmpty())
        return drawn;
    const QString trains = tarvo::MapHitTest::trainsText(*liveSnapshot, trainsAt(x, y));
    if (!trains.isEmpty() || !hoverCurrent)
        return trains;
    return tarvo::MapHitTest::sectionTextAt(*liveSnapshot, extents(), mapCamera, itemSize(), x, y);
}

QVariantList MapItem::trainsAt(double x, double y) const
{
    return tarvo::MapHitTest::trainsAt(*liveSnapshot, extents(), mapCamera, itemSize(), x, y);
}

void MapItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // The camera keeps its centre at the item's centre; a fitted view is fitted again.
    const bool resized = newGeometry.size() != oldGeometry.size();
    if (!geometry().isEmpty() && (!mapCamera.fitted || (wholeNetworkShown && resized)))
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

bool MapItem::isLivePicturePending() const
{
    return liveWorker && (liveWorker->busy() || !liveShown);
}

std::uint64_t MapItem::droppedLivePictures() const
{
    return liveWorker ? liveWorker->droppedCount() : 0;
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
    ++baseStamp;
    update();
}

void MapItem::paintBaseLayer(QPainter &painter, const tarvo::BaseLayerView &view)
{
    // Painted by a tool into its own image: the picture is wanted now.
    if (baseDirty || baseLayer.isNull() || !baseLayerView.sameAs(view)) {
        baseRenderer.update(baseLayer, geometry(), mapCamera, view.itemSize, view.devicePixelRatio, nullptr,
                            tarvo::MapPalette::of(view.palette));
        baseLayerView = view;
        baseDirty = false;
        ++baseStamp;
    }
    painter.drawImage(QPointF(0, 0), baseLayer);
}

bool MapItem::requestBaseLayer(const tarvo::BaseLayerView &view)
{
    if (!baseWorker) {
        // The picture is handed over on the item's thread, where it is shown from.
        baseWorker = std::make_unique<tarvo::BaseLayerWorker>();
        connect(baseWorker.get(), &tarvo::BaseLayerWorker::finished, this, &MapItem::takeBaseLayer,
                Qt::QueuedConnection);
    }
    const bool current = !baseLayer.isNull() && baseLayerView.sameAs(view);
    baseDirty = !current;
    if (current)
        return true;
    // During a pan a drawing under way is let finish, and the newest view asked for once it is
    // taken: stopped at every frame, no drawing would ever be shown before the pan ends.
    if ((!requestedView || !requestedView->sameAs(view)) && !(panning && baseWorker->busy())) {
        baseWorker->request(view);
        requestedView = view;
    }
    return false;
}

void MapItem::drawBaseLayer(QPainter &painter, const tarvo::BaseLayerView &view)
{
    if (!baseDirty) {
        painter.drawImage(QPointF(0, 0), baseLayer);
        return;
    }
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(view.itemSize)), tarvo::MapPalette::of(paletteKind).background);
    if (!baseLayer.isNull())
        drawMoved(painter, baseLayer, baseLayerView.camera, QSizeF(baseLayerView.itemSize), mapCamera,
                  QSizeF(view.itemSize));
}

void MapItem::paint(QPainter *painter)
{
    const QSizeF size = itemSize();
    if (size.width() < 1 || size.height() < 1)
        return;

    // The base layer follows the device's pixel ratio so that tracks stay sharp on dense screens.
    const tarvo::BaseLayerView view{liveSnapshot->geometry, mapCamera, QSize(int(size.width()), int(size.height())),
                                    deviceRatio(*painter), paletteKind};
    if (window()) {
        paintInWindow(*painter, view);
        return;
    }
    paintBaseLayer(*painter, view);
    paintLive(*painter, size, view.devicePixelRatio, hitRegions, drawnLabels);
}

void MapItem::paintInWindow(QPainter &painter, const tarvo::BaseLayerView &view)
{
    const bool baseCurrent = requestBaseLayer(view);
    tarvo::LivePicture::View liveView{mapCamera, view.itemSize, view.devicePixelRatio, liveGeneration, 0};
    const auto showMoved = [&](const tarvo::LivePicture &picture) {
        const std::optional<QPoint> offset = picture.movedOffsetFor(liveView);
        if (offset)
            picture.paint(painter, *offset, hitRegions, drawnLabels);
        hoverCurrent = offset.has_value();
        return offset.has_value();
    };
    liveShown = false;

    if (panning) {
        // A frame of a pan: the base layer and the live layers' picture, both moved.
        drawBaseLayer(painter, view);
        if (const std::optional<QPoint> offset = panPicture.offsetFor(liveView)) {
            panPicture.paint(painter, *offset, hitRegions, drawnLabels);
            liveShown = true;
            hoverCurrent = true;
            return;
        }
        requestLivePicture(liveView, QImage());
        if (!showMoved(panPicture) && !showMoved(restFrame)) {
            hitRegions.clear();
            drawnLabels.clear();
            hoverCurrent = false;
        }
        return;
    }

    // At rest: the live layers drawn over the base layer of this very view, once both are drawn.
    liveView.base = baseStamp;
    if (baseCurrent) {
        if (restFrame.offsetFor(liveView)) {
            restFrame.paint(painter, QPoint(0, 0), hitRegions, drawnLabels);
            liveShown = true;
            hoverCurrent = true;
            return;
        }
        requestLivePicture(liveView, baseLayer);
    }
    // Meanwhile the last pictures, where their world now lies.
    if (panFallback.movedOffsetFor(liveView)) {
        drawBaseLayer(painter, view);
        showMoved(panFallback);
        return;
    }
    if (!restFrame.isEmpty()) {
        if (showMoved(restFrame))
            return;
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(view.itemSize)), tarvo::MapPalette::of(paletteKind).background);
        const tarvo::LivePicture::View &drawn = *restFrame.view();
        drawMoved(painter, restFrame.image(), drawn.camera, QSizeF(drawn.itemSize), mapCamera, QSizeF(view.itemSize));
    } else {
        drawBaseLayer(painter, view);
    }
    hitRegions.clear();
    drawnLabels.clear();
    hoverCurrent = false;
}

void MapItem::requestLivePicture(const tarvo::LivePicture::View &view, const QImage &base)
{
    if (!liveWorker) {
        liveWorker = std::make_unique<tarvo::LivePictureWorker>(textureCache.loader());
        connect(liveWorker.get(), &tarvo::LivePictureWorker::finished, this, &MapItem::takeLivePicture,
                Qt::QueuedConnection);
    }
    if (requestedLive && sameLiveView(*requestedLive, view))
        return;
    // As the base layer's: during a pan a drawing under way is let finish.
    if (panning && liveWorker->busy())
        return;
    liveWorker->request({view, liveInputs(), base});
    requestedLive = view;
}

void MapItem::takeLivePicture()
{
    if (!liveWorker)
        return;
    std::optional<tarvo::LivePictureWorker::Result> result = liveWorker->take();
    if (!result || !result->picture.view())
        return;
    liveImagesAsked = result->imagesAsked;
    setSignalsLeftOut(result->signalsLeftOut);
    const bool overBase = result->picture.view()->base != 0;
    if (overBase) {
        restFrame.take(std::move(result->picture));
        if (!panning)
            panFallback.clear();
    } else {
        (panning ? panPicture : panFallback).take(std::move(result->picture));
    }
    liveWorker->recycle(std::move(result->picture));
    // An image that arrived before its picture was taken sent its news for nothing: draw again.
    for (const QString &path : std::as_const(result->imagesWaiting)) {
        const tarvo::ImageLoader::Status status = textureCache.loader().cached(path).status;
        if (status == tarvo::ImageLoader::Status::Ready || status == tarvo::ImageLoader::Status::Failed) {
            liveChanged();
            break;
        }
    }
    update();
}

void MapItem::paintLive(QPainter &painter, QSizeF size, qreal devicePixelRatio, std::vector<tarvo::HitRegion> &regions,
                        std::vector<QRectF> &labelBoxes)
{
    scene.paint(painter, liveInputs(), mapCamera, size, devicePixelRatio, textureCache, regions, labelBoxes);
    setSignalsLeftOut(scene.signalsLeftOut());
    hoverCurrent = true;
}

} // namespace tarvo
