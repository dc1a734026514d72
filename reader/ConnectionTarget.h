// The connection wish shared with the user interface thread, and the reader's sleep.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tarvo {

// An atomic 64-bit word (bits 0-31: PID, 0 = find the game; bits 32-63: connection generation;
// 0 = no connection wanted) whose every change wakes the reader if it sleeps: "Connecter" starts
// a cycle at once, while an idle reader wakes only when its sleep ends.
class ConnectionTarget
{
public:
    std::uint64_t load() const { return value.load(); }

    std::uint64_t exchange(std::uint64_t next)
    {
        const std::uint64_t previous = value.exchange(next);
        wake();
        return previous;
    }

    // Wakes the sleeper so that it looks again at `stop` (see sleepUntil).
    void wake()
    {
        // Taking the lock orders this call after a sleeper's test of its condition, or before it:
        // the notification cannot fall between the test and the wait.
        { std::lock_guard lock(mutex); }
        changed.notify_all();
    }

    // Sleeps until `deadline`, until the word differs from `seen`, or until `stop` holds after a
    // wake(). Returns at once when one of the two already holds.
    void sleepUntil(std::chrono::steady_clock::time_point deadline, std::uint64_t seen,
                    const std::function<bool()> &stop)
    {
        std::unique_lock lock(mutex);
        changed.wait_until(lock, deadline, [&] { return value.load() != seen || stop(); });
    }

private:
    std::atomic<std::uint64_t> value{0};
    std::mutex mutex;
    std::condition_variable changed;
};

} // namespace tarvo
