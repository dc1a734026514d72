/*
 * Divides the rectangle around the finite station boxes into a square grid and lists in each cell
 * the boxes that touch it, so a lookup tests one cell's boxes instead of all. follow() must come
 * before stationAt(), which answers null until a table is set and whose result points into that
 * table.
 */
#include "StationLocator.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

bool holds(const StationPlace &place, double x, double y)
{
    return std::abs(x - place.x) <= place.width / 2 && std::abs(y - place.y) <= place.height / 2;
}

} // namespace

void StationLocator::follow(const LiveTable<StationPlace> &places)
{
    if (places == table)
        return;
    table = places;
    // Emptied before the boxes are measured, so a table without a finite box leaves every cell
    // empty and finds no station.
    cells.assign(std::size_t(kCells) * kCells, {});
    const std::vector<StationPlace> &all = *table;
    double right = 0, bottom = 0;
    bool any = false;
    for (const StationPlace &place : all) {
        if (!std::isfinite(place.x) || !std::isfinite(place.y) || !std::isfinite(place.width)
            || !std::isfinite(place.height))
            continue;
        const double l = place.x - place.width / 2, r = place.x + place.width / 2;
        const double t = place.y - place.height / 2, b = place.y + place.height / 2;
        left = any ? std::min(left, l) : l;
        right = any ? std::max(right, r) : r;
        top = any ? std::min(top, t) : t;
        bottom = any ? std::max(bottom, b) : b;
        any = true;
    }
    if (!any)
        return;
    // The floor keeps the divisions below defined when all boxes lie on one line or point.
    cellWidth = std::max((right - left) / kCells, 1e-9);
    cellHeight = std::max((bottom - top) / kCells, 1e-9);
    // A box edge at `right` computes to column 64 and is clamped to 63, the last one.
    const auto column = [this](double x) { return std::clamp(int((x - left) / cellWidth), 0, kCells - 1); };
    const auto row = [this](double y) { return std::clamp(int((y - top) / cellHeight), 0, kCells - 1); };
    for (std::uint32_t i = 0; i < all.size(); ++i) {
        const StationPlace &place = all[i];
        if (!std::isfinite(place.x) || !std::isfinite(place.y) || !std::isfinite(place.width)
            || !std::isfinite(place.height))
            continue;
        const int c0 = column(place.x - place.width / 2), c1 = column(place.x + place.width / 2);
        const int r0 = row(place.y - place.height / 2), r1 = row(place.y + place.height / 2);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                cells[std::size_t(r) * kCells + std::size_t(c)].push_back(i);
    }
}

const StationPlace *StationLocator::stationAt(double x, double y) const
{
    if (!table || cells.empty() || !std::isfinite(x) || !std::isfinite(y))
        return nullptr;
    const double c = (x - left) / cellWidth, r = (y - top) / cellHeight;
    // Points on the right or bottom edge come to about 64 and must pass; the index below then
    // clamps them to 63.
    if (c < 0 || r < 0 || c >= kCells + 1e-9 || r >= kCells + 1e-9)
        return nullptr;
    const std::vector<std::uint32_t> &cell =
        cells[std::size_t(std::min(int(r), kCells - 1)) * kCells + std::size_t(std::min(int(c), kCells - 1))];
    const StationPlace *best = nullptr;
    for (const std::uint32_t i : cell) {
        const StationPlace &place = (*table)[i];
        // Boxes may overlap, so the smallest area wins; the strict comparison keeps the earlier
        // one among equals.
        if (holds(place, x, y) && (!best || place.width * place.height < best->width * best->height))
            best = &place;
    }
    return best;
}

} // namespace tarvo
