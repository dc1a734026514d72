// A list model whose rows are entries of the live data map keyed by their "id".
// Each update is applied as changes (rows removed, moved, inserted, changed) so that views keep
// their delegates, scroll position and hover state while the data moves under them.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QVariantMap>

#include <utility>
#include <vector>

namespace tarvo {

class KeyedListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    // One role of the rows, the only place it is declared: the entry's key it shows, the name the
    // documents know it by, and the value (of the type the role always has) for an entry without
    // the key or with a value of another type. A role without a key is worked out by the model
    // (see derivedData). Roles are numbered from Qt::UserRole + 1 in the order given.
    struct Key {
        QString key;
        QByteArray role;
        QVariant fallback;
    };

    KeyedListModel(QList<Key> roles, QObject *parent = nullptr);

    // Rows of an update whose changed roles are worked out one by one; beyond that many changed
    // rows, each run of them changes every role with a key.
    static constexpr int kRolesComparedUpTo = 64;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int count() const { return int(rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

protected:
    // Makes the rows equal to `next`, entry by entry, keyed by their "id".
    void applyRows(const QList<QVariantMap> &next);

    // The value of a role without a key; none by default.
    virtual QVariant derivedData(const QVariantMap &entry, int role) const;

    const QList<QVariantMap> &entries() const { return rows; }

private:
    void updateRow(int row, const QVariantMap &entry);
    // All rows at once, for updates that would cost more as single changes.
    void replaceRows(const QList<QVariantMap> &next);
    // Roles with a key whose values differ between two entries of the same id.
    QList<int> changedRoles(const QVariantMap &before, const QVariantMap &after) const;

    QList<Key> roles;
    std::vector<std::pair<QString, int>> roleKeysInOrder; // roles with a key: key and column, by key
    QList<int> keyedRoles;           // every role with a key
    QList<QVariantMap> rows;
};

} // namespace tarvo
