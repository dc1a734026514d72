/*
 * Compares a snapshot's tables, geometry and moment with those held from the last update and
 * rebuilds what depends on a changed one. Trains are addressed by their position in the train
 * table: the id lookups lead to it, and places, labels and widths are found by it. An update only
 * empties the labels and widths; label and labelWidth fill them on demand. So update must come
 * first, and a position is good only for the table it last took.
 */
#include "TrainIndex.h"

#include "live/LiveDataMap.h"
#include "live/WaitText.h"

#include <cmath>
#include <limits>

namespace tarvo {

void TrainIndex::update(const LiveSnapshot &snapshot, const TrackExtents &extents)
{
    // All three flags are worked out before any member is replaced, because the label reset at the
    // end still needs them.
    const bool newTrains = snapshot.trains != trains;
    const bool newPlaces = newTrains || snapshot.geometry != geometry;
    const bool newWaits = snapshot.waits != waits;
    if (newTrains) {
        trains = snapshot.trains;
        trainAt.reserve(trains->size());
        for (std::uint32_t i = 0; i < trains->size(); ++i)
            trainAt.insert((*trains)[i].id, i);
    }
    if (newWaits) {
        waits = snapshot.waits;
        waitAt.reserve(waits->size());
        for (std::uint32_t i = 0; i < waits->size(); ++i)
            waitAt.insert((*waits)[i].train, i);
    }
    if (newPlaces) {
        geometry = snapshot.geometry;
        places.clear();
        placeAt.assign(trains->size(), IdIndex::npos);
        for (std::uint32_t i = 0; i < trains->size(); ++i) {
            const TrainEntry &train = (*trains)[i];
            // A train left out here keeps npos, which placeOf turns into null. With the second of
            // three trains unpositioned, placeAt reads 0, npos, 1 and the second place carries
            // position 2.
            if (!train.positioned || train.node >= extents.size())
                continue;
            const TrackExtents::Place place = TrackExtents::placeAt(extents.of(train.node), train.fraction);
            placeAt[i] = std::uint32_t(places.size());
            places.push_back({place.at, place.along, i});
        }
    }
    // A label names the blocking train and counts the wait up to the snapshot's moment.
    if (newTrains || newWaits || snapshot.header.momentMs != moment) {
        moment = snapshot.header.momentMs;
        // Widths go with the texts they measure. A new geometry alone resets neither, as no label
        // depends on it.
        labels.assign(trains->size(), QString());
        labelMade.assign(trains->size(), false);
        widths.assign(trains->size(), std::numeric_limits<double>::quiet_NaN());
    }
}

void TrainIndex::setLabelFont(const QFont &font)
{
    if (labelFont && *labelFont == font)
        return;
    labelFont = font;
    labelMetrics.emplace(font);
    // The texts do not depend on the font, so they stay and only their widths are measured again.
    widths.assign(widths.size(), std::numeric_limits<double>::quiet_NaN());
}

double TrainIndex::labelWidth(const LiveSnapshot &snapshot, std::uint32_t position)
{
    if (!labelMetrics)
        setLabelFont(QFont());
    if (std::isnan(widths[position]))
        widths[position] = labelMetrics->horizontalAdvance(label(snapshot, position));
    return widths[position];
}

const TrainEntry *TrainIndex::train(std::uint64_t trainId) const
{
    const std::uint32_t position = trainAt.find(trainId);
    return position == IdIndex::npos ? nullptr : &(*trains)[position];
}

const TrainWait *TrainIndex::wait(std::uint64_t trainId) const
{
    const std::uint32_t position = waitAt.find(trainId);
    return position == IdIndex::npos ? nullptr : &(*waits)[position];
}

const TrainIndex::Placed *TrainIndex::placeOf(std::uint32_t position) const
{
    if (position >= placeAt.size() || placeAt[position] == IdIndex::npos)
        return nullptr;
    return &places[placeAt[position]];
}

const QString &TrainIndex::label(const LiveSnapshot &snapshot, std::uint32_t position)
{
    if (!labelMade[position]) {
        const TrainEntry &train = (*trains)[position];
        labels[position] = labelOf(snapshot, train, wait(train.id), this);
        labelMade[position] = true;
    }
    return labels[position];
}

QString TrainIndex::labelOf(const LiveSnapshot &snapshot, const TrainEntry &train, const TrainWait *wait,
                            const TrainIndex *index)
{
    QString text = WaitText::trainName(train) + QStringLiteral(" · ");
    if (!wait)
        return text + WaitText::speed(train);
    // Given an index, other trains are named through its id lookup, and an id that is not in the
    // table is shown as the formatted id.
    if (index) {
        text += WaitText::reason(*wait, [index](std::uint64_t id) {
            const TrainEntry *other = index->train(id);
            return other ? WaitText::trainName(*other) : formatId(id);
        });
    } else {
        text += WaitText::reason(snapshot, *wait);
    }
    const qint64 now = snapshot.header.momentMs;
    // The duration is added only when both times are set and the stop is not after the snapshot: a
    // stop at 30000 seen at 90000 gives 60000 ms.
    if (now > 0 && wait->stoppedSinceMs > 0 && now >= wait->stoppedSinceMs)
        text += QStringLiteral(" · ") + WaitText::duration(now - wait->stoppedSinceMs);
    return text;
}

} // namespace tarvo
