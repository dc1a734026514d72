// Turns kept moments back into snapshots, keeping the tables it decoded last.
#pragma once

#include "Compression.h"
#include "HistoryFrame.h"
#include "SnapshotTables.h"
#include "sdk/SnapshotPool.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>

namespace tarvo {

// Not thread-safe: one per thread that decodes. A moment shares with the one decoded before it the
// tables of the same versions (no copy), refills the memory of snapshots nobody holds any more,
// and applies only the deltas after the version decoded last. Tables of fixed-size records are
// decoded straight into the snapshot's records: a moment holds them once, not once more as bytes.
class FrameDecoder
{
public:
    // Nothing when a version cannot be decoded (damaged or inconsistent payload). The snapshots
    // it returns stay on the decoding thread: they share tables with each other.
    SnapshotPtr decode(const HistoryFrame &frame);
    // The decoded bytes of one version (nullopt: absent or undecodable); `ok` tells which.
    std::optional<QByteArray> decodeTable(const TableVersionPtr &version, bool &ok);
    // The waits `frame` kept (nullopt: none, from a recording made before they were kept, or a
    // moment without them); `ok` false when they cannot be decoded.
    std::optional<QByteArray> decodeWaits(const HistoryFrame &frame, bool &ok);
    // The signal images of one version of their table, without the rest of a moment.
    std::optional<TextureTable> decodeSignalImages(const TableVersionPtr &version) { return decodeTextures(version); }

    // What decoding `frame` after the moment decoded last makes this decoder hold besides it, by
    // RecordingBudget::decodedBytes: its tables not shared with that moment (the signal images,
    // kept as their paths, apart).
    std::uint64_t bytesToDecode(const HistoryFrame &frame) const;

    // Once `flag` is set, a decode gives up (nothing) before its next table or version: a moment
    // of long chains is not decoded to its end by a program that is quitting.
    void setInterruption(const std::atomic<bool> *flag) { interruption = flag; }

private:
    bool interrupted() const { return interruption && interruption->load(std::memory_order_relaxed); }

    // The signal images of `version`, made from the table decoded last when only deltas lie between
    // them: their records, tens of megabytes on large networks, are not kept between moments.
    std::optional<TextureTable> decodeTextures(const TableVersionPtr &version);
    // Sets `table` of `snapshot` when it is one of fixed-size records (`handled`), its records
    // decompressed in place; false when the version cannot be that table.
    bool decodeRecordTable(Snapshot &snapshot, HistoryTable table, const TableVersionPtr &version, bool &handled);
    // `version` into `table` (its memory refilled when nothing else holds it), from its whole
    // version or from `decoded`, the records decoded last, when only deltas lie between them.
    template <typename Record>
    bool decodeRecords(const TableVersionPtr &version, RecordTable<Record> &table, RecordTable<Record> &decoded);

    struct Cached {
        TableVersionPtr version;
        QByteArray bytes;
    };
    std::array<Cached, kHistoryTableCount> cache; // the tables not made of records
    // The record tables decoded last and their versions: shared with the snapshots made of them.
    Snapshot decodedRecords;
    std::array<TableVersionPtr, kHistoryTableCount> decodedRecordVersions;
    const std::atomic<bool> *interruption = nullptr;
    TableVersionPtr texturesVersion;
    TextureTable textures; // decoded from texturesVersion
    PayloadReader wholeReader; // kept for its decompression state and piece of memory

    // One spare: the moment before the last one, once the conversion lets go of it.
    std::shared_ptr<SnapshotPool> pool = SnapshotPool::create(1);
    SnapshotPtr lastSnapshot;
    std::array<TableVersionPtr, kHistoryTableCount> lastVersions; // those lastSnapshot was made of
};

// Applies one delta's decompressed runs to `table` (records of `recordSize` bytes); false when a
// run falls outside the table or the runs are cut short.
bool applyDelta(QByteArray &table, const QByteArray &runs, std::uint32_t recordSize);
// The same on the `size` bytes at `table`.
bool applyDelta(char *table, std::size_t size, const QByteArray &runs, std::uint32_t recordSize);

} // namespace tarvo
