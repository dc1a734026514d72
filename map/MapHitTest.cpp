/*
 * Answers what lies under an item pixel by measuring in screen space: world positions go through
 * the camera first, so reach stays the same in pixels at any zoom. Signal texts come from
 * rectangles recorded while drawing, whereas trains and lit sections are placed afresh from the
 * snapshot, the track extents and the camera, which must therefore be those of the picture shown.
 * The train entries found by one method are the input of the one that words them, which looks each
 * up again by id. Nothing is kept between calls.
 */
#include "MapHitTest.h"

#include "LiveLayers.h"
#include "live/LiveDataKeys.h"
#include "live/LiveDataMap.h"
#include "live/LiveSnapshotMap.h"
#include "live/TrainWords.h"
#include "live/WaitText.h"

#include <QLineF>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarvo {

namespace {

// Projects p onto the line and clamps to its ends. For p (5, 3) and a segment from (0, 0) to (10,
// 0), t is 50 / 100 = 0.5, the nearest point (5, 0) and the result 3.
double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    // The squared length, as the projection divides by it; zero when both ends coincide, and then
    // the distance to a is taken.
    const double length = ab.x() * ab.x() + ab.y() * ab.y();
    const double t = length > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length, 0.0, 1.0) : 0.0;
    const QPointF nearest = a + ab * t;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

} // namespace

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

QVariantList MapHitTest::trainsAt(const LiveSnapshot &snapshot, const TrackExtents &extents, const MapCamera &camera,
                                  QSizeF itemSize, double x, double y)
{
    // Squared, to compare with squared distances without a root: 10 pixels give 100.
    constexpr double limit = kTrainPickRadius * kTrainPickRadius;

    // Points into the snapshot's own table, which outlives this call; entries are converted only
    // after sorting.
    std::vector<std::pair<double, const TrainEntry *>> near;
    for (const TrainEntry &train : *snapshot.trains) {
        const auto place = LiveLayers::trainPlace(train, extents, camera, itemSize);
        if (!place)
            continue;
        const QPointF p = place->first;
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

QString MapHitTest::sectionTextAt(const LiveSnapshot &snapshot, const TrackExtents &extents, const MapCamera &camera,
                                  QSizeF itemSize, double x, double y)
{
    const LiveHeader &header = snapshot.header;
    // Without live, fresh usage data no holder is named.
    if (!header.live || header.usageStale)
        return {};
    const QPointF point(x, y);
    // World units to pixels, for the cheap test that spares far entries the segment work.
    const double nodeReach = extents.reach() * camera.viewScale;
    const auto holders = [&](const LiveTable<UsageEntry> &table, double width) {
        QStringList names;
        std::vector<std::uint64_t> seen;
        for (const UsageEntry &entry : *table) {
            if (entry.node >= extents.size())
                continue;
            const TrackExtents::Extent &extent = extents.of(entry.node);
            const QPointF node = camera.worldToScreen(extent.node.x(), extent.node.y(), itemSize);
            // Negated so that a NaN distance skips the entry too.
            if (!(std::hypot(node.x() - x, node.y() - y) <= nodeReach + width / 2 + kSectionReach))
                continue;
            // As drawn: a usable part of the track, else all of it.
            const bool part = entry.begin >= 0 && entry.end <= 1 && entry.begin < entry.end;
            QPointF points[3];
            const int count = TrackExtents::partBetween(extent, part ? entry.begin : 0, part ? entry.end : 1, points);
            for (int i = 0; i < count; ++i)
                points[i] = camera.worldToScreen(points[i].x(), points[i].y(), itemSize);
            // With fewer than two points there is no segment and so no hit. A stroke 4 pixels wide
            // is hit up to 4 / 2 + 3 = 5 pixels from its middle.
            bool hit = false;
            for (int i = 1; i < count && !hit; ++i)
                hit = distanceToSegment(point, points[i - 1], points[i]) <= width / 2 + kSectionReach;
            // A train holding several sections here is named once per table, but may stand in both
            // lines.
            if (!hit || std::find(seen.begin(), seen.end(), entry.train) != seen.end())
                continue;
            seen.push_back(entry.train);
            names.append(WaitText::trainName(snapshot, entry.train));
        }
        return names.join(QStringLiteral(", "));
    };
    QStringList lines;
    if (header.occupationsAvailable) {
        const QString occupied = holders(snapshot.occupations, LiveLayers::kOccupationWidth);
        if (!occupied.isEmpty())
            lines.append(QStringLiteral("Occupée par ") + occupied);
    }
    if (header.reservationsAvailable) {
        const QString reserved = holders(snapshot.reservations, LiveLayers::kReservationWidth);
        if (!reserved.isEmpty())
            lines.append(QStringLiteral("Réservée par ") + reserved);
    }
    return lines.join(QLatin1Char('\n'));
}

QString MapHitTest::trainsText(const LiveSnapshot &snapshot, const QVariantList &trains)
{
    QStringList lines;
    for (const QVariant &train : trains) {
        // Eight trains found give six lines and "… et 2 autres trains"; exactly six end without
        // that line.
        if (lines.size() == kTrainsNamedOnHover) {
            lines << QStringLiteral("… et %1 autres trains").arg(trains.size() - kTrainsNamedOnHover);
            break;
        }
        // An id the snapshot no longer has yields no line.
        const std::uint32_t position = snapshot.trainPosition(parseId(train.toMap().value(key::id).toString()));
        if (position != kNoNode)
            lines << TrainWords::summary(snapshot, (*snapshot.trains)[position]);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace tarvo
