// A thread that works on the newest job only: a job asked for while another is waiting replaces
// it, and one asked for while another is under way stops that one (through the cancel flag the
// work function polls). A result that is not of the newest job is discarded, never handed out.
//
// The owner's hooks run on the worker's thread (`discard` also on the thread that asks for a job):
// `prepare` and `discard` under the lock, so they may touch what the owner guards with `locked`,
// such as buffers kept for the next job; `work` and `ready` outside it, `ready` once a result of
// the newest job can be taken. The owner declares this member last, so that the thread starts
// after the rest of the owner is made and stops before any of it is destroyed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#ifdef __linux__
#include <pthread.h>
#endif

namespace tarvo {

template <typename Job, typename Result>
class NewestJobThread
{
public:
    struct Hooks {
        std::function<void(Job &, std::uint64_t number)> prepare; // locked
        // Sets `complete` to false when it stopped early: its result is then discarded.
        std::function<Result(Job &, const std::atomic<bool> &cancel, bool &complete)> work;
        std::function<void(Result &&)> discard; // locked
        std::function<void()> ready;
    };

    // `name` (at most 15 characters) names the thread for the system's tools where they show it.
    explicit NewestJobThread(Hooks hooks, const char *name = nullptr)
        : hooks(std::move(hooks)), thread([this] { run(); })
    {
#ifdef __linux__
        if (name)
            pthread_setname_np(thread.native_handle(), name);
#else
        (void)name;
#endif
    }

    // Stops the job under way and waits for the thread: `ready` is not called afterwards.
    ~NewestJobThread()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            cancel.store(true, std::memory_order_relaxed);
        }
        wake.notify_all();
        thread.join();
    }
    NewestJobThread(const NewestJobThread &) = delete;
    NewestJobThread &operator=(const NewestJobThread &) = delete;

    // Asks for `job`; returns its number (1, 2, …).
    std::uint64_t request(Job job)
    {
        std::uint64_t number = 0;
        {
            std::lock_guard lock(mutex);
            number = ++newest;
            if (pending)
                ++dropped;
            pending.emplace(Numbered{std::move(job), number});
            if (working)
                cancel.store(true, std::memory_order_relaxed);
            if (done) { // an older result not taken yet is of no use now
                hooks.discard(std::move(*done));
                done.reset();
                ++dropped;
            }
        }
        wake.notify_all();
        return number;
    }

    // The result of the newest job, once; nothing while it is not ready.
    std::optional<Result> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(done, std::nullopt);
    }

    // Runs `f` under the lock the hooks `prepare` and `discard` run under.
    template <typename F>
    decltype(auto) locked(F &&f)
    {
        std::lock_guard lock(mutex);
        return std::forward<F>(f)();
    }

    // A job is waiting or under way, or its result is not taken yet.
    bool busy() const
    {
        std::lock_guard lock(mutex);
        return pending || working || done;
    }

    // Jobs stopped or results thrown away because a newer job came.
    std::uint64_t droppedCount() const
    {
        std::lock_guard lock(mutex);
        return dropped;
    }

private:
    struct Numbered {
        Job job;
        std::uint64_t number = 0;
    };

    void run()
    {
        for (;;) {
            std::optional<Numbered> current;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || pending; });
                if (stopping)
                    return;
                current = std::exchange(pending, std::nullopt);
                hooks.prepare(current->job, current->number);
                cancel.store(false, std::memory_order_relaxed);
                working = true;
            }
            bool complete = true;
            Result result = hooks.work(current->job, cancel, complete);
            bool isReady = false;
            {
                std::lock_guard lock(mutex);
                working = false;
                if (complete && !stopping && current->number == newest) {
                    done.emplace(std::move(result));
                    isReady = true;
                } else {
                    ++dropped;
                    hooks.discard(std::move(result));
                }
            }
            if (isReady)
                hooks.ready();
        }
    }

    Hooks hooks;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::optional<Numbered> pending; // asked for, not started
    std::optional<Result> done;      // finished, not taken
    bool working = false;
    bool stopping = false;
    std::uint64_t newest = 0;
    std::uint64_t dropped = 0;
    std::atomic<bool> cancel{false};
    std::thread thread;
};

} // namespace tarvo
