// An in-process stand-in for the SDK library behind the TarvoInternal_ functions, with counters
// and switches the reader tests can use from their own thread while the reader calls it.
#pragma once

#include "sdk/KorvelSdk.h"

#include <QList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace fakesdk {

struct State {
    std::atomic<int> calls{0}; // every entry point
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int> captures{0};
    std::atomic<int> releases{0};
    std::atomic<std::uint32_t> lastOpenedPid{0};
    std::atomic<std::uint32_t> lastAccess{0};

    std::atomic<std::uint32_t> minor{7}; // reported by GetVersion
    std::atomic<SdkStatus> versionStatus{0};
    std::atomic<SdkStatus> openStatus{0};
    std::atomic<int> failingCaptures{0}; // the next n captures fail with status 6
    std::atomic<int> captureDelayMs{0};

    // A gate that holds CaptureSnapshot until the test opens it.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateClosed = false;
    int waitingAtGate = 0;
    QList<SessionHandle> closedHandles;
};

State &state();

// Back to a library that works, counters zeroed.
void reset();

// Fills the forwarding table with the fake's functions.
void install();

// Holds the next captures at the gate / lets them through.
void closeGate();
void openGate();
// Waits until a capture is held at the gate; false after `timeoutMs`.
bool waitForCaptureAtGate(int timeoutMs);

QList<SessionHandle> closedHandles();

// The status texts of the fake library.
const char *statusText(SdkStatus status);

// What every successful snapshot holds: two trains (one positioned), three tracks, one signal.
constexpr int kTrainCount = 2;
constexpr int kTrackCount = 3;
constexpr int kSignalCount = 1;

} // namespace fakesdk
