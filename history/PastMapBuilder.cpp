#include "PastMapBuilder.h"

#include "live/LiveDataKeys.h"
#include "reader/LiveDataBuilder.h"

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
    decoder.setInterruption(&interrupted);
    BuildMemory memory;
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
            memory = BuildMemory();
            continue;
        }
        Built result{next.token, next.frame->sequence, {}};
        try {
            result.map = build(*next.frame, next.view, decoder, &memory);
        } catch (const std::exception &failure) {
            // Out of memory, most likely: this moment is unreadable, the next one starts afresh.
            qWarning("Past moment %llu not built: %s", static_cast<unsigned long long>(result.sequence), failure.what());
            result.map.clear();
            decoder = FrameDecoder();
            decoder.setInterruption(&interrupted);
            memory = BuildMemory();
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
