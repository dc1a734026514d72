// One signal symbol collected for the current paint: where it stands and what it shows.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QVariantMap>

namespace tarvo {

struct SignalSprite {
    // The `mapSignals` entry; it lives in the list being painted, which outlives the sprite.
    const QVariantMap *entry = nullptr;
    QPointF anchor;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    // Null for the "?" box.
    QImage image;

    QRectF rect() const { return QRectF(left, top, width, height); }
};

} // namespace tarvo
