// What a recording may make the program hold, judged from what its chunks declare before anything
// is allocated or decompressed. A decoded moment is held to the live capture's limits (records per
// table, bytes per capture); the work of decoding one from nothing (whole tables, then every patch
// and delta after them) has a bound of its own; and what the file leaves in memory (payloads,
// versions, moments) stays within the history's memory budget, as does the moment replayed: its
// tables decoded may take half of that budget.
#pragma once

#include "TableVersion.h"

#include <QString>

#include <cstdint>

namespace tarvo {

class RecordingBudget
{
public:
    // Bytes decompressed to decode one moment from nothing: far above what the history writes
    // (a whole capture of the largest network is 91 MiB, its chains add a few megabytes).
    static constexpr std::uint64_t kMaxDecodeWork = std::uint64_t(512) << 20;
    // Versions between a moment's table and its whole version: the history makes at most 64.
    static constexpr int kMaxChainLength = 64;
    // What a version or a moment holds besides its payload and text (objects, pointers, maps).
    static constexpr std::uint64_t kVersionCost = 256;
    static constexpr std::uint64_t kMomentCost = 512;

    explicit RecordingBudget(std::int64_t memoryBytes);

    // The most bytes one decoded version of `table` may hold.
    static std::uint64_t tableLimit(HistoryTable table);
    // The most bytes one moment may hold decoded when replayed within `memoryBytes`: half of
    // them, never less than kSmallestMomentLimit.
    static std::uint64_t momentLimit(std::int64_t memoryBytes);
    // What a version of `table` of `size` bytes holds decoded: its records, and the index by id
    // of the tables that have one (about as large as the records of the smaller ones).
    static std::uint64_t decodedBytes(HistoryTable table, std::uint64_t size);
    // What the largest network the game builds needs (91 MiB of records, 105 MiB with their
    // indexes) and some room: a recording of it replays with the smallest budget.
    static constexpr std::uint64_t kSmallestMomentLimit = std::uint64_t(128) << 20;

    // Each returns an empty string when admitted, otherwise in French what was too large.
    // The payload of a chunk about to be read (held once more while it is parsed).
    QString admitChunk(std::uint32_t length) const;
    // A version decoded to `size` bytes from a payload of `payloadSize` (`work`: bytes decompressed
    // to decode it from nothing; `chainLength`: versions back to its whole one), held in `held` bytes.
    QString admitVersion(HistoryTable table, TableVersion::Kind kind, std::uint64_t size, std::uint64_t payloadSize,
                         std::uint64_t work, int chainLength, std::uint64_t held);
    // A moment whose tables are `bytes` in all, `decoded` bytes once decoded (decodedBytes), after
    // `work` bytes decompressed, held in `held`.
    QString admitMoment(std::uint64_t bytes, std::uint64_t decoded, std::uint64_t work, std::uint64_t held);

    std::uint64_t heldBytes() const { return held; }

private:
    QString overMemory() const;

    std::uint64_t memory;
    std::uint64_t held = 0;
};

} // namespace tarvo
