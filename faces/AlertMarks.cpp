#include "AlertMarks.h"

#include "EntryRoles.h"

#include <algorithm>
#include <iterator>

namespace tarvo {

namespace {
constexpr qint64 kKeptAfterMs = 1000;
} // namespace

AlertMarks::AlertMarks(QObject *parent) : QObject(parent) {}

void AlertMarks::setSource(Backend *source)
{
    if (source == sourceLink.get())
        return;
    QObject::disconnect(timelineConnection);
    starts.clear();
    if (source)
        timelineConnection = connect(source->pastTimeline(), &Timeline::changed, this, &AlertMarks::place);
    sourceLink.follow(source, this, &AlertMarks::sourceChanged, &AlertMarks::noteShown);
}

void AlertMarks::noteShown()
{
    if (!source()) {
        place();
        return;
    }
    const LiveSnapshotPtr &snapshot = source()->snapshot();
    bool added = false;
    for (const WaitAlert &alert : *snapshot->alerts)
        if (alert.startedMs > 0)
            added |= starts.emplace(alert.startedMs, rowKey(alert)).second;
    while (starts.size() > kMaxStarts)
        starts.erase(starts.begin());
    if (added)
        place();
}

QList<int> AlertMarks::keptPositions()
{
    QList<int> positions;
    if (!source())
        return positions;
    // The history's own marks (every kept moment, and a replayed file's, at which an alert
    // began) with those of the snapshots shown.
    const QList<int> kept = source()->pastTimeline()->alertMarks();
    positions = collectedPositions();
    QList<int> merged;
    std::set_union(kept.cbegin(), kept.cend(), positions.cbegin(), positions.cend(), std::back_inserter(merged));
    return merged;
}

QList<int> AlertMarks::collectedPositions()
{
    QList<int> positions;
    if (starts.empty())
        return positions;
    const HistoryStore &store = source()->historyStore();
    const HistoryFramePtr first = store.frameAt(0), newest = store.latest();
    if (!first || !newest)
        return positions;
    // Starts before the oldest kept moment are off the bar for good. A capture is kept a little
    // after it was made (its conversion): a start at the oldest moment stays.
    starts.erase(starts.begin(), starts.lower_bound({first->wallMs - kKeptAfterMs, 0}));
    for (const auto &[start, key] : starts) {
        // Not a kept moment's (the history was replaced by an older recording).
        if (start > newest->wallMs + kKeptAfterMs)
            break;
        const int position = int(store.indexAtOrBefore(start));
        if (positions.isEmpty() || positions.constLast() != position)
            positions.append(position);
    }
    return positions;
}

void AlertMarks::place()
{
    QList<qreal> next;
    if (source()) {
        const double last = double(std::max(source()->pastTimeline()->count() - 1, 1));
        for (const int position : keptPositions())
            next.append(qreal(double(position) / last));
    }
    if (next != placed) {
        placed = std::move(next);
        emit fractionsChanged();
    }
}

} // namespace tarvo
