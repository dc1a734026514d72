#include "LiveDataView.h"

#include "backend/Backend.h"

LiveDataView::LiveDataView(QObject *parent) : QObject(parent) {}

void LiveDataView::setSource(Backend *source)
{
    if (source == sourceObject)
        return;
    QObject::disconnect(sourceConnection);
    sourceObject = source;
    if (source)
        sourceConnection = connect(source, &Backend::changed, this, &LiveDataView::reload);
    emit sourceChanged();
    reload();
}

void LiveDataView::reload()
{
    current = sourceObject ? sourceObject->data() : QVariantMap();
    const QVariantList stations = current.value(QStringLiteral("stations")).toList();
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

bool LiveDataView::live() const { return boolValue(QStringLiteral("live")); }
QString LiveDataView::status() const { return textValue(QStringLiteral("status")); }
QString LiveDataView::statusDetail() const { return textValue(QStringLiteral("statusDetail")); }
QString LiveDataView::updated() const { return textValue(QStringLiteral("updated")); }
int LiveDataView::trainCount() const { return intValue(QStringLiteral("trainCount")); }
int LiveDataView::trackCount() const { return intValue(QStringLiteral("trackCount")); }
int LiveDataView::stationCount() const { return intValue(QStringLiteral("stationCount")); }
int LiveDataView::signalCount() const { return intValue(QStringLiteral("signalCount")); }
int LiveDataView::baliseCount() const { return intValue(QStringLiteral("baliseCount")); }
double LiveDataView::captureMs() const { return double(current.value(QStringLiteral("captureMs")).toLongLong()); }
int LiveDataView::page() const { return intValue(QStringLiteral("page")); }
int LiveDataView::pages() const { return intValue(QStringLiteral("pages"), 1); }
int LiveDataView::filteredCount() const { return intValue(QStringLiteral("filteredCount")); }
QString LiveDataView::selectedTrainId() const { return textValue(QStringLiteral("selectedTrainId")); }
QString LiveDataView::selectedTrackId() const { return textValue(QStringLiteral("selectedTrackId")); }
QString LiveDataView::selectedTrain() const { return textValue(QStringLiteral("selectedTrain")); }
bool LiveDataView::usageStale() const { return boolValue(QStringLiteral("usageStale")); }
bool LiveDataView::reservationsAvailable() const { return boolValue(QStringLiteral("reservationsAvailable")); }
int LiveDataView::reservationCount() const { return listSize(QStringLiteral("mapReservations")); }
bool LiveDataView::occupationsAvailable() const { return boolValue(QStringLiteral("occupationsAvailable")); }
int LiveDataView::occupationCount() const { return listSize(QStringLiteral("mapOccupations")); }
bool LiveDataView::pathAvailable() const { return boolValue(QStringLiteral("pathAvailable")); }
int LiveDataView::pathSize() const { return intValue(QStringLiteral("pathSize")); }
QVariantList LiveDataView::trains() const { return current.value(QStringLiteral("trains")).toList(); }
QVariantList LiveDataView::tracks() const { return current.value(QStringLiteral("tracks")).toList(); }
