// The one background thread that talks to the game through the SDK.
#pragma once

#include "ConnectionTarget.h"
#include "ViewRequest.h"

#include <QThread>
#include <QVariantMap>

#include "sdk/Snapshot.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class ReaderThread : public QThread
{
    Q_OBJECT

public:
    explicit ReaderThread(QObject *parent = nullptr);
    ~ReaderThread() override;

    // Shared with the user interface thread (the Backend writes them).
    // The value read at the top of a cycle is the request number of that cycle's reply.
    tarvo::ConnectionTarget connectionTarget;
    std::mutex viewMutex;
    ViewRequest viewRequest; // guarded by viewMutex
    // Set before every reply, cleared by its receiver: while set, no capture starts.
    std::atomic<bool> replyPending{false};

    static constexpr int kCyclePeriodMs = 250;
    static constexpr int kMinimumSleepMs = 20;
    static constexpr int kIdleSleepMs = 1000;

    // Called on this thread after each reply with the snapshot converted, the game's PID and the
    // live map (the history keeps them). Set before start().
    std::function<void(const tarvo::SnapshotPtr &, std::uint32_t, const QVariantMap &)> captured;

    // Also wakes the reader's sleep, so that it stops without waiting it out. (QThread's own
    // request, through a QThread pointer, is still noticed at the end of the sleep.)
    void requestInterruption();

signals:
    void received(std::uint64_t request, QVariantMap data);

protected:
    void run() override;

private:
    // Sleeps up to `ms`, returning early once interruption is requested or the connection
    // target is no longer `target`.
    void pause(qint64 ms, std::uint64_t target);
    void keepCaptured(const tarvo::SnapshotPtr &snapshot, std::uint32_t pid, const QVariantMap &map);
};
