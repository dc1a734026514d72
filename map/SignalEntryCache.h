// The decoded `mapSignals` entries of the last paint, by position. The reader shares unchanged
// entries between consecutive live data maps, so most records are reused as they are; an entry
// that changed, or every entry after a geometry change, is decoded again.
#pragma once

#include "MapGeometry.h"
#include "DecodedSignal.h"
#include "SignalStacks.h"

#include <QVariantList>

#include <span>
#include <vector>

namespace tarvo {

class SignalEntryCache
{
public:
    // Brings the records up to `mapSignals` looked up in `geometry` and returns them, in order.
    std::span<DecodedSignal> update(const QVariantList &mapSignals, const MapGeometry &geometry);

    // Sets `record` to `entry`, its anchor key found by `locate` (nothing: no anchor); the rest is
    // read by readSymbol when the signal is first in view.
    template <typename Locate>
    static void decode(DecodedSignal &record, const QVariantMap &entry, Locate &&locate);
    // Reads what placing and drawing the symbol needs, once per decoded entry.
    static void readSymbol(DecodedSignal &record);

    // How many records the last update decoded (tools and tests).
    qsizetype lastDecodedCount() const { return decodedCount; }
    // The records of the last update by anchor; kept in step with them.
    SignalStacks &stacks() { return signalStacks; }

private:
    std::vector<DecodedSignal> records;
    SignalStacks signalStacks;
    QVariantList cachedList;
    std::uint64_t geometryRevision = 0;
    const MapGeometry *cachedGeometry = nullptr;
    qsizetype decodedCount = 0;
};

} // namespace tarvo

#include "SignalEntry.h"

namespace tarvo {

template <typename Locate>
void SignalEntryCache::decode(DecodedSignal &record, const QVariantMap &entry, Locate &&locate)
{
    record.entry = entry;
    const std::optional<std::uint32_t> key = locate(SignalEntry::track(entry));
    record.located = key.has_value();
    record.anchorKey = key.value_or(0);
    record.symbolRead = false;
    record.hangsBelow = false;
    record.texturePath.clear();
    record.hoverText.clear();
    record.hoverTextMade = false;
}

} // namespace tarvo
