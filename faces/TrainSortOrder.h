// The train table's rows sorted by one column, kept from one snapshot to the next: the rows whose
// key stayed keep their order, only the others are sorted and merged in, so that a capture that
// changes a few keys costs a few comparisons, not a sort of every train.
#pragma once

#include "live/LiveSnapshot.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

namespace tarvo {

class TrainSortOrder
{
public:
    // What the rows are sorted by: a text, in the reader's order (accents and case aside, numbers
    // by value), or a number.
    struct Key {
        QString (*text)(const LiveSnapshot &snapshot, const TrainEntry &train) = nullptr;
        // For a text: whether `a` in `was` has the text `b` has in `now`, without making them.
        bool (*same)(const LiveSnapshot &was, const TrainEntry &a, const LiveSnapshot &now, const TrainEntry &b) = nullptr;
        // Used when `text` is null. Not a number sorts as -1.
        double (*number)(const TrainEntry &train) = nullptr;

        bool operator==(const Key &) const = default;
    };

    TrainSortOrder();

    // Orders `positions`, positions in the snapshot's train table in increasing order, by `key`,
    // the other way when `descending`; rows of equal keys stay in the table's order. The result
    // is the same as sorting them anew; the order is kept for the next call.
    void sort(const LiveSnapshotPtr &snapshot, std::vector<std::uint32_t> &positions, const Key &key, bool descending);
    // Forgets the order kept.
    void clear();

private:
    struct Row {
        std::uint32_t position = 0;
        std::int32_t text = -1; // in `textKeys`
        double number = 0;
    };

    std::int32_t textKey(const QString &text);
    void rankTexts();

    QCollator collator;
    // The keys of the texts seen, kept: the names and lines are the same from one capture to the
    // next. Each text's rank among them is its key for the comparisons, so that a sort compares
    // numbers; a new text is placed among the others by a binary search.
    QHash<QString, std::int32_t> textKeyIndex;
    std::vector<QCollatorSortKey> textKeys;
    std::vector<std::int32_t> textsInOrder; // in textKeys, by key
    std::vector<bool> tiedWithPrevious;     // of textsInOrder: the same key as the one before
    std::vector<std::int32_t> textRank;     // of textKeys; equal keys, equal ranks
    bool ranksStale = false;

    // The order of the last call, what it sorted by and the snapshot its positions index.
    std::vector<Row> rows;
    LiveSnapshotPtr rowsFrom;
    Key rowsKey;
    bool rowsDescending = false;
};

} // namespace tarvo
