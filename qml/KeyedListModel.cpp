#include "KeyedListModel.h"

#include "live/LiveDataKeys.h"

#include <QSet>

#include <utility>

namespace tarvo {

namespace {

QString keyOf(const QVariantMap &entry)
{
    return entry.value(key::id).toString();
}

} // namespace

KeyedListModel::KeyedListModel(QList<Key> roles, QObject *parent)
    : QAbstractListModel(parent), roles(std::move(roles))
{
}

int KeyedListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

QVariant KeyedListModel::data(const QModelIndex &index, int role) const
{
    const int column = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= count() || column < 0 || column >= roles.size())
        return {};
    const Key &key = roles.at(column);
    const QVariantMap &entry = rows.at(index.row());
    if (key.key.isEmpty())
        return derivedData(entry, role);
    const QVariant value = entry.value(key.key);
    if (!value.isValid())
        return key.fallback;
    QVariant converted = value;
    return converted.convert(key.fallback.metaType()) ? converted : key.fallback;
}

QVariant KeyedListModel::derivedData(const QVariantMap &, int) const
{
    return {};
}

QHash<int, QByteArray> KeyedListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int column = 0; column < roles.size(); ++column)
        names.insert(Qt::UserRole + 1 + column, roles.at(column).role);
    return names;
}

QList<int> KeyedListModel::changedRoles(const QVariantMap &before, const QVariantMap &after) const
{
    QList<int> changed;
    for (int column = 0; column < roles.size(); ++column) {
        const QString &key = roles.at(column).key;
        if (!key.isEmpty() && before.value(key) != after.value(key))
            changed.append(Qt::UserRole + 1 + column);
    }
    return changed;
}

void KeyedListModel::updateRow(int row, const QVariantMap &entry)
{
    // The reader shares the entries it did not change with its previous map.
    if (rows.at(row).isSharedWith(entry))
        return;
    const QList<int> roles = changedRoles(rows.at(row), entry);
    rows[row] = entry;
    if (!roles.isEmpty())
        emit dataChanged(index(row), index(row), roles);
}

void KeyedListModel::replaceRows(const QList<QVariantMap> &next)
{
    const qsizetype countBefore = rows.size();
    beginResetModel();
    rows = next;
    endResetModel();
    if (rows.size() != countBefore)
        emit countChanged();
}

void KeyedListModel::applyRows(const QList<QVariantMap> &next)
{
    // The usual update: the same rows in the same order.
    bool sameKeys = next.size() == rows.size();
    for (int row = 0; sameKeys && row < rows.size(); ++row)
        sameKeys = rows.at(row).isSharedWith(next.at(row)) || keyOf(rows.at(row)) == keyOf(next.at(row));
    if (sameKeys) {
        for (int row = 0; row < rows.size(); ++row)
            updateRow(row, next.at(row));
        return;
    }

    const int countBefore = int(rows.size());

    QSet<QString> nextKeys;
    nextKeys.reserve(next.size());
    for (const QVariantMap &entry : next)
        nextKeys.insert(keyOf(entry));

    // Rows that went away, removed in contiguous runs from the end; when they lie in too many
    // runs for that to stay cheap, the rows are replaced at once.
    qsizetype removedRuns = 0;
    for (int row = 0; row < rows.size(); ++row)
        removedRuns += !nextKeys.contains(keyOf(rows.at(row)))
                       && (row == 0 || nextKeys.contains(keyOf(rows.at(row - 1))));
    if (removedRuns * (rows.size() / 16) > 4 * next.size() + 1024) {
        replaceRows(next);
        return;
    }
    for (int row = int(rows.size()) - 1; row >= 0;) {
        if (nextKeys.contains(keyOf(rows.at(row)))) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !nextKeys.contains(keyOf(rows.at(first - 1))))
            --first;
        beginRemoveRows({}, first, row);
        rows.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }

    // Nothing left to keep: the new rows in one insertion, not one per row.
    if (rows.isEmpty()) {
        if (!next.isEmpty()) {
            beginInsertRows({}, 0, int(next.size()) - 1);
            rows = next;
            endInsertRows();
        }
        if (rows.size() != countBefore)
            emit countChanged();
        return;
    }

    // The remaining rows are a subsequence of `next` up to moves: walk `next` and bring each row
    // into place, inserting the new ones. Looking for moved rows is bounded: an update that
    // reorders a long list replaces the rows at once instead of searching for each of them.
    QSet<QString> kept;
    kept.reserve(rows.size());
    for (const QVariantMap &row : std::as_const(rows))
        kept.insert(keyOf(row));
    // Steps allowed for searching and for shifting rows by inserting and moving (memory moves
    // count a sixteenth: they are cheap per row).
    qsizetype stepsLeft = 4 * next.size() + 1024;
    for (int position = 0; position < next.size(); ++position) {
        const QVariantMap &entry = next.at(position);
        const QString key = keyOf(entry);
        if (position < rows.size() && keyOf(rows.at(position)) == key) {
            updateRow(position, entry);
            continue;
        }
        int found = -1;
        if (kept.contains(key)) {
            for (int row = position + 1; row < rows.size(); ++row) {
                if (--stepsLeft < 0) {
                    replaceRows(next);
                    return;
                }
                if (keyOf(rows.at(row)) == key) {
                    found = row;
                    break;
                }
            }
        }
        stepsLeft -= (rows.size() - position) / 16;
        if (stepsLeft < 0) {
            replaceRows(next);
            return;
        }
        if (found < 0) {
            beginInsertRows({}, position, position);
            rows.insert(position, entry);
            endInsertRows();
            continue;
        }
        beginMoveRows({}, found, found, {}, position);
        rows.move(found, position);
        endMoveRows();
        updateRow(position, entry);
    }

    if (rows.size() != countBefore)
        emit countChanged();
}

} // namespace tarvo
