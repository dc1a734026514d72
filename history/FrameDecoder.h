// Turns kept moments back into snapshots, keeping the tables it decoded last.
#pragma once

#include "HistoryFrame.h"
#include "SnapshotTables.h"

#include <array>

namespace tarvo {

// Not thread-safe: one per thread that decodes. Moving to a neighbouring moment reuses the tables
// that did not change and applies only the deltas after the version decoded last.
class FrameDecoder
{
public:
    // Nothing when a version cannot be decoded (damaged or inconsistent payload).
    SnapshotPtr decode(const HistoryFrame &frame);
    // The decoded bytes of one version (nullopt: absent or undecodable); `ok` tells which.
    std::optional<QByteArray> decodeTable(const TableVersionPtr &version, bool &ok);

private:
    struct Cached {
        TableVersionPtr version;
        QByteArray bytes;
    };
    std::array<Cached, kHistoryTableCount> cache;
};

// Applies one delta's decompressed runs to `table` (records of `recordSize` bytes); false when a
// run falls outside the table or the runs are cut short.
bool applyDelta(QByteArray &table, const QByteArray &runs, std::uint32_t recordSize);

} // namespace tarvo
