#include "KeyedListModel.h"

#include "live/LiveDataKeys.h"

#include <QSet>

#include <algorithm>

#include <utility>

namespace tarvo {

namespace {

QString keyOf(const QVariantMap &entry)
{
    return entry.value(key::id).toString();
}

// Whether two entries have the same id, without converting it to text.
bool sameKey(const QVariantMap &a, const QVariantMap &b)
{
    if (a.isSharedWith(b))
        return true;
    const auto first = a.constFind(key::id), second = b.constFind(key::id);
    if (first == a.constEnd() || second == b.constEnd())
        return first == a.constEnd() && second == b.constEnd();
    return *first == *second;
}

// Keys of the live data map are the same few constants, so equal keys most often share their
// characters: comparing the pointers first skips the character comparison.
int compareKeys(const QString &a, const QString &b)
{
    if (a.constData() == b.constData() && a.size() == b.size())
        return 0;
    return a.compare(b);
}

} // namespace

KeyedListModel::KeyedListModel(QList<Key> roles, QObject *parent)
    : QAbstractListModel(parent), roles(std::move(roles))
{
    for (int column = 0; column < this->roles.size(); ++column) {
        if (!this->roles.at(column).key.isEmpty()) {
            roleKeysInOrder.emplace_back(this->roles.at(column).key, column);
            keyedRoles.append(Qt::UserRole + 1 + column);
        }
    }
    std::sort(roleKeysInOrder.begin(), roleKeysInOrder.end());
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
    // One walk over both entries and the roles' keys, all in key order: looking each role up in
    // both entries would cost two searches, and values of keys that are no role (a track's lists
    // of signals and trains) are never compared.
    QList<int> changed;
    auto a = before.constBegin(), b = after.constBegin();
    for (const auto &[key, column] : roleKeysInOrder) {
        while (a != before.constEnd() && compareKeys(a.key(), key) < 0)
            ++a;
        while (b != after.constEnd() && compareKeys(b.key(), key) < 0)
            ++b;
        const bool inBefore = a != before.constEnd() && compareKeys(a.key(), key) == 0;
        const bool inAfter = b != after.constEnd() && compareKeys(b.key(), key) == 0;
        if (inBefore != inAfter || (inBefore && a.value() != b.value()))
            changed.append(Qt::UserRole + 1 + column);
    }
    std::sort(changed.begin(), changed.end());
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
        sameKeys = sameKey(rows.at(row), next.at(row));
    if (sameKeys) {
        QList<int> changedRows;
        for (int row = 0; row < rows.size(); ++row)
            if (!rows.at(row).isSharedWith(next.at(row)))
                changedRows.append(row);
        if (changedRows.size() <= kRolesComparedUpTo) {
            for (const int row : std::as_const(changedRows))
                updateRow(row, next.at(row));
            return;
        }
        // Most rows of a long list changed (every train moves each second): a change per run of
        // rows naming every role with a key costs less than working out each row's roles, and a
        // view rereads only the rows it shows.
        for (qsizetype i = 0; i < changedRows.size();) {
            qsizetype last = i;
            while (last + 1 < changedRows.size() && changedRows.at(last + 1) == changedRows.at(last) + 1)
                ++last;
            for (qsizetype j = i; j <= last; ++j)
                rows[changedRows.at(j)] = next.at(changedRows.at(j));
            emit dataChanged(index(changedRows.at(i)), index(changedRows.at(last)), keyedRoles);
            i = last + 1;
        }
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
