#include "SignalLayer.h"

#include <QPainter>

namespace tarvo {

// First compiling form of the layer; its drawing and grouping land with the signal layer's own change.
double SignalLayer::effectiveSize(double signalSize, double) { return signalSize; }

void SignalLayer::paint(QPainter &, const QVariantList &, const AnchorLookup &, QSizeF, double, double,
                        TextureCache &, std::vector<HitRegion> &hitRegions)
{
    hitRegions.clear();
}

QString SignalLayer::hoverText(const QVariantMap &) { return {}; }

} // namespace tarvo
