// The painted synoptic, known to the documents as RailMap: the whole network from the live
// snapshot, seen through a camera that the panel moves, with the live layers over a cached base
// layer.
#pragma once

#include "live/LiveSnapshot.h"

#include "BaseLayer.h"
#include "BaseLayerWorker.h"
#include "HitRegion.h"
#include "LivePicture.h"
#include "LivePictureWorker.h"
#include "LiveScene.h"
#include "MapCamera.h"
#include "SignalEntryCache.h"
#include "StationNames.h"
#include "TextureCache.h"
#include "TrackExtents.h"

#include <QElapsedTimer>
#include <QTimer>

#include <QImage>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace tarvo {

class MapItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(RailMap)
    // The live data map (keys in live/LiveDataKeys.h): a face of the snapshot shown, made when read;
    // a map written is read into a snapshot and shown as setSnapshot shows it, keeping the geometry
    // shown when the nodes of `mapGeometry` are the same. Every write repaints and notifies, even of
    // the same map.
    Q_PROPERTY(QVariantMap snapshotData READ snapshotData WRITE setSnapshotData NOTIFY snapshotDataChanged FINAL)
    // Whether the selected train's calculated path is drawn (a gold line through its tracks'
    // nodes, with a dot on each). False at first.
    Q_PROPERTY(bool showCalculatedPath READ showCalculatedPath WRITE setShowCalculatedPath
                   NOTIFY showCalculatedPathChanged FINAL)
    // The largest side of a signal symbol, in item pixels: kMinSignalSize to kMaxSignalSize, 20 at
    // first. A value outside is clamped into the range; one that is not finite is ignored.
    Q_PROPERTY(double signalSize READ signalSize WRITE setSignalSize NOTIFY signalSizeChanged FINAL)
    // The map is live but its overlays were declared stale: trains are drawn dimmed.
    Q_PROPERTY(bool stale READ isStale NOTIFY staleChanged FINAL)
    // Whole seconds since the last live map arrived, counted while the map is stale.
    Q_PROPERTY(int staleSeconds READ staleSeconds NOTIFY staleSecondsChanged FINAL)
    // While set, the selected train's track is centred at the scale shown when it is set and at
    // each new map, once the map is in. False at first; the camera's other moves leave it alone.
    // A view showing the whole network stays so when the item is resized; any other keeps its
    // centre.
    Q_PROPERTY(bool following READ isFollowing WRITE setFollowing NOTIFY followingChanged FINAL)
    // The palette the map is drawn in, a MapPalette::Kind (0 dark, 1 for colour-blind eyes, 2
    // light); an unknown number draws the dark one. 0 at first.
    Q_PROPERTY(int mapPalette READ mapPalette WRITE setMapPalette NOTIFY mapPaletteChanged FINAL)
    // Whether every waiting train is joined to what holds it, not only the selected one. False at first.
    Q_PROPERTY(bool showAllWaits READ showAllWaits WRITE setShowAllWaits NOTIFY showAllWaitsChanged FINAL)
    // The id of a station the find field chose: named first, whatever else wants the room; empty
    // for none.
    Q_PROPERTY(QString foundStation READ foundStation WRITE setFoundStation NOTIFY foundStationChanged FINAL)
    // The last picture left signals in view undrawn (too crowded at this scale).
    Q_PROPERTY(bool signalsLeftOut READ signalsLeftOut NOTIFY signalsLeftOutChanged FINAL)

public:
    static constexpr double kMinSignalSize = 8;
    static constexpr double kMaxSignalSize = 48;

    explicit MapItem(QQuickItem *parent = nullptr);
    ~MapItem() override;

    void paint(QPainter *painter) override;

    QVariantMap snapshotData() const;
    void setSnapshotData(const QVariantMap &data);
    // The typed snapshot of a capture or a moment, shared: what the window feeds the item. Repaints
    // and notifies snapshotData on every call; a geometry that is not the one shown (another
    // pointer) dirties the base layer, and the first one is fitted to the item.
    void setSnapshot(const tarvo::LiveSnapshotPtr &snapshot);
    bool showCalculatedPath() const { return calculatedPathShown; }
    void setShowCalculatedPath(bool show);
    double signalSize() const { return largestSignal; }
    void setSignalSize(double size);
    bool isStale() const { return staleData; }
    int staleSeconds() const;
    bool isFollowing() const { return followingTrain; }
    void setFollowing(bool following);
    int mapPalette() const { return int(paletteKind); }
    void setMapPalette(int palette);
    bool showAllWaits() const { return allWaitsShown; }
    void setShowAllWaits(bool show);
    QString foundStation() const { return foundStationId; }
    void setFoundStation(const QString &stationId);
    bool signalsLeftOut() const { return signalsHidden; }

    // The view. Points are in item pixels from the item's top left corner.

    // Shows the whole network with a margin; nothing without a node with a finite position.
    Q_INVOKABLE void fit();
    // Pans by (x, y) item pixels: the content follows the pointer.
    Q_INVOKABLE void moveView(double x, double y);
    // Multiplies the scale by `factor` (above 1 zooms in), keeping the point (x, y) in place; the
    // scale stays between MapCamera::kMinScale and the larger of MapCamera::kMaxZoomScale and the
    // scale of the fit.
    Q_INVOKABLE void zoomAt(double factor, double x, double y);
    // zoomAt about the item's centre.
    Q_INVOKABLE void zoomBy(double factor);
    // Centres the selected train's track at a scale that shows its surroundings.
    Q_INVOKABLE void focusTrain();
    // Centres the selected train's track at the scale shown.
    Q_INVOKABLE void centreTrain();
    // Centres a track at the scale shown when its node lies outside the item (or within `margin`
    // pixels of its edges); false when the geometry has no placed node of that id.
    Q_INVOKABLE bool bringTrackIntoView(const QString &trackId, double margin);
    // The whole network is shown as fit() left it, not moved since.
    bool showsWholeNetwork() const { return wholeNetworkShown; }
    // Centres a track at the focus scale; false when the geometry has no placed node of that id.
    Q_INVOKABLE bool focusOnTrack(const QString &trackId);
    // Centres a world point at the focus scale, or closer out when an area `extent` wide must fit.
    Q_INVOKABLE bool focusOnArea(double x, double y, double extent);
    // What lies under the point (x, y): as of the last paint, the hover text of the signal
    // symbol, group badge, station name or train label there; else the trains trainsAt finds
    // there in words (MapHitTest::trainsText); else empty.
    Q_INVOKABLE QString signalTextAt(double x, double y) const;
    // The train entries drawn within MapHitTest::kTrainPickRadius pixels, nearest first.
    Q_INVOKABLE QVariantList trainsAt(double x, double y) const;

    // The view, which the window keeps across sessions. Setting it invalidates the view as a pan
    // does; a camera is no property, so neither notifies.
    const tarvo::MapCamera &camera() const { return mapCamera; }
    void setCamera(const tarvo::MapCamera &camera);

signals:
    void snapshotDataChanged();
    void showCalculatedPathChanged();
    void signalSizeChanged();
    void staleChanged();
    void staleSecondsChanged();
    void followingChanged();
    void mapPaletteChanged();
    void showAllWaitsChanged();
    void foundStationChanged();
    void signalsLeftOutChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    // Tests, benchmarks and the fuzz target look inside (MapItemInspector.h).
    friend class MapItemInspector;

    // The base layer is being drawn off the window's thread (in a window only; an item painted
    // by a tool without a window draws it in the paint), or its picture is not shown yet.
    bool isBaseLayerPending() const;
    std::uint64_t droppedBaseLayers() const;
    // The live layers are being drawn off the window's thread (in a window only), or the picture
    // of the current view and data is not shown yet.
    bool isLivePicturePending() const;
    std::uint64_t droppedLivePictures() const;
    // Ends the pan now: the next frame draws the live layers in place.
    void restPan();

    // Forgets the hover areas and the base layer of the old view and asks for a repaint.
    void invalidateView();
    // Repaints when a signal image the map asked for is decoded.
    void connectImages();
    // Shows the worker's newest picture when it is that of the current view.
    void takeBaseLayer();
    // Draws the base layer in the paint (an item painted by a tool without a window).
    void paintBaseLayer(QPainter &painter, const tarvo::BaseLayerView &view);
    // In a window: asks the worker for the base layer of `view` unless it is shown; true when it is.
    bool requestBaseLayer(const tarvo::BaseLayerView &view);
    // In a window: the base layer of `view`, or the last one moved and scaled to it.
    void drawBaseLayer(QPainter &painter, const tarvo::BaseLayerView &view);
    // Draws everything over the base layer for an item of `size` at the current camera.
    void paintLive(QPainter &painter, QSizeF size, qreal devicePixelRatio, std::vector<tarvo::HitRegion> &regions,
                   std::vector<QRectF> &labelBoxes);
    // In a window: the frame of the live layers, drawn by their worker.
    void paintInWindow(QPainter &painter, const tarvo::BaseLayerView &view);
    // Asks the live layers' worker for the picture of `view` (over `base` when view.base is set).
    void requestLivePicture(const tarvo::LivePicture::View &view, const QImage &base);
    // Takes the worker's newest picture in.
    void takeLivePicture();
    // Something the live layers show changed: their picture is drawn again.
    void liveChanged();
    // A camera change that is not a pan: the pan, if any, is over.
    void endPan();
    QSizeF itemSize() const { return size(); }
    // Shows `snapshot` (not null).
    void showSnapshot(tarvo::LiveSnapshotPtr snapshot);
    const tarvo::NetworkGeometry &geometry() const { return *liveSnapshot->geometry; }
    // What the live layers are drawn from, besides the camera.
    tarvo::LiveInputs liveInputs() const;
    void setSignalsLeftOut(bool leftOut);
    // The tracks' extents of the geometry shown, for the hit tests.
    const tarvo::TrackExtents &extents() const;

    // Shared read-only with the live layers' worker; its geometry with the base layer's.
    tarvo::LiveSnapshotPtr liveSnapshot;
    bool snapshotShown = false; // a snapshot or map was written: snapshotData has a face
    tarvo::MapCamera mapCamera;
    bool baseDirty = true;
    QImage baseLayer;
    tarvo::BaseLayerView baseLayerView; // what baseLayer shows
    std::optional<tarvo::BaseLayerView> requestedView; // the worker's newest request
    tarvo::BaseLayer baseRenderer; // draws baseLayer in the paint, reusing it after a pan
    std::uint64_t baseStamp = 0; // counts the pictures baseLayer held
    tarvo::TextureCache textureCache;
    tarvo::LiveScene scene; // the live layers painted without a window
    bool calculatedPathShown = false;
    bool followingTrain = false;
    bool wholeNetworkShown = false;
    double largestSignal = 20;
    tarvo::MapPalette::Kind paletteKind = tarvo::MapPalette::Kind::Standard;
    bool allWaitsShown = false;
    QString foundStationId;
    bool signalsHidden = false;
    mutable tarvo::TrackExtents hitExtents;
    std::vector<tarvo::HitRegion> hitRegions;
    bool hoverCurrent = false; // hitRegions are those of the view and data shown
    std::vector<QRectF> drawnLabels;
    bool staleData = false;
    QString lastLiveStamp;    // "updated" of the last live snapshot
    QElapsedTimer sinceLive;  // started when that map arrived
    QTimer staleTicker;       // counts the seconds while stale
    std::uint64_t liveGeneration = 0; // counts the changes of what the live layers show
    bool panning = false;
    QTimer panRest; // a pan is at rest when the camera stood still this long
    tarvo::LivePicture panPicture;
    tarvo::LivePicture panFallback; // the last pan's picture, shown moved until the frame at rest is ready
    tarvo::LivePicture restFrame;
    std::optional<tarvo::LivePicture::View> requestedLive; // the live worker's newest request
    QSet<QString> liveImagesAsked; // signal images the worker's last picture asked for
    bool liveShown = false; // the last paint showed the live picture of its view and data
    // Last: stopped and joined first when the item goes.
    std::unique_ptr<tarvo::BaseLayerWorker> baseWorker;
    std::unique_ptr<tarvo::LivePictureWorker> liveWorker;
};

} // namespace tarvo
