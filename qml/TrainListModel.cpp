/*
 * Lists the source's trains that a script function accepts, and remembers its answers so that a
 * refresh calls the script just for trains whose relevant values changed. The source's `changed`
 * signal leads straight to refresh(), while a new matcher, query, location or motion goes through
 * refilter(), which forgets the answers first. refresh() then judges the trains, applies the rows,
 * moves the highlight and updates the total, in that order.
 */
#include "TrainListModel.h"

#include "LiveDataView.h"
#include "live/LiveData.h"
#include "live/LiveDataKeys.h"

#include <QJSEngine>

#include <utility>

namespace tarvo {

namespace {

using LiveData::Location;
using LiveData::Motion;
namespace key = key;

// In the order of TrainListModel::Role.
const QList<KeyedListModel::Key> &trainRoles()
{
    static const QList<KeyedListModel::Key> roles = {
        {key::id, "trainId", QString()},
        {key::name, "name", QString()},
        {key::line, "line", QString()},
        {key::positioned, "positioned", false},
        {key::speedAvailable, "speedAvailable", false},
        {key::speedDefaulted, "speedDefaulted", false},
        {key::speed, "speed", 0.0},
        {key::track, "track", QString()},
        {QString(), "selected", false},
    };
    return roles;
}

} // namespace

TrainListModel::TrainListModel(QObject *parent) : KeyedListModel(trainRoles(), parent)
{
    // SelectedRole, the last role, is Qt::UserRole + 9 for the table's nine rows. The check sees a
    // missing row, not a wrong order.
    Q_ASSERT(roleNames().size() == int(SelectedRole) - int(Qt::UserRole));
}

void TrainListModel::setSource(LiveDataView *source)
{
    sourceLink.follow(source, this, &TrainListModel::sourceChanged, &TrainListModel::refresh);
}

void TrainListModel::setMatcher(const QJSValue &matcher)
{
    // Not compared with the current matcher, unlike the other filter settings: each assignment
    // judges all trains again.
    filterFunction = matcher;
    // A matcher without `trainKeys` gives an empty list, and the script then receives whole
    // entries.
    filterKeys = matcher.property(QStringLiteral("trainKeys")).toVariant().toStringList();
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
    // The stored answers belong to the old filter; refresh() would reuse them for trains that did
    // not change.
    verdicts.clear();
    emit filterChanged();
    refresh();
}

bool TrainListModel::sameForFilter(const QVariantMap &before, const QVariantMap &after) const
{
    // Two maps sharing their data are equal, which spares comparing the values.
    if (before.isSharedWith(after))
        return true;
    if (filterKeys.isEmpty())
        return before == after;
    // A key missing from both entries reads as an invalid value on both sides and counts as
    // unchanged.
    for (const QString &name : filterKeys)
        if (before.value(name) != after.value(name))
            return false;
    return true;
}

QVariantMap TrainListModel::filterView(const QVariantMap &train) const
{
    if (filterKeys.isEmpty())
        return train;
    // A key the train lacks stays out, so the script sees it as undefined. With the keys name and
    // line, a train holding id, name and speed is handed over as its name alone.
    QVariantMap filtered;
    for (const QString &name : filterKeys) {
        const auto found = train.constFind(name);
        if (found != train.constEnd())
            filtered.insert(name, *found);
    }
    return filtered;
}

// Without a callable matcher the list is complete, not empty. A query of blanks counts as no
// search here, yet reaches the script untrimmed when a box narrows the list.
bool TrainListModel::keepsEveryTrain() const
{
    // An empty search with both boxes on "all" keeps every train: no need to ask the script.
    return !filterFunction.isCallable()
           || (queryText.trimmed().isEmpty() && locationIndex == int(Location::AnyLocation)
               && motionIndex == int(Motion::AnyMotion));
}

bool TrainListModel::passes(const QVariantMap &train)
{
    if (keepsEveryTrain())
        return true;
    // An object that belongs to no QML engine has none to call the script with: its trains all
    // pass.
    QJSEngine *engine = qjsEngine(this);
    if (!engine)
        return true;
    const QJSValue answer = filterFunction.call(
        {engine->toScriptValue(filterView(train)), QJSValue(queryText), QJSValue(locationIndex), QJSValue(motionIndex)});
    // An Error thrown by the script comes back as an object, which converts to true: the train
    // stays listed.
    return answer.toBool();
}

void TrainListModel::choose(int row)
{
    if (row < 0 || row >= count())
        return;
    const QVariantMap &train = entries().at(row);
    emit chosen(train.value(key::id).toString(), train.value(key::track).toString(),
                train.value(key::positioned).toBool());
}

int TrainListModel::rowOf(const QString &trainId) const
{
    for (int row = 0; row < count(); ++row)
        if (entries().at(row).value(key::id).toString() == trainId)
            return row;
    return -1;
}

void TrainListModel::refresh()
{
    const QVariantList trains = source() ? source()->trains() : QVariantList();
    QList<QVariantMap> kept;
    kept.reserve(trains.size());
    // Nothing to judge keeps no verdicts either: a filter set later starts afresh.
    const bool judging = !keepsEveryTrain();
    // Built anew from the trains present, so that answers for departed trains do not pile up.
    QHash<QString, Verdict> nextVerdicts;
    if (judging)
        nextVerdicts.reserve(trains.size());
    for (const QVariant &value : trains) {
        const QVariantMap train = value.toMap();
        if (!judging) {
            kept.append(train);
            continue;
        }
        const QString id = train.value(key::id).toString();
        const auto known = verdicts.constFind(id);
        // If the script reads name and line, a train that only changed speed keeps its last
        // answer.
        const bool pass = known != verdicts.constEnd() && sameForFilter(known->train, train) ? known->passes
                                                                                            : passes(train);
        // The new entry is stored even when the answer is reused, so the next comparison starts
        // from current data.
        nextVerdicts.insert(id, {train, pass});
        if (pass)
            kept.append(train);
    }
    verdicts = std::move(nextVerdicts);
    applyRows(kept);

    // The highlight follows the map's selection, which a pick on the panel changes too.
    const QString selected = source() ? source()->selectedTrainId() : QString();
    // Done after the rows are applied, as the loop looks for the old and the new selection among
    // the new rows. Either may be filtered out, and then has nothing to repaint.
    if (selected != selectedTrainId) {
        const QString before = std::exchange(selectedTrainId, selected);
        for (int row = 0; row < count(); ++row) {
            const QString id = entries().at(row).value(key::id).toString();
            if (id == before || id == selected)
                emit dataChanged(index(row), index(row), {SelectedRole});
        }
    }
    // Counts the source's trains before filtering.
    if (total != trains.size()) {
        total = int(trains.size());
        emit totalCountChanged();
    }
}

QVariant TrainListModel::derivedData(const QVariantMap &entry, int role) const
{
    if (role == SelectedRole)
        return !selectedTrainId.isEmpty() && entry.value(key::id).toString() == selectedTrainId;
    return {};
}

} // namespace tarvo
