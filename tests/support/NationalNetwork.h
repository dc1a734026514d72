// Generated networks for the map's tests and benchmark, made in memory from a seed (no files):
// a national network of thousands of stations of every size joined by lines, and a grid where
// every node carries a train.
#pragma once

#include "live/LiveSnapshot.h"

#include <QtGlobal>

namespace tarvo::fixtures {

// `stations` stations over an area the size of a country (350 km by 220 km in world units of a
// metre), gathered around a few dozen cities: a few large stations of 12 to 30 tracks, many of
// one to three; each joined by lines of nodes every 3 km to its two nearest neighbours. `trains`
// trains stand on the lines, each occupying its track; the first one is selected. Stations are
// ordered by their tracks, most first, as the conversion orders them.
LiveSnapshotPtr nationalNetwork(int stations, int trains, quint32 seed);

// `columns` x `rows` nodes 1,000 apart, linked in rows, one train on every node at the middle of
// its track, every track occupied; the first train is selected.
LiveSnapshotPtr trainGrid(int columns, int rows);

} // namespace tarvo::fixtures
