#include "SnapshotConversion.h"

#include "LiveDataBuilder.h"
#include "LiveSnapshotBuilder.h"
#include "sdk/SnapshotCapture.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace tarvo {

namespace {

SnapshotPtr capture(SdkSession &session)
{
    SnapshotPtr snapshot;
    {
        std::lock_guard held(session.captureLock);
        // Tables that did not change since the last capture are shared with it, not kept twice.
        const SnapshotPtr previous = session.latestSnapshot();
        snapshot = captureSnapshot(session.handle(), session.snapshotPool(), previous.get());
        session.setLatestSnapshot(snapshot);
    }
    return snapshot;
}

} // namespace

QVariantMap convertSnapshot(SdkSession &session, std::uint32_t pid, const ViewRequest &request)
{
    QElapsedTimer clock; // "captureMs" includes the capture
    clock.start();
    const SnapshotPtr snapshot = capture(session);
    // The build reads only this snapshot and holds no lock. It shares with the previous build
    // the values of records that did not change.
    return buildLiveDataMap(snapshot, pid, request, clock, session.buildMemory());
}

LiveSnapshotPtr convertToLiveSnapshot(SdkSession &session, std::uint32_t pid, const ViewRequest &request,
                                      const WaitSettings &waits)
{
    QElapsedTimer clock;
    clock.start();
    CaptureMoment moment;
    moment.momentMs = QDateTime::currentMSecsSinceEpoch();
    moment.waits = waits;
    const SnapshotPtr snapshot = capture(session);
    return buildLiveSnapshot(snapshot, pid, request, clock, session.conversionMemory(), moment);
}

} // namespace tarvo
