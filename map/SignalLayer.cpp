#include "SignalLayer.h"

#include "SignalGrouping.h"
#include "SignalSprite.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <deque>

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

struct EntryKeys {
    const QString track = QStringLiteral("track");
    const QString texturePath = QStringLiteral("texturePath");
    const QString stateAvailable = QStringLiteral("stateAvailable");
    const QString balise = QStringLiteral("balise");
    const QString direction = QStringLiteral("direction");
    const QString id = QStringLiteral("id");
    const QString kind = QStringLiteral("kind");
    const QString specificState = QStringLiteral("specificState");
    const QString textureState = QStringLiteral("textureState");
};

const EntryKeys &keys()
{
    static const EntryKeys entryKeys;
    return entryKeys;
}

const QVariant &noValue()
{
    static const QVariant none;
    return none;
}

// The value under `key`, or an invalid variant (which converts to false, 0 or empty text).
const QVariant &valueOf(const QVariantMap &entry, const QString &key)
{
    const auto found = entry.constFind(key);
    return found == entry.constEnd() ? noValue() : *found;
}

void appendHoverText(QString &text, const QVariantMap &entry)
{
    const EntryKeys &k = keys();
    text += valueOf(entry, k.kind).toString();
    text += u' ';
    text += valueOf(entry, k.id).toString();
    text += QLatin1String(" | ");
    if (!valueOf(entry, k.stateAvailable).toBool()) {
        text += QStringLiteral("État indisponible");
        return;
    }
    const QString specificState = valueOf(entry, k.specificState).toString();
    if (!specificState.isEmpty()) {
        text += specificState;
        return;
    }
    text += QStringLiteral("État natif ");
    text += QString::number(valueOf(entry, k.textureState).toLongLong());
}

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
    appendHoverText(text, entry);
    return text;
}

void SignalLayer::paint(QPainter &painter, const QVariantList &mapSignals, const AnchorLookup &anchorOf,
                        QSizeF itemSize, double viewScale, double signalSize, TextureCache &textures,
                        std::vector<HitRegion> &hitRegions)
{
    hitRegions.clear();
    const EntryKeys &k = keys();
    const double box = symbolBox(effectiveSize(signalSize, viewScale));
    const double anchorLeft = -kAnchorMargin;
    const double anchorTop = -kAnchorMargin;
    const double anchorRight = itemSize.width() + kAnchorMargin;
    const double anchorBottom = itemSize.height() + kAnchorMargin;

    std::vector<SignalSprite> sprites;
    std::deque<QVariantMap> convertedEntries; // entries that were not stored as QVariantMap
    for (const QVariant &value : mapSignals) {
        const QVariantMap *entry;
        if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
            entry = static_cast<const QVariantMap *>(value.constData());
        } else {
            convertedEntries.push_back(value.toMap());
            entry = &convertedEntries.back();
        }

        const std::optional<QPointF> anchor = anchorOf(valueOf(*entry, k.track));
        if (!anchor)
            continue;
        // Written as "inside" so that a non-finite anchor is dropped too.
        if (!(anchor->x() >= anchorLeft && anchor->x() <= anchorRight && anchor->y() >= anchorTop
              && anchor->y() <= anchorBottom))
            continue;

        SignalSprite &sprite = sprites.emplace_back();
        sprite.entry = entry;
        sprite.anchor = *anchor;
        if (valueOf(*entry, k.stateAvailable).toBool()) {
            const QVariant &path = valueOf(*entry, k.texturePath);
            if (path.metaType() == QMetaType::fromType<QString>()) {
                const QString &pathText = *static_cast<const QString *>(path.constData());
                if (!pathText.isEmpty())
                    sprite.image = textures.image(pathText);
            } else if (const QString pathText = path.toString(); !pathText.isEmpty()) {
                sprite.image = textures.image(pathText);
            }
        }
        if (sprite.image.isNull()) {
            sprite.width = kUnknownWidth;
            sprite.height = kUnknownHeight;
        } else {
            const QSizeF fitted = QSizeF(sprite.image.size()).scaled(box, box, Qt::KeepAspectRatio);
            sprite.width = fitted.width();
            sprite.height = fitted.height();
        }
        sprite.left = anchor->x() - sprite.width / 2;
        const bool hangsBelow =
            valueOf(*entry, k.balise).toBool() || valueOf(*entry, k.direction).toLongLong() < 0;
        sprite.top = hangsBelow ? anchor->y() + kNodeGap : anchor->y() - sprite.height - kNodeGap;
    }

    std::vector<QRectF> rects;
    rects.reserve(sprites.size());
    for (const SignalSprite &sprite : sprites)
        rects.push_back(sprite.rect());
    SignalGrouping grouping;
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
            if (!sprite.image.isNull()) {
                painter.drawImage(rect, sprite.image);
            } else {
                painter.drawRoundedRect(rect, kUnknownRadius, kUnknownRadius);
                painter.drawText(rect, Qt::AlignCenter, unknownMark);
            }
            hitRegions.push_back({rect.adjusted(-kHoverGrowth, -kHoverGrowth, kHoverGrowth, kHoverGrowth),
                                  hoverText(*sprite.entry)});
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
            appendHoverText(text, *sprites[members[std::size_t(m)]].entry);
        }
        if (count > kListedMembers)
            text += QStringLiteral("\n… et %1 autres signaux").arg(count - kListedMembers);
        hitRegions.push_back({badge, std::move(text)});
    }
}

} // namespace tarvo
