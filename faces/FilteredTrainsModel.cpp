/*
 * Keeps the search text, location and motion of a train list and tells the subclass when its rows
 * have to be chosen again. Each setter ignores an equal value and otherwise goes through refilter,
 * which calls the subclass's refresh, as the source link does too.
 */
#include "FilteredTrainsModel.h"

#include <utility>

namespace tarvo {

FilteredTrainsModel::FilteredTrainsModel(std::unique_ptr<RowSource> rows, QObject *parent)
    : KeyedListModel(std::move(rows), parent)
{
}

void FilteredTrainsModel::setSource(LiveDataView *source)
{
    sourceLink.follow(source, this, &FilteredTrainsModel::sourceChanged, &FilteredTrainsModel::refresh);
}

void FilteredTrainsModel::setQuery(const QString &query)
{
    if (query == queryText)
        return;
    queryText = query;
    refilter();
}

void FilteredTrainsModel::setLocation(int location)
{
    if (location == locationIndex)
        return;
    locationIndex = location;
    refilter();
}

void FilteredTrainsModel::setMotion(int motion)
{
    if (motion == motionIndex)
        return;
    motionIndex = motion;
    refilter();
}

void FilteredTrainsModel::refilter()
{
    trainFilter = TrainFilter(queryText, locationIndex, motionIndex);
    // Cleared before refresh, which would otherwise take the rows of the old filter as still
    // valid.
    chosenUnderFilter = false;
    emit filterChanged();
    refresh();
}

int FilteredTrainsModel::rowOf(const QString &trainId) const
{
    bool valid = false;
    // Ids are read as hexadecimal, so "1f" is 31; text that is no such number has no row.
    const std::uint64_t id = trainId.toULongLong(&valid, 16);
    if (!valid)
        return -1;
    for (int row = 0; row < count(); ++row)
        if (idAt(row) == id)
            return row;
    return -1;
}

LiveSnapshotPtr FilteredTrainsModel::sourceSnapshot() const
{
    return source() ? source()->snapshot() : makeStatusSnapshot(QString());
}

void FilteredTrainsModel::followSelection(const LiveSnapshot &snapshot, int selectedRole)
{
    const std::optional<std::uint64_t> selected = snapshot.header.selectedTrainId;
    if (selected == selectedTrainId)
        return;
    // Stored before the signals, so that a view reading the role again gets the new selection from
    // selectedAt.
    const std::optional<std::uint64_t> before = std::exchange(selectedTrainId, selected);
    for (int row = 0; row < count(); ++row) {
        const std::uint64_t id = idAt(row);
        // An empty optional equals no id: going from no selection to train 7 signals only the row
        // of 7.
        if (id == before || id == selected)
            emit dataChanged(index(row), index(row), {selectedRole});
    }
}

} // namespace tarvo
