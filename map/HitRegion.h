// A hover area left by the signal layer: a rectangle in item pixels and the text shown over it.
#pragma once

#include <QRectF>
#include <QString>

namespace tarvo {

struct HitRegion {
    QRectF rect;
    QString text;
};

} // namespace tarvo
