/*
 * Shows the alerts of the source's snapshot as rows that read their roles from the shared alert
 * table. refresh either keeps the rows, when neither the alerts nor the trains they name have
 * changed, or hands the base model the table positions in reverse. Since row and table order
 * differ, choose goes through positionAt to find its alert.
 */
#include "AlertListModel.h"

#include "LiveDataView.h"
#include "WaitLookup.h"
#include "live/WaitText.h"

#include <QDateTime>

#include <numeric>

namespace tarvo {

namespace {

using namespace entryroles;

QVariant kind(const LiveSnapshot &, const WaitAlert &alert)
{
    return int(alert.kind);
}

QVariant start(const LiveSnapshot &, const WaitAlert &alert)
{
    // A start of 0 or less gives an empty text instead of a time around 1970.
    return alert.startedMs > 0 ? QDateTime::fromMSecsSinceEpoch(alert.startedMs).toString(QStringLiteral("HH:mm:ss"))
                               : QString();
}

QVariant text(const LiveSnapshot &snapshot, const WaitAlert &alert)
{
    return WaitText::alert(snapshot, alert);
}

// The same trains under the same names; the kind is the row's key.
bool sameText(const LiveSnapshot &was, const WaitAlert &a, const LiveSnapshot &now, const WaitAlert &b)
{
    if (a.kind != b.kind || a.trains != b.trains)
        return false;
    // With the same train table the names cannot differ, which saves the lookups.
    if (was.trains == now.trains)
        return true;
    for (const std::uint64_t train : a.trains)
        if (WaitLookup::trainName(was, train) != WaitLookup::trainName(now, train))
            return false;
    return true;
}

QVariant firstTrain(const LiveSnapshot &, const WaitAlert &alert)
{
    return alert.trains.empty() ? QString() : formatId(alert.trains.front());
}

// In the order of AlertListModel::Role.
std::unique_ptr<RowSource> alertRows()
{
    return std::make_unique<TableRows<WaitAlert>>(
        QList<EntryRole<WaitAlert>>{
            {"kind", &kind, nullptr},
            {"start", &start, [](const LiveSnapshot &, const WaitAlert &a, const LiveSnapshot &, const WaitAlert &b) {
                 // Compared in whole seconds, as finer than that is not shown: 12300 and 12900 ms
                 // both give 12 and leave the row alone.
                 return a.startedMs / 1000 == b.startedMs / 1000;
             }},
            {"text", &text, &sameText},
            {"trainId", &firstTrain, nullptr},
        },
        &LiveSnapshot::alerts,
        // The texts name trains of the train table.
        [](const LiveSnapshot &a, const LiveSnapshot &b) { return a.trains == b.trains; });
}

} // namespace

AlertListModel::AlertListModel(QObject *parent) : KeyedListModel(alertRows(), parent)
{
    // Catches a role added to the enum but not to the table, or the other way round: both sides
    // give 4.
    Q_ASSERT(roleNames().size() == int(TrainIdRole) - int(Qt::UserRole));
}

void AlertListModel::setSource(LiveDataView *source)
{
    sourceLink.follow(source, this, &AlertListModel::sourceChanged, &AlertListModel::refresh);
}

void AlertListModel::choose(int row)
{
    if (row < 0 || row >= count())
        return;
    const LiveSnapshot &snapshot = rowSource().snapshot();
    const WaitAlert &alert = (*snapshot.alerts)[positionAt(row)];
    if (alert.trains.empty())
        return;
    emit chosen(WaitLookup::trainHit(snapshot, alert.trains.front()));
}

void AlertListModel::refresh()
{
    const LiveSnapshotPtr snapshot = source() ? source()->snapshot() : makeStatusSnapshot(QString());
    // An unchanged table is not enough: the count also has to show that rows were made from it.
    if (rowSource().unchangedFor(*snapshot) && count() == int(snapshot->alerts->size())) {
        keepRows(snapshot);
        return;
    }
    // The newest on top: the table holds them oldest first.
    std::vector<std::uint32_t> positions(snapshot->alerts->size());
    // Filled from the back, so three alerts give the positions 2, 1, 0.
    std::iota(positions.rbegin(), positions.rend(), 0u);
    showRows(snapshot, positions);
}

} // namespace tarvo
