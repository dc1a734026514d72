// One `mapSignals` entry with what the signal layer reads from it already decoded, so that a
// repaint over unchanged data only places and draws.
#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>

namespace tarvo {

struct DecodedSignal {
    // A copy sharing the entry's data: cheap, and it tells whether a later entry is the same one.
    QVariantMap entry;
    // What the painter's anchor function turns into a screen point (a node's position in the item).
    std::uint32_t anchorKey = 0;
    bool located = false;   // false: the track has no node, nothing is drawn
    // The symbol's fields below are read when the signal is first in view (see SignalEntryCache).
    bool symbolRead = false;
    bool hangsBelow = false; // balise, or a negative direction
    // Position along the track: orders the symbols that share a node and side.
    double fraction = 0;
    // The image's path when the state is available; empty for the "?" box.
    QString texturePath;
    // "kind id | state", made on first use and kept while the entry is unchanged.
    QString hoverText;
    bool hoverTextMade = false;
};

} // namespace tarvo
