// One signal of the snapshot's table with what the signal layer reads from it already decoded, so
// that a repaint over unchanged data only places and draws.
#pragma once

#include "live/LiveSnapshot.h"

#include <QString>

#include <cstdint>

namespace tarvo {

struct DecodedSignal {
    // The signal in the table the records were decoded from (held by their cache or their paint).
    const LiveSignal *signal = nullptr;
    // Its state and image are shown (available, and not forgotten by a stale snapshot).
    bool stateShown = false;
    // What the painter's anchor function turns into a screen point (a node's position in the item).
    std::uint32_t anchorKey = 0;
    bool located = false;   // false: the track has no node, nothing is drawn
    // The symbol's fields below are read when the signal is first in view (see SignalEntryCache).
    bool symbolRead = false;
    bool hangsBelow = false; // balise, or a negative direction
    // Position along the track: orders the symbols that share a node and side.
    double fraction = 0;
    // The image's path when the state is shown; empty for the "?" box.
    QString texturePath;
    // "kind id | state", made on first use and kept while the signal is unchanged.
    QString hoverText;
    bool hoverTextMade = false;
};

} // namespace tarvo
