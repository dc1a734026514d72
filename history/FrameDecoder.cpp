/*
 * Turns the compressed table versions of a history frame back into a snapshot. Each changed table
 * is rebuilt by walking its base links back to a whole version, or to the version decoded last,
 * then applying what lies between. Three routes do this: tables of records write into typed
 * vectors, signal textures go through their own table type, and the rest are decoded as bytes that
 * fillTable puts into the snapshot. A route can keep its latest result with the version it came
 * from, so stepping forward is cheap. Damaged data and an interruption look the same to the
 * caller: no result.
 */
#include "FrameDecoder.h"

#include "Compression.h"
#include "RecordingBudget.h"

#include <cstring>
#include <vector>

namespace tarvo {

namespace {

// A table's decoded bytes kept to apply the next deltas to: more than any network the game builds
// has in one of its tables that are not records.
constexpr std::uint64_t kLargestKeptBytes = std::uint64_t(16) << 20;

// Calls `run(first, count, records)` for each run of a delta's decompressed bytes, laid out as
// [u32 first][u32 count][count records]; false when a run falls outside a table of `tableRecords`
// records or the runs are cut short.
template <typename Run>
bool forEachRun(const QByteArray &runs, std::uint32_t recordSize, std::uint64_t tableRecords, Run &&run)
{
    const char *at = runs.constData();
    const char *const end = at + runs.size();
    // With records of 4 bytes, a run of 3 takes 8 + 12 = 20 bytes, and the next header starts
    // right after. No runs at all is valid and changes nothing.
    while (at != end) {
        std::uint32_t first = 0, count = 0;
        if (std::size_t(end - at) < sizeof first + sizeof count)
            return false;
        std::memcpy(&first, at, sizeof first);
        std::memcpy(&count, at + sizeof first, sizeof count);
        at += sizeof first + sizeof count;
        const std::uint64_t bytes = std::uint64_t(count) * recordSize;
        // Both sums are made in 64 bits: first 4294967295 with count 1 would wrap to 0 in 32 bits
        // and pass as inside the table. In a table of 10 records, first 8 with count 3 is refused,
        // as 11 > 10.
        if (std::uint64_t(first) + count > tableRecords || std::uint64_t(end - at) < bytes)
            return false;
        run(first, count, at);
        at += bytes;
    }
    return true;
}

} // namespace

// Runs are written as they are read, so a false result can leave the table partly changed; the
// callers here then drop it.
bool applyDelta(QByteArray &table, const QByteArray &runs, std::uint32_t recordSize)
{
    if (recordSize == 0 || std::size_t(table.size()) % recordSize != 0)
        return false;
    return applyDelta(table.data(), std::size_t(table.size()), runs, recordSize); // detaches once
}

bool applyDelta(char *table, std::size_t size, const QByteArray &runs, std::uint32_t recordSize)
{
    if (recordSize == 0 || size % recordSize != 0)
        return false;
    return forEachRun(runs, recordSize, std::uint64_t(size) / recordSize,
                      [&](std::uint32_t first, std::uint32_t count, const char *records) {
                          if (count != 0) // an empty table's memory may be null
                              std::memcpy(table + std::uint64_t(first) * recordSize, records,
                                          std::uint64_t(count) * recordSize);
                      });
}

// Rebuilds a table of records straight in typed memory. `decoded` and its version form a pair kept
// from the last success; a failure leaves both untouched, but `table` may then have lost its
// records. The caller must have checked that the version is not null and belongs to this table.
template <typename Record>
bool FrameDecoder::decodeRecords(const TableVersionPtr &version, RecordTable<Record> &table,
                                 RecordTable<Record> &decoded)
{
    TableVersionPtr &decodedVersion = decodedRecordVersions[std::size_t(version->table)];
    if (version->kind == TableVersion::Kind::Absent)
        return false; // the game always has these tables
    // The same version object means the same records, so the table is shared and nothing is
    // decoded.
    if (version == decodedVersion) {
        table = decoded;
        return true;
    }
    std::vector<const TableVersion *> deltas;
    const TableVersion *start = version.get();
    // Collected newest first, and applied in reverse below. For a whole version followed by deltas
    // 1, 2 and 3, with 1 decoded last, this collects 3 and 2.
    while ((start->kind == TableVersion::Kind::Delta || start->kind == TableVersion::Kind::Patch)
           && start != decodedVersion.get()) {
        deltas.push_back(start);
        start = start->base.get();
        if (!start || start->table != version->table)
            return false;
    }
    const auto bytesOf = [](const std::vector<Record> &records) { return records.size() * sizeof(Record); };
    std::vector<Record> records = table.release();
    if (start == decodedVersion.get()) {
        // A copy: the records decoded last stay as they are in the snapshots that share them.
        records.assign(decoded.begin(), decoded.end());
    } else if (start->kind == TableVersion::Kind::Whole) {
        if (start->size % sizeof(Record) != 0)
            return false;
        const std::size_t count = std::size_t(start->size / sizeof(Record));
        if (records.capacity() < count)
            records = std::vector<Record>(); // growing would copy records about to be overwritten
        records.resize(count);
        if (!decompressBytesInto(start->codec, start->payload, start->size, reinterpret_cast<char *>(records.data())))
            return false;
    } else {
        return false;
    }
    // Kept outside the loop so that consecutive patches swap between two buffers; the prefix and
    // the output must not overlap.
    std::vector<Record> patched;
    for (auto it = deltas.rbegin(); it != deltas.rend(); ++it) {
        const TableVersion &delta = **it;
        // Runs are counted in records, so one record size must hold along the whole chain.
        if (delta.recordSize != start->recordSize || interrupted())
            return false;
        if (delta.kind == TableVersion::Kind::Patch) {
            // A patch holds the entire new table, compressed with the previous one as prefix, so
            // its decoded payload is as large as the table, and it may change the number of
            // records. The call below takes no codec, only zstd.
            if (delta.codec != HistoryCodec::Zstd || delta.payloadSize != delta.size || delta.size % sizeof(Record) != 0)
                return false;
            patched.resize(std::size_t(delta.size / sizeof(Record)));
            if (!decompressAfterInto(reinterpret_cast<const char *>(records.data()), bytesOf(records), delta.payload,
                                     delta.size, reinterpret_cast<char *>(patched.data())))
                return false;
            std::swap(records, patched);
            continue;
        }
        // A delta only replaces records, so the table keeps its size. For 1000 records of 40 bytes
        // with one changed, size is 40000 while payloadSize, the runs alone, is 8 + 40 = 48.
        if (delta.size != bytesOf(records))
            return false;
        const std::optional<QByteArray> runs = decompressBytes(delta.codec, delta.payload, delta.payloadSize);
        if (!runs || !applyDelta(reinterpret_cast<char *>(records.data()), bytesOf(records), *runs, delta.recordSize))
            return false;
    }
    table.assign(std::move(records));
    decoded = table;
    // Set only after every step succeeded, together with `decoded`: the next call relies on the
    // two matching.
    decodedVersion = version;
    return true;
}

// Picks the typed member for the table. A false result has two meanings, told apart by `handled`:
// true means that decoding failed, false that this is not a table of records and the bytes route
// must take it.
bool FrameDecoder::decodeRecordTable(Snapshot &snapshot, HistoryTable table, const TableVersionPtr &version,
                                     bool &handled)
{
    handled = true;
    switch (table) {
    case HistoryTable::Trains: return decodeRecords(version, snapshot.trains, decodedRecords.trains);
    case HistoryTable::TrainServices: return decodeRecords(version, snapshot.trainServices, decodedRecords.trainServices);
    case HistoryTable::TrainDetails: return decodeRecords(version, snapshot.trainDetails, decodedRecords.trainDetails);
    case HistoryTable::Tracks: return decodeRecords(version, snapshot.tracks, decodedRecords.tracks);
    case HistoryTable::Stations: return decodeRecords(version, snapshot.stations, decodedRecords.stations);
    case HistoryTable::SignalRecords: return decodeRecords(version, snapshot.signalRecords, decodedRecords.signalRecords);
    case HistoryTable::TrackNodes: return decodeRecords(version, snapshot.trackNodes, decodedRecords.trackNodes);
    case HistoryTable::SignalStates: return decodeRecords(version, snapshot.signalStates, decodedRecords.signalStates);
    default: break;
    }
    handled = false;
    return false;
}

// Returns the table's bytes, with `ok` telling an absent table (true, no bytes) from a failure
// (false, no bytes). The bytes share memory with the cache, so the next delta is applied without a
// copy once the caller has let its own go.
std::optional<QByteArray> FrameDecoder::decodeTable(const TableVersionPtr &version, bool &ok)
{
    ok = false;
    if (!version)
        return std::nullopt;
    const std::size_t index = std::size_t(version->table);
    if (index >= kHistoryTableCount)
        return std::nullopt;
    if (version->kind == TableVersion::Kind::Absent) {
        ok = true;
        return std::nullopt;
    }
    Cached &cached = cache[index];
    if (cached.version == version) {
        ok = true;
        return cached.bytes;
    }

    // Back along the deltas to a whole version, or to the one decoded last.
    std::vector<const TableVersion *> deltas;
    const TableVersion *start = version.get();
    while ((start->kind == TableVersion::Kind::Delta || start->kind == TableVersion::Kind::Patch)
           && start != cached.version.get()) {
        deltas.push_back(start);
        start = start->base.get();
        if (!start || start->table != version->table)
            return std::nullopt;
    }
    QByteArray bytes;
    if (start == cached.version.get()) {
        // Taken, not shared: the deltas then write into it without copying the whole table.
        bytes = std::move(cached.bytes);
        // Emptied before anything can fail: if a later step does, the next call starts again from
        // a whole version instead of pairing a version with missing bytes.
        cached = Cached{};
    } else if (start->kind == TableVersion::Kind::Whole) {
        // Into the memory of the version decoded last, which this one replaces.
        bytes = std::move(cached.bytes);
        cached = Cached{};
        if (!decompressBytesInto(start->codec, start->payload, start->size, bytes))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    for (auto it = deltas.rbegin(); it != deltas.rend(); ++it) {
        const TableVersion &delta = **it;
        if (delta.recordSize != start->recordSize || interrupted())
            return std::nullopt;
        if (delta.kind == TableVersion::Kind::Patch) {
            if (delta.codec != HistoryCodec::Zstd || delta.payloadSize != delta.size)
                return std::nullopt;
            std::optional<QByteArray> patched = decompressAfter(bytes, delta.payload, delta.size);
            if (!patched)
                return std::nullopt;
            bytes = std::move(*patched);
            continue;
        }
        if (delta.size != std::uint64_t(bytes.size()))
            return std::nullopt;
        const std::optional<QByteArray> runs = decompressBytes(delta.codec, delta.payload, delta.payloadSize);
        if (!runs || !applyDelta(bytes, *runs, delta.recordSize))
            return std::nullopt;
    }
    cached = Cached{version, bytes};
    ok = true;
    return bytes;
}

// Keeps the texture table rather than its bytes. Only plain deltas are followed here: a patch
// needs the previous bytes as its prefix, so a chain that meets one goes through decodeTable
// whole.
std::optional<TextureTable> FrameDecoder::decodeTextures(const TableVersionPtr &version)
{
    if (version == texturesVersion)
        return textures;
    constexpr std::uint32_t recordSize = sizeof(SignalTextureRecord);
    std::vector<const TableVersion *> deltas;
    const TableVersion *start = version.get();
    while (start->kind == TableVersion::Kind::Delta && start != texturesVersion.get()) {
        deltas.push_back(start);
        start = start->base.get();
        if (!start || start->table != version->table)
            return std::nullopt;
    }
    TextureTable table;
    if (start == texturesVersion.get()) {
        table = textures;
    } else {
        // From records, which are not kept: a whole version and the deltas after it, or any other
        // chain decoded as bytes.
        if (start->kind == TableVersion::Kind::Whole) {
            if (start->size % recordSize != 0 || !wholeReader.start(start->codec, start->payload, start->size))
                return std::nullopt;
            static const SignalTextureRecord blank{};
            bool ok = true;
            // The reader only moves forward and its pointer lasts until the next read, so records
            // have to be taken in order, one at a time. After a failed read the blank record
            // stands in and ok stays false.
            table.assign(std::size_t(start->size / recordSize), [&](std::size_t) {
                const char *at = wholeReader.read(recordSize);
                ok = ok && at;
                return at ? reinterpret_cast<const SignalTextureRecord *>(at) : &blank;
            });
            if (!ok || !wholeReader.finished())
                return std::nullopt;
        } else {
            bool ok = false;
            const std::optional<QByteArray> bytes = decodeTable(version, ok);
            // The bytes already contain every delta, so none is left to apply below; they are not
            // kept, as the table itself is.
            cache[std::size_t(HistoryTable::SignalTextures)] = Cached{};
            deltas.clear();
            if (!bytes || bytes->size() % qsizetype(recordSize) != 0)
                return std::nullopt;
            table.assign(reinterpret_cast<const SignalTextureRecord *>(bytes->constData()),
                         std::size_t(bytes->size()) / recordSize);
        }
    }
    // Every delta's records replace the table's in one pass. The newest delta is read first and a
    // record an older one holds for the same place is skipped: copying every delta's records, or
    // making the table anew per delta, would cost far more than the records that survive.
    std::vector<QByteArray> runsOfDeltas; // the records below point into them
    runsOfDeltas.reserve(deltas.size());
    std::vector<bool> replaced(table.size());
    std::vector<std::uint32_t> positions;
    std::vector<const SignalTextureRecord *> records;
    for (const TableVersion *delta : deltas) {
        // Every delta is checked against the same table, which works because deltas never change
        // its size.
        if (delta->recordSize != recordSize || delta->size != std::uint64_t(table.size()) * recordSize
            || interrupted())
            return std::nullopt;
        std::optional<QByteArray> runs = decompressBytes(delta->codec, delta->payload, delta->payloadSize);
        if (!runs)
            return std::nullopt;
        runsOfDeltas.push_back(std::move(*runs));
        const bool read = forEachRun(runsOfDeltas.back(), recordSize, table.size(),
                                     [&](std::uint32_t first, std::uint32_t count, const char *at) {
                                         for (std::uint32_t k = 0; k < count; ++k) {
                                             // If the newest delta has places 5 and 6 and an older
                                             // one 6 and 7, the older record 6 is skipped and
                                             // positions becomes 5, 6, 7, with `records` in step.
                                             if (replaced[first + k])
                                                 continue;
                                             replaced[first + k] = true;
                                             positions.push_back(first + k);
                                             records.push_back(reinterpret_cast<const SignalTextureRecord *>(at) + k);
                                         }
                                     });
        if (!read)
            return std::nullopt;
    }
    if (!positions.empty()) {
        TextureTable patched;
        patched.assignReplacing(table, positions, records);
        table = std::move(patched);
    }
    texturesVersion = version;
    textures = table;
    return table;
}

// Adds up the tables that decoding this frame would rebuild, skipping those shared with the last
// snapshot. Signal textures are left out of the sum.
std::uint64_t FrameDecoder::bytesToDecode(const HistoryFrame &frame) const
{
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < kHistoryTableCount; ++i) {
        const TableVersionPtr &version = frame.tables[i];
        if (!version || HistoryTable(i) == HistoryTable::SignalTextures || (lastSnapshot && lastVersions[i] == version))
            continue;
        bytes += RecordingBudget::decodedBytes(HistoryTable(i), version->size);
    }
    return bytes;
}

std::optional<QByteArray> FrameDecoder::decodeWaits(const HistoryFrame &frame, bool &ok)
{
    const TableVersionPtr &version = frame.tables[std::size_t(HistoryTable::Waits)];
    if (!version) {
        ok = true;
        return std::nullopt;
    }
    if (version->table != HistoryTable::Waits || interrupted()) {
        ok = false;
        return std::nullopt;
    }
    return decodeTable(version, ok);
}

// Builds a whole snapshot or returns null, never a partial one. Each table is either shared with
// the last snapshot or decoded by the route that fits it.
SnapshotPtr FrameDecoder::decode(const HistoryFrame &frame)
{
    for (std::size_t i = 0; i < kSnapshotTableCount; ++i) {
        // Checked for every table up front, as the routes below follow the pointer and index their
        // caches by version->table.
        if (!frame.tables[i] || std::size_t(frame.tables[i]->table) != i)
            return nullptr;
    }
    std::unique_ptr<Snapshot> snapshot = pool->take();
    for (std::size_t i = 0; i < kSnapshotTableCount; ++i) {
        if (interrupted())
            return nullptr;
        const TableVersionPtr &version = frame.tables[i];
        // Versions are compared by pointer: frames that hold the same version object share one
        // decoded table.
        if (lastSnapshot && lastVersions[i] == version) {
            shareTable(*snapshot, *lastSnapshot, HistoryTable(i));
            continue;
        }
        if (HistoryTable(i) == HistoryTable::SignalTextures) {
            std::optional<TextureTable> decoded = version->kind == TableVersion::Kind::Absent
                ? std::nullopt
                : decodeTextures(version);
            if (!decoded)
                return nullptr;
            snapshot->signalTextures = std::move(*decoded);
            continue;
        }
        bool records = false;
        if (decodeRecordTable(*snapshot, HistoryTable(i), version, records))
            continue;
        if (records)
            return nullptr;
        bool ok = false;
        const std::optional<QByteArray> bytes = decodeTable(version, ok);
        if (!ok || !fillTable(*snapshot, HistoryTable(i), bytes))
            return nullptr;
        // The table holds what it needs of them: bytes as large as a capture's largest tables are
        // not kept beside it for the next deltas (that moment decodes from the whole version).
        if (bytes && std::uint64_t(bytes->size()) > kLargestKeptBytes)
            cache[i] = Cached{};
    }
    // Replaced together, and only once every table is done, because the sharing test above pairs
    // them. After a failure the previous pair still stands, and the per-table caches remain usable
    // since each carries its own version.
    lastSnapshot = pool->share(std::move(snapshot));
    lastVersions = frame.tables;
    return lastSnapshot;
}

} // namespace tarvo
