/*
 * Sorts train positions by one key while reusing the last result. Each text is turned into an
 * index to a collation key, and each of those into a rank, so that rows compare as numbers. A sort
 * finds each train's previous row by place or id, takes over keys that did not change, and merges
 * the rows that stayed with the others, freshly sorted. The kept rows, their snapshot, key and
 * direction belong together: the rows' positions index that snapshot's trains.
 */
#include "TrainSortOrder.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tarvo {

TrainSortOrder::TrainSortOrder() : collator(QLocale(QLocale::French))
{
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
}

void TrainSortOrder::clear()
{
    // The text keys stay, since they do not depend on a snapshot.
    rows.clear();
    rowsFrom.reset();
}

std::int32_t TrainSortOrder::textKey(const QString &text)
{
    const auto kept = textKeyIndex.constFind(text);
    if (kept != textKeyIndex.cend())
        return *kept;
    const auto index = std::int32_t(textKeys.size());
    textKeys.push_back(collator.sortKey(text));
    const QCollatorSortKey &key = textKeys.back();
    const auto at = std::lower_bound(textsInOrder.begin(), textsInOrder.end(), key,
                                     [this](std::int32_t kept, const QCollatorSortKey &added) {
                                         return textKeys[std::size_t(kept)].compare(added) < 0;
                                     });
    const auto place = std::size_t(at - textsInOrder.begin());
    // Everything before is less; the one after may be equal.
    const bool tiedWithNext = place < textsInOrder.size() && key.compare(textKeys[std::size_t(textsInOrder[place])]) == 0;
    textsInOrder.insert(at, index);
    // The new text goes in front of its equals, so it is not tied with the one before, but the one
    // it pushes right is now tied with it. Adding "B" to [a, b, c] gives place 1, the order [a, B,
    // b, c] and a flag set at 2.
    tiedWithPrevious.insert(tiedWithPrevious.begin() + std::ptrdiff_t(place), false);
    if (tiedWithNext)
        tiedWithPrevious[place + 1] = true;
    // Ranks after the insertion shift, so they must be made again before rows are compared; the
    // flag lets one pass serve all texts a sort adds.
    ranksStale = true;
    return *textKeyIndex.insert(text, index);
}

void TrainSortOrder::rankTexts()
{
    textRank.resize(textKeys.size());
    std::int32_t rank = 0;
    for (std::size_t i = 0; i < textsInOrder.size(); ++i) {
        // Tied texts share a rank: flags [false, false, true, false] give ranks 0, 1, 1, 2.
        if (i > 0 && !tiedWithPrevious[i])
            ++rank;
        textRank[std::size_t(textsInOrder[i])] = rank;
    }
    ranksStale = false;
}

void TrainSortOrder::sort(const LiveSnapshotPtr &snapshot, std::vector<std::uint32_t> &positions, const Key &key,
                          bool descending)
{
    const std::vector<TrainEntry> &trains = *snapshot->trains;
    // Texts come and go (states, stations): past a bound, the keys start again, and so does the order.
    if (textKeys.size() > 4 * trains.size() + 1024) {
        // With 500 trains the bound is 3024 texts. Kept rows hold indexes into these keys, so they
        // must be dropped with them.
        textKeyIndex.clear();
        textKeys.clear();
        textsInOrder.clear();
        tiedWithPrevious.clear();
        textRank.clear();
        clear();
    }
    if (!rowsFrom || !(key == rowsKey) || descending != rowsDescending)
        rows.clear();
    // With no kept rows, the current snapshot is bound instead, so that a null rowsFrom is not
    // read.
    const LiveSnapshot &was = rows.empty() ? *snapshot : *rowsFrom;
    const std::vector<TrainEntry> &before = *was.trains;

    const auto numberOf = [&](const TrainEntry &train) {
        const double number = key.number(train);
        // NaN differs even from itself, which would break the strict order std::sort needs.
        return std::isnan(number) ? -1.0 : number;
    };
    // The kept row of each position of the previous table; by id for trains that moved in it.
    std::vector<std::int32_t> keptAt;
    if (!rows.empty()) {
        keptAt.assign(before.size(), -1);
        for (std::size_t i = 0; i < rows.size(); ++i)
            keptAt[rows[i].position] = std::int32_t(i);
    }
    QHash<std::uint64_t, std::int32_t> keptById;
    const auto keptRowOf = [&](std::uint32_t position) -> std::int32_t {
        if (rows.empty())
            return -1;
        const std::uint64_t id = trains[position].id;
        // The usual case, without a hash: same place, same id. It gives -1 for a train that was
        // filtered out last time.
        if (position < before.size() && before[position].id == id)
            return keptAt[position];
        // Built at the first train that moved. Going backwards lets the first kept row win for a
        // duplicate id, as insert() replaces the value.
        if (keptById.isEmpty())
            for (std::size_t i = rows.size(); i-- > 0;)
                keptById.insert(before[rows[i].position].id, std::int32_t(i));
        return keptById.value(id, -1);
    };

    // Each row's key, taken from the kept row when it did not change.
    std::vector<Row> next;
    next.reserve(positions.size());
    std::vector<std::int32_t> stayedAs(rows.size(), -1); // kept row -> its row in `next`
    std::vector<bool> stayed(positions.size(), false);
    for (const std::uint32_t position : positions) {
        const TrainEntry &train = trains[position];
        Row row{position, -1, 0};
        bool same = false;
        // A kept row can stand for one new row only; a second train with the same id gets its key
        // anew.
        if (const std::int32_t kept = keptRowOf(position); kept >= 0 && stayedAs[std::size_t(kept)] < 0) {
            const Row &old = rows[std::size_t(kept)];
            if (key.text) {
                same = key.same(was, before[old.position], *snapshot, train);
                row.text = old.text;
            } else {
                row.number = numberOf(train);
                same = row.number == old.number;
            }
            if (same) {
                stayedAs[std::size_t(kept)] = std::int32_t(next.size());
                stayed[next.size()] = true;
            }
        }
        if (!same) {
            if (key.text)
                row.text = textKey(key.text(*snapshot, train));
            else
                row.number = numberOf(train);
        }
        next.push_back(row);
    }

    if (ranksStale)
        rankTexts();
    // A total order: the key, then the position, as a stable sort of the positions leaves them.
    const auto less = [&](std::uint32_t a, std::uint32_t b) {
        const Row &x = next[a], &y = next[b];
        // "Est" and "est" have different indexes but one rank, so they fall through to the
        // position, which stays increasing even when descending.
        const double first = key.text ? textRank[std::size_t(x.text)] : x.number;
        const double second = key.text ? textRank[std::size_t(y.text)] : y.number;
        if (first != second)
            return descending ? first > second : first < second;
        return x.position < y.position;
    };

    // The rows that stayed, in the kept order; that order still holds unless the table moved
    // trains of equal keys past each other.
    std::vector<std::uint32_t> staying;
    staying.reserve(next.size());
    for (const std::int32_t row : stayedAs)
        if (row >= 0)
            staying.push_back(std::uint32_t(row));
    // std::merge needs both sides sorted by `less`; if the kept order fails, all rows are sorted
    // as moving ones.
    if (!std::is_sorted(staying.begin(), staying.end(), less)) {
        staying.clear();
        std::fill(stayed.begin(), stayed.end(), false);
    }
    std::vector<std::uint32_t> moving;
    moving.reserve(next.size() - staying.size());
    for (std::size_t row = 0; row < next.size(); ++row)
        if (!stayed[row])
            moving.push_back(std::uint32_t(row));
    std::sort(moving.begin(), moving.end(), less);
    std::vector<std::uint32_t> order;
    order.reserve(next.size());
    std::merge(staying.begin(), staying.end(), moving.begin(), moving.end(), std::back_inserter(order), less);

    rows.clear();
    rows.reserve(order.size());
    positions.clear();
    for (const std::uint32_t row : order) {
        rows.push_back(next[row]);
        positions.push_back(next[row].position);
    }
    // Replaced last, because `was` and `before` may refer to the snapshot held until here.
    rowsFrom = snapshot;
    rowsKey = key;
    rowsDescending = descending;
}

} // namespace tarvo
