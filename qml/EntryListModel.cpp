/*
 * Passes the first maxRows entries to applyRows() as rows and counts the ones left out.
 */
#include "EntryListModel.h"

namespace tarvo {

EntryListModel::EntryListModel(QList<Key> keys, int maxRows, QObject *parent)
    : KeyedListModel(std::move(keys), parent), maxRows(maxRows)
{
}

void EntryListModel::setEntries(const QVariantList &entries)
{
    // An unchanged track keeps the very lists of the previous map.
    if (entries.isSharedWith(lastEntries) && !entries.isEmpty())
        return;
    // Holding the list keeps its buffer from being reused, so shared data means unchanged data.
    lastEntries = entries;
    const qsizetype shown = qMin<qsizetype>(entries.size(), maxRows);
    QList<QVariantMap> next;
    next.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i)
        next.append(entries.at(i).toMap());
    applyRows(next);
    // With 12 entries and maxRows 8, hidden becomes 4.
    if (const int rest = int(entries.size() - shown); rest != hidden) {
        hidden = rest;
        emit hiddenCountChanged();
    }
}

} // namespace tarvo
