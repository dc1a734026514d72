// One signal symbol collected for the current paint: where it stands and what it shows.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include "DecodedSignal.h"

namespace tarvo {

struct SignalSprite {
    // The decoded signal; the records outlive the sprite.
    DecodedSignal *record = nullptr;
    // Its position among the records: sprites are grouped in that order.
    quint32 index = 0;
    // The anchor and the rectangle below are in the layer's frame, not in item pixels.
    QPointF anchor;
    double left = 0; // the symbol's rectangle
    double top = 0;
    double width = 0;
    double height = 0;
    // The image to draw, held by the paint's own image table; null for the "?" box.
    const QImage *image = nullptr;

    QRectF rect() const { return QRectF(left, top, width, height); }
};

} // namespace tarvo
