// One version of one table of a captured snapshot, as the history keeps it: compressed, either
// whole or as the records that changed since the version it is based on.
#pragma once

#include "PayloadArena.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <memory>

namespace tarvo {

// The tables of a snapshot, in the order frames list them. The numbers are written in recordings.
enum class HistoryTable : std::uint8_t {
    Info,
    Trains,
    TrainServices,
    TrainDetails,
    Tracks,
    Stations,
    Platforms,
    SignalRecords,
    TrackNodes,
    SignalStates,
    SignalTextures,
    LineStops,
    Paths,
    Reservations,
    Occupations,
    Waits, // not the game's: why its trains waited, as the conversion worked it out then
};
// The tables of a captured snapshot, and all the history keeps of a moment.
inline constexpr std::size_t kSnapshotTableCount = 15;
inline constexpr std::size_t kHistoryTableCount = 16;

// Compressed bytes of the history and of recordings; the number is written in recordings.
enum class HistoryCodec : std::uint8_t { Zstd = 1, Zlib = 2 };

// What the versions alive hold, in bytes of payload: the history's memory budget is kept on it.
using HistoryLedger = std::shared_ptr<std::atomic<std::int64_t>>;

struct TableVersion {
    // The numbers are written in recordings.
    enum class Kind : std::uint8_t {
        Absent = 0, // the SDK had no such table (reservations, occupations)
        Whole = 1,  // the table's bytes
        Delta = 2,  // runs of records replacing those of `base`: [u32 first][u32 count][records]...
        Patch = 3,  // the table's bytes compressed with those of `base` as the compressor's prefix
                    // (zstd only): a table that moved or changed size still costs what changed
    };

    TableVersion(std::uint64_t id, HistoryTable table, Kind kind, std::uint32_t recordSize, std::uint64_t size,
                 std::shared_ptr<const TableVersion> base, HistoryCodec codec, std::uint64_t payloadSize,
                 QByteArray payload, HistoryLedger ledger);
    // The payload held by the history's own memory.
    TableVersion(std::uint64_t id, HistoryTable table, Kind kind, std::uint32_t recordSize, std::uint64_t size,
                 std::shared_ptr<const TableVersion> base, HistoryCodec codec, std::uint64_t payloadSize,
                 PayloadArena::Block payload, HistoryLedger ledger);
    ~TableVersion();
    TableVersion(const TableVersion &) = delete;
    TableVersion &operator=(const TableVersion &) = delete;

    const std::uint64_t id; // unique within one history or recording, never 0
    const HistoryTable table;
    const Kind kind;
    const std::uint32_t recordSize; // 1 for tables that are not fixed-size records
    const std::uint64_t size;       // bytes of the decoded table
    const std::shared_ptr<const TableVersion> base; // Delta and Patch only
    const int depth;                // deltas between this version and its whole one
    const HistoryCodec codec;
    const std::uint64_t payloadSize; // bytes of the payload once decompressed
    // Compressed (empty for Absent). When the history's memory holds it, this views that memory:
    // copies of it must not outlive the version.
    const QByteArray payload;

private:
    HistoryLedger ledger;
    PayloadArena::Block kept; // what `payload` shows when the history's memory holds it
};

using TableVersionPtr = std::shared_ptr<const TableVersion>;

} // namespace tarvo
