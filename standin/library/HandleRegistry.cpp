/*
 * Maps numeric handles to sessions and snapshots, with one mutex over both maps and the counter.
 * Lookups return shared pointers, so an object in use on one thread stays alive when another
 * removes its handle. Removal moves the pointer out under the lock and lets it go after unlocking.
 */
#include "HandleRegistry.h"

#include "CapturedFrame.h"
#include "GameSession.h"

#include <ctime>
#include <unistd.h>

namespace standin {

namespace {

// splitmix64's finaliser: a bijection, so distinct counters give distinct handles.
std::uint64_t scramble(std::uint64_t value)
{
    // Each step can be undone: a shift and xor, or a product with an odd constant modulo 2^64. An
    // even constant would let two counters give the same handle.
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ull;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebull;
    value ^= value >> 31;
    return value;
}

} // namespace

HandleRegistry::HandleRegistry()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanoseconds stay below 2^30, so the process ID in the upper half does not overlap them.
    salt = scramble(std::uint64_t(now.tv_nsec) ^ (std::uint64_t(::getpid()) << 32));
}

HandleRegistry &HandleRegistry::instance()
{
    static HandleRegistry registry;
    return registry;
}

// The caller must hold the mutex, as this touches the counter and both maps.
std::uint64_t HandleRegistry::nextHandle()
{
    for (;;) {
        const std::uint64_t handle = scramble(salt + ++counter);
        // Zero is never given out, and testing both maps keeps live session and snapshot handles
        // distinct.
        if (handle != 0 && !sessions.count(handle) && !snapshots.count(handle))
            return handle;
    }
}

SessionHandle HandleRegistry::addSession(std::shared_ptr<GameSession> session)
{
    std::lock_guard lock(mutex);
    const SessionHandle handle = nextHandle();
    sessions.emplace(handle, std::move(session));
    return handle;
}

std::shared_ptr<GameSession> HandleRegistry::session(SessionHandle handle) const
{
    std::lock_guard lock(mutex);
    const auto found = sessions.find(handle);
    return found == sessions.end() ? nullptr : found->second;
}

void HandleRegistry::removeSession(SessionHandle handle)
{
    std::shared_ptr<GameSession> removed;
    {
        std::lock_guard lock(mutex);
        const auto found = sessions.find(handle);
        if (found == sessions.end())
            return;
        removed = std::move(found->second);
        sessions.erase(found);
    }
    // `removed` unmaps outside the lock, unless snapshots still hold the mapping.
}

SnapshotHandle HandleRegistry::addSnapshot(std::shared_ptr<const CapturedFrame> frame)
{
    std::lock_guard lock(mutex);
    const SnapshotHandle handle = nextHandle();
    snapshots.emplace(handle, std::move(frame));
    return handle;
}

std::shared_ptr<const CapturedFrame> HandleRegistry::snapshot(SnapshotHandle handle) const
{
    std::lock_guard lock(mutex);
    const auto found = snapshots.find(handle);
    return found == snapshots.end() ? nullptr : found->second;
}

void HandleRegistry::removeSnapshot(SnapshotHandle handle)
{
    // Declared outside the inner scope so that a last reference, and with it the buffer's return
    // to the pool, is released after the lock.
    std::shared_ptr<const CapturedFrame> removed;
    {
        std::lock_guard lock(mutex);
        const auto found = snapshots.find(handle);
        if (found == snapshots.end())
            return;
        removed = std::move(found->second);
        snapshots.erase(found);
    }
}

} // namespace standin
