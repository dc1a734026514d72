// The decoded signals of the last paint, by position in the snapshot's signal table. A table that
// is the previous one (the conversion shares unchanged tables whole) is reused as it is; in another
// table only the signals that differ from the previous one at their position are decoded again, and
// every signal after a geometry change or once the states are forgotten or shown again.
#pragma once

#include "DecodedSignal.h"
#include "SignalStacks.h"
#include "live/LiveSnapshot.h"

#include <span>
#include <vector>

namespace tarvo {

class SignalEntryCache
{
public:
    // Brings the records up to the snapshot's signals, located by their resolved nodes in its
    // geometry, and returns them in table order.
    std::span<DecodedSignal> update(const LiveSnapshot &snapshot);

    // Sets `record` to `signal`, whose state is shown or not, with the anchor key `key` (nothing:
    // no anchor); the rest is read by readSymbol when the signal is first in view.
    static void decode(DecodedSignal &record, const LiveSignal &signal, bool stateShown,
                       std::optional<std::uint32_t> key);
    // Reads what placing and drawing the symbol needs, once per decoded signal.
    static void readSymbol(DecodedSignal &record);

    // How many records the last update decoded (tools and tests).
    qsizetype lastDecodedCount() const { return decodedCount; }
    // The records of the last update by anchor; kept in step with them.
    SignalStacks &stacks() { return signalStacks; }

private:
    std::vector<DecodedSignal> records;
    SignalStacks signalStacks;
    LiveTable<LiveSignal> cachedTable; // holds the signals the records point to
    NetworkGeometryPtr cachedGeometry;
    bool cachedForgotten = false;
    qsizetype decodedCount = 0;
};

} // namespace tarvo
