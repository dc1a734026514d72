// What lies under a point of the synoptic: the hover text of a drawn signal symbol or badge, and
// the trains drawn near it.
#pragma once

#include "HitRegion.h"
#include "MapCamera.h"
#include "live/LiveSnapshot.h"

#include <QSizeF>
#include <QString>
#include <QVariantList>

#include <vector>

namespace tarvo {

class MapHitTest
{
public:
    static constexpr double kTrainPickRadius = 10; // pixels

    // Text of the first region containing the point (edges included); empty when none does.
    static QString signalTextAt(const std::vector<HitRegion> &regions, double x, double y);

    // Positioned trains of the snapshot whose track node is within kTrainPickRadius of the point,
    // nearest first, as entries of the live data map's `trains`; trains at the same distance keep
    // their order in the table.
    static QVariantList trainsAt(const LiveSnapshot &snapshot, const MapCamera &camera, QSizeF itemSize, double x,
                                 double y);

    static constexpr int kTrainsNamedOnHover = 6;
    // The trains of `trains` (entries as trainsAt gives them) in words, one line each
    // (TrainWords::summary), the first kTrainsNamedOnHover of them and how many more.
    static QString trainsText(const LiveSnapshot &snapshot, const QVariantList &trains);
};

} // namespace tarvo
