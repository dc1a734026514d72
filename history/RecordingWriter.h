// Writes the frames the history keeps into a recording file, on a thread of its own.
//
// A recording is always a new file: an existing one, a link, a pipe or a device is refused, so
// nothing is ever overwritten. A failed write (a full disk, a folder made read-only) stops the
// recording at the last whole chunk, so that what was written replays. The thread can never hold
// the program: what is queued is bounded, and stop() waits a bounded time, then leaves a write
// the system does not finish to the system.
#pragma once

#include "HistoryFrame.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tarvo {

class RecordingWriter : public QObject
{
    Q_OBJECT

public:
    // How long stop() lets what is queued reach the file.
    static constexpr int kStopWaitMs = 3000;
    // More frames waiting than this stop the recording: the disk does not keep up (a minute of
    // captures; each waiting frame holds its table versions).
    static constexpr std::size_t kQueueLimit = 240;

    // The system's write: writes at most `size` bytes at the file's end and returns how many, or
    // -1 with the error in errno (GetLastError on Windows). Tests hand in one that stalls or fails
    // as a disk would.
    using SystemWrite = std::function<std::int64_t(std::intptr_t handle, const char *data, std::size_t size)>;

    explicit RecordingWriter(QObject *parent = nullptr);
    ~RecordingWriter() override; // stops (see stop)

    // Creates the file and writes its header; false with a French reason when the file exists or
    // cannot be made (nothing is then changed on the disk).
    bool start(const QString &path, QString &error);
    // As start, in `folder`, named `stem`.tvrec or, when that name is taken, `stem`-2.tvrec, -3, …
    bool startNew(const QString &folder, const QString &stem, QString &error);
    // Writes what is queued within `waitMs`, then closes the file; what is still queued then is
    // dropped, and a write the system has not finished is left to it.
    void stop(int waitMs = kStopWaitMs);
    bool isRecording() const;
    QString path() const { return filePath; }

    // Any thread: queues a frame. Each frame is written as it comes, so that a crash of the
    // program loses at most the frames of the last moments.
    void enqueue(const HistoryFramePtr &frame);

    // Of the running or last recording.
    std::uint64_t framesWritten() const;
    std::uint64_t bytesWritten() const;

    // Before start: the write the next recordings use.
    void setSystemWrite(SystemWrite write) { systemWrite = std::move(write); }

signals:
    // The file could not be written and recording has stopped; the reason is in French.
    void failed(const QString &reason);

private slots:
    // On this object's thread: emits `failed` for every reason the writing thread left.
    void reportFailures();

private:
    struct State;
    // Opens the file; `taken` tells that something already has this name (logged when `sayTaken`).
    bool open(const QString &path, QString &error, bool &taken, bool sayTaken);
    std::shared_ptr<State> current() const;

    QString filePath;
    SystemWrite systemWrite;
    // Reasons left by the writing thread: handed over under this lock, so that nothing made on
    // that thread is read here without it (a queued functor would carry them past the thread
    // checker).
    std::mutex failureMutex;
    QStringList failureReasons;
    // Shared with the writing thread, which may outlive the writer when the system never ends
    // its write.
    std::shared_ptr<State> state; // guarded by stateMutex (enqueue runs on the history's thread)
    mutable std::mutex stateMutex;
    std::thread thread;
};

} // namespace tarvo
