#include "LiveScene.h"

#include "LabelGrid.h"
#include "LiveLayers.h"
#include "TrainMarks.h"

#include <QPainter>

namespace tarvo {

bool LiveScene::paint(QPainter &painter, const LiveInputs &inputs, const MapCamera &camera, QSizeF size,
                      qreal devicePixelRatio, TextureCache &textures, std::vector<HitRegion> &regions,
                      std::vector<QRectF> &labelBoxes, const std::atomic<bool> *cancel)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    const LiveSnapshot &snapshot = *inputs.snapshot;
    const NetworkGeometry &geometry = *snapshot.geometry;
    regions.clear();
    labelBoxes.clear();
    names.update(snapshot.stationPlaces);
    painter.setRenderHint(QPainter::Antialiasing, true);

    const MapPalette &palette = MapPalette::of(inputs.palette);
    LiveLayers live(painter, snapshot, camera, size, palette, &layerMemory);
    live.drawPath(inputs.showCalculatedPath);
    live.drawUsageMarkers(reservationMarkers, LiveLayers::Usage::Reservations);
    live.drawUsageMarkers(occupationMarkers, LiveLayers::Usage::Occupations);
    if (cancelled())
        return false;

    const std::span<DecodedSignal> signalRecords = signalCache.update(snapshot);
    // Anchors in a frame fixed to the network at this scale: a pan moves only the origin.
    const double scale = camera.viewScale;
    const auto anchorOf = [&geometry, scale](std::uint32_t node) {
        const GeometryNode &record = geometry.nodes()[node];
        return QPointF(record.x * scale, -record.y * scale);
    };
    const QPointF origin(camera.centerX * scale - size.width() / 2, camera.centerY * scale - size.height() / 2);
    // Only the stacks near the view are looked at.
    stackIndex.update(signalCache.stacks(), snapshot.geometry);
    const bool near = stackIndex.queryView(camera, size, SignalLayer::kAnchorMargin, stacksNear);
    signalLayer.paint(painter, signalRecords, signalCache.stacks(), anchorOf,
                      {size, origin, scale, inputs.signalSize, &palette, near ? &stacksNear : nullptr}, textures,
                      regions);
    if (cancelled())
        return false;
    live.drawBlockers(inputs.showAllWaits);

    // Labels claim room in this order: the selected train's, station names by importance (over
    // signal symbols and badges), then, clear of every symbol and badge, the other trains'. Those
    // left out become hover areas after the signals' (which win).
    LabelGrid labels(size);
    live.placeTrainLabels(labels, true);
    std::vector<HitRegion> leftOutNames;
    std::vector<HitRegion> leftOutTrains;
    names.place(camera, size, labels, leftOutNames, inputs.foundStation);
    for (const HitRegion &symbol : regions)
        labels.block(symbol.rect);
    live.placeTrainLabels(labels, false);
    // In a crowd the marks shrink and would still bury the names: the names go over them.
    const bool namesOverMarks = TrainMarks::sizeFor(live.trainsInView().size(), size.width() * size.height()) < 1;
    if (!namesOverMarks)
        names.draw(painter, devicePixelRatio, palette);
    live.drawTrains(leftOutTrains);
    if (namesOverMarks)
        names.draw(painter, devicePixelRatio, palette);
    for (const StationNames::Placed &name : names.placedNames())
        labelBoxes.push_back(name.rect);
    for (const LiveLayers::PlacedLabel &label : live.trainLabelsPlaced())
        if (label.shown)
            labelBoxes.push_back(label.rect);
    regions.insert(regions.end(), leftOutTrains.begin(), leftOutTrains.end());
    regions.insert(regions.end(), leftOutNames.begin(), leftOutNames.end());
    return true;
}

} // namespace tarvo
