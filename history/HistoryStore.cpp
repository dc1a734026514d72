/*
 * Turns each capture into one frame of compressed table versions and hands the kept frames back by
 * index, sequence or time. An append passes the tables through the encoders, which compare them
 * with the previous capture and either reuse the last version or compress a new one into the
 * arena. The previous records, the last versions and the byte counts are one encoder state: a last
 * version must decode to the previous records, so they advance together or are reset together.
 * That state belongs to the appending thread; the deque of frames and the listener are shared with
 * readers under framesMutex.
 */
#include "HistoryStore.h"

#include "Compression.h"
#include "conversion/WaitRecords.h"

#include <QDateTime>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tarvo {

namespace {

// Patches are compressed that many levels below the rest (1 gives zstd's -2): what they hold is
// mostly long runs of the previous version's bytes, which the faster search finds as well.
constexpr int kPatchLevelsFaster = 3;

} // namespace

HistoryStore::HistoryStore(QObject *parent) : QObject(parent) {}

HistoryStore::~HistoryStore() = default;

void HistoryStore::setBudget(std::int64_t bytes)
{
    // A negative budget becomes 0, which still leaves the newest frame. Stored before evict()
    // runs, since that reads it back.
    budgetBytes.store(std::clamp<std::int64_t>(bytes, 0, kMaxBudgetBytes));
    std::lock_guard lock(framesMutex);
    evict();
}

// Needs no restart: each version is built with the codec it was compressed with, so a chain may
// mix codecs. With a codec other than zstd, encodeTable stops making patches.
void HistoryStore::setCodec(HistoryCodec newCodec, int newLevel)
{
    codec.store(newCodec);
    level.store(newLevel);
}

// With no last version and no previous tables, neither encoder finds anything to build on, so the
// next append makes every present table whole. The sequence and version counters run on, so
// numbers are not reused. Belongs to the appending thread, as it changes encoder state without a
// lock.
void HistoryStore::restartEncoding()
{
    previousTables.reset();
    previousSnapshot.reset();
    lastVersions = {};
    deltaBytesSinceWhole = {};
    wholeBytes = {};
}

// `prefix` is required for a patch and unused for the other kinds. `length` counts the bytes to
// compress, `size` those of the decoded table: they differ for a delta, whose data are runs.
TableVersionPtr HistoryStore::makeVersion(HistoryTable table, TableVersion::Kind kind, std::uint32_t recordSize,
                                          std::uint64_t size, TableVersionPtr base, const char *data,
                                          std::size_t length, const TableBytes *prefix)
{
    // The codec may be changed from another thread after encodeTable tested it, so a patch is
    // fixed to zstd here rather than following the setting.
    const HistoryCodec chosen = kind == TableVersion::Kind::Patch ? HistoryCodec::Zstd : codec.load();
    // An Absent version compresses nothing, so without this it would be kept with the payload of
    // the version made before it.
    compressed.resize(0);
    if (kind == TableVersion::Kind::Patch)
        compressAfterInto(prefix->data, prefix->size, data, length, level.load() - kPatchLevelsFaster, compressed);
    else if (kind != TableVersion::Kind::Absent)
        compressBytesInto(chosen, data, length, level.load(), compressed);
    return keepVersion(table, kind, recordSize, size, std::move(base), chosen, length);
}

TableVersionPtr HistoryStore::keepVersion(HistoryTable table, TableVersion::Kind kind, std::uint32_t recordSize,
                                          std::uint64_t size, TableVersionPtr base, HistoryCodec chosen,
                                          std::uint64_t payloadSize)
{
    return std::allocate_shared<const TableVersion>(
        arena->allocator<TableVersion>(std::size_t(table)), nextVersionId++, table, kind, recordSize, size,
        std::move(base), chosen, payloadSize,
        arena->copy(std::size_t(table), compressed.constData(), std::size_t(compressed.size())), ledger);
}

// Tries the cheapest result first: the last version itself, a delta, a patch, then a whole
// version. `previous` is null on the first capture and after a restart, which leaves only the
// whole version for a present table.
TableVersionPtr HistoryStore::encodeTable(HistoryTable table, const TableBytes &current, const TableBytes *previous)
{
    const std::size_t index = std::size_t(table);
    const TableVersionPtr &last = lastVersions[index];
    if (!current.present) {
        // A table that stays absent shares one empty version. When it comes back it cannot build
        // on that version and is kept whole.
        if (last && last->kind == TableVersion::Kind::Absent)
            return last;
        return makeVersion(table, TableVersion::Kind::Absent, current.recordSize, 0, nullptr, nullptr, 0);
    }

    const bool basable = last && previous && previous->present && last->kind != TableVersion::Kind::Absent
        && previous->recordSize == current.recordSize;
    // A delta overwrites records in place, so it needs equal sizes. A patch only needs the same
    // record size, and so also serves tables that grew or shrank.
    const bool comparable = basable && previous->size == current.size;
    if (comparable) {
        const std::uint32_t recordSize = current.recordSize;
        const std::size_t count = current.size / recordSize;
        // A table the capture found unchanged is the previous capture's own records (held until
        // this one is kept): nothing to compare.
        if (previous->data == current.data)
            return last;
        // Most tables are unchanged: one comparison of the whole table settles them.
        if (current.size == 0 || std::memcmp(previous->data, current.data, current.size) == 0)
            return last;
        // Tables with one-byte records, such as the waits, are plain byte streams: every run would
        // add 8 bytes of header, so they go on to a patch or a whole version.
        if (recordSize != 1) {
            const std::size_t changed = collectChangedRuns(
                count, recordSize,
                [&](std::size_t i) {
                    return std::memcmp(previous->data + i * recordSize, current.data + i * recordSize, recordSize)
                        == 0;
                },
                [&](std::size_t first, std::size_t length, char *at) {
                    std::memcpy(at, current.data + first * recordSize, length * recordSize);
                });
            if (changed == 0)
                return last;
            if (TableVersionPtr version = deltaIfItPays(table, changed, count, recordSize, current.size))
                return version;
        }
    }

    // Against the previous capture's bytes, which are those `last` decodes to.
    const bool patchPays = basable && codec.load() == HistoryCodec::Zstd && last->depth < kMaxPatchDepth
        && deltaBytesSinceWhole[index] < wholeBytes[index];
    // The depth tested is that of `last`, whatever its kind: after 16 deltas a patch is refused,
    // though a further delta may still be accepted.
    if (patchPays) {
        TableVersionPtr version = makeVersion(table, TableVersion::Kind::Patch, current.recordSize, current.size, last,
                                              current.data, current.size, previous);
        // An empty payload for a table that has bytes counts as a failed patch; the version is
        // dropped and the table is kept whole instead.
        if (!version->payload.isEmpty() || current.size == 0) {
            deltaBytesSinceWhole[index] += std::uint64_t(version->payload.size());
            return version;
        }
    }

    TableVersionPtr version = makeVersion(table, TableVersion::Kind::Whole, current.recordSize, current.size,
                                          nullptr, current.data, current.size);
    // A whole version starts a new chain: its payload size becomes the limit that later deltas and
    // patches are added up against.
    deltaBytesSinceWhole[index] = 0;
    wholeBytes[index] = std::uint64_t(version->payload.size());
    return version;
}

// With 4-byte records of which 2, 3 and 7 changed, the runs are [2][2][8 bytes] and [7][1][4
// bytes]: 28 bytes in `scratch`, and the result is 3.
std::size_t HistoryStore::collectChangedRuns(std::size_t count, std::uint32_t recordSize,
                                             const std::function<bool(std::size_t)> &same,
                                             const std::function<void(std::size_t, std::size_t, char *)> &write)
{
    // Runs of changed records: [u32 first][u32 count][records]. The memory of the last runs is
    // kept (deltas of large tables are made at every capture).
    scratch.resize(0);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < count;) {
        if (same(i)) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < count && !same(end))
            ++end;
        const std::uint32_t first = std::uint32_t(i), length = std::uint32_t(end - i);
        scratch.append(reinterpret_cast<const char *>(&first), sizeof first);
        scratch.append(reinterpret_cast<const char *>(&length), sizeof length);
        const qsizetype at = scratch.size();
        // The run's place is kept as an offset because this resize may move the buffer; the
        // pointer for `write` is taken only afterwards.
        scratch.resize(at + qsizetype(std::size_t(length) * recordSize));
        write(i, length, scratch.data() + at);
        changed += length;
        i = end;
    }
    return changed;
}

// Expects the runs of the current table still in `scratch` and a last version of the same size.
// Null sends the caller on to its next choice.
TableVersionPtr HistoryStore::deltaIfItPays(HistoryTable table, std::size_t changed, std::size_t count,
                                            std::uint32_t recordSize, std::uint64_t size)
{
    const std::size_t index = std::size_t(table);
    const TableVersionPtr &last = lastVersions[index];
    // With 100 records, 49 changed may become a delta and 50 may not. The weight is tested before
    // the new delta is added: after a whole payload of 1000 bytes, deltas of 600 and 500 are both
    // accepted, and the total of 1100 then refuses the next.
    if (last->depth >= kMaxDeltaDepth || changed * 2 >= count || deltaBytesSinceWhole[index] >= wholeBytes[index])
        return nullptr;
    // Based on the previous version, whole or not: a delta holds what changed since then.
    TableVersionPtr version = makeVersion(table, TableVersion::Kind::Delta, recordSize, size, last,
                                          scratch.constData(), std::size_t(scratch.size()));
    deltaBytesSinceWhole[index] += std::uint64_t(version->payload.size());
    return version;
}

// Has the same delta rules as encodeTable but no patch: the table is not held as one block of
// record bytes to compress against, so what is not a delta is kept whole.
TableVersionPtr HistoryStore::encodeTextures(const TextureTable &current, const TextureTable *previous)
{
    constexpr HistoryTable table = HistoryTable::SignalTextures;
    constexpr std::uint32_t recordSize = sizeof(SignalTextureRecord);
    const std::size_t index = std::size_t(table);
    const TableVersionPtr &last = lastVersions[index];
    const std::size_t count = current.size();
    const std::uint64_t size = std::uint64_t(count) * recordSize;
    // The records are kept canonical (what the conversion never reads zeroed): they are compared
    // by what the table keeps of them, and made again from it.
    const bool comparable = last && previous && last->kind != TableVersion::Kind::Absent
        && last->recordSize == recordSize && previous->size() == count;
    if (comparable) {
        if (current.sharesRecordsWith(*previous))
            return last;
        const std::size_t changed = collectChangedRuns(
            count, recordSize, [&](std::size_t i) { return current.same(current[i], *previous, (*previous)[i]); },
            [&](std::size_t first, std::size_t length, char *at) {
                current.canonicalRecords(first, length, reinterpret_cast<SignalTextureRecord *>(at));
            });
        if (changed == 0)
            return last;
        if (TableVersionPtr version = deltaIfItPays(table, changed, count, recordSize, size))
            return version;
    }

    // Made a slice at a time as they are compressed: the whole table as records would cost tens of
    // megabytes on large networks.
    constexpr std::size_t kSliceBytes = std::size_t(1) << 20;
    // Rounded down so that slices end on record boundaries and the divisions by the record size
    // below are exact. For example, 48-byte records would give 21845 per slice, or 1048560 bytes.
    constexpr std::size_t kSliceRecords = kSliceBytes / recordSize;
    // Read once, so that the codec used for the slices and the one stored in the version agree
    // even if setCodec runs meanwhile.
    const HistoryCodec chosen = codec.load();
    compressSlicesInto(
        chosen, size, kSliceRecords * recordSize,
        [&](std::size_t offset, std::size_t length) {
            // Each slice overwrites the one before, so the returned pointer holds only until the
            // next call. The refused delta's runs are no longer needed by now.
            scratch.resize(qsizetype(length));
            current.canonicalRecords(offset / recordSize, length / recordSize,
                                     reinterpret_cast<SignalTextureRecord *>(scratch.data()));
            return scratch.constData();
        },
        level.load(), compressed);
    TableVersionPtr version = keepVersion(table, TableVersion::Kind::Whole, recordSize, size, nullptr, chosen, size);
    deltaBytesSinceWhole[index] = 0;
    wholeBytes[index] = std::uint64_t(version->payload.size());
    return version;
}

HistoryFramePtr HistoryStore::append(const SnapshotPtr &snapshot, const LiveSnapshot &live, std::uint32_t pid)
{
    const LiveHeader &header = live.header;
    std::uint32_t begun = 0;
    for (const WaitAlert &alert : *live.alerts) {
        // An alert that began earlier and still lasts sets no bit. A kind of value 2 sets bit 2,
        // that is 4; several alerts of one kind share their bit.
        if (alert.startedMs == header.momentMs)
            begun |= 1u << unsigned(alert.kind);
    }
    const QByteArray waits = header.waitsAvailable ? WaitRecords::encode(live) : QByteArray();
    // A moment of 0 counts as unset and the current clock is used. Waits that are unavailable go
    // on as null, which differs from available but empty ones.
    return append(snapshot, header.momentMs != 0 ? header.momentMs : QDateTime::currentMSecsSinceEpoch(),
                  header.captureMs, pid, header.updated, header.waitsAvailable ? &waits : nullptr, begun);
}

HistoryFramePtr HistoryStore::append(const SnapshotPtr &snapshot, std::int64_t wallMs, std::int64_t captureMs,
                                     std::uint32_t pid, const QString &updated, const QByteArray *waits,
                                     std::uint32_t alertsBegun)
{
    // Two sets of tables take turns: this one is refilled now, and becomes the previous one once
    // every table is encoded.
    SnapshotTables tables = std::move(spareTables);
    tables.fill(*snapshot);
    auto frame = std::allocate_shared<HistoryFrame>(arena->allocator<HistoryFrame>(kHistoryTableCount));
    // A capture that fails later leaves a gap in the numbers, which indexOf allows for: it needs
    // them growing, not consecutive.
    frame->sequence = nextSequence++;
    frame->wallMs = wallMs;
    frame->captureMs = captureMs;
    frame->pid = pid;
    frame->updated = updated;
    frame->alertsBegun = alertsBegun;
    const auto waitBytes = [](const QByteArray *bytes) {
        // Null becomes an absent table, while an empty array becomes a present table of 0 bytes.
        return bytes ? TableBytes{bytes->constData(), std::size_t(bytes->size()), 1, true} : TableBytes{nullptr, 0, 1, false};
    };
    tables.setWaits(waitBytes(waits));
    try {
        for (std::size_t i = 0; i < kHistoryTableCount; ++i) {
            const HistoryTable table = HistoryTable(i);
            // The previous waits are replaced below because their bytes belonged to the caller of
            // that append; previousWaits keeps them alive here.
            TableBytes previous = previousTables ? (*previousTables)[table] : TableBytes{};
            if (table == HistoryTable::Waits)
                previous = waitBytes(previousWaitsKept ? &previousWaits : nullptr);
            frame->tables[i] = table == HistoryTable::SignalTextures
                ? encodeTextures(snapshot->signalTextures,
                                 previousTables && previousSnapshot ? &previousSnapshot->signalTextures : nullptr)
                : encodeTable(table, tables[table], previousTables ? &previous : nullptr);
            // Set table by table, so a throw at the fifth table leaves four entries belonging to
            // this capture and the rest to the one before.
            lastVersions[i] = frame->tables[i];
        }
    } catch (...) {
        // Out of memory midway: some tables' last versions are this capture's, the records kept
        // to compare with are the one before. Deltas made from both would decode wrong: the next
        // capture is kept whole.
        restartEncoding();
        // The frame is dropped before it reaches the deque, so neither the listener nor the signal
        // reports it.
        throw;
    }
    // The delta test compares with the records, not with what was kept: hold them until the next.
    if (previousTables)
        spareTables = std::move(*previousTables);
    previousTables.emplace(std::move(tables));
    previousSnapshot = snapshot;
    previousWaitsKept = waits != nullptr;
    previousWaits = waits ? *waits : QByteArray();

    HistoryFramePtr kept = frame;
    std::function<void(const HistoryFramePtr &)> notify;
    {
        // The listener is copied under the lock but called after it is released: it may then call
        // back into the store, which would otherwise lock the same mutex twice.
        std::lock_guard lock(framesMutex);
        frames.push_back(kept);
        evict();
        notify = listener;
    }
    if (notify)
        notify(kept);
    emit appended();
    return kept;
}

// The caller must hold framesMutex.
void HistoryStore::evict()
{
    // Oldest first; the newest moment always stays.
    const std::int64_t limit = budgetBytes.load();
    // Dropping a frame frees only versions that nothing else holds. Later frames, deltas built on
    // them, lastVersions and readers may keep them alive, so one pop can free little and the loop
    // tests the ledger each time.
    while (frames.size() > 1 && ledger->load() > limit)
        frames.pop_front();
}

// Frames must come oldest first, as both searches below are binary. The listener and the signal
// are not called for them.
void HistoryStore::adopt(std::vector<HistoryFramePtr> adopted)
{
    std::lock_guard lock(framesMutex);
    frames.assign(adopted.begin(), adopted.end());
}

// Leaves the encoder state alone, so the next append can still reuse or build on the last
// versions, whose memory stays held. Starting afresh also takes restartEncoding().
void HistoryStore::clear()
{
    std::lock_guard lock(framesMutex);
    frames.clear();
}

std::size_t HistoryStore::size() const
{
    std::lock_guard lock(framesMutex);
    return frames.size();
}

HistoryFramePtr HistoryStore::frameAt(std::size_t index) const
{
    std::lock_guard lock(framesMutex);
    // An index can go stale between two calls, since eviction shifts all of them down; one past
    // the end gives null. The returned pointer keeps its frame alive after eviction.
    return index < frames.size() ? frames[index] : nullptr;
}

HistoryFramePtr HistoryStore::latest() const
{
    std::lock_guard lock(framesMutex);
    return frames.empty() ? nullptr : frames.back();
}

std::ptrdiff_t HistoryStore::indexOf(std::uint64_t sequence) const
{
    std::lock_guard lock(framesMutex);
    const auto found = std::lower_bound(frames.begin(), frames.end(), sequence,
                                        [](const HistoryFramePtr &frame, std::uint64_t s) { return frame->sequence < s; });
    // With sequences 5, 6 and 7 kept, 6 gives 1. An evicted 4 lands on the frame of 5, fails the
    // equality test and gives -1.
    return found != frames.end() && (*found)->sequence == sequence ? found - frames.begin() : -1;
}

std::size_t HistoryStore::indexAtOrBefore(std::int64_t wallMs) const
{
    std::lock_guard lock(framesMutex);
    const auto after = std::upper_bound(frames.begin(), frames.end(), wallMs,
                                        [](std::int64_t t, const HistoryFramePtr &frame) { return t < frame->wallMs; });
    // For times 1000, 2000, 2000 and 3000, asking 2000 finds 3000 as the first later one and gives
    // 2, the last of the equal pair. An empty store gives 0 too, so the frame must still be
    // checked for null.
    return after == frames.begin() ? 0 : std::size_t(after - frames.begin()) - 1;
}

// An empty function ends the calls. An append that has already copied the old listener may still
// call it once after this returns, so what it uses must outlive that call.
void HistoryStore::setListener(std::function<void(const HistoryFramePtr &)> newListener)
{
    std::lock_guard lock(framesMutex);
    listener = std::move(newListener);
}

} // namespace tarvo
