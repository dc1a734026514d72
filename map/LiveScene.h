// Everything the map draws over its base layer, with what the drawing keeps from one paint to the
// next (decoded signals, marker indexes, signal groups, station names). One scene is used by one
// thread: the item draws with its own when painted without a window, the live picture's worker
// with another on its thread.
#pragma once

#include "HitRegion.h"
#include "LiveLayers.h"
#include "MapCamera.h"
#include "MapPalette.h"
#include "SignalEntryCache.h"
#include "SignalLayer.h"
#include "SignalStackIndex.h"
#include "StationNames.h"
#include "TextureCache.h"
#include "UsageMarkerIndex.h"
#include "live/LiveSnapshot.h"

#include <QRectF>
#include <QSizeF>

#include <atomic>
#include <memory>
#include <vector>

class QPainter;

namespace tarvo {

// What the live layers show besides the camera: values and immutable shared data only, so that a
// copy handed to another thread shares nothing that is written.
struct LiveInputs {
    LiveSnapshotPtr snapshot; // with the geometry it is drawn in
    bool showCalculatedPath = false;
    double signalSize = 20;
    MapPalette::Kind palette = MapPalette::Kind::Standard;
    bool showAllWaits = false;      // lines to the blockers of every waiting train, not only the selected one
    std::uint64_t foundStation = 0; // a station the find field chose: always named; 0: none
};

class LiveScene
{
public:
    // Draws the live layers for an item of `size` whose top-left corner is at the painter's
    // origin, and replaces `regions` with the hover areas and `labelBoxes` with the boxes of the
    // labels drawn. Returns false, leaving a part drawn, when `cancel` was set meanwhile.
    bool paint(QPainter &painter, const LiveInputs &inputs, const MapCamera &camera, QSizeF size,
               qreal devicePixelRatio, TextureCache &textures, std::vector<HitRegion> &regions,
               std::vector<QRectF> &labelBoxes, const std::atomic<bool> *cancel = nullptr);

    const SignalEntryCache &signalEntryCache() const { return signalCache; }
    // The last paint left signals in view undrawn, for the zoomed-in view.
    bool signalsLeftOut() const { return signalLayer.leftOut(); }
    const StationNames &stationNames() const { return names; }

private:
    UsageMarkerIndex reservationMarkers;
    UsageMarkerIndex occupationMarkers;
    SignalEntryCache signalCache; // the signals decoded, reused while the table is shared
    SignalLayer signalLayer;      // keeps its groups while the symbols stay in place
    SignalStackIndex stackIndex;  // the signals' stacks by place, while they are gathered the same
    std::vector<quint32> stacksNear;
    StationNames names;
    LiveLayers::Memory layerMemory;
};

} // namespace tarvo
