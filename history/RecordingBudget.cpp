/*
 * Judges the sizes a recording declares against fixed limits and a memory budget, and words each
 * refusal in French. limitOf() ties a table to its record size and to the capture operation whose
 * record limit applies; tableLimit() and decodedBytes() work out bytes from it. The admit methods
 * run their tests in order and return at the first that fails. admitVersion() and admitMoment()
 * add to `held` only after the last test, so a refusal leaves the total unchanged. Nothing lowers
 * `held`: one object keeps one running total.
 */
#include "RecordingBudget.h"

#include "conversion/WaitRecords.h"
#include "sdk/Snapshot.h"
#include "sdk/SnapshotBudget.h"

#include <QLocale>

#include <algorithm>

namespace tarvo {

namespace {

struct TableLimit {
    // For a table with a list per train, the operation's record limit applies to each list, not to
    // the whole table.
    const char *operation; // the capture's, for its record limit and name; null: one record
    std::uint64_t recordSize;
    bool perTrain; // a list per train, serialised as [u64 train][u32 count][records]
    bool indexed = false; // decoded into a RecordTable, with an index by id
};

TableLimit limitOf(HistoryTable table)
{
    switch (table) {
    case HistoryTable::Info: return {nullptr, sizeof(SnapshotInfo), false};
    case HistoryTable::Trains: return {"CopyTrains", sizeof(TrainRecord), false, true};
    case HistoryTable::TrainServices: return {"CopyTrainServices", sizeof(TrainServiceRecord), false, true};
    case HistoryTable::TrainDetails: return {"CopyTrainDetails", sizeof(TrainDetailRecord), false, true};
    case HistoryTable::Tracks: return {"CopyTracks", sizeof(TrackRecord), false, true};
    case HistoryTable::Stations: return {"CopyStations", sizeof(StationRecord), false, true};
    case HistoryTable::Platforms: return {"CopyPlatforms", sizeof(PlatformRecord), false};
    case HistoryTable::SignalRecords: return {"CopySignals", sizeof(::SignalRecord), false, true};
    case HistoryTable::TrackNodes: return {"CopyTrackNodes", sizeof(TrackNodeRecord), false, true};
    case HistoryTable::SignalStates: return {"CopySignalStates", sizeof(SignalStateRecord), false, true};
    case HistoryTable::SignalTextures: return {"CopySignalTextures", sizeof(SignalTextureRecord), false};
    case HistoryTable::LineStops: return {"CopyTrainLineStops", sizeof(TrainLineStopRecord), true};
    case HistoryTable::Paths: return {"CopyTrainPathTracks", sizeof(std::uint64_t), true};
    case HistoryTable::Reservations: return {"CopyTrackReservations", sizeof(TrackUsageRecord), false};
    case HistoryTable::Occupations: return {"CopyTrackOccupations", sizeof(TrackUsageRecord), false};
    // Waits are measured in bytes: tableLimit() takes their bound from WaitRecords, not from a
    // record count.
    case HistoryTable::Waits: return {nullptr, 1, false};
    }
    // Reached only by a value outside the enumeration: the zero record size gives a limit of 0,
    // and decodedBytes() tests for it before dividing.
    return {nullptr, 0, false};
}

// 12 bytes before the records of each list: the train's id, then the count.
constexpr std::uint64_t kListHeader = sizeof(std::uint64_t) + sizeof(std::uint32_t);

// Room for one list per train besides the capture's records.
std::uint64_t listHeaders()
{
    return std::uint64_t(SnapshotBudget::recordLimit("CopyTrains")) * kListHeader;
}

QString number(std::uint64_t value)
{
    return QLocale(QLocale::French).toString(qulonglong(value));
}

QString megabytes(std::uint64_t bytes)
{
    // Rounded up, so that one byte over 1 MiB reads as 2 and a size just past a limit does not
    // read as equal to a limit of whole megabytes.
    return number((bytes + (1 << 20) - 1) >> 20);
}

QString amount(std::uint64_t bytes)
{
    return bytes < (1 << 20) ? QStringLiteral("%1 octets").arg(number(bytes)) : megabytes(bytes) + QStringLiteral(" Mo");
}

QString tableName(HistoryTable table)
{
    // Info and Waits have no capture operation to look a name up by, so they are named here, along
    // with the two tables that hold a list per train.
    switch (table) {
    case HistoryTable::Info: return QStringLiteral("informations");
    case HistoryTable::LineStops: return QStringLiteral("arrêts des trains");
    case HistoryTable::Paths: return QStringLiteral("parcours des trains");
    case HistoryTable::Waits: return QStringLiteral("attentes des trains");
    default: return SnapshotBudget::tableName(limitOf(table).operation);
    }
}

} // namespace

// A negative budget counts as 0 instead of wrapping to a huge unsigned one.
RecordingBudget::RecordingBudget(std::int64_t memoryBytes) : memory(std::uint64_t(std::max<std::int64_t>(memoryBytes, 0)))
{
}

std::uint64_t RecordingBudget::tableLimit(HistoryTable table)
{
    const TableLimit limit = limitOf(table);
    if (table == HistoryTable::Waits)
        return WaitRecords::largestTable();
    if (!limit.operation)
        return limit.recordSize;
    const std::uint64_t records = SnapshotBudget::recordLimit(limit.operation);
    if (limit.perTrain) {
        const std::uint64_t trains = SnapshotBudget::recordLimit("CopyTrains");
        // With 1000 trains and 10 records of 8 bytes each, the lists could take 1000 * (12 + 80) =
        // 92000 bytes. The capture's byte limit is widened by the headers, which are not records.
        return std::min(trains * (kListHeader + records * limit.recordSize), SnapshotBudget::kMaxBytes + listHeaders());
    }
    return std::min<std::uint64_t>(records * limit.recordSize, SnapshotBudget::kMaxBytes);
}

std::uint64_t RecordingBudget::decodedBytes(HistoryTable table, std::uint64_t size)
{
    const TableLimit limit = limitOf(table);
    if (!limit.indexed || limit.recordSize == 0)
        return size;
    // RecordTable: the ids by position, and an IdIndex at most half full of 16-byte slots.
    const std::uint64_t records = size / limit.recordSize;
    // Slots double from 16 until they are at least twice the records: 100 records need 200, hence
    // 256 slots, or 4096 bytes, plus 800 bytes of ids. An empty table still counts 16 slots.
    std::uint64_t indexSlots = 16;
    while (indexSlots < records * 2)
        indexSlots <<= 1;
    return size + records * sizeof(std::uint64_t) + indexSlots * 16;
}

std::uint64_t RecordingBudget::momentLimit(std::int64_t memoryBytes)
{
    // A budget of 200 MiB would give 100, so the floor of 128 MiB applies; 1 GiB gives 512 MiB.
    return std::max(std::uint64_t(std::max<std::int64_t>(memoryBytes, 0)) / 2, kSmallestMomentLimit);
}

QString RecordingBudget::overMemory() const
{
    return QStringLiteral("plus de %1 Mo à garder en mémoire (la mémoire de l’historique)").arg(megabytes(memory));
}

QString RecordingBudget::admitChunk(std::uint32_t length) const
{
    // Only tested, not added to `held`: the payload read is temporary, and what stays of it is
    // counted when its version or moment is admitted. Filling the budget exactly is allowed.
    if (held + length > memory)
        return overMemory();
    return QString();
}

QString RecordingBudget::admitVersion(HistoryTable table, TableVersion::Kind kind, std::uint64_t size,
                                      std::uint64_t payloadSize, std::uint64_t work, int chainLength,
                                      std::uint64_t heldBytes)
{
    const TableLimit limit = limitOf(table);
    const std::uint64_t largest = tableLimit(table);
    // First, because the delta bound below is computed from `size`, which must already be within
    // the table's limit.
    if (size > largest) {
        // These tables are reported in bytes: list headers are mixed in with the records, or there
        // is no record limit, so dividing by the record size would not give a meaningful count.
        if (limit.perTrain || !limit.operation)
            return QStringLiteral("table des %1 trop volumineuse (%2, au plus %3)")
                .arg(tableName(table), amount(size), amount(largest));
        // Dividing is possible here: each table with an operation has a nonzero record size.
        return QStringLiteral("table des %1 trop grande (%2 enregistrements, au plus %3)")
            .arg(tableName(table), number(size / limit.recordSize), number(largest / limit.recordSize));
    }
    // A delta's runs hold each record at most once, each run with its own header.
    if (kind == TableVersion::Kind::Delta && payloadSize > size + (size + 1) * 2 * sizeof(std::uint32_t))
        return QStringLiteral("changements de la table des %1 trop volumineux (%2 Mo pour une table de %3 Mo)")
            .arg(tableName(table), megabytes(payloadSize), megabytes(size));
    // A chain of exactly 64 versions passes, 65 is refused.
    if (chainLength > kMaxChainLength)
        return QStringLiteral("chaîne de versions de la table des %1 trop longue (%2 versions, au plus %3)")
            .arg(tableName(table), number(std::uint64_t(chainLength)), number(kMaxChainLength));
    if (work > kMaxDecodeWork)
        return QStringLiteral("table des %1 trop longue à décoder (%2 Mo à décompresser, au plus %3 Mo)")
            .arg(tableName(table), megabytes(work), megabytes(kMaxDecodeWork));
    if (held + heldBytes > memory)
        return overMemory();
    held += heldBytes;
    return QString();
}

QString RecordingBudget::admitMoment(std::uint64_t bytes, std::uint64_t decoded, std::uint64_t work,
                                     std::uint64_t heldBytes)
{
    // The list headers count twice because two tables, the line stops and the paths, hold a list
    // per train; the waits come on top of the capture's own limit.
    const std::uint64_t largest = SnapshotBudget::kMaxBytes + 2 * listHeaders() + WaitRecords::largestTable();
    if (bytes > largest)
        return QStringLiteral("moment trop volumineux (%1 Mo de tables, au plus %2 Mo)")
            .arg(megabytes(bytes), megabytes(largest));
    // Within a capture's limits, yet more than the replay may hold decoded besides the history.
    const std::uint64_t replayed = momentLimit(std::int64_t(memory));
    // The decoded size is held to its own limit and is not added to `held`, which counts only what
    // the moment leaves in memory. With a small budget this limit can exceed the budget itself,
    // through the floor in momentLimit().
    if (decoded > replayed)
        return QStringLiteral("moment trop volumineux pour la mémoire de l’historique (%1 Mo une fois décodé, au plus %2 Mo)")
            .arg(megabytes(decoded), megabytes(replayed));
    if (work > kMaxDecodeWork)
        return QStringLiteral("moment trop long à décoder (%1 Mo à décompresser, au plus %2 Mo)")
            .arg(megabytes(work), megabytes(kMaxDecodeWork));
    if (held + heldBytes > memory)
        return overMemory();
    held += heldBytes;
    return QString();
}

} // namespace tarvo
