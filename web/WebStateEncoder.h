// The live snapshot as the web page reads it: the geometry once per change of the nodes, as
// binary, and the state as JSON, whole or as the changes from the snapshot before. Positions in
// the tables (train i, signal i) name entries only while the tables' ids stay the same, so a
// table whose ids changed is sent whole.
#pragma once

#include "live/LiveSnapshot.h"
#include "map/MapPalette.h"

#include <QByteArray>

#include <cstdint>

namespace tarvo::WebStateEncoder {

// "TWG1", node count (u32), then x and y of each node (f64), then the positions of its linkA and
// linkB nodes (u32, 0xffffffff for none); little-endian throughout.
QByteArray geometry(const NetworkGeometry &geometry);

// The whole state, numbered `seq`, with the palette the page draws with.
// `acceptedMs`: when the window took the snapshot (ms since the epoch), for the page's delay.
QByteArray full(const LiveSnapshot &snapshot, std::uint64_t seq, const MapPalette &palette, qint64 acceptedMs = 0);

// What changed from `before` to `after`, numbered `seq` (the page applies it on `seq - 1`).
QByteArray delta(const LiveSnapshot &before, const LiveSnapshot &after, std::uint64_t seq, qint64 acceptedMs = 0);

// Said when nothing else was sent for a while, so the page knows the link is alive.
QByteArray alive(std::uint64_t seq);

} // namespace tarvo::WebStateEncoder
