// Which station's area holds a point of the map: the smallest station box (the extent of its
// track nodes) that contains it. Built once per table of station places and kept while the
// snapshots share that table.
#pragma once

#include "live/LiveSnapshot.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace tarvo {

class StationLocator
{
public:
    // Rebuilds the index when `places` is not the table it was built from.
    void follow(const LiveTable<StationPlace> &places);

    // The station whose box holds (x, y), the smallest when several do; null when none does.
    const StationPlace *stationAt(double x, double y) const;

private:
    static constexpr int kCells = 64; // per side

    LiveTable<StationPlace> table;
    double left = 0, top = 0, cellWidth = 1, cellHeight = 1;
    std::vector<std::vector<std::uint32_t>> cells; // positions in `table`, per cell
};

} // namespace tarvo
