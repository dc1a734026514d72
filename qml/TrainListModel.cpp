#include "TrainListModel.h"

#include "LiveDataView.h"
#include "live/LiveDataKeys.h"

#include <QJSEngine>

#include <utility>

namespace {

const QList<std::pair<int, QString>> &roleKeys()
{
    static const QList<std::pair<int, QString>> keys = {
        {TrainListModel::TrainIdRole, tarvo::key::id},
        {TrainListModel::NameRole, tarvo::key::name},
        {TrainListModel::LineRole, tarvo::key::line},
        {TrainListModel::PositionedRole, tarvo::key::positioned},
        {TrainListModel::SpeedAvailableRole, tarvo::key::speedAvailable},
        {TrainListModel::SpeedDefaultedRole, tarvo::key::speedDefaulted},
        {TrainListModel::SpeedRole, tarvo::key::speed},
        {TrainListModel::TrackRole, tarvo::key::track},
    };
    return keys;
}

// The filter reads these keys only: a train whose other keys moved keeps its verdict.
bool sameForFilter(const QVariantMap &before, const QVariantMap &after)
{
    if (before.isSharedWith(after))
        return true;
    static const QString keys[] = {tarvo::key::id, tarvo::key::name, tarvo::key::line,
                                   tarvo::key::positioned, tarvo::key::speedAvailable,
                                   tarvo::key::speedDefaulted, tarvo::key::speed};
    for (const QString &key : keys)
        if (before.value(key) != after.value(key))
            return false;
    return true;
}

} // namespace

TrainListModel::TrainListModel(QObject *parent) : KeyedListModel(parent) {}

void TrainListModel::setSource(LiveDataView *source)
{
    if (source == sourceView)
        return;
    QObject::disconnect(sourceConnection);
    sourceView = source;
    if (source)
        sourceConnection = connect(source, &LiveDataView::changed, this, &TrainListModel::refresh);
    emit sourceChanged();
    refresh();
}

void TrainListModel::setMatcher(const QJSValue &matcher)
{
    filterFunction = matcher;
    refilter();
}

void TrainListModel::setQuery(const QString &query)
{
    if (query == queryText)
        return;
    queryText = query;
    refilter();
}

void TrainListModel::setLocation(int location)
{
    if (location == locationIndex)
        return;
    locationIndex = location;
    refilter();
}

void TrainListModel::setMotion(int motion)
{
    if (motion == motionIndex)
        return;
    motionIndex = motion;
    refilter();
}

void TrainListModel::refilter()
{
    verdicts.clear();
    emit filterChanged();
    refresh();
}

bool TrainListModel::passes(const QVariantMap &train)
{
    // An empty search with both boxes on "all" keeps every train: no need to ask the script.
    if (!filterFunction.isCallable() || (queryText.trimmed().isEmpty() && locationIndex == 0 && motionIndex == 0))
        return true;
    QJSEngine *engine = qjsEngine(this);
    if (!engine)
        return true;
    const QJSValue answer = filterFunction.call(
        {engine->toScriptValue(train), QJSValue(queryText), QJSValue(locationIndex), QJSValue(motionIndex)});
    return answer.toBool();
}

void TrainListModel::choose(int row)
{
    if (row < 0 || row >= count())
        return;
    const QVariantMap &train = entries().at(row);
    emit chosen(train.value(tarvo::key::id).toString(), train.value(tarvo::key::track).toString(),
                train.value(tarvo::key::positioned).toBool());
}

int TrainListModel::rowOf(const QString &trainId) const
{
    for (int row = 0; row < count(); ++row)
        if (entries().at(row).value(tarvo::key::id).toString() == trainId)
            return row;
    return -1;
}

void TrainListModel::refresh()
{
    const QVariantList trains = sourceView ? sourceView->trains() : QVariantList();
    QHash<QString, Verdict> nextVerdicts;
    nextVerdicts.reserve(trains.size());
    QList<QVariantMap> kept;
    kept.reserve(trains.size());
    for (const QVariant &value : trains) {
        const QVariantMap train = value.toMap();
        const QString id = train.value(tarvo::key::id).toString();
        const auto known = verdicts.constFind(id);
        const bool pass = known != verdicts.constEnd() && sameForFilter(known->train, train) ? known->passes
                                                                                            : passes(train);
        nextVerdicts.insert(id, {train, pass});
        if (pass)
            kept.append(train);
    }
    verdicts = std::move(nextVerdicts);
    applyRows(kept);

    // The highlight follows the map's selection, which a pick on the panel changes too.
    const QString selected = sourceView ? sourceView->selectedTrainId() : QString();
    if (selected != selectedTrainId) {
        const QString before = std::exchange(selectedTrainId, selected);
        for (int row = 0; row < count(); ++row) {
            const QString id = entries().at(row).value(tarvo::key::id).toString();
            if (id == before || id == selected)
                emit dataChanged(index(row), index(row), {SelectedRole});
        }
    }
    if (total != trains.size()) {
        total = int(trains.size());
        emit totalCountChanged();
    }
}

QVariant TrainListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const QVariantMap &train = entries().at(index.row());
    switch (role) {
    case TrainIdRole:
    case NameRole:
    case LineRole:
    case TrackRole:
        for (const auto &[key, name] : roleKeys())
            if (key == role)
                return train.value(name).toString();
        return {};
    case PositionedRole:
        return train.value(tarvo::key::positioned).toBool();
    case SpeedAvailableRole:
        return train.value(tarvo::key::speedAvailable).toBool();
    case SpeedDefaultedRole:
        return train.value(tarvo::key::speedDefaulted).toBool();
    case SpeedRole:
        return train.value(tarvo::key::speed).toDouble();
    case SelectedRole:
        return !selectedTrainId.isEmpty() && train.value(tarvo::key::id).toString() == selectedTrainId;
    default:
        return {};
    }
}

QHash<int, QByteArray> TrainListModel::roleNames() const
{
    return {
        {TrainIdRole, "trainId"},
        {NameRole, "name"},
        {LineRole, "line"},
        {PositionedRole, "positioned"},
        {SpeedAvailableRole, "speedAvailable"},
        {SpeedDefaultedRole, "speedDefaulted"},
        {SpeedRole, "speed"},
        {TrackRole, "track"},
        {SelectedRole, "selected"},
    };
}

QList<int> TrainListModel::changedRoles(const QVariantMap &before, const QVariantMap &after) const
{
    QList<int> roles;
    for (const auto &[role, key] : roleKeys())
        if (before.value(key) != after.value(key))
            roles.append(role);
    return roles;
}
