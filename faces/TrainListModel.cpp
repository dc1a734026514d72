#include "TrainListModel.h"

#include "LiveDataView.h"
#include "StationLocator.h"
#include "live/WaitText.h"

#include <QHash>

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <memory>
#include <numeric>
#include <utility>

namespace tarvo {

namespace {

using namespace entryroles;

QVariant trackText(const LiveSnapshot &, const TrainEntry &train)
{
    return train.positioned ? formatId(train.track) : QString();
}

// The tables these read are the snapshot's, which the models read on their own thread; the
// indexes follow the tables of the last two snapshots seen (an update compares rows of the one
// before with the new), without keeping them alive.
const TrainWait *waitOf(const LiveSnapshot &snapshot, std::uint64_t trainId)
{
    struct WaitIndex {
        std::weak_ptr<const std::vector<TrainWait>> table;
        QHash<std::uint64_t, std::uint32_t> position; // train id -> position in the table
    };
    thread_local WaitIndex indexes[2];
    thread_local int newest = 0;
    WaitIndex *index = nullptr;
    for (WaitIndex &candidate : indexes)
        if (candidate.table.lock() == snapshot.waits)
            index = &candidate;
    if (!index) {
        newest = 1 - newest;
        index = &indexes[newest];
        index->table = snapshot.waits;
        index->position.clear();
        for (std::uint32_t i = 0; i < snapshot.waits->size(); ++i)
            index->position.insert((*snapshot.waits)[i].train, i);
    }
    const auto wait = index->position.constFind(trainId);
    return wait != index->position.cend() && *wait < snapshot.waits->size() ? &(*snapshot.waits)[*wait] : nullptr;
}

bool sameSpeed(const TrainEntry &a, const TrainEntry &b)
{
    return a.speedAvailable == b.speedAvailable && a.speedDefaulted == b.speedDefaulted && a.speed == b.speed
        && a.speedEstimated == b.speedEstimated && a.estimatedSpeed == b.estimatedSpeed;
}

QString stateText(const LiveSnapshot &snapshot, const TrainEntry &train)
{
    if (!train.positioned)
        return QStringLiteral("Non localisé");
    if (const TrainWait *wait = waitOf(snapshot, train.id))
        return WaitText::reason(snapshot, *wait);
    const double speed = train.speedAvailable && !train.speedDefaulted ? train.speed
                         : train.speedEstimated                         ? train.estimatedSpeed
                                                                        : -1;
    if (speed < 0)
        return QStringLiteral("Localisé");
    return speed > 0.5 ? QStringLiteral("En marche") : QStringLiteral("À l’arrêt");
}

// Compared from what the texts are made of: most rows of a long list change each capture, and
// making their texts twice would cost more than the rest of the update.
bool sameState(const LiveSnapshot &was, const TrainEntry &a, const LiveSnapshot &now, const TrainEntry &b)
{
    if (a.positioned != b.positioned || !sameSpeed(a, b))
        return false;
    const TrainWait *before = waitOf(was, a.id), *after = waitOf(now, b.id);
    return before == after || (before && after && *before == *after);
}

QString stationName(const LiveSnapshot &snapshot, const TrainEntry &train)
{
    if (!train.positioned || train.node == kNoNode || train.node >= snapshot.geometry->nodes().size())
        return QString();
    thread_local StationLocator stations;
    stations.follow(snapshot.stationPlaces);
    const GeometryNode &node = snapshot.geometry->nodes()[train.node];
    const StationPlace *place = stations.stationAt(node.x, node.y);
    return place ? place->name : QString();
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
            {"track", &trackText, nullptr},
            {"displayName", [](const LiveSnapshot &, const TrainEntry &train) { return QVariant(WaitText::trainName(train)); },
             [](const LiveSnapshot &, const TrainEntry &a, const LiveSnapshot &, const TrainEntry &b) {
                 return a.name == b.name && a.line == b.line && a.id == b.id;
             }},
            {"speedText", [](const LiveSnapshot &, const TrainEntry &train) { return QVariant(WaitText::speed(train)); },
             [](const LiveSnapshot &, const TrainEntry &a, const LiveSnapshot &, const TrainEntry &b) {
                 return sameSpeed(a, b);
             }},
            derived<TrainEntry>("selected"),
            {"stateText", [](const LiveSnapshot &snapshot, const TrainEntry &train) { return QVariant(stateText(snapshot, train)); },
             &sameState},
            {"station", [](const LiveSnapshot &snapshot, const TrainEntry &train) { return QVariant(stationName(snapshot, train)); },
             [](const LiveSnapshot &was, const TrainEntry &a, const LiveSnapshot &now, const TrainEntry &b) {
                 // The same node among the same stations; anything else is read again.
                 return a.positioned == b.positioned && a.node == b.node && was.stationPlaces == now.stationPlaces
                     && was.geometry == now.geometry;
             }},
        },
        &LiveSnapshot::trains);
}

} // namespace

TrainListModel::TrainListModel(QObject *parent) : KeyedListModel(trainRows(), parent)
{
    Q_ASSERT(roleNames().size() == int(StationRole) - int(Qt::UserRole));
}

void TrainListModel::setSource(LiveDataView *source)
{
    sourceLink.follow(source, this, &TrainListModel::sourceChanged, &TrainListModel::refresh);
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

void TrainListModel::setSortColumn(int column)
{
    column = std::clamp(column, int(Unsorted), int(ByStation));
    if (column == sortBy)
        return;
    sortBy = column;
    filterApplied = false;
    emit sortChanged();
    refresh();
}

void TrainListModel::setSortDescending(bool value)
{
    if (value == descending)
        return;
    descending = value;
    filterApplied = false;
    emit sortChanged();
    refresh();
}

void TrainListModel::sortRows(const LiveSnapshot &snapshot, std::vector<std::uint32_t> &positions) const
{
    if (sortBy == Unsorted)
        return;
    const std::vector<TrainEntry> &trains = *snapshot.trains;
    if (sortBy == BySpeed) {
        const auto speedOf = [&](std::uint32_t i) {
            const TrainEntry &t = trains[i];
            return t.speedAvailable && !t.speedDefaulted ? t.speed : t.speedEstimated ? t.estimatedSpeed : -1.0;
        };
        std::stable_sort(positions.begin(), positions.end(), [&](std::uint32_t a, std::uint32_t b) {
            return descending ? speedOf(a) > speedOf(b) : speedOf(a) < speedOf(b);
        });
        return;
    }
    // Texts in the reader's order: accents and case aside, numbers by value. The names and lines
    // are the same from one capture to the next: their keys are kept.
    QCollator collator{QLocale(QLocale::French)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    if (sortKeys.size() > 4 * qsizetype(trains.size()) + 1024)
        sortKeys.clear();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(positions.size());
    for (const std::uint32_t i : positions) {
        const TrainEntry &train = trains[i];
        const QString text = sortBy == ByName   ? WaitText::trainName(train)
                             : sortBy == ByLine ? train.line
                             : sortBy == ByState ? stateText(snapshot, train)
                                                 : stationName(snapshot, train);
        auto kept = sortKeys.constFind(text);
        if (kept == sortKeys.cend())
            kept = sortKeys.insert(text, collator.sortKey(text));
        keys.push_back(*kept);
    }
    std::vector<std::uint32_t> order(positions.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int compared = keys[a].compare(keys[b]);
        return descending ? compared > 0 : compared < 0;
    });
    std::vector<std::uint32_t> sorted;
    sorted.reserve(positions.size());
    for (const std::uint32_t i : order)
        sorted.push_back(positions[i]);
    positions = std::move(sorted);
}

void TrainListModel::refilter()
{
    filter = TrainFilter(queryText, locationIndex, motionIndex);
    filterApplied = false;
    emit filterChanged();
    refresh();
}

const TrainEntry &TrainListModel::trainAt(int row) const
{
    return (*rowSource().snapshot().trains)[positionAt(row)];
}

void TrainListModel::choose(int row)
{
    if (row < 0 || row >= count())
        return;
    const TrainEntry &train = trainAt(row);
    emit chosen(formatId(train.id), train.positioned ? formatId(train.track) : QString(), train.positioned);
}

int TrainListModel::rowOf(const QString &trainId) const
{
    bool valid = false;
    const std::uint64_t id = trainId.toULongLong(&valid, 16);
    if (!valid)
        return -1;
    for (int row = 0; row < count(); ++row)
        if (idAt(row) == id)
            return row;
    return -1;
}

void TrainListModel::refresh()
{
    const LiveSnapshotPtr snapshot = source() ? source()->snapshot() : makeStatusSnapshot(QString());
    const std::vector<TrainEntry> &trains = *snapshot->trains;
    // The same train table under the same filter keeps the same rows.
    if (filterApplied && rowSource().unchangedFor(*snapshot)) {
        keepRows(snapshot);
    } else {
        std::vector<std::uint32_t> kept;
        kept.reserve(trains.size());
        const bool judging = !filter.keepsEveryTrain();
        for (std::size_t i = 0; i < trains.size(); ++i)
            if (!judging || filter.matches(trains[i]))
                kept.push_back(std::uint32_t(i));
        sortRows(*snapshot, kept);
        showRows(snapshot, kept);
        filterApplied = true;
    }

    // The highlight follows the snapshot's selection, which a pick on the panel changes too.
    const std::optional<std::uint64_t> selected = snapshot->header.selectedTrainId;
    if (selected != selectedTrainId) {
        const std::optional<std::uint64_t> before = std::exchange(selectedTrainId, selected);
        for (int row = 0; row < count(); ++row) {
            const std::uint64_t id = idAt(row);
            if (id == before || id == selected)
                emit dataChanged(index(row), index(row), {SelectedRole});
        }
    }
    if (total != int(trains.size())) {
        total = int(trains.size());
        emit totalCountChanged();
    }
}

QVariant TrainListModel::derivedData(int row, int role) const
{
    if (role == SelectedRole)
        return selectedTrainId && idAt(row) == *selectedTrainId;
    return {};
}

} // namespace tarvo
