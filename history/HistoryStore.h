// The recent past of the network: every capture, kept as table versions within a memory budget.
#pragma once

#include "HistoryFrame.h"
#include "SnapshotTables.h"
#include "live/LiveSnapshot.h"
#include "sdk/Snapshot.h"

#include <QObject>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvo {

// Each table of a capture is kept as the previous capture's version when no record the conversion
// reads changed (most tables never change), as the records that changed since the previous
// version when they are few, as the table compressed against the previous version's bytes (zstd:
// paths, reservations and moving trains cost what changed, even when records shift), or whole:
// after 64 versions based on others, or once those since the last whole one weigh as much as it. Everything is compressed. A moment is thus its whole versions
// plus at most 64 small deltas per table, and memory grows with what changes, not with the network.
//
// Appending happens on one thread (the reader's); reading frames on any.
class HistoryStore : public QObject
{
    Q_OBJECT

public:
    static constexpr std::int64_t kDefaultBudgetBytes = std::int64_t(256) << 20;
    static constexpr int kMaxDeltaDepth = 64;
    // A patch is decoded by decompressing the whole table against the one before it, so a moment
    // costs a whole table per patch back to the last whole version: its chains stay shorter.
    static constexpr int kMaxPatchDepth = 16;
    // Whatever the settings say, the store holds no more than this.
    static constexpr std::int64_t kMaxBudgetBytes = std::int64_t(16384) << 20;

    explicit HistoryStore(QObject *parent = nullptr);
    ~HistoryStore() override;

    void setBudget(std::int64_t bytes);
    std::int64_t budget() const { return budgetBytes.load(); }
    // Bytes the kept versions hold (compressed payloads and their bookkeeping).
    std::int64_t bytesUsed() const { return ledger->load(); }
    // The memory the kept versions and frames live in (mappings of their own, not the heap): the
    // bytes they hold, and the bytes of its pages resident.
    std::int64_t memoryHeld() const { return arena->heldBytes(); }
    std::int64_t memoryResident() const { return arena->residentBytes(); }

    // Codec and level of the versions made from now on.
    void setCodec(HistoryCodec codec, int level);

    // Keeps one capture, encoded against the previous one, and evicts the oldest moments beyond
    // the budget. Called by one thread only.
    // `waits`: the moment's waits as bytes (conversion/WaitRecords.h), null when none were worked
    // out; `alertsBegun`: a bit per AlertKind of the alerts that began at this moment.
    HistoryFramePtr append(const SnapshotPtr &snapshot, std::int64_t wallMs, std::int64_t captureMs,
                           std::uint32_t pid, const QString &updated, const QByteArray *waits = nullptr,
                           std::uint32_t alertsBegun = 0);
    // The same for the live snapshot the conversion made of `snapshot`, at its moment, with its waits.
    HistoryFramePtr append(const SnapshotPtr &snapshot, const LiveSnapshot &live, std::uint32_t pid);
    // Stops encoding against the previous capture (the next one is kept whole).
    void restartEncoding();

    // Replaces everything by frames read from a recording (no budget applies to them).
    void adopt(std::vector<HistoryFramePtr> frames);
    void clear();

    std::size_t size() const;
    HistoryFramePtr frameAt(std::size_t index) const;
    HistoryFramePtr latest() const;
    // Index of the frame with this sequence number, or -1 when it is not (or no longer) kept.
    std::ptrdiff_t indexOf(std::uint64_t sequence) const;
    // Index of the last frame captured at or before `wallMs` (0 when all are later).
    std::size_t indexAtOrBefore(std::int64_t wallMs) const;

    // Called on the appending thread with every frame kept (the recording listens here).
    void setListener(std::function<void(const HistoryFramePtr &)> listener);

signals:
    // Emitted on the appending thread after a frame was kept (and older ones perhaps evicted).
    void appended();

private:
    TableVersionPtr encodeTable(HistoryTable table, const TableBytes &current, const TableBytes *previous);
    TableVersionPtr encodeTextures(const TextureTable &current, const TextureTable *previous);
    // Puts into `scratch` the runs of the records that are not `same`, which `write(first, count,
    // at)` writes in place; returns how many records changed.
    std::size_t collectChangedRuns(std::size_t count, std::uint32_t recordSize,
                                   const std::function<bool(std::size_t)> &same,
                                   const std::function<void(std::size_t, std::size_t, char *)> &write);
    // The delta in `scratch` as the table's next version, unless a whole version is due.
    TableVersionPtr deltaIfItPays(HistoryTable table, std::size_t changed, std::size_t count, std::uint32_t recordSize,
                                  std::uint64_t size);
    TableVersionPtr makeVersion(HistoryTable table, TableVersion::Kind kind, std::uint32_t recordSize,
                                std::uint64_t size, TableVersionPtr base, const char *data, std::size_t length,
                                const TableBytes *prefix = nullptr);
    // A version of what `compressed` holds, copied into `arena` at its exact size.
    TableVersionPtr keepVersion(HistoryTable table, TableVersion::Kind kind, std::uint32_t recordSize,
                                std::uint64_t size, TableVersionPtr base, HistoryCodec chosen,
                                std::uint64_t payloadSize);
    void evict();

    HistoryLedger ledger = std::make_shared<std::atomic<std::int64_t>>(0);
    // A lane per table, one for the frames.
    const std::shared_ptr<PayloadArena> arena = PayloadArena::create(kHistoryTableCount + 1);
    std::atomic<std::int64_t> budgetBytes{kDefaultBudgetBytes};

    mutable std::mutex framesMutex;
    std::deque<HistoryFramePtr> frames; // guarded by framesMutex, oldest first
    std::function<void(const HistoryFramePtr &)> listener; // guarded by framesMutex

    // Encoder state, used by the appending thread only.
    std::atomic<HistoryCodec> codec{HistoryCodec::Zstd};
    std::atomic<int> level{1};
    std::uint64_t nextSequence = 1;
    std::uint64_t nextVersionId = 1;
    SnapshotPtr previousSnapshot;
    std::optional<SnapshotTables> previousTables;
    SnapshotTables spareTables; // those before the previous ones, refilled by the next capture
    QByteArray previousWaits;   // the waits of the previous capture, when previousTables is set
    bool previousWaitsKept = false;
    std::array<TableVersionPtr, kHistoryTableCount> lastVersions;
    std::array<std::uint64_t, kHistoryTableCount> deltaBytesSinceWhole{};
    std::array<std::uint64_t, kHistoryTableCount> wholeBytes{}; // payload of each table's last whole version
    QByteArray scratch;
    QByteArray compressed; // a version's payload before it is copied into `arena`
};

} // namespace tarvo
