/*
 * Shows the snapshot's page of tracks as rows, each with two nested models, one for its signals
 * and one for its trains. refresh() is the central path: it fills the nested models, settles the
 * row order, updates the rows, drops the parts of departed tracks and then describes the selected
 * signal. It runs when the source is replaced or changes, and when the model catches up after
 * being hidden or after a held order is released. The nested models are kept by track id in
 * `parts`, so a track that stays on the page keeps its own.
 */
#include "TrackListModel.h"

#include "LiveDataView.h"
#include "live/SignalText.h"

#include <QUrl>

#include <optional>
#include <utility>

namespace tarvo {

namespace {

using namespace entryroles;

QString aspectShown(const LiveSnapshot &snapshot, const LiveSignal &signal)
{
    return snapshot.header.signalStatesForgotten ? QStringLiteral("Périmé")
                                                 : SignalText::aspect(signal.stateAvailable, signal.nativeState);
}

// The aspect depends on this header flag as well as on the signal, so an unchanged signal table
// can still have to be shown anew.
bool sameShowingOfSignals(const LiveSnapshot &a, const LiveSnapshot &b)
{
    return a.header.signalStatesForgotten == b.header.signalStatesForgotten;
}

// In the order of TrackListModel::Role.
std::unique_ptr<RowSource> trackRows()
{
    // The last three have no value in the card itself; derivedData() answers them.
    return std::make_unique<TableRows<TrackCard>>(
        QList<EntryRole<TrackCard>>{
            idText<&TrackCard::id>("trackId"),
            field<&TrackCard::station>("station"),
            field<&TrackCard::limit>("limit"),
            derived<TrackCard>("trackSignals"),
            derived<TrackCard>("trackTrains"),
            derived<TrackCard>("selected"),
        },
        &LiveSnapshot::page);
}

std::unique_ptr<RowSource> signalRows()
{
    return std::make_unique<TableRows<LiveSignal>>(
        QList<EntryRole<LiveSignal>>{
            idText<&LiveSignal::id>("signalId"),
            {"kind", [](const LiveSnapshot &, const LiveSignal &signal) { return QVariant(SignalText::kindName(signal.kind)); },
             [](const LiveSnapshot &, const LiveSignal &a, const LiveSnapshot &, const LiveSignal &b) { return a.kind == b.kind; }},
            {"balise", [](const LiveSnapshot &, const LiveSignal &signal) { return QVariant(signal.balise()); }, nullptr},
            {"marker", [](const LiveSnapshot &, const LiveSignal &signal) { return QVariant(signal.marker()); }, nullptr},
            field<&LiveSignal::fraction>("fraction"),
            field<&LiveSignal::direction>("direction"),
            {"aspect", [](const LiveSnapshot &snapshot, const LiveSignal &signal) { return QVariant(aspectShown(snapshot, signal)); },
             nullptr},
            {"specificState",
             [](const LiveSnapshot &snapshot, const LiveSignal &signal) { return QVariant(snapshot.specificStateShown(signal)); },
             nullptr},
            {"textureUrl",
             [](const LiveSnapshot &snapshot, const LiveSignal &signal) {
                 const QString &path = snapshot.texturePathShown(signal);
                 return QVariant(path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString());
             },
             [](const LiveSnapshot &was, const LiveSignal &a, const LiveSnapshot &now, const LiveSignal &b) {
                 // Each signal is looked up in its own snapshot, as the path comes from the
                 // snapshot as well as from the signal.
                 return was.texturePathShown(a) == now.texturePathShown(b);
             }},
        },
        &LiveSnapshot::signalTable, &sameShowingOfSignals);
}

std::unique_ptr<RowSource> trainRows()
{
    return std::make_unique<TableRows<TrainEntry>>(
        QList<EntryRole<TrainEntry>>{
            idText<&TrainEntry::id>("trainId"),
            field<&TrainEntry::name>("name"),
            field<&TrainEntry::line>("line"),
            field<&TrainEntry::fraction>("fraction"),
            field<&TrainEntry::speed>("speed"),
            field<&TrainEntry::speedAvailable>("speedAvailable"),
            field<&TrainEntry::speedDefaulted>("speedDefaulted"),
            field<&TrainEntry::direction>("direction"),
        },
        &LiveSnapshot::trains);
}

// An id text from a document; none when it does not read as one.
std::optional<std::uint64_t> idFromText(const QString &text)
{
    // Read as hexadecimal; an empty or malformed text, or a value beyond 64 bits, gives none.
    bool valid = false;
    const std::uint64_t id = text.toULongLong(&valid, 16);
    return valid ? std::optional<std::uint64_t>(id) : std::nullopt;
}

} // namespace

TrackListModel::TrackListModel(QObject *parent) : KeyedListModel(trackRows(), parent)
{
    // Holds while the roles run from Qt::UserRole + 1 with SelectedRole last, so a role added to
    // the enum must be added to trackRows() too.
    Q_ASSERT(roleNames().size() == int(SelectedRole) - int(Qt::UserRole));
}

void TrackListModel::setSource(LiveDataView *source)
{
    sourceLink.follow(source, this, &TrackListModel::sourceChanged, &TrackListModel::refresh);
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
    // Only the rows that lose or gain the selection are announced. An id that does not read is an
    // empty optional, which equals no row's id.
    const std::optional<std::uint64_t> before = idFromText(std::exchange(trackId, id));
    const std::optional<std::uint64_t> after = idFromText(trackId);
    emit selectedTrackChanged();
    for (int row = 0; row < count(); ++row) {
        const std::uint64_t rowId = idAt(row);
        if (rowId == before || rowId == after)
            emit dataChanged(index(row), index(row), {SelectedRole});
    }
}

// The reference points into `parts` and holds until the next insertion; refresh() copies the parts
// into `kept` before asking for another track.
TrackListModel::TrackParts &TrackListModel::partsOf(std::uint64_t id)
{
    auto found = parts.find(id);
    if (found != parts.end())
        return *found;
    return *parts.insert(id, TrackParts{new EntryListModel(signalRows(), kMaxMarksPerCard, this),
                                        new EntryListModel(trainRows(), kMaxMarksPerCard, this)});
}

void TrackListModel::setHoldOrder(bool hold)
{
    if (hold == holding)
        return;
    holding = hold;
    emit holdOrderChanged();
    // Releasing the hold needs a refresh only if the rows stand in another order than the page.
    if (!holding && heldOrderShown)
        refresh();
}

void TrackListModel::setShown(bool shown)
{
    if (shown == showing)
        return;
    showing = shown;
    emit shownChanged();
    // Updates that came while hidden were only noted in `behind`; one refresh with the current
    // snapshot makes up for them all.
    if (showing && behind)
        refresh();
}

void TrackListModel::refresh()
{
    if (!showing) {
        behind = true;
        return;
    }
    behind = false;
    const LiveSnapshotPtr snapshot = source() ? source()->snapshot() : makeStatusSnapshot(QString());
    const std::vector<TrackCard> &page = *snapshot->page;
    std::vector<std::uint32_t> positions;
    positions.reserve(page.size());
    QHash<std::uint64_t, TrackParts> kept;
    kept.reserve(qsizetype(page.size()));
    for (std::size_t i = 0; i < page.size(); ++i) {
        const TrackCard &card = page[i];
        TrackParts &trackParts = partsOf(card.id);
        trackParts.trackSignals->setEntries(snapshot, card.trackSignals);
        trackParts.trackTrains->setEntries(snapshot, card.trains);
        kept.insert(card.id, trackParts);
        positions.push_back(std::uint32_t(i));
    }
    const bool wasHeld = heldOrderShown;
    // With nothing shown there is no order to hold. Otherwise rows A, B, C and a page of C, A, D
    // give the positions 1, 0, 2: A and C stay in their order, B is gone and D comes last.
    if (holding && count() > 0) {
        // The rows shown first, as they stand; then the tracks new to the page.
        QHash<std::uint64_t, std::uint32_t> onPage;
        onPage.reserve(qsizetype(page.size()));
        for (std::size_t i = 0; i < page.size(); ++i)
            onPage.insert(page[i].id, std::uint32_t(i));
        std::vector<std::uint32_t> held;
        held.reserve(page.size());
        std::vector<bool> placed(page.size(), false);
        for (int row = 0; row < count(); ++row) {
            const auto at = onPage.constFind(idAt(row));
            if (at != onPage.cend() && !placed[*at]) {
                held.push_back(*at);
                placed[*at] = true;
            }
        }
        for (std::uint32_t i = 0; i < page.size(); ++i)
            if (!placed[i])
                held.push_back(i);
        heldOrderShown = held != positions;
        positions = std::move(held);
    } else {
        heldOrderShown = false;
    }
    // Rows can be kept only when they stood in page order before and still do. A held order, or
    // the first refresh after one, needs its positions set again, even if the table is unchanged.
    if (!wasHeld && !heldOrderShown && rowSource().unchangedFor(*snapshot) && count() == int(page.size()))
        keepRows(snapshot);
    else
        showRows(snapshot, positions);
    // The cards of tracks that left the page are gone: their parts go too.
    for (auto part = parts.cbegin(); part != parts.cend(); ++part) {
        if (!kept.contains(part.key())) {
            // Deleted later, from the event loop, as views may still refer to these models during
            // this call.
            part->trackSignals->deleteLater();
            part->trackTrains->deleteLater();
        }
    }
    // Replaced only after the rows are updated: until then `parts` holds the old tracks and the
    // new, so derivedData() finds the models of either.
    parts = std::move(kept);
    // Last, because it reads the snapshot and the row positions set just above.
    describeSelectedSignal();
}

// The first signal of the page with the selected id, tracks and their signals in order.
void TrackListModel::describeSelectedSignal()
{
    QString text;
    if (!signalId.isEmpty()) {
        // Stays when no row holds the signal, and also when the id does not read, since the loop
        // below then never runs.
        text = QStringLiteral("Signal hors de la vue courante");
        const std::optional<std::uint64_t> wanted = idFromText(signalId);
        const LiveSnapshot &snapshot = rowSource().snapshot();
        bool found = false;
        for (int row = 0; wanted && !found && row < count(); ++row) {
            for (const std::uint32_t position : (*snapshot.page)[positionAt(row)].trackSignals) {
                const LiveSignal &signal = (*snapshot.signalTable)[position];
                if (signal.id != *wanted)
                    continue;
                text = SignalText::description(SignalText::kindName(signal.kind), signalId,
                                               aspectShown(snapshot, signal), snapshot.specificStateShown(signal));
                found = true;
                break;
            }
        }
    }
    if (text == signalText)
        return;
    signalText = text;
    emit selectedSignalTextChanged();
}

QVariant TrackListModel::derivedData(int row, int role) const
{
    switch (role) {
    case SignalsRole:
        return QVariant::fromValue<QObject *>(parts.value(idAt(row)).trackSignals);
    case TrainsRole:
        return QVariant::fromValue<QObject *>(parts.value(idAt(row)).trackTrains);
    case SelectedRole:
        // Compared as numbers, so case and leading zeros in the selected text do not matter.
        return !trackId.isEmpty() && idFromText(trackId) == idAt(row);
    default:
        return {};
    }
}

} // namespace tarvo
