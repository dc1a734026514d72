#include "TrainListModel.h"

#include "LiveDataView.h"
#include "StationLocator.h"
#include "WaitLookup.h"
#include "live/TrainWords.h"
#include "live/WaitText.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <cmath>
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

QVariant displayName(const LiveSnapshot &, const TrainEntry &train)
{
    return WaitText::trainName(train);
}

bool sameName(const LiveSnapshot &, const TrainEntry &a, const LiveSnapshot &, const TrainEntry &b)
{
    return a.name == b.name && a.line == b.line && a.id == b.id;
}

QVariant speedText(const LiveSnapshot &, const TrainEntry &train)
{
    return WaitText::speed(train);
}

bool sameSpeed(const LiveSnapshot &, const TrainEntry &a, const LiveSnapshot &, const TrainEntry &b)
{
    // The inputs of the text: cheaper to compare than the texts, and a change rarely misses one.
    const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return a.speedAvailable == b.speedAvailable && a.speedDefaulted == b.speedDefaulted
           && a.speedEstimated == b.speedEstimated && same(a.speed, b.speed)
           && same(a.estimatedSpeed, b.estimatedSpeed);
}

QVariant waiting(const LiveSnapshot &snapshot, const TrainEntry &train)
{
    return WaitLookup::wait(snapshot, train.id) != nullptr;
}

QVariant reason(const LiveSnapshot &snapshot, const TrainEntry &train)
{
    const TrainWait *wait = WaitLookup::wait(snapshot, train.id);
    return wait ? WaitText::reason(snapshot, *wait) : QString();
}

bool sameReason(const LiveSnapshot &was, const TrainEntry &a, const LiveSnapshot &now, const TrainEntry &b)
{
    const TrainWait *before = WaitLookup::wait(was, a.id), *after = WaitLookup::wait(now, b.id);
    if (!before || !after)
        return !before && !after;
    return WaitLookup::sameReason(was, *before, now, *after);
}

QVariant waited(const LiveSnapshot &snapshot, const TrainEntry &train)
{
    const TrainWait *wait = WaitLookup::wait(snapshot, train.id);
    return wait ? TrainWords::waited(snapshot, *wait) : QString();
}

bool sameWaited(const LiveSnapshot &was, const TrainEntry &a, const LiveSnapshot &now, const TrainEntry &b)
{
    const TrainWait *before = WaitLookup::wait(was, a.id), *after = WaitLookup::wait(now, b.id);
    if (!before || !after)
        return !before && !after;
    return WaitLookup::waitedSeconds(was, *before) == WaitLookup::waitedSeconds(now, *after);
}

QVariant distance(const LiveSnapshot &snapshot, const TrainEntry &train)
{
    const TrainWait *wait = WaitLookup::wait(snapshot, train.id);
    return wait ? TrainWords::distance(*wait) : QString();
}

bool sameWaiting(const LiveSnapshot &was, const TrainEntry &a, const LiveSnapshot &now, const TrainEntry &b)
{
    return (WaitLookup::wait(was, a.id) != nullptr) == (WaitLookup::wait(now, b.id) != nullptr);
}

bool sameDistance(const LiveSnapshot &was, const TrainEntry &a, const LiveSnapshot &now, const TrainEntry &b)
{
    const TrainWait *before = WaitLookup::wait(was, a.id), *after = WaitLookup::wait(now, b.id);
    if (!before || !after)
        return !before && !after;
    return before->distance == after->distance || TrainWords::distance(*before) == TrainWords::distance(*after);
}

QString stateText(const LiveSnapshot &snapshot, const TrainEntry &train)
{
    if (!train.positioned)
        return QStringLiteral("Non localisé");
    if (const TrainWait *wait = WaitLookup::wait(snapshot, train.id))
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
    if (a.positioned != b.positioned || !sameSpeed(was, a, now, b))
        return false;
    const TrainWait *before = WaitLookup::wait(was, a.id), *after = WaitLookup::wait(now, b.id);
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
             [](const LiveSnapshot &was, const TrainEntry &a, const LiveSnapshot &now, const TrainEntry &b) {
                 // The same node among the same stations; anything else is read again.
                 return a.positioned == b.positioned && a.node == b.node && was.stationPlaces == now.stationPlaces
                     && was.geometry == now.geometry;
             }},
        },
        &LiveSnapshot::trains,
        // A card tells why its train waits and for how long.
        [](const LiveSnapshot &a, const LiveSnapshot &b) {
            return a.waits == b.waits && a.header.momentMs == b.header.momentMs;
        });
}

} // namespace

TrainListModel::TrainListModel(QObject *parent) : FilteredTrainsModel(trainRows(), parent)
{
    Q_ASSERT(roleNames().size() == int(StationRole) - int(Qt::UserRole));
}

void TrainListModel::setSortColumn(int column)
{
    column = std::clamp(column, int(Unsorted), int(ByStation));
    if (column == sortBy)
        return;
    sortBy = column;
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

void TrainListModel::refresh()
{
    const LiveSnapshotPtr snapshot = sourceSnapshot();
    const std::vector<TrainEntry> &trains = *snapshot->trains;
    // The same train table under the same filter keeps the same rows.
    if (rowsChosen() && rowSource().unchangedFor(*snapshot)) {
        keepRows(snapshot);
    } else {
        std::vector<std::uint32_t> kept;
        kept.reserve(trains.size());
        const bool judging = !filter().keepsEveryTrain();
        for (std::size_t i = 0; i < trains.size(); ++i)
            if (!judging || filter().matches(trains[i]))
                kept.push_back(std::uint32_t(i));
        sortRows(*snapshot, kept);
        showRows(snapshot, kept);
        setRowsChosen(true);
    }

    followSelection(*snapshot, SelectedRole);
    if (total != int(trains.size())) {
        total = int(trains.size());
        emit totalCountChanged();
    }
}

QVariant TrainListModel::derivedData(int row, int role) const
{
    if (role == SelectedRole)
        return selectedAt(row);
    return {};
}

} // namespace tarvo
