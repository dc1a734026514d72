// The cached base layer of the synoptic: background, every connection drawn once, and junction
// rings when zoomed in. It depends only on the geometry, the camera and the item's size.
//
// It is always drawn whole: Qt's rasteriser clips a line at the image's (or a clip's) edge and
// re-quantises its slope there, so patching a shifted picture would not give the same pixels.
#pragma once

#include "MapCamera.h"
#include "MapPalette.h"
#include "live/NetworkGeometry.h"
#include "SegmentIndex.h"

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QSize>

#include <atomic>
#include <vector>

namespace tarvo {

class BaseLayer
{
public:
    static inline const QColor kBackground = MapPalette::standard().background;
    static inline const QColor kTrack = MapPalette::standard().track;
    static inline const QColor kJunctionRing = MapPalette::standard().junctionRing;
    static constexpr double kTrackPenWidth = 1.3;
    static constexpr double kJunctionPenWidth = 1.4;
    static constexpr double kJunctionDiameter = 6;
    static constexpr double kJunctionMinScale = 0.05; // rings only above this scale
    static constexpr double kCullGrowth = 2;          // pixels around a segment's bounding box
    // Lines reaching further than this many pixels beyond the item are cut there first, so that no
    // coordinate near the range of doubles reaches the painter.
    static constexpr double kFarLimit = 1e5;
    static constexpr int kLinesPerBatch = 4096; // lines stroked between two looks at `cancel`

    // Draws the layer for the camera and an item of `itemSize` pixels at `devicePixelRatio` into
    // `image`, reusing its buffer when it has that size and is not shared (fresh pages are slow).
    // When `cancel` becomes true the drawing stops early and false is returned: the image is then
    // incomplete.
    bool update(QImage &image, const NetworkGeometry &geometry, const MapCamera &camera, QSize itemSize,
                qreal devicePixelRatio = 1.0, const std::atomic<bool> *cancel = nullptr,
                const MapPalette &palette = MapPalette::standard());

    // A drawing into a new image.
    static QImage render(const NetworkGeometry &geometry, const MapCamera &camera, QSize itemSize,
                         qreal devicePixelRatio = 1.0, const MapPalette &palette = MapPalette::standard());

    // Geometries indexed so far (tools and tests): one per geometry drawn, however often.
    std::uint64_t indexBuilds() const { return builds; }

private:
    // Indexes a geometry it has not seen yet.
    void prepare(const NetworkGeometry &geometry);

    SegmentIndex index;
    std::vector<std::uint32_t> junctions; // nodes with more than two connections
    std::vector<std::uint32_t> candidates;
    std::vector<QLineF> lines;
    std::uint64_t preparedRevision = 0;
    std::uint64_t builds = 0;
};

} // namespace tarvo
