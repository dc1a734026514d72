/*
 * Turns a captured snapshot into one run of bytes per table, and such bytes back into a snapshot's
 * tables. Going out, fill() views the records where the snapshot holds them and serialises the
 * tables kept by key into its own buffers, so its views last only until the snapshot changes or
 * goes, or the next fill(). Coming back, fillTable() picks a parser for each table, which checks
 * sizes before copying and answers false on a mismatch; shareTable() takes a table from another
 * snapshot instead. Both directions must keep the same layout: serialiseLists() with parseLists(),
 * and the platform loop of fill() with parsePlatforms().
 */
#include "SnapshotTables.h"

#include "ReusedRoom.h"
#include "sdk/SnapshotBudget.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace tarvo {

namespace {

// Borrows the table's memory, so the view must not outlive the table or a change to it. An empty
// table gives size 0 but still counts as present.
template <typename Record>
TableBytes recordsOf(const RecordTable<Record> &table)
{
    return TableBytes{reinterpret_cast<const char *>(table.data()), table.size() * sizeof(Record), sizeof(Record)};
}

template <typename Record>
TableBytes recordsOf(const std::optional<std::vector<Record>> &table)
{
    // Absent and empty are kept apart: no vector gives present = false, a vector without records
    // gives size 0 with present left true. parseOptional() restores the same difference.
    if (!table)
        return TableBytes{nullptr, 0, sizeof(Record), false};
    return TableBytes{reinterpret_cast<const char *>(table->data()), table->size() * sizeof(Record), sizeof(Record)};
}

// A QHash walks its keys in an order that can differ between two hashes of equal contents, hence
// the sort before anything is written.
template <typename Map>
std::vector<std::uint64_t> sortedKeys(const Map &map)
{
    std::vector<std::uint64_t> keys;
    keys.reserve(std::size_t(map.size()));
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    return keys;
}

// [u64 key][u32 count][count values] for every key, in key order.
template <typename Value>
void serialiseLists(const QHash<std::uint64_t, std::vector<Value>> &lists, QByteArray &out)
{
    // The exact size is worked out first, so the buffer is obtained once and the writes below need
    // no bounds check. With 8-byte values, a list of 3 and an empty one take (12 + 24) + 12 = 48
    // bytes.
    std::size_t total = 0;
    for (auto it = lists.cbegin(); it != lists.cend(); ++it)
        total += sizeof(std::uint64_t) + sizeof(std::uint32_t) + it->size() * sizeof(Value);
    char *at = reusedRoom(out, total);
    for (const std::uint64_t key : sortedKeys(lists)) {
        const std::vector<Value> &values = *lists.constFind(key);
        const auto count = std::uint32_t(values.size());
        // Copied byte by byte because the 12-byte headers leave later keys off an 8-byte boundary.
        std::memcpy(at, &key, sizeof key);
        std::memcpy(at + sizeof key, &count, sizeof count);
        at += sizeof key + sizeof count;
        // An empty list still has its header written, so its key comes back from parseLists().
        if (count != 0)
            std::memcpy(at, values.data(), count * sizeof(Value));
        at += count * sizeof(Value);
    }
}

// At most one list per train of a capture, each within a capture's limit for one train
// (`operation`'s): ten million empty lists would cost gigabytes of map for a few bytes each.
template <typename Value>
bool parseLists(const QByteArray &bytes, QHash<std::uint64_t, std::vector<Value>> &lists, const char *operation)
{
    lists.clear();
    const std::uint32_t mostLists = SnapshotBudget::recordLimit("CopyTrains");
    const std::uint32_t mostValues = SnapshotBudget::recordLimit(operation);
    const char *at = bytes.constData();
    const char *const end = at + bytes.size();
    // Ends well only when the last list stops exactly at the end; leftover bytes too short for a
    // header are refused below. On false, `lists` keeps what was read until then.
    while (at != end) {
        std::uint64_t key = 0;
        std::uint32_t count = 0;
        if (std::size_t(end - at) < sizeof key + sizeof count || std::uint64_t(lists.size()) >= mostLists)
            return false;
        std::memcpy(&key, at, sizeof key);
        std::memcpy(&count, at + sizeof key, sizeof count);
        at += sizeof key + sizeof count;
        // Checked before the vector is allocated, and by division so that no product can overflow.
        // With 20 bytes left and 8-byte values, 20 / 8 = 2: a count of 3 is refused, a count of 2
        // passes and leaves 4 bytes, which the next turn refuses as no header.
        if (std::uint64_t(end - at) / sizeof(Value) < count || count > mostValues)
            return false;
        std::vector<Value> values(count);
        if (count != 0)
            std::memcpy(values.data(), at, count * sizeof(Value));
        at += count * sizeof(Value);
        // A key met twice keeps its last list.
        lists.insert(key, std::move(values));
    }
    return true;
}

// Into `records` as they are: a recycled vector of the same size is overwritten in place.
template <typename Record>
bool parseRecords(const QByteArray &bytes, std::vector<Record> &records)
{
    // Tested before the resize, so a size that does not fit leaves `records` as it was. No bytes
    // at all is a valid, empty table.
    if (bytes.size() % qsizetype(sizeof(Record)) != 0)
        return false;
    records.resize(std::size_t(bytes.size()) / sizeof(Record));
    if (!records.empty()) // an empty vector's data() may be null, which memcpy may not be given
        std::memcpy(static_cast<void *>(records.data()), bytes.constData(), std::size_t(bytes.size()));
    return true;
}

// Straight from the bytes into groups of their exact sizes: no copy of the table, no group grown
// to twice what it holds.
bool parsePlatforms(const QByteArray &bytes, QHash<std::uint64_t, std::vector<PlatformRecord>> &groups)
{
    // No key is written between groups: each record carries its own groupKey, from which the
    // groups are rebuilt. A first pass counts the records of each key, a second copies them,
    // keeping their order within a group. A group that had no platform wrote nothing, so it does
    // not come back.
    constexpr std::size_t size = sizeof(PlatformRecord);
    if (bytes.size() % qsizetype(size) != 0)
        return false;
    const std::size_t count = std::size_t(bytes.size()) / size;
    // Reads only the key's bytes out of record `i`, by memcpy since the byte array promises no
    // alignment for the record.
    const auto keyAt = [&](std::size_t i) {
        std::uint64_t key = 0;
        std::memcpy(&key, bytes.constData() + i * size + offsetof(PlatformRecord, groupKey), sizeof key);
        return key;
    };
    QHash<std::uint64_t, std::size_t> sizes;
    for (std::size_t i = 0; i < count; ++i)
        ++sizes[keyAt(i)];
    groups.clear();
    groups.reserve(sizes.size());
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
        groups[it.key()].reserve(it.value());
    // Every key already has its group with room for all its records, so neither the hash nor a
    // group grows in this pass.
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<PlatformRecord> &group = groups[keyAt(i)];
        group.emplace_back();
        std::memcpy(static_cast<void *>(&group.back()), bytes.constData() + i * size, size);
    }
    return true;
}

// For tables that must be there: nullopt is a failure here, unlike in parseOptional(). The records
// are taken out first so that their memory can be refilled; on false they are not handed back, so
// the table's former contents are not to be counted on.
template <typename Record>
bool parseTable(const std::optional<QByteArray> &bytes, RecordTable<Record> &table)
{
    std::vector<Record> records = table.release();
    if (!bytes || !parseRecords(*bytes, records))
        return false;
    table.assign(std::move(records));
    return true;
}

template <typename Record>
bool parseOptional(const std::optional<QByteArray> &bytes, std::optional<std::vector<Record>> &table)
{
    // Absence is a valid state of these tables, so it clears the optional and succeeds.
    if (!bytes) {
        table.reset();
        return true;
    }
    // An existing vector is kept, so that parseRecords() can reuse its memory.
    if (!table)
        table.emplace();
    return parseRecords(*bytes, *table);
}

} // namespace

SnapshotTables::SnapshotTables(const Snapshot &snapshot)
{
    fill(snapshot);
}

void SnapshotTables::fill(const Snapshot &snapshot)
{
    std::size_t platformCount = 0;
    for (auto it = snapshot.platformsByKey.cbegin(); it != snapshot.platformsByKey.cend(); ++it)
        platformCount += it->size();
    char *platformsAt = reusedRoom(platforms, platformCount * sizeof(PlatformRecord));
    for (const std::uint64_t key : sortedKeys(snapshot.platformsByKey)) {
        const std::vector<PlatformRecord> &group = *snapshot.platformsByKey.constFind(key);
        if (!group.empty())
            std::memcpy(platformsAt, group.data(), group.size() * sizeof(PlatformRecord));
        platformsAt += group.size() * sizeof(PlatformRecord);
    }
    serialiseLists(snapshot.lineStopsByTrain, lineStops);
    serialiseLists(snapshot.pathTracksByTrain, paths);

    // The views are taken only now that the three buffers are filled: reusedRoom() may give a
    // buffer new memory, and a pointer taken earlier would then dangle.
    auto at = [this](HistoryTable table) -> TableBytes & { return tables[std::size_t(table)]; };
    at(HistoryTable::Info) = TableBytes{reinterpret_cast<const char *>(&snapshot.info), sizeof(SnapshotInfo),
                                        sizeof(SnapshotInfo)};
    at(HistoryTable::Trains) = recordsOf(snapshot.trains);
    at(HistoryTable::TrainServices) = recordsOf(snapshot.trainServices);
    at(HistoryTable::TrainDetails) = recordsOf(snapshot.trainDetails);
    at(HistoryTable::Tracks) = recordsOf(snapshot.tracks);
    at(HistoryTable::Stations) = recordsOf(snapshot.stations);
    // Platforms lie back to back without headers, so they keep a real record size, where the two
    // kinds of lists below, of varying length, are given 1.
    at(HistoryTable::Platforms) = TableBytes{platforms.constData(), std::size_t(platforms.size()), sizeof(PlatformRecord)};
    at(HistoryTable::SignalRecords) = recordsOf(snapshot.signalRecords);
    at(HistoryTable::TrackNodes) = recordsOf(snapshot.trackNodes);
    at(HistoryTable::SignalStates) = recordsOf(snapshot.signalStates);
    // Not kept as records (HistoryStore encodes them from the table): only their size.
    at(HistoryTable::SignalTextures) = TableBytes{nullptr, snapshot.signalTextures.size() * sizeof(SignalTextureRecord),
                                                  sizeof(SignalTextureRecord)};
    at(HistoryTable::LineStops) = TableBytes{lineStops.constData(), std::size_t(lineStops.size()), 1};
    at(HistoryTable::Paths) = TableBytes{paths.constData(), std::size_t(paths.size()), 1};
    at(HistoryTable::Reservations) = recordsOf(snapshot.reservations);
    at(HistoryTable::Occupations) = recordsOf(snapshot.occupations);
    // This also erases what setWaits() gave before, so setWaits() has to come after each fill().
    at(HistoryTable::Waits) = TableBytes{nullptr, 0, 1, false}; // the history's own, not the snapshot's
}

// Checks sizes and counts, not the values inside the records. After false the table may be emptied
// or partly filled, so the snapshot should not be used as if it held that table.
bool fillTable(Snapshot &snapshot, HistoryTable table, const std::optional<QByteArray> &bytes)
{
    switch (table) {
    case HistoryTable::Info:
        // Exactly one record is expected, so a multiple of the size is refused too.
        if (!bytes || bytes->size() != qsizetype(sizeof(SnapshotInfo)))
            return false;
        std::memcpy(&snapshot.info, bytes->constData(), sizeof(SnapshotInfo));
        return true;
    case HistoryTable::Trains:
        return parseTable(bytes, snapshot.trains);
    case HistoryTable::TrainServices:
        return parseTable(bytes, snapshot.trainServices);
    case HistoryTable::TrainDetails:
        return parseTable(bytes, snapshot.trainDetails);
    case HistoryTable::Tracks:
        return parseTable(bytes, snapshot.tracks);
    case HistoryTable::Stations:
        return parseTable(bytes, snapshot.stations);
    case HistoryTable::Platforms:
        return bytes && parsePlatforms(*bytes, snapshot.platformsByKey);
    case HistoryTable::SignalRecords:
        return parseTable(bytes, snapshot.signalRecords);
    case HistoryTable::TrackNodes:
        return parseTable(bytes, snapshot.trackNodes);
    case HistoryTable::SignalStates:
        return parseTable(bytes, snapshot.signalStates);
    case HistoryTable::SignalTextures:
        if (!bytes || bytes->size() % qsizetype(sizeof(SignalTextureRecord)) != 0)
            return false;
        snapshot.signalTextures.assign(reinterpret_cast<const SignalTextureRecord *>(bytes->constData()),
                                       std::size_t(bytes->size()) / sizeof(SignalTextureRecord));
        return true;
    case HistoryTable::LineStops:
        // The name selects the limit on one train's list; the number of lists has the same limit
        // for line stops and paths.
        return bytes && parseLists(*bytes, snapshot.lineStopsByTrain, "CopyTrainLineStops");
    case HistoryTable::Paths:
        return bytes && parseLists(*bytes, snapshot.pathTracksByTrain, "CopyTrainPathTracks");
    case HistoryTable::Reservations:
        return parseOptional(bytes, snapshot.reservations);
    case HistoryTable::Occupations:
        return parseOptional(bytes, snapshot.occupations);
    // A snapshot has no field for the waits, so asking for them ends in false. With no default
    // label, a compiler that warns on unhandled enum values can point out a table added later.
    case HistoryTable::Waits:
        break;
    }
    return false;
}

// The hashes kept by key are implicitly shared by Qt: assigning one takes a reference, and a later
// change to either snapshot detaches its own copy and leaves the other alone.
void shareTable(Snapshot &to, const Snapshot &from, HistoryTable table)
{
    switch (table) {
    case HistoryTable::Info:
        to.info = from.info;
        break;
    case HistoryTable::Trains:
        to.trains = from.trains;
        break;
    case HistoryTable::TrainServices:
        to.trainServices = from.trainServices;
        break;
    case HistoryTable::TrainDetails:
        to.trainDetails = from.trainDetails;
        break;
    case HistoryTable::Tracks:
        to.tracks = from.tracks;
        break;
    case HistoryTable::Stations:
        to.stations = from.stations;
        break;
    case HistoryTable::Platforms:
        to.platformsByKey = from.platformsByKey;
        break;
    case HistoryTable::SignalRecords:
        to.signalRecords = from.signalRecords;
        break;
    case HistoryTable::TrackNodes:
        to.trackNodes = from.trackNodes;
        break;
    case HistoryTable::SignalStates:
        to.signalStates = from.signalStates;
        break;
    case HistoryTable::SignalTextures:
        to.signalTextures = from.signalTextures;
        break;
    case HistoryTable::LineStops:
        to.lineStopsByTrain = from.lineStopsByTrain;
        break;
    case HistoryTable::Paths:
        to.pathTracksByTrain = from.pathTracksByTrain;
        break;
    // An absent table is carried over as well: an empty optional in `from` clears the one in `to`.
    case HistoryTable::Reservations:
        to.reservations = from.reservations;
        break;
    case HistoryTable::Occupations:
        to.occupations = from.occupations;
        break;
    case HistoryTable::Waits:
        break;
    }
}

} // namespace tarvo
