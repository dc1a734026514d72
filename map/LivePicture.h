// The live layers of one data generation drawn once into a picture, for the frames of a pan: while
// the camera only moves by whole pixels, a frame shows the picture moved instead of drawing the
// layers again. The picture reaches kMargin pixels beyond each side of the item, so that a pan of
// up to that distance brings nothing empty into view. It is what the layers drew for the camera
// of the pan's start: labels and signal groups stay as they were placed then, which the item
// corrects by drawing in place once the pan has come to rest.
//
// A picture can also be drawn over a copy of the base layer, without a margin: the frame an item
// at rest shows, the very pixels of drawing the layers in place over that base layer.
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
        std::uint64_t base = 0; // which base layer it is drawn over; 0: none (transparent, with margin)
    };
    // Draws the layers for an item of the given size whose top-left corner is at the painter's
    // origin; fills the hover areas and label boxes in that item's coordinates.
    using Draw = std::function<void(QPainter &painter, QSizeF itemSize, std::vector<HitRegion> &hitRegions,
                                    std::vector<QRectF> &labelBoxes)>;

    // Where the picture shows for `view` in item pixels (its top-left corner being margin() pixels
    // beyond the item's), when it can serve it: same generation, base, size, ratio and scale, the
    // camera moved by whole pixels and by no more than margin() on each axis.
    std::optional<QPoint> offsetFor(const View &view) const;
    // The same for a picture shown while the one of `view` is drawn: any data, any base, moved by
    // any number of whole pixels.
    std::optional<QPoint> movedOffsetFor(const View &view) const;
    // Draws the picture anew for `view` (whose `base` must be 0).
    void redraw(const View &view, const Draw &draw);
    // Draws the picture anew for `view` over a copy of `base`, a base layer of the item's size
    // and ratio; the painter has the item's origin and the hover areas are the item's.
    void redrawOver(const View &view, const QImage &base, const Draw &draw);
    // Becomes the picture that `drawn` holds, counted as a redraw; `drawn` gets this one's buffer.
    void take(LivePicture &&drawn);
    // Paints the picture moved by `offset` (from offsetFor) and gives the hover areas and label
    // boxes where they now are.
    void paint(QPainter &painter, QPoint offset, std::vector<HitRegion> &hitRegions,
               std::vector<QRectF> &labelBoxes) const;
    // Forgets the picture (its memory is kept for the next one).
    void clear() { drawnFor.reset(); }
    bool isEmpty() const { return !drawnFor.has_value(); }
    // Pixels drawn beyond each side of the item: kMargin, or none over a base layer.
    int margin() const { return drawnFor && drawnFor->base ? 0 : kMargin; }
    // What the picture was drawn for, if anything.
    const std::optional<View> &view() const { return drawnFor; }

    // Read access for tests.
    const QImage &image() const { return picture; }
    std::uint64_t redrawCount() const { return redraws; }

private:
    std::optional<QPoint> wholePixelOffset(const View &view, int limit) const;
    void keepInItemCoordinates(QPointF corner);

    QImage picture;
    std::optional<View> drawnFor;
    std::vector<HitRegion> regions; // item coordinates at the camera drawn for
    std::vector<QRectF> labels;
    std::uint64_t redraws = 0;
};

} // namespace tarvo
