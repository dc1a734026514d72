#include "MapHitTest.h"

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

namespace {

// The positioned trains within `radius` pixels of the point, nearest first; trains at the same
// distance keep their order in the table.
std::vector<const TrainEntry *> trainsNear(const LiveSnapshot &snapshot, const MapCamera &camera, QSizeF itemSize,
                                           double x, double y, double radius)
{
    const double limit = radius * radius;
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
    std::vector<const TrainEntry *> trains;
    trains.reserve(near.size());
    for (const auto &[distance, train] : near)
        trains.push_back(train);
    return trains;
}

} // namespace

QVariantList MapHitTest::trainsAt(const LiveSnapshot &snapshot, const MapCamera &camera, QSizeF itemSize, double x,
                                  double y)
{
    QVariantList result;
    for (const TrainEntry *train : trainsNear(snapshot, camera, itemSize, x, y, kTrainPickRadius))
        result.append(toTrainMap(*train));
    return result;
}

QString MapHitTest::trainTextAt(const LiveSnapshot &snapshot, const MapCamera &camera, QSizeF itemSize, double x,
                                double y)
{
    const std::vector<const TrainEntry *> trains = trainsNear(snapshot, camera, itemSize, x, y, kTrainHoverRadius);
    QStringList lines;
    for (std::size_t i = 0; i < trains.size() && i < std::size_t(kTrainsNamedOnHover); ++i)
        lines << TrainWords::summary(snapshot, *trains[i]);
    if (trains.size() > std::size_t(kTrainsNamedOnHover))
        lines << QStringLiteral("… et %1 autres trains").arg(trains.size() - std::size_t(kTrainsNamedOnHover));
    return lines.join(QLatin1Char('\n'));
}

} // namespace tarvo
