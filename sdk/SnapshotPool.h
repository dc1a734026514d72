// Keeps the memory of snapshots that nobody holds any more for the next captures.
#pragma once

#include "Snapshot.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvo {

// A capture of a large network fills about a hundred megabytes. Filling pages the process has
// already touched costs a small fraction of taking fresh ones from the kernel (which zeroes them),
// and the C library hands blocks that large back to the kernel on free: so the tables of a
// snapshot whose last holder let it go are kept here and refilled by a later capture.
// A snapshot is never reused while anyone holds it.
class SnapshotPool : public std::enable_shared_from_this<SnapshotPool>
{
public:
    // `maxSpares`: how many unheld snapshots are kept; more are freed.
    static std::shared_ptr<SnapshotPool> create(std::size_t maxSpares = 2);

    // A snapshot to fill: a recycled one (its contents are stale; its tables keep their memory)
    // or, when none is spare, a new empty one.
    std::unique_ptr<Snapshot> take();

    // Hands a filled snapshot out for reading. When its last holder drops it, it comes back here,
    // or is freed when the pool is full or gone; any thread may be the last holder.
    SnapshotPtr share(std::unique_ptr<Snapshot> filled);

    std::size_t spareCount() const;

    // The memory the signal images are copied into before they are kept as what is read of them:
    // lent to one capture at a time, then given back for the next. Freed, it would come back as
    // fresh pages at every capture (tens of megabytes on large networks, measured at most of a
    // core four times a second).
    std::vector<SignalTextureRecord> takeTextureBuffer();
    void keepTextureBuffer(std::vector<SignalTextureRecord> &&buffer);

private:
    explicit SnapshotPool(std::size_t maxSpares) : maxSpares(maxSpares) { spares.reserve(maxSpares); }
    void giveBack(Snapshot *snapshot) noexcept;

    const std::size_t maxSpares;
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<Snapshot>> spares; // guarded by mutex
    std::vector<SignalTextureRecord> textureBuffer; // guarded by mutex
};

} // namespace tarvo
