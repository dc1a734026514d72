// The one background thread that talks to the game through the SDK.
#pragma once

#include "ConnectionTarget.h"
#include "ViewRequest.h"
#include "WaitAnalysis.h"
#include "live/LiveData.h"
#include "live/LiveSnapshot.h"

#include <QThread>

#include "sdk/Snapshot.h"

#include <atomic>
#include <deque>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tarvo {

class ReaderThread : public QThread
{
    Q_OBJECT

public:
    explicit ReaderThread(QObject *parent = nullptr);
    ~ReaderThread() override;

    static constexpr int kCyclePeriodMs = 250;
    static constexpr int kMinimumSleepMs = 20;
    static constexpr int kIdleSleepMs = 1000;

    // Called on this thread after each reply with the snapshot converted, the game's PID and the
    // live snapshot made of it (the history keeps them). Set before start().
    std::function<void(const tarvo::SnapshotPtr &, std::uint32_t, const tarvo::LiveSnapshot &)> captured;

    // The exchange with the user interface thread; every method may be called from any thread.

    // The connection wish (bits 0-31: PID, 0 = find the game; bits 32-63: connection generation;
    // 0 = no connection wanted). A change wakes the reader; the value read at the top of a cycle
    // is the request number of that cycle's reply.
    void setConnectionTarget(std::uint64_t target);
    std::uint64_t connectionTarget() const;

    // The view the next snapshots are built for; each change raises the view's revision, which
    // the snapshots built for it carry in their header.
    void requestView(LiveData::Scope scope, int page, std::uint64_t stationId, std::uint64_t trackId);
    // 0: the reader picks the first positioned train.
    void requestTrain(std::uint64_t trainId);
    ViewRequest view() const;
    // What the waits of the next captures are judged by.
    void setWaitSettings(const tarvo::WaitSettings &settings);
    tarvo::WaitSettings waitSettings() const;

    // A reply is pending from its delivery until its receiver acknowledges it: meanwhile no
    // capture starts. Returns whether one was pending.
    bool acknowledgeReply();
    bool isReplyPending() const;

    // Hands a reply out as the reader's loop does: puts it in the mailbox, marks it pending, then
    // emits `received`. Also the seam through which tests play the reader's part without starting
    // the thread.
    void deliver(std::uint64_t request, const tarvo::LiveSnapshotPtr &snapshot);
    // The oldest reply handed out and not yet taken (null when there is none), for the receiver
    // of `received`, once per signal.
    tarvo::LiveSnapshotPtr takeReply();

    // Also wakes the reader's sleep, so that it stops without waiting it out. (QThread's own
    // request, through a QThread pointer, is still noticed at the end of the sleep.)
    void requestInterruption();

signals:
    // A reply waits in the mailbox (takeReply). The snapshot does not travel with the signal: its
    // queued copy would be made and read by code the thread sanitizer sees, ordered only by the
    // event queue's lock inside Qt, which it does not; the mailbox's lock it sees.
    void received(std::uint64_t request);

protected:
    void run() override;

private:
    // Sleeps up to `ms`, returning early once interruption is requested or the connection
    // target is no longer `target`.
    void pause(qint64 ms, std::uint64_t target);
    void keepCaptured(const tarvo::SnapshotPtr &snapshot, std::uint32_t pid, const tarvo::LiveSnapshot &live);


    ConnectionTarget target;
    mutable std::mutex viewMutex;
    ViewRequest viewRequest; // guarded by viewMutex
    tarvo::WaitSettings waits; // guarded by viewMutex
    std::atomic<bool> replyPending{false};
    std::mutex mailboxMutex;
    std::deque<tarvo::LiveSnapshotPtr> mailbox; // guarded by mailboxMutex
};

} // namespace tarvo
