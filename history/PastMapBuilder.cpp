/*
 * Turns a kept frame into a live data map on one worker thread, with a single slot in each
 * direction: request() overwrites `pending`, run() takes it, builds with the lock released and
 * overwrites `finished`, and takeBuilt() empties that. The decoder and the build memory are locals
 * of run(), reused from one build to the next without locking. A request with a null frame tells
 * the worker to replace both with fresh ones.
 */
#include "PastMapBuilder.h"

#include "live/LiveDataKeys.h"
#include "reader/LiveDataBuilder.h"

#include <QElapsedTimer>

namespace tarvo {

// `thread` is the last member declared, so the mutex, the condition and both slots exist before
// run() touches them.
PastMapBuilder::PastMapBuilder(QObject *parent) : QObject(parent), thread([this] { run(); }) {}

PastMapBuilder::~PastMapBuilder()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

void PastMapBuilder::request(HistoryFramePtr frame, const ViewRequest &view, std::uint64_t token)
{
    {
        std::lock_guard lock(mutex);
        pending = Request{std::move(frame), view, token};
    }
    wake.notify_one();
}

void PastMapBuilder::releaseMemory()
{
    request(nullptr, ViewRequest{}, 0);
    std::lock_guard lock(mutex);
    finished.reset();
}

std::optional<PastMapBuilder::Built> PastMapBuilder::takeBuilt()
{
    std::lock_guard lock(mutex);
    std::optional<Built> taken = std::move(finished);
    // A moved-from optional still counts as filled; without the reset the next call would return a
    // hollow result.
    finished.reset();
    return taken;
}

QVariantMap PastMapBuilder::build(const HistoryFrame &frame, const ViewRequest &view, FrameDecoder &decoder,
                                  BuildMemory *memory)
{
    const SnapshotPtr snapshot = decoder.decode(frame);
    if (!snapshot)
        return QVariantMap();
    QElapsedTimer clock;
    clock.start();
    QVariantMap map = memory ? buildLiveDataMap(snapshot, frame.pid, view, clock, *memory)
                             : buildLiveDataMap(*snapshot, frame.pid, view, clock);
    map.insert(key::captureMs, QVariant(qint64(frame.captureMs)));
    map.insert(key::updated, frame.updated);
    return map;
}

void PastMapBuilder::run()
{
    FrameDecoder decoder;
    BuildMemory memory;
    for (;;) {
        Request next;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || pending; });
            // Checked before `pending`: a request still waiting at destruction is dropped, not
            // built.
            if (stopping)
                return;
            next = std::move(*pending);
            pending.reset();
        }
        if (!next.frame) {
            decoder = FrameDecoder();
            memory = BuildMemory();
            continue;
        }
        Built result{next.token, next.frame->sequence, build(*next.frame, next.view, decoder, &memory)};
        {
            std::lock_guard lock(mutex);
            finished = std::move(result);
        }
        // Emitted with the lock released, so a directly connected slot can call takeBuilt()
        // without deadlock.
        emit built();
    }
}

} // namespace tarvo
