#include "SnapshotPool.h"

#include <utility>

namespace tarvo {

std::shared_ptr<SnapshotPool> SnapshotPool::create(std::size_t maxSpares)
{
    return std::shared_ptr<SnapshotPool>(new SnapshotPool(maxSpares));
}

std::unique_ptr<Snapshot> SnapshotPool::take()
{
    {
        std::lock_guard lock(mutex);
        if (!spares.empty()) {
            std::unique_ptr<Snapshot> spare = std::move(spares.back());
            spares.pop_back();
            return spare;
        }
    }
    return std::make_unique<Snapshot>();
}

SnapshotPtr SnapshotPool::share(std::unique_ptr<Snapshot> filled)
{
    // The deleter holds the pool weakly: snapshots may outlive it (they are then just freed).
    std::weak_ptr<SnapshotPool> pool = weak_from_this();
    return SnapshotPtr(filled.release(), [pool](const Snapshot *snapshot) {
        Snapshot *owned = const_cast<Snapshot *>(snapshot); // the pool made it, non-const
        if (const std::shared_ptr<SnapshotPool> alive = pool.lock())
            alive->giveBack(owned);
        else
            delete owned;
    });
}

void SnapshotPool::giveBack(Snapshot *snapshot) noexcept
{
    std::unique_ptr<Snapshot> returned(snapshot);
    std::lock_guard lock(mutex);
    if (spares.size() < maxSpares) {
        try {
            spares.push_back(std::move(returned));
        } catch (...) { // no room to remember it: it is freed instead
        }
    }
    // Otherwise freed here, after the lock is released (returned is declared first).
}

std::vector<SignalTextureRecord> SnapshotPool::takeTextureBuffer()
{
    std::lock_guard lock(mutex);
    return std::exchange(textureBuffer, {});
}

void SnapshotPool::keepTextureBuffer(std::vector<SignalTextureRecord> &&buffer)
{
    std::lock_guard lock(mutex);
    textureBuffer = std::move(buffer);
}

std::size_t SnapshotPool::spareCount() const
{
    std::lock_guard lock(mutex);
    return spares.size();
}

} // namespace tarvo
