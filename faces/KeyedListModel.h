// A list model whose rows are entries of one table of the live snapshot, keyed by their id.
// Each update is applied as changes (rows removed, moved, inserted, changed) so that views keep
// their delegates, scroll position and hover state while the data moves under them.
#pragma once

#include "EntryRoles.h"

#include <QAbstractListModel>
#include <QHash>

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvo {

class KeyedListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    // Roles are numbered from Qt::UserRole + 1 in the order of the source's role table.
    explicit KeyedListModel(std::unique_ptr<RowSource> source, QObject *parent = nullptr);

    // Rows of an update whose changes come one by one, each naming the roles that changed; beyond
    // that many changed rows, each run of them comes as one change naming the roles changed in it.
    static constexpr int kRolesComparedUpTo = 64;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int count() const { return int(rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

protected:
    // One row: the entry's id and its position in the table of the snapshot shown (or, while an
    // update is applied, of the previous one).
    struct Row {
        std::uint64_t id = 0;
        std::uint32_t position = 0;
        bool previous = false;
    };

    // Shows `snapshot` with the entries at `positions` of its table as rows, in that order.
    void showRows(const LiveSnapshotPtr &snapshot, const std::vector<std::uint32_t> &positions);
    // Shows `snapshot`, whose table and showing are those already shown: no row changes.
    void keepRows(const LiveSnapshotPtr &snapshot);

    // The value of a role the model works out itself; none by default.
    virtual QVariant derivedData(int row, int role) const;

    std::uint64_t idAt(int row) const { return rows[std::size_t(row)].id; }
    std::uint32_t positionAt(int row) const { return rows[std::size_t(row)].position; }
    const RowSource &rowSource() const { return *source; }

private:
    void applyRows(std::vector<Row> next);
    void updateRow(int row, const Row &entry);
    // All rows at once, for updates that would cost more as single changes.
    void replaceRows(std::vector<Row> next);
    ColumnSet changedColumns(const Row &before, const Row &after) const;
    static QList<int> rolesOf(ColumnSet columns);

    std::unique_ptr<RowSource> source;
    std::vector<Row> rows;
};

} // namespace tarvo
