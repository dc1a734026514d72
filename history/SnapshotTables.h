// The tables of a snapshot as bytes, the history's view of it, and the way back to a snapshot.
#pragma once

#include "TableVersion.h"
#include "sdk/Snapshot.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>

namespace tarvo {

// One table's bytes: the records in place for fixed-size tables, or a serialised form.
struct TableBytes {
    const char *data = nullptr;
    std::size_t size = 0;
    std::uint32_t recordSize = 1; // 1: not made of fixed-size records
    bool present = true;          // false: the SDK had no such table
};

// Seen in place where the snapshot holds records; the tables kept by key (platforms, line stops,
// paths) are serialised in key order so that equal contents give equal bytes.
class SnapshotTables
{
public:
    SnapshotTables() = default;
    explicit SnapshotTables(const Snapshot &snapshot);

    // Views `snapshot`, serialising into the memory this one's tables held (no fresh pages for
    // tables of megabytes at every capture).
    void fill(const Snapshot &snapshot);

    TableBytes operator[](HistoryTable table) const { return tables[std::size_t(table)]; }
    // The waits are not the snapshot's: the history sets them beside its tables.
    void setWaits(const TableBytes &waits) { tables[std::size_t(HistoryTable::Waits)] = waits; }

private:
    QByteArray platforms, lineStops, paths;
    std::array<TableBytes, kHistoryTableCount> tables;
};

// Sets `table` of `snapshot` from its decoded bytes (nullopt: absent), refilling the memory the
// snapshot's table holds when nothing shares it (a recycled snapshot); false when the bytes cannot
// be that table (a size that is not a whole number of records, a list running past its end).
bool fillTable(Snapshot &snapshot, HistoryTable table, const std::optional<QByteArray> &bytes);
// Makes `table` of `to` that of `from`: record tables and lists are shared, not copied.
void shareTable(Snapshot &to, const Snapshot &from, HistoryTable table);

} // namespace tarvo
