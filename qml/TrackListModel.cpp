#include "TrackListModel.h"

#include "LiveDataView.h"
#include "live/LiveDataKeys.h"
#include "live/SignalText.h"

#include <utility>

namespace {

const QList<std::pair<int, QString>> &roleKeys()
{
    static const QList<std::pair<int, QString>> keys = {
        {TrackListModel::TrackIdRole, tarvo::key::id},
        {TrackListModel::StationRole, tarvo::key::station},
        {TrackListModel::LimitRole, tarvo::key::limit},
        {TrackListModel::SignalsRole, tarvo::key::trackSignals},
        {TrackListModel::TrainsRole, tarvo::key::trains},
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
        const QString rowId = entries().at(row).value(tarvo::key::id).toString();
        if (rowId == before || rowId == trackId)
            emit dataChanged(index(row), index(row), {SelectedRole});
    }
}

TrackListModel::TrackParts &TrackListModel::partsOf(const QString &id)
{
    auto found = parts.find(id);
    if (found != parts.end())
        return *found;
    using Key = EntryListModel::Key;
    TrackParts made;
    made.trackSignals = new EntryListModel({Key{tarvo::key::id, "signalId", QString()},
                                            Key{tarvo::key::kind, "kind", QString()},
                                            Key{tarvo::key::balise, "balise", false},
                                            Key{tarvo::key::marker, "marker", false},
                                            Key{tarvo::key::fraction, "fraction", 0.0},
                                            Key{tarvo::key::direction, "direction", 0},
                                            Key{tarvo::key::aspect, "aspect", QString()},
                                            Key{tarvo::key::specificState, "specificState", QString()},
                                            Key{tarvo::key::textureUrl, "textureUrl", QString()}},
                                           kMaxMarksPerCard, this);
    made.trackTrains = new EntryListModel({Key{tarvo::key::id, "trainId", QString()},
                                           Key{tarvo::key::name, "name", QString()},
                                           Key{tarvo::key::line, "line", QString()},
                                           Key{tarvo::key::fraction, "fraction", 0.0},
                                           Key{tarvo::key::speed, "speed", 0.0},
                                           Key{tarvo::key::speedAvailable, "speedAvailable", false},
                                           Key{tarvo::key::speedDefaulted, "speedDefaulted", false},
                                           Key{tarvo::key::direction, "direction", 0}},
                                          kMaxMarksPerCard, this);
    return *parts.insert(id, made);
}

void TrackListModel::refresh()
{
    const QVariantList tracks = sourceView ? sourceView->tracks() : QVariantList();
    QList<QVariantMap> next;
    next.reserve(tracks.size());
    QHash<QString, TrackParts> kept;
    kept.reserve(tracks.size());
    for (const QVariant &value : tracks) {
        const QVariantMap track = value.toMap();
        const QString id = track.value(tarvo::key::id).toString();
        TrackParts &trackParts = partsOf(id);
        trackParts.trackSignals->setEntries(track.value(tarvo::key::trackSignals).toList());
        trackParts.trackTrains->setEntries(track.value(tarvo::key::trains).toList());
        kept.insert(id, trackParts);
        next.append(track);
    }
    applyRows(next);
    // The cards of tracks that left the page are gone: their parts go too.
    for (auto part = parts.cbegin(); part != parts.cend(); ++part) {
        if (!kept.contains(part.key())) {
            part->trackSignals->deleteLater();
            part->trackTrains->deleteLater();
        }
    }
    parts = std::move(kept);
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
            const QVariantList trackSignals = track.value(tarvo::key::trackSignals).toList();
            for (const QVariant &value : trackSignals) {
                const QVariantMap signal = value.toMap();
                if (signal.value(tarvo::key::id).toString() != signalId)
                    continue;
                text = tarvo::SignalText::description(signal.value(tarvo::key::kind).toString(), signalId,
                                                      signal.value(tarvo::key::aspect).toString(),
                                                      signal.value(tarvo::key::specificState).toString());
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
        return track.value(tarvo::key::id).toString();
    case StationRole:
        return track.value(tarvo::key::station).toString();
    case LimitRole:
        return track.value(tarvo::key::limit).toDouble();
    case SignalsRole:
        return QVariant::fromValue<QObject *>(parts.value(track.value(tarvo::key::id).toString()).trackSignals);
    case TrainsRole:
        return QVariant::fromValue<QObject *>(parts.value(track.value(tarvo::key::id).toString()).trackTrains);
    case SelectedRole:
        return !trackId.isEmpty() && track.value(tarvo::key::id).toString() == trackId;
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

// A track's signals and trains change inside their own models, which stay the same objects.
QList<int> TrackListModel::changedRoles(const QVariantMap &before, const QVariantMap &after) const
{
    QList<int> roles;
    for (const auto &[role, key] : roleKeys())
        if (role != SignalsRole && role != TrainsRole && before.value(key) != after.value(key))
            roles.append(role);
    return roles;
}
