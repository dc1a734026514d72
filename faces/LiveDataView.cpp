/*
 * Holds one snapshot and answers the property getters from it, mostly from its header. After
 * construction only reload() replaces it, taking the source's snapshot and rebuilding the station
 * list when the stations differ. Signals go out last, so that their handlers read values and
 * stations of the same snapshot. The getters dereference the snapshot unchecked, so a source must
 * never hand over a null one.
 */
#include "LiveDataView.h"

#include "NetworkSearch.h"

#include "backend/Backend.h"
#include "live/LiveDataKeys.h"
#include "live/LiveDataMap.h"
#include "live/LiveSnapshotMap.h"
#include "live/WaitText.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace tarvo {

namespace {

// Tests that an id is present, not its value: an id of 0 is still formatted, and only a missing
// one gives an empty text.
QString idText(const std::optional<std::uint64_t> &id)
{
    return id ? formatId(*id) : QString();
}

// In the reader's order (accents and case aside, numbers by value), each with its name folded as
// the box's typing compares it.
QVariantList stationList(const std::vector<StationEntry> &stations)
{
    QCollator collator{QLocale(QLocale::French)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as numbers: "Voie 2" comes before "Voie 10".
    collator.setNumericMode(true);
    // Each sort key is computed once per station instead of at every comparison. The pointers lead
    // into `stations`, which must stay unchanged until the list is built.
    std::vector<std::pair<QCollatorSortKey, const StationEntry *>> sorted;
    sorted.reserve(stations.size());
    for (const StationEntry &station : stations)
        sorted.emplace_back(collator.sortKey(station.name), &station);
    // Stable, so names that compare equal keep the order of the table.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
    QVariantList list;
    list.reserve(qsizetype(stations.size()));
    for (const auto &[key, station] : sorted)
        list.append(QVariantMap{{key::id, formatId(station->id)},
                                {key::name, station->name},
                                {QStringLiteral("folded"), NetworkSearch::fold(station->name)}});
    return list;
}

} // namespace

LiveDataView::LiveDataView(QObject *parent) : QObject(parent), current(makeStatusSnapshot(QString())) {}

void LiveDataView::setSource(Backend *source)
{
    sourceLink.follow(source, this, &LiveDataView::sourceChanged, &LiveDataView::reload);
}

void LiveDataView::reload()
{
    // Without a source, a snapshot with an empty status takes over, so nothing of the former
    // source stays on show.
    current = source() ? source()->snapshot() : makeStatusSnapshot(QString());
    // The box keeps its state unless the stations really changed: most captures share the table.
    bool stationsDiffer = false;
    // Comparing the table pointers first spares the comparison of contents when captures share a
    // table.
    if (current->stations != listedStations) {
        stationsDiffer = *current->stations != *listedStations;
        // Kept even when the contents are equal, so that later captures sharing this new table
        // pass the pointer test at once.
        listedStations = current->stations;
        if (stationsDiffer)
            currentStations = stationList(*listedStations);
    }
    emit changed();
    if (stationsDiffer)
        emit stationsChanged();
}

QVariantMap LiveDataView::map() const { return toLiveDataMap(*current); }

bool LiveDataView::live() const { return header().live; }
// Stale tables count only while `live` is set: with `live` false the result is false, whatever the
// two stale flags say.
bool LiveDataView::frozen() const { return header().live && (header().usageStale || header().pathStale); }
QString LiveDataView::status() const { return header().status; }
QString LiveDataView::statusDetail() const { return header().statusDetail; }
QString LiveDataView::updated() const { return header().updated; }
int LiveDataView::trainCount() const { return header().trainCount; }
int LiveDataView::trackCount() const { return header().trackCount; }
int LiveDataView::stationCount() const { return header().stationCount; }
int LiveDataView::signalCount() const { return header().signalCount; }
int LiveDataView::baliseCount() const { return header().baliseCount; }
double LiveDataView::captureMs() const { return double(header().captureMs); }
int LiveDataView::page() const { return header().page; }
int LiveDataView::pages() const { return header().pages; }
int LiveDataView::filteredCount() const { return header().filteredCount; }
QString LiveDataView::selectedTrainId() const { return idText(header().selectedTrainId); }
QString LiveDataView::selectedTrackId() const { return idText(header().selectedTrackId); }
// The train's one name, as the lists give it; the header's while the table does not hold it.
QString LiveDataView::selectedTrain() const
{
    const std::optional<std::uint64_t> &id = header().selectedTrainId;
    if (id && current->trainPosition(*id) != kNoNode)
        return WaitText::trainName(*current, *id);
    return header().selectedTrain;
}
bool LiveDataView::usageStale() const { return header().usageStale; }
bool LiveDataView::reservationsAvailable() const { return header().reservationsAvailable; }
int LiveDataView::reservationCount() const { return int(current->reservations->size()); }
bool LiveDataView::occupationsAvailable() const { return header().occupationsAvailable; }
int LiveDataView::occupationCount() const { return int(current->occupations->size()); }
bool LiveDataView::pathAvailable() const { return header().pathAvailable; }
// Unlike the two counts above, this one depends on its flag: a path table of 12 tracks still gives
// 0 while the path is not available.
int LiveDataView::pathSize() const { return header().pathAvailable ? int(current->path->size()) : 0; }

} // namespace tarvo
