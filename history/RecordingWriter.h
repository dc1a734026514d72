// Writes the frames the history keeps into a recording file, on a thread of its own.
#pragma once

#include "HistoryFrame.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace tarvo {

class RecordingWriter : public QObject
{
    Q_OBJECT

public:
    explicit RecordingWriter(QObject *parent = nullptr);
    ~RecordingWriter() override; // stops and closes the file

    // Opens (replaces) the file and writes its header; false with a French reason on failure.
    bool start(const QString &path, QString &error);
    // Writes what is queued, closes the file and joins the thread.
    void stop();
    bool isRecording() const;
    QString path() const { return filePath; }

    // Any thread: queues a frame. Each frame is written and flushed as it comes, so that a crash
    // of the program loses at most the frames of the last moments.
    void enqueue(const HistoryFramePtr &frame);

    std::uint64_t framesWritten() const;
    std::uint64_t bytesWritten() const;

signals:
    // From the writing thread: the file could not be written; recording has stopped.
    void failed(const QString &reason);

private:
    void run();
    bool writeFrame(const HistoryFrame &frame);
    bool writeVersion(const TableVersion &version);
    // A chunk is made in `chunk`: begun with room for its header, then its payload appended.
    void beginChunk(qsizetype payloadSize);
    bool writeChunk(std::uint32_t type, QByteArray &chunk);

    QFile file;
    QString filePath;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<HistoryFramePtr> queue; // guarded by mutex
    bool stopping = false;             // guarded by mutex
    bool running = false;              // guarded by mutex
    std::uint64_t frames = 0;          // guarded by mutex
    std::uint64_t bytes = 0;           // guarded by mutex

    // Writing thread only: the versions written per table since its last whole one.
    std::unordered_set<std::uint64_t> written[kHistoryTableCount];
    QByteArray chunk;
};

} // namespace tarvo
