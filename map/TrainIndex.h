// The trains of the snapshot the map paints, made ready once per table rather than on every
// paint: each train and each wait by train id, the world place of each positioned train along
// its track, and each train's label text, made on first use. A new train or wait table, geometry
// or moment makes what depends on it again; the tables are held, so a freed table's address
// coming back is never taken for the one indexed.
#pragma once

#include "TrackExtents.h"
#include "live/IdIndex.h"
#include "live/LiveSnapshot.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo {

class TrainIndex
{
public:
    // A positioned train: its place and its track's direction there (world units, y up).
    struct Placed {
        QPointF at;
        QPointF along;
        std::uint32_t position; // in the train table
    };

    // Follows the snapshot's tables; `extents` must be those of the snapshot's geometry.
    void update(const LiveSnapshot &snapshot, const TrackExtents &extents);

    // The train of `trainId`, null when it is not in the table (the first of a repeated id).
    const TrainEntry *train(std::uint64_t trainId) const;
    // The train's wait, null when it is not stopped.
    const TrainWait *wait(std::uint64_t trainId) const;
    // Every positioned train on a known track, in table order.
    const std::vector<Placed> &placed() const { return places; }
    // The place of the train at `position` in the table, null when it has none.
    const Placed *placeOf(std::uint32_t position) const;
    // "TER 880243 · 64 km/h", or its reason and how long it has waited (see LiveLayers::trainLabel),
    // of the train at `position` in the table of `snapshot`, the one of the last update.
    const QString &label(const LiveSnapshot &snapshot, std::uint32_t position);
    // The font the labels are measured in; another one forgets the widths measured.
    void setLabelFont(const QFont &font);
    // The width of label() in that font (the default one until it is set), measured once:
    // shaping a text costs more than the rest of placing it.
    double labelWidth(const LiveSnapshot &snapshot, std::uint32_t position);

    // The label text of `train` with its `wait` (none when it runs), naming other trains by `index`.
    static QString labelOf(const LiveSnapshot &snapshot, const TrainEntry &train, const TrainWait *wait,
                           const TrainIndex *index);

private:
    LiveTable<TrainEntry> trains;
    LiveTable<TrainWait> waits;
    NetworkGeometryPtr geometry;
    qint64 moment = 0;
    IdIndex trainAt;
    IdIndex waitAt;
    std::vector<Placed> places;
    std::vector<std::uint32_t> placeAt; // per train: into `places`, IdIndex::npos when none
    std::vector<QString> labels;
    std::vector<bool> labelMade;
    std::optional<QFont> labelFont;
    std::optional<QFontMetricsF> labelMetrics;
    std::vector<double> widths; // not a number: not measured
};

} // namespace tarvo
