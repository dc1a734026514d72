// The mark of a train on the map: a body laid along its track with a pointed nose towards where it
// runs (both ends square when the direction is not known), outlined in the ground's colour so that
// it stands out of the lit section under it; the selected train's is larger and ringed. No usage
// mark has this shape. Marks are drawn once per direction step and kept as small images: a whole
// network of trains costs one image copy each.
#pragma once

#include "MapPalette.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QPolygonF>

#include <cstddef>

class QPainter;

namespace tarvo {

class TrainMarks
{
public:
    static constexpr double kLength = 13;         // pixels along the track
    static constexpr double kWidth = 7;           // across it
    static constexpr double kSelectedLength = 18;
    static constexpr double kSelectedWidth = 10;
    static constexpr double kRingRadius = 14;
    static constexpr double kOutlineWidth = 1.5;
    static constexpr double kRingWidth = 2;
    static constexpr int kDirectionSteps = 32;    // stamps per turn

    // The mark's outline centred on the origin, pointing along +x (its nose there when `directed`),
    // `size` times its full size.
    static QPolygonF outline(bool selected, bool directed, double size = 1);
    // The size of the other trains' marks when `trains` are shown over `area` square pixels:
    // full size while each has some 24 px square to itself, down to half size in a crowd.
    static double sizeFor(std::size_t trains, double area);
    // Half the largest extent of a mark from its centre, ring included.
    static double reach(bool selected);

    // The selected train's ring around `at`, drawn under every mark so that it hides none.
    static void drawRing(QPainter &painter, QPointF at, const MapPalette &palette);
    // Draws the mark centred on `at`, pointing along the screen direction `along` (any length;
    // zero for a track of no length), in the palette's colours; the selected one without its ring
    // and always at full size, the others at `size` (rounded to eighths).
    void draw(QPainter &painter, QPointF at, QPointF along, bool selected, bool directed, const MapPalette &palette,
              double size = 1);

private:
    // The body at the painter's origin, pointing along its +x.
    static void drawBody(QPainter &painter, bool selected, bool directed, const MapPalette &palette, double size);
    QImage stampFor(int step, bool directed, int eighths, const MapPalette &palette, qreal ratio);

    QHash<int, QImage> stamps; // by direction step, nose and size, for one palette and pixel ratio
    const MapPalette *stampPalette = nullptr;
    qreal stampRatio = 0;
};

} // namespace tarvo
