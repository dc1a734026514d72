// The signal layer of the synoptic: one symbol per signal beside its track's node (the game's
// image of the signal's current state, or a "?" box), the symbols that share a node and side laid
// out side by side, crowded symbols merged into numbered badges, and the hover areas of what was
// drawn. A badge counts only the signals within kGroupRadius of the first one it gathers (never a
// chain across the map) and stands where they stand; where the badges themselves would crowd, the
// layer draws no signal at all and leaves them to a closer view.
#pragma once

#include "HitRegion.h"
#include "MapPalette.h"
#include "SignalGrouping.h"
#include "DecodedSignal.h"
#include "SignalSprite.h"
#include "SignalStacks.h"
#include "TextureCache.h"

#include "live/LiveSnapshot.h"

#include <QPointF>
#include <QSizeF>

#include <functional>
#include <optional>
#include <span>
#include <vector>

class QPainter;

namespace tarvo {

class SignalLayer
{
public:
    static constexpr double kNodeGap = 3;
    static constexpr double kBadgeWidth = 28;
    static constexpr double kBadgeHeight = 16;
    // Pixels around a badge's first signal within which it gathers the others.
    static constexpr double kGroupRadius = 32;
    // Pixels around the item within which a stack's anchor is laid out (its symbols may reach in).
    static constexpr double kAnchorMargin = 64;
    // More badges than this in view, badges covering more than kCrowdedArea of the item, or more
    // than kCrowdedShare of them overlapping another: the view is too crowded for signals.
    static constexpr int kMaxBadges = 150;
    static constexpr double kCrowdedArea = 0.08;
    static constexpr double kCrowdedShare = 0.2;

    // Screen point of a signal's anchor; nothing when it has none.
    using AnchorLookup = std::function<std::optional<QPointF>(const LiveSignal &signal)>;
    // Point of a record's anchor key in the layer's frame (see View).
    using KeyAnchor = std::function<QPointF(std::uint32_t key)>;

    // What one paint shows. Anchors are given in a frame fixed to the map at the current scale,
    // `origin` being the frame point at the item's top-left corner: a pan only moves the origin,
    // so the symbols keep their frame rectangles and their groups.
    struct View {
        QSizeF itemSize;
        QPointF origin;
        double viewScale = 1;
        double signalSize = 20;
        const MapPalette *palette = nullptr; // the standard one when none
        // Positions in the stacks' all(), ascending, of every stack that may stand within
        // kAnchorMargin of the item (more do no harm); every stack is looked at when none.
        const std::vector<quint32> *stacksNear = nullptr;
    };

    // Largest side of a symbol for `signalSize` at `viewScale`.
    static double effectiveSize(double signalSize, double viewScale);

    // Draws the snapshot's signals for an item of `itemSize` pixels and replaces `hitRegions` with
    // the hover areas of the drawn symbols and badges, in group order. Signals on the same track
    // share an anchor.
    static void paint(QPainter &painter, const LiveSnapshot &snapshot, const AnchorLookup &anchorOf,
                      QSizeF itemSize, double viewScale, double signalSize, TextureCache &textures,
                      std::vector<HitRegion> &hitRegions);
    // The same from decoded entries (see SignalEntryCache) and their stacks; fills in their hover
    // texts when needed. The layer keeps its buffers and last groups between paints.
    void paint(QPainter &painter, std::span<DecodedSignal> records, SignalStacks &stacks, const KeyAnchor &anchorOf,
               const View &view, TextureCache &textures, std::vector<HitRegion> &hitRegions);

    // The groups of the last paint (tools and tests).
    const SignalGrouping &grouping() const { return groups; }
    // The last paint left signals in view undrawn: too crowded, or a badge with no room.
    bool leftOut() const { return signalsLeftOut; }

    // "kind id | state" of one signal, its state shown or not.
    static QString hoverText(const LiveSignal &signal, bool stateShown);
    // The record's hover text, made once.
    static const QString &hoverText(DecodedSignal &record);

private:
    SignalGrouping groups;
    std::vector<SignalSprite> collected; // node by node
    std::vector<SignalSprite> sprites;   // in record order
    // The record indices of the symbols collected by this paint and by the one before, and the
    // positions in `collected` that put them in record order.
    std::vector<quint32> collectedIndices;
    std::vector<quint32> lastCollected;
    std::vector<quint32> recordOrder;
    std::vector<QRectF> rects;
    std::vector<const void *> row; // the images of one row of symbols, for the layout
    // The groups split into bounded clusters: the members of each (in group order), where each
    // starts, and where its badge stands (frame coordinates); kept while the groups are.
    std::vector<quint32> clusterMembers;
    std::vector<quint32> clusterStarts;
    std::vector<QPointF> clusterPlaces;
    bool clustersKept = false;
    // A badge's kinds with their counts, by number then by name, and its tracks: kept buffers.
    std::vector<std::pair<std::int32_t, int>> badgeKinds;
    std::vector<std::pair<QString, int>> badgeNames;
    std::vector<std::uint64_t> badgeTracks;
    bool signalsLeftOut = false;

    void buildClusters();
};

} // namespace tarvo
