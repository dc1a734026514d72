#include "SignalLayer.h"

#include "LabelGrid.h"
#include "MapPalette.h"
#include "live/LiveDataMap.h"
#include "live/SignalText.h"
#include "SignalEntryCache.h"
#include "SignalGrouping.h"
#include "SignalSprite.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <forward_list>
#include <limits>
#include <numeric>

namespace tarvo {

namespace {

constexpr double kReferenceScale = 0.05;
constexpr double kSmallestShrink = 0.4;
constexpr int kSmallestBox = 4;
// The item keeps signalSize within 8..48; a larger box only comes from a caller's mistake and
// would make the overlap grid explode.
constexpr int kLargestBox = 256;
constexpr double kUnknownWidth = 10;
constexpr double kUnknownHeight = 12;
constexpr double kHoverGrowth = 3;
// Room between a badge's number and its outline on each side.
constexpr double kBadgePadding = 4;
constexpr double kBadgeRadius = 3;
constexpr double kUnknownRadius = 2;

int symbolBox(double effectiveSize)
{
    const double whole = std::trunc(effectiveSize);
    if (!(whole >= kSmallestBox))
        return kSmallestBox;
    return whole > kLargestBox ? kLargestBox : int(whole);
}

} // namespace

double SignalLayer::effectiveSize(double signalSize, double viewScale)
{
    const double shrink = std::sqrt(viewScale / kReferenceScale);
    if (shrink < kSmallestShrink)
        return signalSize * kSmallestShrink;
    if (shrink <= 1)
        return signalSize * shrink;
    return signalSize;
}

QString SignalLayer::hoverText(const LiveSignal &signal, bool stateShown)
{
    QString text;
    SignalText::appendHover(text, SignalText::kindName(signal.kind), formatId(signal.id), stateShown,
                            stateShown ? signal.specificState : QString(), stateShown ? signal.nativeState : 0);
    return text;
}

const QString &SignalLayer::hoverText(DecodedSignal &record)
{
    if (!record.hoverTextMade) {
        record.hoverText = hoverText(*record.signal, record.stateShown);
        record.hoverTextMade = true;
    }
    return record.hoverText;
}

void SignalLayer::paint(QPainter &painter, const LiveSnapshot &snapshot, const AnchorLookup &anchorOf,
                        QSizeF itemSize, double viewScale, double signalSize, TextureCache &textures,
                        std::vector<HitRegion> &hitRegions)
{
    // Records only for the signals near the view (the others would be skipped anyway), in table
    // order; signals on the same track share a key, the position of their anchor.
    std::vector<DecodedSignal> records;
    std::vector<QPointF> anchors;
    QHash<std::uint64_t, std::uint32_t> keyOfTrack;
    const QRectF near(-kAnchorMargin, -kAnchorMargin, itemSize.width() + 2 * kAnchorMargin,
                      itemSize.height() + 2 * kAnchorMargin);
    for (const LiveSignal &signal : *snapshot.signalTable) {
        const std::optional<QPointF> anchor = anchorOf(signal);
        if (!anchor || !(anchor->x() >= near.left() && anchor->x() <= near.right() && anchor->y() >= near.top()
                         && anchor->y() <= near.bottom()))
            continue;
        auto key = keyOfTrack.constFind(signal.track);
        if (key == keyOfTrack.constEnd()) {
            key = keyOfTrack.insert(signal.track, std::uint32_t(anchors.size()));
            anchors.push_back(*anchor);
        }
        SignalEntryCache::decode(records.emplace_back(), signal, snapshot.stateShown(signal), *key);
    }
    SignalStacks stacks;
    stacks.build(records, std::uint32_t(anchors.size()));
    SignalLayer layer;
    layer.paint(painter, records, stacks, [&anchors](std::uint32_t key) { return anchors[key]; },
                View{itemSize, QPointF(0, 0), viewScale, signalSize}, textures, hitRegions);
}

void SignalLayer::paint(QPainter &painter, std::span<DecodedSignal> records, SignalStacks &stacks,
                        const KeyAnchor &anchorOf, const View &view, TextureCache &textures,
                        std::vector<HitRegion> &hitRegions)
{
    hitRegions.clear();
    const double box = symbolBox(effectiveSize(view.signalSize, view.viewScale));
    const QPointF origin = view.origin;
    const double width = view.itemSize.width();
    const double height = view.itemSize.height();
    // The anchor test in item pixels; rows of symbols are cut to the same margin in frame units.
    const double nearLeft = origin.x() - kAnchorMargin;
    const double nearRight = origin.x() + width + kAnchorMargin;

    collected.clear();
    // The images of this paint, non-null only, with their size in the symbol box, by the text
    // data of their path: the signals of a snapshot share the text of a path, so most lookups skip
    // hashing the path. Held here rather than in the cache, which may be emptied while the
    // sprites are collected.
    struct HeldImage {
        QImage image;
        QSizeF fitted;
    };
    std::forward_list<HeldImage> images;
    QHash<QPair<const QChar *, qsizetype>, const HeldImage *> imageOfPathText;
    const auto imageOf = [&](const DecodedSignal &record) -> const HeldImage * {
        const QString &path = record.texturePath;
        if (path.isEmpty())
            return nullptr;
        const QPair<const QChar *, qsizetype> pathText(path.constData(), path.size());
        if (auto known = imageOfPathText.constFind(pathText); known != imageOfPathText.constEnd())
            return *known;
        const HeldImage *held = nullptr;
        QImage image = textures.image(path);
        if (!image.isNull()) {
            const QSizeF fitted = QSizeF(image.size()).scaled(box, box, Qt::KeepAspectRatio);
            held = &images.emplace_front(HeldImage{std::move(image), fitted});
        }
        imageOfPathText.insert(pathText, held);
        return held;
    };

    // One side of a node: its symbols in a row centred on the node, kNodeGap apart, standing above
    // or hanging below it. Only the symbols that reach the margin around the item are kept, so a
    // node carrying thousands of signals costs what is on screen.
    const auto layOutRow = [&](std::span<const quint32> members, QPointF anchor, bool below) {
        if (members.empty())
            return;
        row.clear();
        double rowWidth = -kNodeGap;
        for (const quint32 member : members) {
            const HeldImage *held = imageOf(records[member]);
            row.push_back(held);
            rowWidth += (held ? held->fitted.width() : kUnknownWidth) + kNodeGap;
        }
        double left = anchor.x() - rowWidth / 2;
        for (std::size_t m = 0; m < members.size(); ++m) {
            const auto *held = static_cast<const HeldImage *>(row[m]);
            const QSizeF size = held ? held->fitted : QSizeF(kUnknownWidth, kUnknownHeight);
            const double right = left + size.width();
            if (right >= nearLeft && left <= nearRight) {
                SignalSprite &sprite = collected.emplace_back();
                sprite.record = &records[members[m]];
                sprite.index = members[m];
                sprite.anchor = anchor;
                sprite.image = held ? &held->image : nullptr;
                sprite.left = left;
                sprite.width = size.width();
                sprite.height = size.height();
                sprite.top = below ? anchor.y() + kNodeGap : anchor.y() - size.height() - kNodeGap;
            } else if (left > nearRight) {
                break;
            }
            left = right + kNodeGap;
        }
    };

    const std::span<SignalStacks::Stack> allStacks = stacks.all();
    const std::size_t stackCount = view.stacksNear ? view.stacksNear->size() : allStacks.size();
    for (std::size_t s = 0; s < stackCount; ++s) {
        SignalStacks::Stack &stack = allStacks[view.stacksNear ? (*view.stacksNear)[s] : s];
        const QPointF anchor = anchorOf(stack.anchorKey);
        const QPointF onScreen = anchor - origin;
        // Written as "inside" so that a non-finite anchor is dropped too.
        if (!(onScreen.x() >= -kAnchorMargin && onScreen.x() <= width + kAnchorMargin
              && onScreen.y() >= -kAnchorMargin && onScreen.y() <= height + kAnchorMargin))
            continue;
        stacks.order(stack, records);
        const std::span<const quint32> members = stacks.members(stack);
        layOutRow(members.first(stack.belowStart), anchor, false);
        layOutRow(members.subspan(stack.belowStart), anchor, true);
    }
    // Grouped in the order of the records, as if each had been collected in turn. The same
    // symbols come in the same order from one paint to the next: the order found is kept.
    collectedIndices.clear();
    for (const SignalSprite &sprite : collected)
        collectedIndices.push_back(sprite.index);
    if (collectedIndices != lastCollected) {
        recordOrder.resize(collected.size());
        std::iota(recordOrder.begin(), recordOrder.end(), quint32(0));
        std::sort(recordOrder.begin(), recordOrder.end(),
                  [this](quint32 a, quint32 b) { return collectedIndices[a] < collectedIndices[b]; });
        lastCollected.swap(collectedIndices);
    }
    sprites.clear();
    sprites.reserve(collected.size());
    for (const quint32 position : recordOrder)
        sprites.push_back(collected[position]);

    rects.clear();
    rects.reserve(sprites.size());
    for (const SignalSprite &sprite : sprites)
        rects.push_back(sprite.rect());
    groups.build(rects);
    if (!groups.reusedGroups() || !clustersKept)
        buildClusters();

    // Too many badges, or too many of them over each other: the network shows, not numbers.
    signalsLeftOut = false;
    const qsizetype clusterCount = qsizetype(clusterPlaces.size());
    qsizetype badges = 0;
    for (qsizetype c = 0; c < clusterCount; ++c)
        badges += clusterStarts[c + 1] - clusterStarts[c] > 1 ? 1 : 0;
    std::vector<bool> badgeShown(std::size_t(clusterCount), true);
    const double itemArea = view.itemSize.width() * view.itemSize.height();
    if (badges > kMaxBadges || double(badges) * kBadgeWidth * kBadgeHeight > kCrowdedArea * itemArea) {
        signalsLeftOut = true;
        return;
    }
    if (badges > 0) {
        LabelGrid taken(view.itemSize);
        qsizetype overlapping = 0;
        for (qsizetype c = 0; c < clusterCount; ++c) {
            if (clusterStarts[c + 1] - clusterStarts[c] < 2)
                continue;
            const QPointF at = clusterPlaces[std::size_t(c)] - origin;
            if (!taken.place(QRectF(at.x() - kBadgeWidth / 2, at.y() - kBadgeHeight / 2, kBadgeWidth, kBadgeHeight))) {
                badgeShown[std::size_t(c)] = false;
                ++overlapping;
            }
        }
        if (double(overlapping) > kCrowdedShare * double(badges)) {
            signalsLeftOut = true;
            return;
        }
        signalsLeftOut = overlapping > 0;
    }

    const MapPalette &palette = view.palette ? *view.palette : MapPalette::standard();
    const QFont font(palette.fontFamily, 8);
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    painter.setPen(QPen(QBrush(palette.signalOutline), 1));
    painter.setBrush(palette.signalFace);
    const QString unknownMark = QStringLiteral("?");
    const QString badgeHeading = QStringLiteral(" signaux regroupés : ");
    const double badgeHeight = std::max(kBadgeHeight, std::ceil(metrics.height()));

    QHash<qsizetype, double> badgeWidths;
    hitRegions.reserve(std::size_t(clusterCount));
    for (qsizetype cluster = 0; cluster < clusterCount; ++cluster) {
        const std::span<const quint32> members(clusterMembers.data() + clusterStarts[cluster],
                                               clusterMembers.data() + clusterStarts[cluster + 1]);
        if (members.size() == 1) {
            const SignalSprite &sprite = sprites[members.front()];
            const QRectF rect = sprite.rect().translated(-origin);
            const QPointF anchor = sprite.anchor - origin;
            const QPointF nearest(std::clamp(anchor.x(), rect.left(), rect.right()),
                                  std::clamp(anchor.y(), rect.top(), rect.bottom()));
            painter.drawLine(anchor, nearest);
            if (sprite.image) {
                // The images are decoded at up to 192 px and shown at a few tens: filtered, they
                // keep their shapes instead of dropping rows and columns.
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                painter.drawImage(rect, *sprite.image);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            } else {
                painter.drawRoundedRect(rect, kUnknownRadius, kUnknownRadius);
                painter.drawText(rect, Qt::AlignCenter, unknownMark);
            }
            hitRegions.push_back({rect.adjusted(-kHoverGrowth, -kHoverGrowth, kHoverGrowth, kHoverGrowth),
                                  hoverText(*sprite.record)});
            continue;
        }
        if (!badgeShown[std::size_t(cluster)])
            continue;

        const auto count = qsizetype(members.size());
        const QPointF place = clusterPlaces[std::size_t(cluster)] - origin;
        const QString number = QString::number(count);
        // Wide enough for the number with room on both sides, never narrower than the usual badge;
        // measured once per number in a paint.
        auto width = badgeWidths.constFind(count);
        if (width == badgeWidths.constEnd())
            width = badgeWidths.insert(
                count, std::max(kBadgeWidth, 2 * std::ceil((metrics.horizontalAdvance(number) + 2 * kBadgePadding) / 2)));
        const double badgeWidth = *width;
        const QRectF badge(place.x() - badgeWidth / 2, place.y() - badgeHeight / 2, badgeWidth, badgeHeight);
        painter.drawRoundedRect(badge, kBadgeRadius, kBadgeRadius);
        painter.drawText(badge, Qt::AlignCenter, number);

        // A summary, not a list: how many of each kind (by name), on how many tracks. Counted by
        // kind number first: a badge of hundreds names a few kinds.
        badgeKinds.clear();
        badgeTracks.clear();
        for (const quint32 member : members) {
            const LiveSignal &signal = *sprites[member].record->signal;
            const auto known = std::find_if(badgeKinds.begin(), badgeKinds.end(),
                                            [&signal](const auto &kind) { return kind.first == signal.kind; });
            if (known == badgeKinds.end())
                badgeKinds.emplace_back(signal.kind, 1);
            else
                ++known->second;
            badgeTracks.push_back(signal.track);
        }
        std::sort(badgeTracks.begin(), badgeTracks.end());
        const auto trackCount = std::unique(badgeTracks.begin(), badgeTracks.end()) - badgeTracks.begin();
        badgeNames.clear();
        for (const auto &[kind, kindCount] : badgeKinds) {
            QString name = SignalText::kindName(kind);
            const auto named = std::find_if(badgeNames.begin(), badgeNames.end(),
                                            [&name](const auto &entry) { return entry.first == name; });
            if (named == badgeNames.end())
                badgeNames.emplace_back(std::move(name), kindCount);
            else
                named->second += kindCount;
        }
        std::sort(badgeNames.begin(), badgeNames.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        QString text = number + badgeHeading;
        for (std::size_t k = 0; k < badgeNames.size(); ++k) {
            if (k > 0)
                text += QStringLiteral(", ");
            text += QString::number(badgeNames[k].second) + u' ' + badgeNames[k].first;
        }
        text += (trackCount == 1 ? QStringLiteral(" · sur 1 voie") : QStringLiteral(" · sur %1 voies").arg(trackCount))
                + QStringLiteral(" · zoomer pour les séparer");
        hitRegions.push_back({badge, std::move(text)});
    }
}

} // namespace tarvo

namespace tarvo {

void SignalLayer::buildClusters()
{
    // Each group is cut into clusters: a member joins the first cluster (in order of creation)
    // whose first anchor lies within kGroupRadius, else it starts one. Cells of that size find the
    // candidates, so a group of thousands costs about its size.
    clusterMembers.clear();
    clusterStarts.assign(1, 0);
    clusterPlaces.clear();
    const auto cellOf = [](double at) {
        const double cell = std::floor(at / kGroupRadius);
        return qint64(std::clamp(cell, -1e9, 1e9));
    };
    struct Seed {
        QPointF anchor;
        std::vector<quint32> members;
        double sumX = 0, sumY = 0;
    };
    std::vector<Seed> seeds;
    QHash<QPair<qint64, qint64>, std::vector<quint32>> seedsByCell;
    for (qsizetype group = 0; group < groups.groupCount(); ++group) {
        const std::span<const quint32> members = groups.members(group);
        if (members.size() == 1) {
            clusterMembers.push_back(members.front());
            clusterStarts.push_back(quint32(clusterMembers.size()));
            clusterPlaces.push_back(sprites[members.front()].anchor);
            continue;
        }
        seeds.clear();
        seedsByCell.clear();
        for (const quint32 member : members) {
            const QPointF anchor = sprites[member].anchor;
            const qint64 column = cellOf(anchor.x());
            const qint64 row = cellOf(anchor.y());
            quint32 chosen = ~quint32(0);
            for (qint64 r = row - 1; r <= row + 1 && chosen == ~quint32(0); ++r) {
                for (qint64 c = column - 1; c <= column + 1; ++c) {
                    const auto cell = seedsByCell.constFind({c, r});
                    if (cell == seedsByCell.constEnd())
                        continue;
                    for (const quint32 seed : *cell) {
                        const QPointF d = seeds[seed].anchor - anchor;
                        if (d.x() * d.x() + d.y() * d.y() <= kGroupRadius * kGroupRadius
                            && (chosen == ~quint32(0) || seed < chosen))
                            chosen = seed;
                    }
                }
            }
            if (chosen == ~quint32(0)) {
                chosen = quint32(seeds.size());
                seeds.push_back({anchor, {}, 0, 0});
                seedsByCell[{column, row}].push_back(chosen);
            }
            Seed &seed = seeds[chosen];
            seed.members.push_back(member);
            seed.sumX += anchor.x();
            seed.sumY += anchor.y();
        }
        for (const Seed &seed : seeds) {
            clusterMembers.insert(clusterMembers.end(), seed.members.begin(), seed.members.end());
            clusterStarts.push_back(quint32(clusterMembers.size()));
            // At the mean of its members' anchors when one of them is near it, else at the anchor
            // nearest to the mean: a badge covers a place where its signals stand.
            const auto count = double(seed.members.size());
            const QPointF mean(seed.sumX / count, seed.sumY / count);
            QPointF nearest = seed.anchor;
            double best = std::numeric_limits<double>::infinity();
            for (const quint32 member : seed.members) {
                const QPointF d = sprites[member].anchor - mean;
                const double distance = d.x() * d.x() + d.y() * d.y();
                if (distance < best) {
                    best = distance;
                    nearest = sprites[member].anchor;
                }
            }
            clusterPlaces.push_back(best <= (kBadgeHeight / 2) * (kBadgeHeight / 2) ? mean : nearest);
        }
    }
    clustersKept = true;
}

} // namespace tarvo
