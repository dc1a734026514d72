// The live layers of one data generation drawn once into a picture, for the frames of a pan: while
// the camera only moves by whole pixels, a frame shows the picture moved instead of drawing the
// layers again. The picture reaches kMargin pixels beyond each side of the item, so that a pan of
// up to that distance brings nothing empty into view. It is what the layers drew for the camera
// of the pan's start: labels and signal groups stay as they were placed then, which the item
// corrects by drawing in place once the pan has come to rest.
#pragma once

#include "HitRegion.h"
#include "MapCamera.h"

#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace tarvo {

class LivePicture
{
public:
    static constexpr int kMargin = 128; // item pixels drawn beyond each side

    // What a picture is drawn for. `generation` names everything else the layers read (the data,
    // the options, the images decoded so far): a new one is a new picture.
    struct View {
        MapCamera camera;
        QSize itemSize;
        qreal devicePixelRatio = 1;
        std::uint64_t generation = 0;
    };
    // Draws the layers for an item of the given size whose top-left corner is at the painter's
    // origin; fills the hover areas and label boxes in that item's coordinates.
    using Draw = std::function<void(QPainter &painter, QSizeF itemSize, std::vector<HitRegion> &hitRegions,
                                    std::vector<QRectF> &labelBoxes)>;

    // Where the picture shows for `view` in item pixels (its top-left corner being kMargin pixels
    // beyond the item's), when it can serve it: same generation, size, ratio and scale, the camera
    // moved by whole pixels and by no more than kMargin on each axis.
    std::optional<QPoint> offsetFor(const View &view) const;
    // Draws the picture anew for `view`.
    void redraw(const View &view, const Draw &draw);
    // Paints the picture moved by `offset` (from offsetFor) and gives the hover areas and label
    // boxes where they now are.
    void paint(QPainter &painter, QPoint offset, std::vector<HitRegion> &hitRegions,
               std::vector<QRectF> &labelBoxes) const;
    // Forgets the picture (its memory is kept for the next one).
    void clear() { drawnFor.reset(); }
    bool isEmpty() const { return !drawnFor.has_value(); }

    // Read access for tests.
    const QImage &image() const { return picture; }
    std::uint64_t redrawCount() const { return redraws; }

private:
    QImage picture;
    std::optional<View> drawnFor;
    std::vector<HitRegion> regions; // item coordinates at the camera drawn for
    std::vector<QRectF> labels;
    std::uint64_t redraws = 0;
};

} // namespace tarvo
