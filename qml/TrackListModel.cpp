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

TrackListModel::TrackParts &TrackListModel::partsOf(const QString &id)
{
    auto found = parts.find(id);
    if (found != parts.end())
        return *found;
    using Key = EntryListModel::Key;
    TrackParts made;
    made.trackSignals = new EntryListModel({Key{QStringLiteral("id"), "signalId", QString()},
                                            Key{QStringLiteral("kind"), "kind", QString()},
                                            Key{QStringLiteral("balise"), "balise", false},
                                            Key{QStringLiteral("marker"), "marker", false},
                                            Key{QStringLiteral("fraction"), "fraction", 0.0},
                                            Key{QStringLiteral("direction"), "direction", 0},
                                            Key{QStringLiteral("aspect"), "aspect", QString()},
                                            Key{QStringLiteral("specificState"), "specificState", QString()},
                                            Key{QStringLiteral("textureUrl"), "textureUrl", QString()}},
                                           kMaxMarksPerCard, this);
    made.trackTrains = new EntryListModel({Key{QStringLiteral("id"), "trainId", QString()},
                                           Key{QStringLiteral("name"), "name", QString()},
                                           Key{QStringLiteral("line"), "line", QString()},
                                           Key{QStringLiteral("fraction"), "fraction", 0.0},
                                           Key{QStringLiteral("speed"), "speed", 0.0},
                                           Key{QStringLiteral("speedAvailable"), "speedAvailable", false},
                                           Key{QStringLiteral("speedDefaulted"), "speedDefaulted", false},
                                           Key{QStringLiteral("direction"), "direction", 0}},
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
        const QString id = track.value(QStringLiteral("id")).toString();
        TrackParts &trackParts = partsOf(id);
        trackParts.trackSignals->setEntries(track.value(QStringLiteral("signals")).toList());
        trackParts.trackTrains->setEntries(track.value(QStringLiteral("trains")).toList());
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
        return QVariant::fromValue<QObject *>(parts.value(track.value(QStringLiteral("id")).toString()).trackSignals);
    case TrainsRole:
        return QVariant::fromValue<QObject *>(parts.value(track.value(QStringLiteral("id")).toString()).trackTrains);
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

// A track's signals and trains change inside their own models, which stay the same objects.
QList<int> TrackListModel::changedRoles(const QVariantMap &before, const QVariantMap &after) const
{
    QList<int> roles;
    for (const auto &[role, key] : roleKeys())
        if (role != SignalsRole && role != TrainsRole && before.value(key) != after.value(key))
            roles.append(role);
    return roles;
}
