// Plays the Backend's part for the reader tests: takes the replies (acknowledging them) and
// records them with their arrival time, and collects the reader's "SDK snapshot:" log lines.
#pragma once

#include "reader/ReaderThread.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>

using tarvo::ReaderThread;

class ReplyCollector : public QObject
{
    Q_OBJECT

public:
    struct Reply {
        std::uint64_t request;
        tarvo::LiveSnapshotPtr snapshot;
        QVariantMap map; // its key-level face
        qint64 atMs;  // since the collector was made
        bool pending; // the reply was pending when it arrived
    };

    explicit ReplyCollector(ReaderThread &reader, bool takeReplies = true);

    // Whether a reply is acknowledged on arrival, as the Backend does.
    bool takeReplies;
    QList<Reply> replies;

    QString lastStatus() const;
    // How many of the replies were live maps.
    int liveCount() const;
    qint64 elapsed() const { return clock.elapsed(); }
    // Acknowledges the reply as the Backend does when it takes one.
    void take() { reader.acknowledgeReply(); }

private:
    void onReceived(std::uint64_t request);

    ReaderThread &reader;
    QElapsedTimer clock;
};

// Runs the reader for one test and always stops it, even when the test fails halfway.
class RunningReader
{
public:
    RunningReader();
    ~RunningReader();
    RunningReader(const RunningReader &) = delete;
    RunningReader &operator=(const RunningReader &) = delete;

    ReaderThread reader;
    // The reader thread's kernel id (Linux), 0 until the thread has started.
    std::atomic<long> threadId{0};
    // Called before the reader is stopped (e.g. to let a held capture go).
    std::function<void()> beforeStop;
};

namespace snapshotlog {
// Installs a message handler that keeps the reader's "SDK snapshot:" lines.
void install();
void clear();
QStringList lines();
} // namespace snapshotlog

// A connection target as the Backend makes it.
inline std::uint64_t targetOf(std::uint64_t generation, std::uint32_t pid)
{
    return (generation << 32) | pid;
}
