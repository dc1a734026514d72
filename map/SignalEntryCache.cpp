/*
 * Keeps one decoded record per signal in step with the latest snapshot. update() compares each
 * signal with the one its record points to, decodes those that differ, and then rebuilds the
 * stacks or invalidates single entries. decode() only resets a record and sets its anchor;
 * readSymbol() must run before the symbol's fields are used. The records hold plain pointers into
 * the table, which the cached handle keeps alive.
 */
#include "SignalEntryCache.h"

namespace tarvo {

void SignalEntryCache::decode(DecodedSignal &record, const LiveSignal &signal, bool stateShown,
                              std::optional<std::uint32_t> key)
{
    record.signal = &signal;
    record.stateShown = stateShown;
    record.located = key.has_value();
    // Key 0 is also a real node's key, so `located` has to be tested first.
    record.anchorKey = key.value_or(0);
    record.symbolRead = false;
    record.hangsBelow = false;
    record.texturePath.clear();
    record.hoverText.clear();
    record.hoverTextMade = false;
}

void SignalEntryCache::readSymbol(DecodedSignal &record)
{
    if (record.symbolRead)
        return;
    const LiveSignal &signal = *record.signal;
    record.hangsBelow = signal.balise() || signal.direction < 0;
    record.fraction = signal.fraction;
    // A signal whose state is not shown gets an empty path, whatever image it names.
    record.texturePath = record.stateShown ? signal.texturePath : QString();
    record.symbolRead = true;
}

std::span<DecodedSignal> SignalEntryCache::update(const LiveSnapshot &snapshot)
{
    decodedCount = 0;
    const LiveTable<LiveSignal> &table = snapshot.signalTable;
    const bool forgotten = snapshot.header.signalStatesForgotten;
    const bool sameGeometry = cachedGeometry == snapshot.geometry;
    const bool sameStates = forgotten == cachedForgotten;
    if (sameGeometry && sameStates && table == cachedTable)
        return records;
    // With no old records `kept` is 0, so every signal is decoded against the new geometry.
    if (!sameGeometry)
        records.clear();
    // The stacks are gathered again when an anchor changed; otherwise only the stacks of changed
    // signals are ordered again.
    bool anchorsMoved = !sameGeometry || records.size() != table->size();
    std::vector<quint32> changed;
    const std::uint32_t nodeCount = std::uint32_t(snapshot.geometry->nodes().size());

    const std::vector<LiveSignal> &signalList = *table;
    const std::size_t count = signalList.size();
    // Only positions below this have an old record to compare: growing from 5 signals to 7 makes 5
    // and 6 new.
    const std::size_t kept = std::min(records.size(), count);
    records.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const LiveSignal &signal = signalList[i];
        DecodedSignal &record = records[i];
        // The old table is still held: an equal signal keeps what was decoded from it.
        if (i < kept && sameStates && *record.signal == signal) {
            // Even an equal signal needs its pointer moved, because the old table may go once the
            // handle is replaced.
            record.signal = &signal;
            continue;
        }
        // Taken before decode() overwrites them, to tell a moved anchor from a mere change of
        // state.
        const bool wasLocated = record.located;
        const std::uint32_t oldKey = record.anchorKey;
        const bool located = signal.node != kNoNode && signal.node < nodeCount;
        decode(record, signal, snapshot.stateShown(signal),
               located ? std::optional<std::uint32_t>(signal.node) : std::nullopt);
        ++decodedCount;
        if (anchorsMoved)
            continue;
        if (i >= kept || record.located != wasLocated || record.anchorKey != oldKey)
            anchorsMoved = true;
        else
            changed.push_back(quint32(i));
    }
    // Replaced only after the loop, whose comparisons still read the old signals.
    cachedTable = table;
    cachedGeometry = snapshot.geometry;
    cachedForgotten = forgotten;
    if (anchorsMoved) {
        signalStacks.build(records, nodeCount);
    } else {
        for (const quint32 i : changed)
            signalStacks.invalidate(i);
    }
    return records;
}

} // namespace tarvo
