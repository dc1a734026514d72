#include "MapHitTest.h"

#include "live/LiveDataKeys.h"
#include "live/LiveDataMap.h"
#include "live/LiveSnapshotMap.h"
#include "live/TrainWords.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace tarvo {

QString MapHitTest::signalTextAt(const std::vector<HitRegion> &regions, double x, double y)
{
    for (const HitRegion &region : regions) {
        const QRectF &r = region.rect;
        // Every edge counts as inside.
        if (x >= r.left() && x <= r.right() && y >= r.top() && y <= r.bottom())
            return region.text;
    }
    return {};
}

QVariantList MapHitTest::trainsAt(const LiveSnapshot &snapshot, const MapCamera &camera, QSizeF itemSize, double x,
                                  double y)
{
    constexpr double limit = kTrainPickRadius * kTrainPickRadius;

    const std::vector<GeometryNode> &nodes = snapshot.geometry->nodes();
    std::vector<std::pair<double, const TrainEntry *>> near;
    for (const TrainEntry &train : *snapshot.trains) {
        if (!train.positioned || train.node >= nodes.size())
            continue;
        const QPointF p = camera.worldToScreen(nodes[train.node], itemSize);
        const double d = (p.x() - x) * (p.x() - x) + (p.y() - y) * (p.y() - y);
        if (d <= limit)
            near.emplace_back(d, &train);
    }
    std::stable_sort(near.begin(), near.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QVariantList result;
    result.reserve(qsizetype(near.size()));
    for (const auto &[distance, train] : near)
        result.append(toTrainMap(*train));
    return result;
}

QString MapHitTest::trainsText(const LiveSnapshot &snapshot, const QVariantList &trains)
{
    QStringList lines;
    for (const QVariant &train : trains) {
        if (lines.size() == kTrainsNamedOnHover) {
            lines << QStringLiteral("… et %1 autres trains").arg(trains.size() - kTrainsNamedOnHover);
            break;
        }
        const std::uint32_t position = snapshot.trainPosition(parseId(train.toMap().value(key::id).toString()));
        if (position != kNoNode)
            lines << TrainWords::summary(snapshot, (*snapshot.trains)[position]);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace tarvo
