// A list model whose rows are entries of the live data map keyed by their "id".
// Each update is applied as changes (rows removed, moved, inserted, changed) so that views keep
// their delegates, scroll position and hover state while the data moves under them.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>

class KeyedListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    explicit KeyedListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int count() const { return int(rows.size()); }

    // The entry shown in a row.
    QVariantMap entry(int row) const { return rows.value(row); }

signals:
    void countChanged();

protected:
    // Makes the rows equal to `next`, entry by entry, keyed by their "id".
    void applyRows(const QList<QVariantMap> &next);

    // Roles whose values differ between two entries of the same id; empty when none.
    virtual QList<int> changedRoles(const QVariantMap &before, const QVariantMap &after) const = 0;

    const QList<QVariantMap> &entries() const { return rows; }

private:
    void updateRow(int row, const QVariantMap &entry);
    // All rows at once, for updates that would cost more as single changes.
    void replaceRows(const QList<QVariantMap> &next);

    QList<QVariantMap> rows;
};
