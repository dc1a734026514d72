#include "SignalLayer.h"

#include "SignalEntry.h"
#include "SignalEntryCache.h"
#include "SignalGrouping.h"
#include "SignalSprite.h"

#include <QFont>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <forward_list>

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
constexpr double kNodeGap = 3;
constexpr double kAnchorMargin = 64;
constexpr double kHoverGrowth = 3;
constexpr double kBadgeWidth = 28;
constexpr double kBadgeHeight = 16;
constexpr double kBadgeRadius = 3;
constexpr double kUnknownRadius = 2;
constexpr qsizetype kListedMembers = 20;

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

QString SignalLayer::hoverText(const QVariantMap &entry)
{
    QString text;
    SignalEntry(entry).appendHoverText(text);
    return text;
}

const QString &SignalLayer::hoverText(SignalRecord &record)
{
    if (!record.hoverTextMade) {
        record.hoverText = hoverText(record.entry);
        record.hoverTextMade = true;
    }
    return record.hoverText;
}

void SignalLayer::paint(QPainter &painter, const QVariantList &mapSignals, const AnchorLookup &anchorOf,
                        QSizeF itemSize, double viewScale, double signalSize, TextureCache &textures,
                        std::vector<HitRegion> &hitRegions)
{
    // Records only for the signals near the view (the others would be skipped anyway), in list
    // order; each record's key is its position among them.
    std::vector<SignalRecord> records;
    std::vector<QPointF> anchors;
    const QRectF near(-kAnchorMargin, -kAnchorMargin, itemSize.width() + 2 * kAnchorMargin,
                      itemSize.height() + 2 * kAnchorMargin);
    for (const QVariant &value : mapSignals) {
        const QVariantMap entry = value.toMap();
        const std::optional<QPointF> anchor = anchorOf(SignalEntry::track(entry));
        if (!anchor || !(anchor->x() >= near.left() && anchor->x() <= near.right() && anchor->y() >= near.top()
                         && anchor->y() <= near.bottom()))
            continue;
        const auto key = std::uint32_t(anchors.size());
        anchors.push_back(*anchor);
        SignalEntryCache::decode(records.emplace_back(), entry,
                                 [key](const QVariant &) { return std::optional<std::uint32_t>(key); });
    }
    SignalGrouping grouping;
    paint(painter, records, [&anchors](std::uint32_t key) { return anchors[key]; }, itemSize, viewScale, signalSize,
          textures, grouping, hitRegions);
}

void SignalLayer::paint(QPainter &painter, std::span<SignalRecord> records, const KeyAnchor &anchorOf,
                        QSizeF itemSize, double viewScale, double signalSize, TextureCache &textures,
                        SignalGrouping &grouping, std::vector<HitRegion> &hitRegions)
{
    hitRegions.clear();
    const double box = symbolBox(effectiveSize(signalSize, viewScale));
    const double anchorLeft = -kAnchorMargin;
    const double anchorTop = -kAnchorMargin;
    const double anchorRight = itemSize.width() + kAnchorMargin;
    const double anchorBottom = itemSize.height() + kAnchorMargin;

    std::vector<SignalSprite> sprites;
    sprites.reserve(records.size());
    // The images of this paint, non-null only, with their size in the symbol box, by the text
    // data of their path: the paths of a live data map share their text, so most lookups skip
    // hashing the path. Held here rather than in the cache, which may be emptied while the
    // sprites are collected.
    struct HeldImage {
        QImage image;
        QSizeF fitted;
    };
    std::forward_list<HeldImage> images;
    QHash<QPair<const QChar *, qsizetype>, const HeldImage *> imageOfPathText;
    for (SignalRecord &record : records) {
        if (!record.located)
            continue;
        const QPointF anchor = anchorOf(record.anchorKey);
        // Written as "inside" so that a non-finite anchor is dropped too.
        if (!(anchor.x() >= anchorLeft && anchor.x() <= anchorRight && anchor.y() >= anchorTop
              && anchor.y() <= anchorBottom))
            continue;

        SignalEntryCache::readSymbol(record);
        SignalSprite &sprite = sprites.emplace_back();
        sprite.record = &record;
        sprite.anchor = anchor;
        const HeldImage *held = nullptr;
        if (const QString &path = record.texturePath; !path.isEmpty()) {
            const QPair<const QChar *, qsizetype> pathText(path.constData(), path.size());
            auto known = imageOfPathText.constFind(pathText);
            if (known == imageOfPathText.constEnd()) {
                QImage image = textures.image(path);
                if (!image.isNull()) {
                    const QSizeF fitted = QSizeF(image.size()).scaled(box, box, Qt::KeepAspectRatio);
                    held = &images.emplace_front(HeldImage{std::move(image), fitted});
                }
                imageOfPathText.insert(pathText, held);
            } else {
                held = *known;
            }
        }
        if (!held) {
            sprite.width = kUnknownWidth;
            sprite.height = kUnknownHeight;
        } else {
            sprite.image = &held->image;
            sprite.width = held->fitted.width();
            sprite.height = held->fitted.height();
        }
        sprite.left = anchor.x() - sprite.width / 2;
        sprite.top = record.hangsBelow ? anchor.y() + kNodeGap : anchor.y() - sprite.height - kNodeGap;
    }

    std::vector<QRectF> rects;
    rects.reserve(sprites.size());
    for (const SignalSprite &sprite : sprites)
        rects.push_back(sprite.rect());
    grouping.build(rects);

    painter.setFont(QFont(QStringLiteral("Segoe UI"), 8));
    painter.setPen(QPen(QBrush(QColor(0xb9, 0xb9, 0xb9)), 1));
    painter.setBrush(QColor(0x24, 0x2a, 0x28));
    const QString unknownMark = QStringLiteral("?");
    const QString badgeHeading = QStringLiteral(" signaux regroupés (zoomer)\n");

    hitRegions.reserve(std::size_t(grouping.groupCount()));
    for (qsizetype group = 0; group < grouping.groupCount(); ++group) {
        const std::span<const quint32> members = grouping.members(group);
        if (members.size() == 1) {
            const SignalSprite &sprite = sprites[members.front()];
            const QRectF rect = sprite.rect();
            const QPointF nearest(std::clamp(sprite.anchor.x(), sprite.left, sprite.left + sprite.width),
                                  std::clamp(sprite.anchor.y(), sprite.top, sprite.top + sprite.height));
            painter.drawLine(sprite.anchor, nearest);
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

        const auto count = qsizetype(members.size());
        double sumX = 0;
        double sumY = 0;
        for (const quint32 member : members) {
            sumX += sprites[member].anchor.x();
            sumY += sprites[member].anchor.y();
        }
        const QRectF badge(sumX / double(count) - kBadgeWidth / 2, sumY / double(count) - kBadgeHeight / 2,
                           kBadgeWidth, kBadgeHeight);
        const QString number = QString::number(count);
        painter.drawRoundedRect(badge, kBadgeRadius, kBadgeRadius);
        painter.drawText(badge, Qt::AlignCenter, number);

        QString text = number + badgeHeading;
        const qsizetype listed = std::min(count, kListedMembers);
        for (qsizetype m = 0; m < listed; ++m) {
            if (m > 0)
                text += u'\n';
            text += hoverText(*sprites[members[std::size_t(m)]].record);
        }
        if (count > kListedMembers)
            text += QStringLiteral("\n… et %1 autres signaux").arg(count - kListedMembers);
        hitRegions.push_back({badge, std::move(text)});
    }
}

} // namespace tarvo
