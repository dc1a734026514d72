/*
 * Turns the trains of a snapshot into list rows. Computed roles pair a value with a comparison
 * that tells whether it changed between two snapshots, mostly without making the value. A refresh
 * filters the train table into positions, sorts them by the chosen column, hands them to the base
 * class, then updates the selection and the total. The sort setters drop the current choice of
 * rows before they refresh, since an unchanged table would otherwise keep the old order. Several
 * functions serve both the roles and the sort keys, so a value and its comparison must change
 * together.
 */
#include "TrainListModel.h"

#include "LiveDataView.h"
#include "StationLocator.h"
#include "WaitLookup.h"
#include "live/TrainWords.h"
#include "live/WaitText.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace tarvo {

namespace {

using namespace entryroles;

QVariant trackText(const LiveSnapshot &, const TrainEntry &train)
{
    return train.positioned ? formatId(train.track) : QString();
}

bool sameTrack(const LiveSnapshot &, const TrainEntry &a, const LiveSnapshot &, const TrainEntry &b)
{
    // Two trains without a position are the same whatever their track fields hold, since trackText
    // gives an empty text for both.
    return a.positioned == b.positioned && (!a.positioned || a.track == b.track);
}

QString nameText(const LiveSnapshot &, const TrainEntry &train)
{
    return WaitText::trainName(train);
}

QVariant displayName(const LiveSnapshot &snapshot, const TrainEntry &train)
{
    return nameText(snapshot, train);
}

bool sameName(const LiveSnapshot &, const TrainEntry &a, const LiveSnapshot &, const TrainEntry &b)
{
    // Errs towards a difference: a new line or id alone has the name made again, even if the text
    // comes out equal.
    return a.name == b.name && a.line == b.line && a.id == b.id;
}

QVariant speedText(const LiveSnapshot &, const TrainEntry &train)
{
    return WaitText::speed(train);
}

bool sameSpeed(const LiveSnapshot &, const TrainEntry &a, const LiveSnapshot &, const TrainEntry &b)
{
    return WaitText::sameSpeed(a, b);
}

// The speed the state is judged by and the table sorts by: measured, else estimated, else -1.
double knownSpeed(const TrainEntry &train)
{
    // The -1 sorts trains of unknown speed below standing ones, and goingOf() reads it as unknown.
    // A defaulted 80 with an estimate of 42.5 gives 42.5.
    return train.speedAvailable && !train.speedDefaulted ? train.speed : train.speedEstimated ? train.estimatedSpeed : -1.0;
}

QVariant waiting(const LiveSnapshot &snapshot, const TrainEntry &train)
{
    return WaitLookup::wait(snapshot, train) != nullptr;
}

QVariant reason(const LiveSnapshot &snapshot, const TrainEntry &train)
{
    const TrainWait *wait = WaitLookup::wait(snapshot, train);
    return wait ? WaitText::reason(snapshot, *wait) : QString();
}

bool sameReason(const LiveSnapshot &was, const TrainEntry &a, const LiveSnapshot &now, const TrainEntry &b)
{
    const TrainWait *before = WaitLookup::wait(was, a), *after = WaitLookup::wait(now, b);
    // With a wait missing on either side, the rows match just when both lack one; past this test
    // both pointers can be read.
    if (!before || !after)
        return !before && !after;
    return WaitLookup::sameReason(was, *before, now, *after);
}

QVariant waited(const LiveSnapshot &snapshot, const TrainEntry &train)
{
    const TrainWait *wait = WaitLookup::wait(snapshot, train);
    return wait ? TrainWords::waited(snapshot, *wait) : QString();
}

bool sameWaited(const LiveSnapshot &was, const TrainEntry &a, const LiveSnapshot &now, const TrainEntry &b)
{
    const TrainWait *before = WaitLookup::wait(was, a), *after = WaitLookup::wait(now, b);
    if (!before || !after)
        return !before && !after;
    // Each wait is timed against its own snapshot, so a wait that goes on still counts as changed
    // once its seconds differ.
    return WaitLookup::waitedSeconds(was, *before) == WaitLookup::waitedSeconds(now, *after);
}

QVariant distance(const LiveSnapshot &snapshot, const TrainEntry &train)
{
    const TrainWait *wait = WaitLookup::wait(snapshot, train);
    return wait ? TrainWords::distance(*wait) : QString();
}

bool sameWaiting(const LiveSnapshot &was, const TrainEntry &a, const LiveSnapshot &now, const TrainEntry &b)
{
    // Only the presence of a wait counts; a wait whose cause changes leaves this role alone and
    // shows through sameReason().
    return (WaitLookup::wait(was, a) != nullptr) == (WaitLookup::wait(now, b) != nullptr);
}

bool sameDistance(const LiveSnapshot &was, const TrainEntry &a, const LiveSnapshot &now, const TrainEntry &b)
{
    const TrainWait *before = WaitLookup::wait(was, a), *after = WaitLookup::wait(now, b);
    if (!before || !after)
        return !before && !after;
    // Equal numbers settle it without making a text. Different ones may still read the same once
    // written, and then the row needs no update.
    return before->distance == after->distance || TrainWords::distance(*before) == TrainWords::distance(*after);
}

// The state of a located train that does not wait, by its speed.
enum class Going { Located, Moving, Standing };

Going goingOf(const TrainEntry &train)
{
    const double speed = knownSpeed(train);
    // The -1 of an unknown speed has to be caught first, or it would read as standing. After that,
    // 0.4 gives Standing and 0.6 gives Moving.
    if (speed < 0)
        return Going::Located;
    return speed > 0.5 ? Going::Moving : Going::Standing;
}

QString stateText(const LiveSnapshot &snapshot, const TrainEntry &train)
{
    // Position comes first, then the wait, then the speed: a train without a position shows no
    // reason even if a wait is found for it. sameState() must follow the same order.
    if (!train.positioned)
        return QStringLiteral("Non localisé");
    if (const TrainWait *wait = WaitLookup::wait(snapshot, train))
        return WaitText::reason(snapshot, *wait);
    switch (goingOf(train)) {
    case Going::Located:
        return QStringLiteral("Localisé");
    case Going::Moving:
        return QStringLiteral("En marche");
    case Going::Standing:
        break;
    }
    return QStringLiteral("À l’arrêt");
}

// Compared from what the texts are made of: most rows of a long list change each capture, and
// making their texts twice would cost more than the rest of the update.
bool sameState(const LiveSnapshot &was, const TrainEntry &a, const LiveSnapshot &now, const TrainEntry &b)
{
    if (a.positioned != b.positioned)
        return false;
    if (!a.positioned)
        return true;
    const TrainWait *before = WaitLookup::wait(was, a), *after = WaitLookup::wait(now, b);
    // A wait gained or lost is a change at any speed, because the text passes between the reason
    // and the speed state. With no wait on either side, speeds of 12 and 40 both give Moving and
    // the row stands.
    if (before || after)
        return before && after && WaitLookup::sameReason(was, *before, now, *after);
    return goingOf(a) == goingOf(b);
}

QString stationName(const LiveSnapshot &snapshot, const TrainEntry &train)
{
    // The node is an index into the geometry's nodes, so an absent or out-of-range one gives an
    // empty name before anything is indexed with it.
    if (!train.positioned || train.node == kNoNode || train.node >= snapshot.geometry->nodes().size())
        return QString();
    // The locator is kept per thread, so rows of one snapshot share it. It must follow this
    // snapshot's places before each lookup, as the last call may have come with another snapshot.
    thread_local StationLocator stations;
    stations.follow(snapshot.stationPlaces);
    const GeometryNode &node = snapshot.geometry->nodes()[train.node];
    const StationPlace *place = stations.stationAt(node.x, node.y);
    return place ? place->name : QString();
}

// The same node among the same stations; anything else is read again.
bool sameStation(const LiveSnapshot &was, const TrainEntry &a, const LiveSnapshot &now, const TrainEntry &b)
{
    // The geometry counts as well as the node, since the same index may lie elsewhere in another
    // geometry.
    return a.positioned == b.positioned && a.node == b.node && was.stationPlaces == now.stationPlaces
           && was.geometry == now.geometry;
}

QString lineText(const LiveSnapshot &, const TrainEntry &train)
{
    return train.line;
}

bool sameLine(const LiveSnapshot &, const TrainEntry &a, const LiveSnapshot &, const TrainEntry &b)
{
    return a.line == b.line;
}

// What each SortColumn sorts by.
TrainSortOrder::Key sortKey(int column)
{
    // A text key needs its comparison, which the sort calls for rows it kept; a number key leaves
    // both null. The pointers are also the key's identity: a column with the same three would be
    // taken for the same sort.
    switch (column) {
    case TrainListModel::ByName:
        return {&nameText, &sameName, nullptr};
    case TrainListModel::ByLine:
        return {&lineText, &sameLine, nullptr};
    case TrainListModel::BySpeed:
        return {nullptr, nullptr, &knownSpeed};
    case TrainListModel::ByState:
        return {&stateText, &sameState, nullptr};
    default:
        break;
    }
    // ByStation ends here. Unsorted would too, but refresh() does not ask for its key.
    return {&stationName, &sameStation, nullptr};
}

// In the order of TrainListModel::Role.
std::unique_ptr<RowSource> trainRows()
{
    return std::make_unique<TableRows<TrainEntry>>(
        QList<EntryRole<TrainEntry>>{
            idText<&TrainEntry::id>("trainId"),
            field<&TrainEntry::name>("name"),
            field<&TrainEntry::line>("line"),
            field<&TrainEntry::positioned>("positioned"),
            field<&TrainEntry::speedAvailable>("speedAvailable"),
            field<&TrainEntry::speedDefaulted>("speedDefaulted"),
            field<&TrainEntry::speed>("speed"),
            {"track", &trackText, &sameTrack},
            {"displayName", &displayName, &sameName},
            {"speedText", &speedText, &sameSpeed},
            {"waiting", &waiting, &sameWaiting},
            {"reason", &reason, &sameReason},
            {"waited", &waited, &sameWaited},
            {"distance", &distance, &sameDistance},
            derived<TrainEntry>("selected"),
            {"stateText", [](const LiveSnapshot &snapshot, const TrainEntry &train) { return QVariant(stateText(snapshot, train)); },
             &sameState},
            {"station", [](const LiveSnapshot &snapshot, const TrainEntry &train) { return QVariant(stationName(snapshot, train)); },
             &sameStation},
        },
        &LiveSnapshot::trains,
        // A card tells why its train waits and for how long.
        [](const LiveSnapshot &a, const LiveSnapshot &b) {
            // The moment is compared as well as the waits, because a waited time can grow while
            // the train table stays the same.
            return a.waits == b.waits && a.header.momentMs == b.header.momentMs;
        });
}

} // namespace

TrainListModel::TrainListModel(QObject *parent) : FilteredTrainsModel(trainRows(), parent)
{
    // StationRole is Qt::UserRole + 17 and the table has 17 entries. This catches a role added on
    // one side only, not two entries swapped; a role added after StationRole must take its place
    // here.
    Q_ASSERT(roleNames().size() == int(StationRole) - int(Qt::UserRole));
}

void TrainListModel::setSortColumn(int column)
{
    // An index out of range goes to the nearest end: -5 becomes Unsorted (-1), 9 becomes ByStation
    // (4).
    column = std::clamp(column, int(Unsorted), int(ByStation));
    if (column == sortBy)
        return;
    sortBy = column;
    // Must come before refresh(), which keeps the rows and their old order while they count as
    // chosen and the snapshot is unchanged.
    setRowsChosen(false);
    emit sortChanged();
    refresh();
}

void TrainListModel::setSortDescending(bool value)
{
    if (value == descending)
        return;
    descending = value;
    setRowsChosen(false);
    emit sortChanged();
    refresh();
}

const TrainEntry &TrainListModel::trainAt(int row) const
{
    // The row is an index into the shown rows, and positionAt() turns it into one in the train
    // table. The caller checks the range, as choose() does.
    return (*rowSource().snapshot().trains)[positionAt(row)];
}

void TrainListModel::choose(int row)
{
    if (row < 0 || row >= count())
        return;
    const TrainEntry &train = trainAt(row);
    emit chosen(formatId(train.id), train.positioned ? formatId(train.track) : QString(), train.positioned);
}

void TrainListModel::refresh()
{
    const LiveSnapshotPtr snapshot = sourceSnapshot();
    const std::vector<TrainEntry> &trains = *snapshot->trains;
    // The same train table under the same filter keeps the same rows.
    if (rowsChosen() && rowSource().unchangedFor(*snapshot)) {
        // No filtering or sorting is needed here, and the kept sort order stays as it was for the
        // next change.
        keepRows(snapshot);
    } else {
        std::vector<std::uint32_t> kept;
        kept.reserve(trains.size());
        // With nothing to filter by, matches() is not called, which saves making lower-case texts
        // for each train.
        const bool judging = !filter().keepsEveryTrain();
        // Fills `kept` in increasing position, which the sort requires of its input.
        for (std::size_t i = 0; i < trains.size(); ++i)
            if (!judging || filter().matches(trains[i]))
                kept.push_back(std::uint32_t(i));
        // Unsorted leaves the table's order and forgets the kept one, so a column chosen later is
        // sorted from the start.
        if (sortBy == Unsorted)
            order.clear();
        else
            order.sort(snapshot, kept, sortKey(sortBy), descending);
        showRows(snapshot, kept);
        setRowsChosen(true);
    }

    followSelection(*snapshot, SelectedRole);
    // Counts the trains before filtering, and signals only when that number differs from the last.
    if (total != int(trains.size())) {
        total = int(trains.size());
        emit totalCountChanged();
    }
}

QVariant TrainListModel::derivedData(int row, int role) const
{
    // The selection is the one role the table declares as derived; another role gets an empty
    // value.
    if (role == SelectedRole)
        return selectedAt(row);
    return {};
}

} // namespace tarvo
