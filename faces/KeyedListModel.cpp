#include "KeyedListModel.h"

#include <algorithm>
#include <bit>
#include <unordered_set>
#include <utility>

namespace tarvo {

KeyedListModel::KeyedListModel(std::unique_ptr<RowSource> rowSource, QObject *parent)
    : QAbstractListModel(parent), source(std::move(rowSource))
{
}

int KeyedListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

QVariant KeyedListModel::data(const QModelIndex &index, int role) const
{
    const int column = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= count() || column < 0 || column >= source->roleCount())
        return {};
    if (!source->shows(column))
        return derivedData(index.row(), role);
    const Row &row = rows[std::size_t(index.row())];
    return source->value(row.previous, row.position, column);
}

QVariant KeyedListModel::derivedData(int, int) const
{
    return {};
}

QHash<int, QByteArray> KeyedListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int column = 0; column < source->roleCount(); ++column)
        names.insert(Qt::UserRole + 1 + column, source->roleName(column));
    return names;
}

void KeyedListModel::showRows(const LiveSnapshotPtr &snapshot, const std::vector<std::uint32_t> &positions)
{
    source->stage(snapshot);
    for (Row &row : rows)
        row.previous = true;
    std::vector<Row> next;
    next.reserve(positions.size());
    for (const std::uint32_t position : positions)
        next.push_back({source->id(position), position, false});
    applyRows(std::move(next));
    source->dropPrevious();
}

void KeyedListModel::keepRows(const LiveSnapshotPtr &snapshot)
{
    source->stage(snapshot);
    source->dropPrevious();
}

ColumnSet KeyedListModel::changedColumns(const Row &before, const Row &after) const
{
    if (!before.previous)
        return 0; // already brought up to date
    return source->changedColumns(before.position, after.position);
}

QList<int> KeyedListModel::rolesOf(ColumnSet columns)
{
    QList<int> roles;
    roles.reserve(std::popcount(columns));
    for (int column = 0; columns; ++column, columns >>= 1)
        if (columns & 1)
            roles.append(Qt::UserRole + 1 + column);
    return roles;
}

void KeyedListModel::updateRow(int row, const Row &entry)
{
    const ColumnSet changed = changedColumns(rows[std::size_t(row)], entry);
    rows[std::size_t(row)] = entry;
    if (changed)
        emit dataChanged(index(row), index(row), rolesOf(changed));
}

void KeyedListModel::replaceRows(std::vector<Row> next)
{
    const std::size_t countBefore = rows.size();
    beginResetModel();
    rows = std::move(next);
    endResetModel();
    if (rows.size() != countBefore)
        emit countChanged();
}

void KeyedListModel::applyRows(std::vector<Row> next)
{
    // The usual update: the same rows in the same order.
    const bool sameKeys = next.size() == rows.size()
                          && std::equal(rows.begin(), rows.end(), next.begin(),
                                        [](const Row &a, const Row &b) { return a.id == b.id; });
    if (sameKeys) {
        struct Change {
            int row;
            ColumnSet columns;
        };
        std::vector<Change> changes;
        for (std::size_t row = 0; row < rows.size(); ++row)
            if (const ColumnSet changed = changedColumns(rows[row], next[row]))
                changes.push_back({int(row), changed});
        rows = std::move(next);
        if (changes.size() <= std::size_t(kRolesComparedUpTo)) {
            for (const Change &change : changes)
                emit dataChanged(index(change.row), index(change.row), rolesOf(change.columns));
            return;
        }
        // Most rows of a long list changed (every train moves each second): a change per run of
        // rows costs a view less than a change per row, and it rereads only the rows it shows,
        // and of them only the roles that changed in the run.
        for (std::size_t i = 0; i < changes.size();) {
            std::size_t last = i;
            ColumnSet columns = changes[i].columns;
            while (last + 1 < changes.size() && changes[last + 1].row == changes[last].row + 1)
                columns |= changes[++last].columns;
            emit dataChanged(index(changes[i].row), index(changes[last].row), rolesOf(columns));
            i = last + 1;
        }
        return;
    }

    const std::size_t countBefore = rows.size();

    std::unordered_set<std::uint64_t> nextKeys;
    nextKeys.reserve(next.size());
    for (const Row &entry : next)
        nextKeys.insert(entry.id);

    // Rows that went away, removed in contiguous runs from the end; when they lie in too many
    // runs for that to stay cheap, the rows are replaced at once.
    std::size_t removedRuns = 0;
    for (std::size_t row = 0; row < rows.size(); ++row)
        removedRuns += !nextKeys.count(rows[row].id) && (row == 0 || nextKeys.count(rows[row - 1].id));
    if (removedRuns * (rows.size() / 16) > 4 * next.size() + 1024) {
        replaceRows(std::move(next));
        return;
    }
    for (int row = int(rows.size()) - 1; row >= 0;) {
        if (nextKeys.count(rows[std::size_t(row)].id)) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !nextKeys.count(rows[std::size_t(first - 1)].id))
            --first;
        beginRemoveRows({}, first, row);
        rows.erase(rows.begin() + first, rows.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }

    // Nothing left to keep: the new rows in one insertion, not one per row.
    if (rows.empty()) {
        if (!next.empty()) {
            beginInsertRows({}, 0, int(next.size()) - 1);
            rows = std::move(next);
            endInsertRows();
        }
        if (rows.size() != countBefore)
            emit countChanged();
        return;
    }

    // The remaining rows are a subsequence of `next` up to moves: walk `next` and bring each row
    // into place, inserting the new ones. Looking for moved rows is bounded: an update that
    // reorders a long list replaces the rows at once instead of searching for each of them.
    std::unordered_set<std::uint64_t> kept;
    kept.reserve(rows.size());
    for (const Row &row : rows)
        kept.insert(row.id);
    // Steps allowed for searching and for shifting rows by inserting and moving (memory moves
    // count a sixteenth: they are cheap per row).
    std::ptrdiff_t stepsLeft = std::ptrdiff_t(4 * next.size() + 1024);
    for (std::size_t position = 0; position < next.size(); ++position) {
        const Row &entry = next[position];
        if (position < rows.size() && rows[position].id == entry.id) {
            updateRow(int(position), entry);
            continue;
        }
        std::ptrdiff_t found = -1;
        if (kept.count(entry.id)) {
            for (std::size_t row = position + 1; row < rows.size(); ++row) {
                if (--stepsLeft < 0) {
                    replaceRows(std::move(next));
                    return;
                }
                if (rows[row].id == entry.id && rows[row].previous) {
                    found = std::ptrdiff_t(row);
                    break;
                }
            }
        }
        stepsLeft -= std::ptrdiff_t(rows.size() - std::min(rows.size(), position)) / 16;
        if (stepsLeft < 0) {
            replaceRows(std::move(next));
            return;
        }
        if (found < 0) {
            beginInsertRows({}, int(position), int(position));
            rows.insert(rows.begin() + std::ptrdiff_t(position), entry);
            endInsertRows();
            continue;
        }
        beginMoveRows({}, int(found), int(found), {}, int(position));
        const Row moved = rows[std::size_t(found)];
        rows.erase(rows.begin() + found);
        rows.insert(rows.begin() + std::ptrdiff_t(position), moved);
        endMoveRows();
        updateRow(int(position), entry);
    }
    // Rows of an id that stood more often before than now are left over at the end: they index
    // the previous table, which goes.
    if (rows.size() > next.size()) {
        beginRemoveRows({}, int(next.size()), int(rows.size()) - 1);
        rows.resize(next.size());
        endRemoveRows();
    }

    if (rows.size() != countBefore)
        emit countChanged();
}

} // namespace tarvo
