// The one background thread that talks to the game through the SDK.
#pragma once

#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <mutex>

// What the user interface wants to see; copied whole under viewMutex before each conversion.
struct ViewRequest {
    std::int32_t scope = 0;
    std::int32_t page = 0;
    std::uint64_t stationId = 0;
    std::uint64_t trackId = 0;
    std::uint64_t viewRevision = 0;
    std::uint64_t selectedTrainId = 0;
};

class ReaderThread : public QThread
{
    Q_OBJECT

public:
    explicit ReaderThread(QObject *parent = nullptr);

    // Shared with the user interface thread (the Backend writes them).
    // Bits 0-31: PID (0 = find the game), bits 32-63: connection generation; 0 = no connection wanted.
    std::atomic<std::uint64_t> connectionTarget{0};
    std::mutex viewMutex;
    ViewRequest viewRequest; // guarded by viewMutex
    std::atomic<bool> replyPending{false};

signals:
    void received(std::uint64_t request, QVariantMap data);

protected:
    void run() override;

private:
    // Sleeps up to `ms`, returning early once interruption is requested.
    void pause(int ms);
};
