#include "LiveDataView.h"

#include "backend/Backend.h"
#include "live/LiveDataKeys.h"

LiveDataView::LiveDataView(QObject *parent) : QObject(parent) {}

void LiveDataView::setSource(Backend *source)
{
    sourceLink.follow(source, this, &LiveDataView::sourceChanged, &LiveDataView::reload);
}

void LiveDataView::reload()
{
    current = source() ? source()->data() : QVariantMap();
    const QVariantList stations = current.value(tarvo::key::stations).toList();
    const bool stationsDiffer = stations != currentStations;
    if (stationsDiffer)
        currentStations = stations;
    emit changed();
    if (stationsDiffer)
        emit stationsChanged();
}

int LiveDataView::intValue(const QString &key, int fallback) const
{
    const auto found = current.constFind(key);
    return found == current.constEnd() ? fallback : found->toInt();
}

bool LiveDataView::boolValue(const QString &key) const { return current.value(key).toBool(); }
QString LiveDataView::textValue(const QString &key) const { return current.value(key).toString(); }

int LiveDataView::listSize(const QString &key) const
{
    const auto found = current.constFind(key);
    return found == current.constEnd() ? 0 : int(found->toList().size());
}

bool LiveDataView::live() const { return boolValue(tarvo::key::live); }
QString LiveDataView::status() const { return textValue(tarvo::key::status); }
QString LiveDataView::statusDetail() const { return textValue(tarvo::key::statusDetail); }
QString LiveDataView::updated() const { return textValue(tarvo::key::updated); }
int LiveDataView::trainCount() const { return intValue(tarvo::key::trainCount); }
int LiveDataView::trackCount() const { return intValue(tarvo::key::trackCount); }
int LiveDataView::stationCount() const { return intValue(tarvo::key::stationCount); }
int LiveDataView::signalCount() const { return intValue(tarvo::key::signalCount); }
int LiveDataView::baliseCount() const { return intValue(tarvo::key::baliseCount); }
double LiveDataView::captureMs() const { return double(current.value(tarvo::key::captureMs).toLongLong()); }
int LiveDataView::page() const { return intValue(tarvo::key::page); }
int LiveDataView::pages() const { return intValue(tarvo::key::pages, 1); }
int LiveDataView::filteredCount() const { return intValue(tarvo::key::filteredCount); }
QString LiveDataView::selectedTrainId() const { return textValue(tarvo::key::selectedTrainId); }
QString LiveDataView::selectedTrackId() const { return textValue(tarvo::key::selectedTrackId); }
QString LiveDataView::selectedTrain() const { return textValue(tarvo::key::selectedTrain); }
bool LiveDataView::usageStale() const { return boolValue(tarvo::key::usageStale); }
bool LiveDataView::reservationsAvailable() const { return boolValue(tarvo::key::reservationsAvailable); }
int LiveDataView::reservationCount() const { return listSize(tarvo::key::mapReservations); }
bool LiveDataView::occupationsAvailable() const { return boolValue(tarvo::key::occupationsAvailable); }
int LiveDataView::occupationCount() const { return listSize(tarvo::key::mapOccupations); }
bool LiveDataView::pathAvailable() const { return boolValue(tarvo::key::pathAvailable); }
int LiveDataView::pathSize() const { return intValue(tarvo::key::pathSize); }
QVariantList LiveDataView::trains() const { return current.value(tarvo::key::trains).toList(); }
QVariantList LiveDataView::tracks() const { return current.value(tarvo::key::tracks).toList(); }
