// A look inside a MapItem for tests, benchmarks and the fuzz target: its geometry, layers and
// caches, the work under way on its threads, and a pan ended or timed at will. A class of its own,
// so that the item's interface stays what QML and the window's settings use.
#pragma once

#include "TrackExtents.h"

#include <optional>

#include "MapItem.h"

namespace tarvo {

class MapItemInspector
{
public:
    explicit MapItemInspector(const MapItem &item) : item(item) {}

    const NetworkGeometry &geometry() const { return item.geometry(); }
    // The snapshot shown, with the geometry drawn: the very one written, or the one read from the
    // map written.
    const LiveSnapshotPtr &snapshot() const { return item.liveSnapshot; }
    const MapCamera &camera() const { return item.mapCamera; }
    // The hover areas of the last paint.
    const std::vector<HitRegion> &hoverRegions() const { return item.hitRegions; }
    // Where a train's mark is drawn, in the item's coordinates; null when it is not drawn.
    std::optional<QPointF> trainMarkAt(std::uint64_t trainId) const
    {
        const LiveSnapshot &snapshot = *item.liveSnapshot;
        const std::uint32_t position = snapshot.trainPosition(trainId);
        if (position == kNoNode)
            return std::nullopt;
        const TrainEntry &train = (*snapshot.trains)[position];
        if (!train.positioned || train.node >= item.extents().size())
            return std::nullopt;
        const QPointF at = TrackExtents::placeAt(item.extents().of(train.node), train.fraction).at;
        return item.mapCamera.worldToScreen(at.x(), at.y(), item.itemSize());
    }
    // The boxes of the station names and train labels the last paint drew.
    const std::vector<QRectF> &labelBoxes() const { return item.drawnLabels; }

    const QImage &cachedBaseLayer() const { return item.baseLayer; }
    // Whether the next paint draws the base layer again.
    bool isBaseDirty() const { return item.baseDirty; }
    const BaseLayer &baseLayerRenderer() const { return item.baseRenderer; }
    // The base layer is being drawn off the window's thread, or its picture is not shown yet.
    bool isBaseLayerPending() const { return item.isBaseLayerPending(); }
    // Pictures of the worker that a newer view made stale before they were shown.
    std::uint64_t droppedBaseLayers() const { return item.droppedBaseLayers(); }

    // What the live layers kept from the last paint without a window.
    const SignalEntryCache &signalEntryCache() const { return item.scene.signalEntryCache(); }
    const StationNames &stationNames() const { return item.scene.stationNames(); }
    // The live layers as the frames of a pan show them (in a window only).
    const LivePicture &livePicture() const { return item.panPicture; }
    // The frame at rest: the live layers drawn over the base layer (in a window only).
    const LivePicture &restPicture() const { return item.restFrame; }
    // The live layers are being drawn off the window's thread, or the picture of the current view
    // and data is not shown yet.
    bool isLivePicturePending() const { return item.isLivePicturePending(); }
    std::uint64_t droppedLivePictures() const { return item.droppedLivePictures(); }
    // A pan is under way: its frames show the live layers' picture moved, until it comes to rest.
    bool isPanning() const { return item.panning; }

    // Ends the pan now: the next frame draws the live layers in place.
    static void restPan(MapItem &item) { item.restPan(); }
    // How long the camera stands still before a pan is at rest (tests on a loaded machine).
    static void setPanRestInterval(MapItem &item, int milliseconds) { item.panRest.setInterval(milliseconds); }

private:
    const MapItem &item;
};

inline MapItemInspector inspect(const MapItem &item)
{
    return MapItemInspector(item);
}

} // namespace tarvo
