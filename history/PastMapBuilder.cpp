#include "PastMapBuilder.h"

#include "reader/LiveSnapshotBuilder.h"

#include <QElapsedTimer>

namespace tarvo {

PastMapBuilder::PastMapBuilder(QObject *parent) : QObject(parent), thread([this] { run(); }) {}

PastMapBuilder::~PastMapBuilder()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    interrupted = true;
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
    finished.reset();
    return taken;
}

LiveSnapshotPtr PastMapBuilder::build(const HistoryFrame &frame, const ViewRequest &view, FrameDecoder &decoder,
                                      ConversionMemory *memory)
{
    const SnapshotPtr snapshot = decoder.decode(frame);
    if (!snapshot)
        return nullptr;
    QElapsedTimer clock;
    clock.start();
    const LiveSnapshotPtr built = memory ? buildLiveSnapshot(snapshot, frame.pid, view, clock, *memory)
                                         : buildLiveSnapshot(*snapshot, frame.pid, view, clock);
    auto moment = std::make_shared<LiveSnapshot>(*built); // a header of its own over the same tables
    moment->header.captureMs = frame.captureMs;
    moment->header.updated = frame.updated;
    return moment;
}

void PastMapBuilder::run()
{
    FrameDecoder decoder;
    decoder.setInterruption(&interrupted);
    ConversionMemory memory;
    for (;;) {
        Request next;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || pending; });
            if (stopping)
                return;
            next = std::move(*pending);
            pending.reset();
        }
        if (!next.frame) {
            decoder = FrameDecoder();
            decoder.setInterruption(&interrupted);
            memory = ConversionMemory();
            continue;
        }
        Built result{next.token, next.frame->sequence, {}};
        try {
            result.snapshot = build(*next.frame, next.view, decoder, &memory);
        } catch (const std::exception &failure) {
            // Out of memory, most likely: this moment is unreadable, the next one starts afresh.
            qWarning("Past moment %llu not built: %s", static_cast<unsigned long long>(result.sequence), failure.what());
            result.snapshot.reset();
            decoder = FrameDecoder();
            decoder.setInterruption(&interrupted);
            memory = ConversionMemory();
        }
        if (interrupted)
            return;
        {
            std::lock_guard lock(mutex);
            finished = std::move(result);
        }
        emit built();
    }
}

} // namespace tarvo
