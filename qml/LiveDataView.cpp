/*
 * Answers the documents' property reads from one stored copy of the source's live data map.
 * reload() swaps in the source's present map and then announces it; the getters look up a single
 * key in that copy at each call and convert only its value. Between two reloads they therefore all
 * describe the same update.
 */
#include "LiveDataView.h"

#include "backend/Backend.h"
#include "live/LiveDataKeys.h"
#include "live/LiveSnapshotMap.h"

namespace tarvo {

LiveDataView::LiveDataView(QObject *parent) : QObject(parent) {}

void LiveDataView::setSource(Backend *source)
{
    sourceLink.follow(source, this, &LiveDataView::sourceChanged, &LiveDataView::reload);
}

void LiveDataView::reload()
{
    // Without a source the map becomes empty, so the getters drop to their defaults (0, false,
    // empty text, one page) instead of keeping the last values.
    current = source() ? source()->data() : QVariantMap();
    const QVariantList stations = current.value(key::stations).toList();
    // Compared by content with the list kept from earlier reloads, so an update that brings equal
    // stations emits changed() alone.
    const bool stationsDiffer = stations != currentStations;
    if (stationsDiffer)
        currentStations = stations;
    // Emitted only once both the map and the station list are in place, so a handler that reads
    // back sees the new values.
    emit changed();
    if (stationsDiffer)
        emit stationsChanged();
}

// The fallback stands in for a missing key only: a present value that does not convert to a number
// gives 0, even where the fallback is 1.
int LiveDataView::intValue(const QString &key, int fallback) const
{
    const auto found = current.constFind(key);
    return found == current.constEnd() ? fallback : found->toInt();
}

bool LiveDataView::boolValue(const QString &key) const { return current.value(key).toBool(); }
QString LiveDataView::textValue(const QString &key) const { return current.value(key).toString(); }

// An absent list and an empty one both count 0.
int LiveDataView::listSize(const QString &key) const
{
    const auto found = current.constFind(key);
    return found == current.constEnd() ? 0 : int(found->toList().size());
}

bool LiveDataView::live() const { return boolValue(key::live); }
QString LiveDataView::status() const { return textValue(key::status); }
QString LiveDataView::statusDetail() const { return textValue(key::statusDetail); }
QString LiveDataView::updated() const { return textValue(key::updated); }
int LiveDataView::trainCount() const { return intValue(key::trainCount); }
int LiveDataView::trackCount() const { return intValue(key::trackCount); }
int LiveDataView::stationCount() const { return intValue(key::stationCount); }
int LiveDataView::signalCount() const { return intValue(key::signalCount); }
int LiveDataView::baliseCount() const { return intValue(key::baliseCount); }
// A double holds whole numbers exactly up to 2^53, far beyond present-day times in milliseconds.
double LiveDataView::captureMs() const { return double(current.value(key::captureMs).toLongLong()); }
int LiveDataView::page() const { return intValue(key::page); }
int LiveDataView::pages() const { return intValue(key::pages, 1); }
int LiveDataView::filteredCount() const { return intValue(key::filteredCount); }
QString LiveDataView::selectedTrainId() const { return textValue(key::selectedTrainId); }
QString LiveDataView::selectedTrackId() const { return textValue(key::selectedTrackId); }
QString LiveDataView::selectedTrain() const { return textValue(key::selectedTrain); }
bool LiveDataView::usageStale() const { return boolValue(key::usageStale); }
bool LiveDataView::reservationsAvailable() const { return boolValue(key::reservationsAvailable); }
int LiveDataView::reservationCount() const { return listSize(key::mapReservations); }
bool LiveDataView::occupationsAvailable() const { return boolValue(key::occupationsAvailable); }
int LiveDataView::occupationCount() const { return listSize(key::mapOccupations); }
bool LiveDataView::pathAvailable() const { return boolValue(key::pathAvailable); }
int LiveDataView::pathSize() const { return intValue(key::pathSize); }
QVariantList LiveDataView::trains() const { return current.value(key::trains).toList(); }
QVariantList LiveDataView::tracks() const { return current.value(key::tracks).toList(); }

// Built from the stored map at each call; the result is not kept here.
LiveSnapshotPtr LiveDataView::snapshot() const { return liveSnapshotFromMap(current); }

} // namespace tarvo
