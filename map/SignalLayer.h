// The signal layer of the synoptic: one symbol per signal beside its track's node (the game's
// image of the signal's current state, or a "?" box), crowded symbols merged into numbered
// badges, and the hover areas of what was drawn.
#pragma once

#include "HitRegion.h"
#include "SignalGrouping.h"
#include "SignalRecord.h"
#include "TextureCache.h"

#include <QPointF>
#include <QSizeF>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <span>
#include <vector>

class QPainter;

namespace tarvo {

class SignalLayer
{
public:
    // Screen point of the node of a signal's `track` value; nothing when the track has no node.
    using AnchorLookup = std::function<std::optional<QPointF>(const QVariant &track)>;

    // Largest side of a symbol for `signalSize` at `viewScale`.
    static double effectiveSize(double signalSize, double viewScale);

    // Screen point of a record's anchor key.
    using KeyAnchor = std::function<QPointF(std::uint32_t key)>;

    // Draws the entries of `mapSignals` for an item of `itemSize` pixels and replaces
    // `hitRegions` with the hover areas of the drawn symbols and badges, in group order.
    static void paint(QPainter &painter, const QVariantList &mapSignals, const AnchorLookup &anchorOf,
                      QSizeF itemSize, double viewScale, double signalSize, TextureCache &textures,
                      std::vector<HitRegion> &hitRegions);
    // The same from decoded entries (see SignalEntryCache); fills in their hover texts when needed.
    // `grouping` is the caller's, so that its buffers and last groups are kept between paints.
    static void paint(QPainter &painter, std::span<SignalRecord> records, const KeyAnchor &anchorOf,
                      QSizeF itemSize, double viewScale, double signalSize, TextureCache &textures,
                      SignalGrouping &grouping, std::vector<HitRegion> &hitRegions);

    // "kind id | state" of one `mapSignals` entry.
    static QString hoverText(const QVariantMap &entry);
    // The record's hover text, made once.
    static const QString &hoverText(SignalRecord &record);
};

} // namespace tarvo
