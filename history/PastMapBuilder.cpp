#include "PastMapBuilder.h"

#include "conversion/LiveSnapshotBuilder.h"

#include <QElapsedTimer>

namespace tarvo {

PastMapBuilder::PastMapBuilder(QObject *parent)
    : QObject(parent),
      jobs({[](Request &, std::uint64_t) {},
            [this](Request &request, const std::atomic<bool> &cancel, bool &complete) {
                return work(request, cancel, complete);
            },
            [](Built &&) {}, [this] { emit built(); }},
           "Historique")
{
}

PastMapBuilder::~PastMapBuilder() = default;

void PastMapBuilder::request(HistoryFramePtr frame, const ViewRequest &view, std::uint64_t token)
{
    jobs.request(Request{std::move(frame), view, token});
}

void PastMapBuilder::releaseMemory()
{
    request(nullptr, ViewRequest{}, 0); // also drops a snapshot not taken yet
}

std::optional<PastMapBuilder::Built> PastMapBuilder::takeBuilt()
{
    return jobs.take();
}

LiveSnapshotPtr PastMapBuilder::build(const HistoryFrame &frame, const ViewRequest &view, FrameDecoder &decoder,
                                      ConversionMemory *memory)
{
    const SnapshotPtr snapshot = decoder.decode(frame);
    if (!snapshot)
        return nullptr;
    // The waits as they were live: carried on from captures this build never saw.
    bool waitsRead = false;
    const std::optional<QByteArray> waitBytes = decoder.decodeWaits(frame, waitsRead);
    KeptWaits waits;
    if (!waitsRead || (waitBytes && !WaitRecords::decode(*waitBytes, waits)))
        return nullptr;
    CaptureMoment kept;
    kept.momentMs = frame.wallMs;
    kept.past = true;
    kept.kept = waitBytes ? &waits : nullptr;
    QElapsedTimer clock;
    clock.start();
    const LiveSnapshotPtr built = memory ? buildLiveSnapshot(snapshot, frame.pid, view, clock, *memory, kept)
                                         : buildLiveSnapshot(*snapshot, frame.pid, view, clock, kept);
    auto moment = std::make_shared<LiveSnapshot>(*built); // a header of its own over the same tables
    moment->header.captureMs = frame.captureMs;
    moment->header.updated = frame.updated;
    return moment;
}

void PastMapBuilder::startAfresh()
{
    decoder = FrameDecoder();
    memory = ConversionMemory();
}

PastMapBuilder::Built PastMapBuilder::work(Request &request, const std::atomic<bool> &cancel, bool &complete)
{
    if (!request.frame) {
        startAfresh();
        complete = false; // nothing to hand out
        return {};
    }
    Built result{request.token, request.frame->sequence, {}};
    // Two large moments are not held at once: the tables of the moment before, and the
    // conversion's memory of it, go before one that shares little with it is decoded.
    if (decoder.bytesToDecode(*request.frame) > kLargestDecodeBeside)
        startAfresh();
    // A newer request, or quitting, stops the decoding at its next table or version.
    decoder.setInterruption(&cancel);
    try {
        result.snapshot = build(*request.frame, request.view, decoder, &memory);
    } catch (const std::exception &failure) {
        // Out of memory, most likely: this moment is unreadable, the next one starts afresh.
        qWarning("Past moment %llu not built: %s", static_cast<unsigned long long>(result.sequence), failure.what());
        result.snapshot.reset();
        startAfresh();
    }
    // Stopped midway: the decoder gave up before keeping anything of this moment, and nothing of it
    // is handed out (a newer moment is wanted, or nothing is).
    if (cancel.load(std::memory_order_relaxed))
        complete = false;
    return result;
}

} // namespace tarvo
