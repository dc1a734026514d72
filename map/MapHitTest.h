// What lies under a point of the synoptic, on what was drawn: the hover text of a signal symbol,
// badge, name or label, the trains whose marks lie near it, and the trains holding the lit section
// under it.
#pragma once

#include "HitRegion.h"
#include "MapCamera.h"
#include "TrackExtents.h"
#include "live/LiveSnapshot.h"

#include <QSizeF>
#include <QString>
#include <QVariantList>

#include <vector>

namespace tarvo {

class MapHitTest
{
public:
    static constexpr double kTrainPickRadius = 10; // pixels from a train mark's centre
    static constexpr double kSectionReach = 3;     // pixels beyond a lit section's stroke

    // Text of the first region containing the point (edges included); empty when none does.
    static QString signalTextAt(const std::vector<HitRegion> &regions, double x, double y);

    // Positioned trains of the snapshot whose mark (at their place along their track, as drawn)
    // is within kTrainPickRadius of the point, nearest first, as entries of the live data map's
    // `trains`; trains at the same distance keep their order in the table.
    static QVariantList trainsAt(const LiveSnapshot &snapshot, const TrackExtents &extents, const MapCamera &camera,
                                 QSizeF itemSize, double x, double y);

    // The trains holding the lit sections under the point, as drawn: "Occupée par A, B" and
    // "Réservée par C" on their own lines; empty over no lit section.
    static QString sectionTextAt(const LiveSnapshot &snapshot, const TrackExtents &extents, const MapCamera &camera,
                                 QSizeF itemSize, double x, double y);

    static constexpr int kTrainsNamedOnHover = 6;
    // The trains of `trains` (entries as trainsAt gives them) in words, one line each
    // (TrainWords::summary), the first kTrainsNamedOnHover of them and how many more.
    static QString trainsText(const LiveSnapshot &snapshot, const QVariantList &trains);
};

} // namespace tarvo
