/*
 * Finds what a point of the item hits: the first hover region containing it, or the trains whose
 * track nodes, projected with the camera, lie close enough. The camera and size must be those of
 * the frame shown for the answer to match it.
 */
#include "MapHitTest.h"

#include "live/LiveDataKeys.h"

#include <algorithm>
#include <utility>

namespace tarvo {

QString MapHitTest::signalTextAt(const std::vector<HitRegion> &regions, double x, double y)
{
    // Where regions overlap, the earlier one wins, so their order in the list matters.
    for (const HitRegion &region : regions) {
        const QRectF &r = region.rect;
        // Every edge counts as inside.
        if (x >= r.left() && x <= r.right() && y >= r.top() && y <= r.bottom())
            return region.text;
    }
    return {};
}

QVariantList MapHitTest::trainsAt(const QVariantList &trains, const MapGeometry &geometry, const MapCamera &camera,
                                  QSizeF itemSize, double x, double y)
{
    // Compared with squared distances: an offset of (6, 8) gives 36 + 64 = 100 and is still a hit.
    constexpr double limit = kTrainPickRadius * kTrainPickRadius;

    std::vector<std::pair<double, const QVariant *>> near;
    for (const QVariant &item : trains) {
        const QVariantMap train = item.toMap();
        if (!train.value(key::positioned).toBool())
            continue;
        const auto node = geometry.findNode(train.value(key::track));
        if (!node)
            continue;
        const QPointF p = camera.worldToScreen(geometry.nodes()[*node], itemSize);
        const double d = (p.x() - x) * (p.x() - x) + (p.y() - y) * (p.y() - y);
        // A NaN distance fails this test, so the sort below gets only comparable values.
        if (d <= limit)
            near.emplace_back(d, &item);
    }
    std::stable_sort(near.begin(), near.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QVariantList result;
    result.reserve(qsizetype(near.size()));
    for (const auto &[distance, train] : near)
        result.append(*train);
    return result;
}

} // namespace tarvo
