// Builds the live snapshot of a kept moment, on a thread of its own.
#pragma once

#include "FrameDecoder.h"
#include "HistoryFrame.h"
#include "base/NewestJobThread.h"
#include "live/LiveSnapshot.h"
#include "conversion/LiveSnapshotBuilder.h"
#include "conversion/ViewRequest.h"

#include <QObject>

#include <optional>

namespace tarvo {

// The snapshot of a moment is built as the reader built it then, by the same conversion, for the
// view asked now: any page, scope, station or selected train. Only the newest request counts: a
// request made while one is being built stops that one and replaces those still waiting.
class PastMapBuilder : public QObject
{
    Q_OBJECT

public:
    // Bytes of tables a moment may decode beside those of the moment before (RecordingBudget::
    // decodedBytes); what changes between two moments of the largest networks is far less.
    static constexpr std::uint64_t kLargestDecodeBeside = std::uint64_t(32) << 20;

    explicit PastMapBuilder(QObject *parent = nullptr);
    ~PastMapBuilder() override;

    // Any thread. `token` comes back with the snapshot.
    void request(HistoryFramePtr frame, const ViewRequest &view, std::uint64_t token);

    // Lets go of the tables and the snapshot kept from the last build (back to live: a past moment
    // of a large network holds as much memory as a capture).
    void releaseMemory();

    // The snapshot of `frame` for `view`, with the moment's own captureMs and updated; null when
    // the moment cannot be decoded. Runs on the calling thread.
    static LiveSnapshotPtr build(const HistoryFrame &frame, const ViewRequest &view, FrameDecoder &decoder,
                                 ConversionMemory *memory = nullptr);

    struct Built {
        std::uint64_t token = 0;
        std::uint64_t sequence = 0;
        LiveSnapshotPtr snapshot; // null when the moment could not be decoded
    };
    // The newest snapshot built since the last call, if any. Any thread.
    std::optional<Built> takeBuilt();

signals:
    // From the building thread: a snapshot is there to take. One not taken before the next one is
    // built is replaced by it, so a slow receiver never holds more than one past snapshot.
    void built();

private:
    struct Request {
        HistoryFramePtr frame; // null: let go of what is kept
        ViewRequest view;
        std::uint64_t token = 0;
    };
    Built work(Request &request, const std::atomic<bool> &cancel, bool &complete);
    void startAfresh();

    // Used on the building thread only.
    FrameDecoder decoder;
    ConversionMemory memory;
    NewestJobThread<Request, Built> jobs; // last: it stops before the rest goes
};

} // namespace tarvo
