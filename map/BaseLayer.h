// The cached base layer of the synoptic: background, every connection drawn once, and junction
// rings when zoomed in. It depends only on the geometry, the camera and the item's size.
#pragma once

#include "MapCamera.h"
#include "MapGeometry.h"

#include <QColor>
#include <QImage>
#include <QSize>

namespace tarvo {

class BaseLayer
{
public:
    static inline const QColor kBackground{0x07, 0x0b, 0x0a};
    static inline const QColor kTrack{0xa6, 0xb8, 0xad};
    static inline const QColor kJunctionRing{0xd3, 0xa8, 0x73};
    static constexpr double kTrackPenWidth = 1.3;
    static constexpr double kJunctionPenWidth = 1.4;
    static constexpr double kJunctionDiameter = 6;
    static constexpr double kJunctionMinScale = 0.05; // rings only above this scale
    static constexpr double kCullGrowth = 2;          // pixels around a segment's bounding box

    // A new image of `itemSize` item pixels (at `devicePixelRatio` device pixels each).
    static QImage render(const MapGeometry &geometry, const MapCamera &camera, QSize itemSize,
                         qreal devicePixelRatio = 1.0);
};

} // namespace tarvo
