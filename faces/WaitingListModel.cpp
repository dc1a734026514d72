/*
 * Lists the waiting trains as rows of text, pairing most roles with a function that makes the
 * value and one that tells whether two snapshots would give the same value. refresh() turns a
 * snapshot into rows: it takes the positions of the waits the filter keeps, sorts them by start
 * and hands them to the base model, or keeps the present rows when nothing they depend on has
 * changed. Choosing a row sends out its train as a find hit, and the selected role is answered by
 * the model rather than by the table.
 */
#include "WaitingListModel.h"

#include "LiveDataView.h"
#include "WaitLookup.h"
#include "live/TrainWords.h"
#include "live/WaitText.h"

#include <algorithm>
#include <utility>

namespace tarvo {

namespace {

using namespace entryroles;

QVariant displayName(const LiveSnapshot &snapshot, const TrainWait &wait)
{
    return WaitLookup::trainName(snapshot, wait.train);
}

// The same name for the same train, unless its entry changed it.
bool sameName(const LiveSnapshot &was, const TrainWait &a, const LiveSnapshot &now, const TrainWait &b)
{
    if (a.train != b.train)
        return false;
    // The same train in one shared table has one entry, so both lookups can be skipped.
    if (was.trains == now.trains)
        return true;
    const TrainEntry *before = WaitLookup::train(was, a.train), *after = WaitLookup::train(now, b.train);
    if (!before || !after)
        return !before && !after;
    return before->name == after->name && before->line == after->line;
}

QVariant speedText(const LiveSnapshot &snapshot, const TrainWait &wait)
{
    const TrainEntry *train = WaitLookup::train(snapshot, wait.train);
    return train ? WaitText::speed(*train) : QString();
}

bool sameSpeed(const LiveSnapshot &was, const TrainWait &a, const LiveSnapshot &now, const TrainWait &b)
{
    const TrainEntry *before = WaitLookup::train(was, a.train), *after = WaitLookup::train(now, b.train);
    if (!before || !after)
        return !before && !after;
    return WaitText::sameSpeed(*before, *after);
}

QVariant cause(const LiveSnapshot &, const TrainWait &wait)
{
    return int(wait.cause);
}

bool sameCause(const LiveSnapshot &, const TrainWait &a, const LiveSnapshot &, const TrainWait &b)
{
    return a.cause == b.cause;
}

QVariant reason(const LiveSnapshot &snapshot, const TrainWait &wait)
{
    return WaitText::reason(snapshot, wait);
}

QVariant waited(const LiveSnapshot &snapshot, const TrainWait &wait)
{
    // The text is made from whole seconds, the very value sameWaited() compares, so waits of 1200
    // and 1900 ms show and compare alike.
    const qint64 seconds = WaitLookup::waitedSeconds(snapshot, wait);
    return seconds >= 0 ? WaitText::duration(seconds * 1000) : QString();
}

bool sameWaited(const LiveSnapshot &was, const TrainWait &a, const LiveSnapshot &now, const TrainWait &b)
{
    return WaitLookup::waitedSeconds(was, a) == WaitLookup::waitedSeconds(now, b);
}

QVariant distance(const LiveSnapshot &, const TrainWait &wait)
{
    return TrainWords::distance(wait);
}

bool sameDistance(const LiveSnapshot &, const TrainWait &a, const LiveSnapshot &, const TrainWait &b)
{
    // Equal distances settle it without making texts; different ones may still read the same.
    return a.distance == b.distance || TrainWords::distance(a) == TrainWords::distance(b);
}

// In the order of WaitingListModel::Role.
std::unique_ptr<RowSource> waitRows()
{
    return std::make_unique<TableRows<TrainWait>>(
        QList<EntryRole<TrainWait>>{
            idText<&TrainWait::train>("trainId"),
            {"displayName", &displayName, &sameName},
            {"speedText", &speedText, &sameSpeed},
            {"cause", &cause, &sameCause},
            {"reason", &reason, &WaitLookup::sameReason},
            {"waited", &waited, &sameWaited},
            {"distance", &distance, &sameDistance},
            derived<TrainWait>("selected"),
        },
        &LiveSnapshot::waits,
        // The waited time and the trains' speeds follow the moment and the train table.
        [](const LiveSnapshot &a, const LiveSnapshot &b) {
            return a.header.momentMs == b.header.momentMs && a.trains == b.trains;
        });
}

} // namespace

WaitingListModel::WaitingListModel(QObject *parent) : FilteredTrainsModel(waitRows(), parent)
{
    // Eight roles, the last being Qt::UserRole + 8. This checks the count alone, in debug builds,
    // so two roles swapped in the table would pass.
    Q_ASSERT(roleNames().size() == int(SelectedRole) - int(Qt::UserRole));
}

void WaitingListModel::choose(int row)
{
    if (row < 0 || row >= count())
        return;
    emit chosen(WaitLookup::trainHit(rowSource().snapshot(), idAt(row)));
}

void WaitingListModel::refresh()
{
    const LiveSnapshotPtr snapshot = sourceSnapshot();
    const std::vector<TrainWait> &waits = *snapshot->waits;
    // Unchanged rows need no new filtering or sorting, but still take the new snapshot.
    if (rowsChosen() && rowSource().unchangedFor(*snapshot)) {
        keepRows(snapshot);
    } else {
        std::vector<std::uint32_t> kept;
        kept.reserve(waits.size());
        const bool judging = !filter().keepsEveryTrain();
        for (std::size_t i = 0; i < waits.size(); ++i) {
            if (judging) {
                const TrainEntry *train = WaitLookup::train(*snapshot, waits[i].train);
                // A train absent from the train table is judged by its id alone, the other fields
                // being defaults.
                TrainEntry unknown;
                unknown.id = waits[i].train;
                if (!filter().matches(train ? *train : unknown))
                    continue;
            }
            kept.push_back(std::uint32_t(i));
        }
        // Longest first; a start not known goes last. The table comes so: this only keeps it so.
        const auto since = [&](std::uint32_t position) {
            // Starts of 5000, 0 and 3000 sort as 3000, 5000, 0, since a start of 0 counts as the
            // largest value.
            const qint64 start = waits[position].stoppedSinceMs;
            return start > 0 ? start : std::numeric_limits<qint64>::max();
        };
        // Being stable, the sort leaves waits with equal or unknown starts in table order.
        std::stable_sort(kept.begin(), kept.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return since(a) < since(b); });
        showRows(snapshot, kept);
        setRowsChosen(true);
    }

    followSelection(*snapshot, SelectedRole);
    // The count is stored before the signal, so that a handler reading totalCount gets the new
    // one.
    if (total != int(waits.size())) {
        total = int(waits.size());
        emit totalCountChanged();
    }
}

QVariant WaitingListModel::derivedData(int row, int role) const
{
    if (role == SelectedRole)
        return selectedAt(row);
    return {};
}

} // namespace tarvo
