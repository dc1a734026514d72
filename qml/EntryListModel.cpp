#include "EntryListModel.h"

EntryListModel::EntryListModel(QList<Key> keys, int maxRows, QObject *parent)
    : KeyedListModel(parent), keys(std::move(keys)), maxRows(maxRows)
{
}

void EntryListModel::setEntries(const QVariantList &entries)
{
    // An unchanged track keeps the very lists of the previous map.
    if (entries.isSharedWith(lastEntries) && !entries.isEmpty())
        return;
    lastEntries = entries;
    const qsizetype shown = qMin<qsizetype>(entries.size(), maxRows);
    QList<QVariantMap> next;
    next.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i)
        next.append(entries.at(i).toMap());
    applyRows(next);
    if (const int rest = int(entries.size() - shown); rest != hidden) {
        hidden = rest;
        emit hiddenCountChanged();
    }
}

QVariant EntryListModel::data(const QModelIndex &index, int role) const
{
    const int column = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= count() || column < 0 || column >= keys.size())
        return {};
    const Key &key = keys.at(column);
    const QVariant value = entries().at(index.row()).value(key.key);
    if (!value.isValid())
        return key.fallback;
    QVariant converted = value;
    return converted.convert(key.fallback.metaType()) ? converted : key.fallback;
}

QHash<int, QByteArray> EntryListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int column = 0; column < keys.size(); ++column)
        names.insert(Qt::UserRole + 1 + column, keys.at(column).role);
    return names;
}

QList<int> EntryListModel::changedRoles(const QVariantMap &before, const QVariantMap &after) const
{
    QList<int> roles;
    for (int column = 0; column < keys.size(); ++column)
        if (before.value(keys.at(column).key) != after.value(keys.at(column).key))
            roles.append(Qt::UserRole + 1 + column);
    return roles;
}
