/*
 * Shows the source's current page of tracks as rows, and gives each row two nested list models
 * that live as long as their track id stays on the page. Each `changed` signal of the source leads
 * to refresh(), which fills the nested models, applies the rows, drops the models of tracks that
 * are gone and rewrites the selected signal's text from the new rows. derivedData() serves what
 * the track's own entry lacks, reading `parts` and `trackId`, so both must be up to date before
 * views are told of a change.
 */
#include "TrackListModel.h"

#include "LiveDataView.h"
#include "live/LiveDataKeys.h"
#include "live/SignalText.h"

#include <utility>

namespace tarvo {

namespace {

namespace key = key;
using Key = KeyedListModel::Key;

// In the order of TrackListModel::Role.
const QList<Key> &trackRoles()
{
    // The three rows with an empty key have no value in a track's entry: derivedData() answers
    // them.
    static const QList<Key> roles = {
        {key::id, "trackId", QString()},
        {key::station, "station", QString()},
        {key::limit, "limit", 0.0},
        {QString(), "trackSignals", QVariant()},
        {QString(), "trackTrains", QVariant()},
        {QString(), "selected", false},
    };
    return roles;
}

const QList<Key> &signalRoles()
{
    static const QList<Key> roles = {
        {key::id, "signalId", QString()},
        {key::kind, "kind", QString()},
        {key::balise, "balise", false},
        {key::marker, "marker", false},
        {key::fraction, "fraction", 0.0},
        {key::direction, "direction", 0},
        {key::aspect, "aspect", QString()},
        {key::specificState, "specificState", QString()},
        {key::textureUrl, "textureUrl", QString()},
    };
    return roles;
}

const QList<Key> &trainRoles()
{
    static const QList<Key> roles = {
        {key::id, "trainId", QString()},
        {key::name, "name", QString()},
        {key::line, "line", QString()},
        {key::fraction, "fraction", 0.0},
        {key::speed, "speed", 0.0},
        {key::speedAvailable, "speedAvailable", false},
        {key::speedDefaulted, "speedDefaulted", false},
        {key::direction, "direction", 0},
    };
    return roles;
}

} // namespace

TrackListModel::TrackListModel(QObject *parent) : KeyedListModel(trackRoles(), parent)
{
    // SelectedRole is the last role, so its distance from Qt::UserRole, 6, must equal the number
    // of rows in the table. A role added on one side only stops a debug build; two rows swapped go
    // unnoticed.
    Q_ASSERT(roleNames().size() == int(SelectedRole) - int(Qt::UserRole));
}

void TrackListModel::setSource(LiveDataView *source)
{
    // Without a separate start method, refresh() also does the first fill; a null source empties
    // the page.
    sourceLink.follow(source, this, &TrackListModel::sourceChanged, &TrackListModel::refresh);
}

void TrackListModel::setSelectedSignal(const QString &id)
{
    if (id == signalId)
        return;
    signalId = id;
    emit selectedSignalChanged();
    // Worked out after the signal above, so its handlers still read the previous text; the new one
    // has its own signal.
    describeSelectedSignal();
}

void TrackListModel::setSelectedTrack(const QString &id)
{
    if (id == trackId)
        return;
    // The id is replaced before any row is announced, since views answer dataChanged by asking
    // derivedData(), which compares with `trackId`. The old id is kept to repaint the row that
    // loses the highlight too.
    const QString before = std::exchange(trackId, id);
    emit selectedTrackChanged();
    for (int row = 0; row < count(); ++row) {
        const QString rowId = entries().at(row).value(key::id).toString();
        if (rowId == before || rowId == trackId)
            emit dataChanged(index(row), index(row), {SelectedRole});
    }
}

// Creates a track's models on first sight, with this object as their parent. The reference points
// into the hash and may not outlive the next insertion.
TrackListModel::TrackParts &TrackListModel::partsOf(const QString &id)
{
    auto found = parts.find(id);
    if (found != parts.end())
        return *found;
    return *parts.insert(id, TrackParts{new EntryListModel(signalRoles(), kMaxMarksPerCard, this),
                                        new EntryListModel(trainRoles(), kMaxMarksPerCard, this)});
}

void TrackListModel::refresh()
{
    const QVariantList tracks = source() ? source()->tracks() : QVariantList();
    QList<QVariantMap> next;
    next.reserve(tracks.size());
    // Collects the parts still in use; what `parts` holds beyond them is deleted below.
    QHash<QString, TrackParts> kept;
    kept.reserve(tracks.size());
    for (const QVariant &value : tracks) {
        const QVariantMap track = value.toMap();
        const QString id = track.value(key::id).toString();
        TrackParts &trackParts = partsOf(id);
        trackParts.trackSignals->setEntries(track.value(key::trackSignals).toList());
        trackParts.trackTrains->setEntries(track.value(key::trains).toList());
        kept.insert(id, trackParts);
        next.append(track);
    }
    // At this point `parts` holds the models of the old page and of the new one, so a row read
    // while the rows change finds its models either way.
    applyRows(next);
    // The cards of tracks that left the page are gone: their parts go too.
    for (auto part = parts.cbegin(); part != parts.cend(); ++part) {
        if (!kept.contains(part.key())) {
            // Deleted later, not at once: a delegate on its way out may still be using the model.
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
        // A `break` leaves the inner loop only; this flag ends the outer one.
        bool found = false;
        for (const QVariantMap &track : entries()) {
            const QVariantList trackSignals = track.value(key::trackSignals).toList();
            for (const QVariant &value : trackSignals) {
                const QVariantMap signal = value.toMap();
                if (signal.value(key::id).toString() != signalId)
                    continue;
                text = SignalText::description(signal.value(key::kind).toString(), signalId,
                                                      signal.value(key::aspect).toString(),
                                                      signal.value(key::specificState).toString());
                found = true;
                break;
            }
            if (found)
                break;
        }
    }
    // Most refreshes need not touch the selected signal: equal text is not announced again.
    if (text == signalText)
        return;
    signalText = text;
    emit selectedSignalTextChanged();
}

QVariant TrackListModel::derivedData(const QVariantMap &entry, int role) const
{
    switch (role) {
    case SignalsRole:
        // An unknown id yields default parts, hence a null object, and adds nothing to the hash.
        return QVariant::fromValue<QObject *>(parts.value(entry.value(key::id).toString()).trackSignals);
    case TrainsRole:
        return QVariant::fromValue<QObject *>(parts.value(entry.value(key::id).toString()).trackTrains);
    case SelectedRole:
        // With nothing selected, a track without an id would otherwise equal the empty `trackId`.
        return !trackId.isEmpty() && entry.value(key::id).toString() == trackId;
    default:
        return {};
    }
}

} // namespace tarvo
