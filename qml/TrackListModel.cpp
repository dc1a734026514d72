#include "TrackListModel.h"

#include "LiveDataView.h"

#include <utility>

namespace {

const QList<std::pair<int, QString>> &roleKeys()
{
    static const QList<std::pair<int, QString>> keys = {
        {TrackListModel::TrackIdRole, QStringLiteral("id")},
        {TrackListModel::StationRole, QStringLiteral("station")},
        {TrackListModel::LimitRole, QStringLiteral("limit")},
        {TrackListModel::SignalsRole, QStringLiteral("signals")},
        {TrackListModel::TrainsRole, QStringLiteral("trains")},
    };
    return keys;
}

} // namespace

TrackListModel::TrackListModel(QObject *parent) : KeyedListModel(parent) {}

void TrackListModel::setSource(LiveDataView *source)
{
    if (source == sourceView)
        return;
    QObject::disconnect(sourceConnection);
    sourceView = source;
    if (source)
        sourceConnection = connect(source, &LiveDataView::changed, this, &TrackListModel::refresh);
    emit sourceChanged();
    refresh();
}

void TrackListModel::setSelectedSignal(const QString &id)
{
    if (id == signalId)
        return;
    signalId = id;
    emit selectedSignalChanged();
    describeSelectedSignal();
}

void TrackListModel::setSelectedTrack(const QString &id)
{
    if (id == trackId)
        return;
    const QString before = std::exchange(trackId, id);
    emit selectedTrackChanged();
    for (int row = 0; row < count(); ++row) {
        const QString rowId = entries().at(row).value(QStringLiteral("id")).toString();
        if (rowId == before || rowId == trackId)
            emit dataChanged(index(row), index(row), {SelectedRole});
    }
}

void TrackListModel::refresh()
{
    const QVariantList tracks = sourceView ? sourceView->tracks() : QVariantList();
    QList<QVariantMap> next;
    next.reserve(tracks.size());
    for (const QVariant &track : tracks)
        next.append(track.toMap());
    applyRows(next);
    describeSelectedSignal();
}

// The first signal of the page with the selected id, tracks and their signals in order.
void TrackListModel::describeSelectedSignal()
{
    QString text;
    if (!signalId.isEmpty()) {
        text = QStringLiteral("Signal hors de la vue courante");
        bool found = false;
        for (const QVariantMap &track : entries()) {
            const QVariantList trackSignals = track.value(QStringLiteral("signals")).toList();
            for (const QVariant &value : trackSignals) {
                const QVariantMap signal = value.toMap();
                if (signal.value(QStringLiteral("id")).toString() != signalId)
                    continue;
                text = signal.value(QStringLiteral("kind")).toString() + QStringLiteral(" · ") + signalId
                    + QStringLiteral(" · ") + signal.value(QStringLiteral("aspect")).toString()
                    + QStringLiteral(" · ") + signal.value(QStringLiteral("specificState")).toString();
                found = true;
                break;
            }
            if (found)
                break;
        }
    }
    if (text == signalText)
        return;
    signalText = text;
    emit selectedSignalTextChanged();
}

QVariant TrackListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const QVariantMap &track = entries().at(index.row());
    switch (role) {
    case TrackIdRole:
        return track.value(QStringLiteral("id")).toString();
    case StationRole:
        return track.value(QStringLiteral("station")).toString();
    case LimitRole:
        return track.value(QStringLiteral("limit")).toDouble();
    case SignalsRole:
        return track.value(QStringLiteral("signals")).toList();
    case TrainsRole:
        return track.value(QStringLiteral("trains")).toList();
    case SelectedRole:
        return !trackId.isEmpty() && track.value(QStringLiteral("id")).toString() == trackId;
    default:
        return {};
    }
}

QHash<int, QByteArray> TrackListModel::roleNames() const
{
    return {
        {TrackIdRole, "trackId"},
        {StationRole, "station"},
        {LimitRole, "limit"},
        {SignalsRole, "trackSignals"},
        {TrainsRole, "trackTrains"},
        {SelectedRole, "selected"},
    };
}

QList<int> TrackListModel::changedRoles(const QVariantMap &before, const QVariantMap &after) const
{
    QList<int> roles;
    for (const auto &[role, key] : roleKeys())
        if (before.value(key) != after.value(key))
            roles.append(role);
    return roles;
}
