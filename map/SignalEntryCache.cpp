/*
 * Keeps one decoded record per list position and uses Qt's implicit sharing to tell which entries
 * changed without comparing their contents. `update` finds the anchors and then rebuilds or partly
 * invalidates the stacks; `readSymbol` fills in the symbol's fields later, on demand.
 */
#include "SignalEntryCache.h"

namespace tarvo {

void SignalEntryCache::readSymbol(DecodedSignal &record)
{
    if (record.symbolRead)
        return;
    const SignalEntry fields(record.entry, SignalEntry::Keys::Symbol);
    record.hangsBelow = fields.balise() || fields.direction() < 0;
    record.fraction = fields.fraction();
    record.texturePath.clear();
    if (fields.stateAvailable()) {
        QString storage;
        const QString &path = fields.texturePath(storage);
        // The returned reference is either the local `storage`, which may be moved from, or the
        // string inside the entry, which must be copied; the addresses tell which.
        record.texturePath = &path == &storage ? std::move(storage) : path;
    }
    record.symbolRead = true;
}

std::span<DecodedSignal> SignalEntryCache::update(const QVariantList &mapSignals, const MapGeometry &geometry)
{
    decodedCount = 0;
    const bool sameGeometry = cachedGeometry == &geometry && geometryRevision == geometry.revision();
    // Holding `cachedList` keeps its buffer alive and makes writers detach, so a shared buffer
    // means unchanged content.
    if (sameGeometry && mapSignals.isSharedWith(cachedList) && qsizetype(records.size()) == mapSignals.size())
        return records;
    // Anchor keys come from the geometry, so dropping the records forces every entry to be looked
    // up again.
    if (!sameGeometry)
        records.clear();
    // The stacks are gathered again when an anchor changed; otherwise only the stacks of changed
    // entries are ordered again.
    bool anchorsMoved = !sameGeometry || records.size() != std::size_t(mapSignals.size());
    std::vector<quint32> changed;
    cachedGeometry = &geometry;
    geometryRevision = geometry.revision();
    cachedList = mapSignals;

    const auto count = std::size_t(mapSignals.size());
    const std::size_t kept = std::min(records.size(), count);
    records.resize(count);
    const auto locate = [&geometry](const QVariant &track) { return geometry.findNode(track); };
    QVariantMap converted;
    for (std::size_t i = 0; i < count; ++i) {
        const QVariant &value = mapSignals[qsizetype(i)];
        const QVariantMap *entry;
        if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
            entry = static_cast<const QVariantMap *>(value.constData());
        } else {
            converted = value.toMap();
            entry = &converted;
        }
        DecodedSignal &record = records[i];
        // An empty entry shares nothing, yet equals any other empty one.
        if (i < kept && (entry->isSharedWith(record.entry) || (entry->isEmpty() && record.entry.isEmpty())))
            continue;
        // Saved now because `decode` overwrites both.
        const bool wasLocated = record.located;
        const std::uint32_t oldKey = record.anchorKey;
        decode(record, *entry, locate);
        ++decodedCount;
        // A full rebuild is already due, so single changes need no tracking.
        if (anchorsMoved)
            continue;
        if (i >= kept || record.located != wasLocated || record.anchorKey != oldKey)
            anchorsMoved = true;
        else
            changed.push_back(quint32(i));
    }
    if (anchorsMoved) {
        signalStacks.build(records, std::uint32_t(geometry.nodes().size()));
    } else {
        // These entries kept their anchors, so stack membership still holds.
        for (const quint32 i : changed)
            signalStacks.invalidate(i);
    }
    return records;
}

} // namespace tarvo
