#include "RecordingWriter.h"

#include "Compression.h"
#include "FileChecks.h"
#include "FrameDecoder.h"
#include "RecordingFormat.h"
#include "images/ImageFileReader.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvo {

namespace {

Q_LOGGING_CATEGORY(lcRecording, "tarvo.recording")

using Clock = std::chrono::steady_clock;

constexpr std::intptr_t kNoHandle = -1;

// The argument's type sets the field's width in the file, which is why callers cast enums, lengths
// and constants explicitly.
template <typename Value>
void put(QByteArray &out, Value value)
{
    const Value little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&little), sizeof little);
}

int lastError()
{
#ifdef Q_OS_WIN
    return int(GetLastError());
#else
    return errno;
#endif
}

std::int64_t writeToSystem(std::intptr_t handle, const char *data, std::size_t size)
{
#ifdef Q_OS_WIN
    DWORD done = 0;
    const DWORD asked = DWORD(std::min<std::size_t>(size, 1u << 30));
    return WriteFile(HANDLE(handle), data, asked, &done, nullptr) ? std::int64_t(done) : -1;
#else
    return std::int64_t(::write(int(handle), data, size));
#endif
}

void closeHandle(std::intptr_t handle)
{
#ifdef Q_OS_WIN
    CloseHandle(HANDLE(handle));
#else
    ::close(int(handle));
#endif
}

// Cuts the file back to `size` bytes: a chunk the disk took only part of goes.
void truncateTo(std::intptr_t handle, std::uint64_t size)
{
#ifdef Q_OS_WIN
    LARGE_INTEGER end;
    end.QuadPart = LONGLONG(size);
    if (SetFilePointerEx(HANDLE(handle), end, nullptr, FILE_BEGIN))
        SetEndOfFile(HANDLE(handle));
#else
    if (::ftruncate(int(handle), off_t(size)) != 0)
        qCWarning(lcRecording) << "Recording cannot be cut back to its last whole chunk:" << systemErrorText(errno);
#endif
}

} // namespace

struct RecordingWriter::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<HistoryFramePtr> queue;  // guarded by mutex
    bool stopping = false;              // guarded by mutex
    bool running = false;               // guarded by mutex
    bool finished = false;              // guarded by mutex: the thread has closed the file
    Clock::time_point deadline;         // guarded by mutex: when stopping, the end of the writing
    std::uint64_t frames = 0;           // guarded by mutex
    std::uint64_t bytes = 0;            // guarded by mutex
    RecordingWriter *owner = nullptr;   // guarded by mutex: null once the writer no longer waits

    // The writing thread's own.
    std::intptr_t handle = kNoHandle;
    QString path;
    SystemWrite write;
    // The versions written per table since its last whole one.
    std::unordered_set<std::uint64_t> written[kHistoryTableCount];
    QByteArray chunk;
    std::uint64_t wholeBytes = 0; // the file up to its last whole chunk
    // The signal images: the paths met (carried or not), from the table versions looked at.
    FrameDecoder imageDecoder;
    TableVersionPtr imagesVersion;
    std::unordered_set<std::string> imagePaths;
    std::uint64_t imageBytes = 0;
    int error = 0;

    void run();
    // Under the lock: recording ends, and the writer is told why (in its own thread).
    void fail(const QString &reason);
    bool pastDeadline()
    {
        std::lock_guard lock(mutex);
        return stopping && Clock::now() >= deadline;
    }
    // False with the cause in `error`; `gaveUp` when the stop's time ran out first.
    bool writeAll(const char *data, std::size_t size);
    bool gaveUp = false;
    bool writeFrame(const HistoryFrame &frame);
    bool writeVersion(const TableVersion &version);
    // The images the frame's signals name that the file lacks.
    bool writeImages(const HistoryFrame &frame);
    // A chunk is made in `chunk`: begun with room for its header, then its payload appended.
    void beginChunk(qsizetype payloadSize);
    bool writeChunk(std::uint32_t type);
};

void RecordingWriter::State::fail(const QString &reason)
{
    running = false;
    queue.clear();
    if (RecordingWriter *writer = owner) { // alive while it is the owner
        {
            std::lock_guard lock(writer->failureMutex);
            writer->failureReasons.append(reason);
        }
        QMetaObject::invokeMethod(writer, "reportFailures", Qt::QueuedConnection);
    }
}

void RecordingWriter::reportFailures()
{
    QStringList reasons;
    {
        std::lock_guard lock(failureMutex);
        reasons.swap(failureReasons);
    }
    for (const QString &reason : reasons)
        emit failed(reason);
}

bool RecordingWriter::State::writeAll(const char *data, std::size_t size)
{
    while (size > 0) {
        const std::int64_t done = write(handle, data, size);
        if (done > 0) {
            data += done;
            size -= std::size_t(done);
            continue;
        }
        const int cause = done < 0 ? lastError() : 0;
#ifndef Q_OS_WIN
        if (cause == EINTR)
            continue;
        // Not for files, which the writer only makes; waited on in steps, never past the stop.
        if (cause == EAGAIN || cause == EWOULDBLOCK) {
            if (pastDeadline()) {
                error = cause;
                gaveUp = true;
                return false;
            }
            pollfd ready{int(handle), POLLOUT, 0};
            ::poll(&ready, 1, 100);
            continue;
        }
#endif
        // Nothing written and no error: the disk takes no more.
#ifdef Q_OS_WIN
        error = cause != 0 ? cause : int(ERROR_DISK_FULL);
#else
        error = cause != 0 ? cause : ENOSPC;
#endif
        return false;
    }
    return true;
}

void RecordingWriter::State::run()
{
    bool lateEnd = false;
    for (;;) {
        HistoryFramePtr frame;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || !running || !queue.empty(); });
            if (!running || queue.empty())
                break; // failed, or stopping with everything written
            if (stopping && Clock::now() >= deadline) {
                lateEnd = true;
                break;
            }
            frame = std::move(queue.front());
            queue.pop_front();
        }
        if (!writeFrame(*frame)) {
            truncateTo(handle, wholeBytes);
            if (gaveUp) {
                lateEnd = true;
                break;
            }
            qCWarning(lcRecording).noquote() << "Recording" << path << "stopped:" << systemErrorText(error);
            std::lock_guard lock(mutex);
            fail(QStringLiteral("Enregistrement interrompu : %1").arg(fileErrorCause(error)));
            break;
        }
        std::lock_guard lock(mutex);
        ++frames;
    }
    closeHandle(handle);
    handle = kNoHandle;
    std::lock_guard lock(mutex);
    if (lateEnd || !queue.empty())
        qCWarning(lcRecording).noquote() << "Recording" << path << "closed with" << queue.size()
                                         << "moments not written: the disk did not take them in time";
    queue.clear();
    running = false;
    finished = true;
    ended.notify_all();
}

bool RecordingWriter::State::writeChunk(std::uint32_t type)
{
    // The payload follows the header's room: its length and checksum go there now.
    const qsizetype length = chunk.size() - qsizetype(recording::kChunkHeaderSize);
    const std::uint32_t header[] = {qToLittleEndian(type), qToLittleEndian(std::uint32_t(length)),
                                    qToLittleEndian(crc32(chunk.constData() + recording::kChunkHeaderSize,
                                                          std::size_t(length)))};
    static_assert(sizeof header == recording::kChunkHeaderSize);
    std::memcpy(chunk.data(), header, sizeof header);
    // Each chunk reaches the system as it is made.
    if (!writeAll(chunk.constData(), std::size_t(chunk.size())))
        return false;
    wholeBytes += std::uint64_t(chunk.size());
    std::lock_guard lock(mutex);
    bytes = wholeBytes;
    return true;
}

void RecordingWriter::State::beginChunk(qsizetype payloadSize)
{
    // The memory of the chunk before, when it is large enough (whole tables are megabytes).
    chunk.resize(0);
    chunk.reserve(qsizetype(recording::kChunkHeaderSize) + payloadSize);
    chunk.resize(qsizetype(recording::kChunkHeaderSize));
}

bool RecordingWriter::State::writeVersion(const TableVersion &version)
{
    beginChunk(qsizetype(recording::kVersionChunkFixedSize) + version.payload.size());
    put(chunk, version.id);
    put(chunk, std::uint8_t(version.table));
    put(chunk, std::uint8_t(version.kind));
    put(chunk, std::uint8_t(version.codec));
    put(chunk, std::uint8_t(0));
    put(chunk, version.recordSize);
    put(chunk, version.size);
    put(chunk, version.base ? version.base->id : std::uint64_t(0));
    put(chunk, version.payloadSize);
    chunk.append(version.payload);
    return writeChunk(recording::kVersionChunk);
}

bool RecordingWriter::State::writeImages(const HistoryFrame &frame)
{
    const TableVersionPtr &version = frame.tables[std::size_t(HistoryTable::SignalTextures)];
    if (!version || version == imagesVersion)
        return true;
    imagesVersion = version;
    const std::optional<TextureTable> table = imageDecoder.decodeSignalImages(version);
    if (!table)
        return true;
    // Thousands of signals share a few images: each distinct text of the table is looked at once.
    std::vector<bool> textSeen;
    for (const TextureEntry &entry : *table) {
        if (!(entry.flags & korvel::SignalTextureHasPath))
            continue;
        if (entry.text >= textSeen.size())
            textSeen.resize(std::size_t(entry.text) + 1);
        if (textSeen[entry.text])
            continue;
        textSeen[entry.text] = true;
        const std::string_view path = table->path(entry);
        if (path.empty() || path.size() > recording::kLongestImagePath || imagePaths.contains(std::string(path)))
            continue;
        imagePaths.emplace(path);
        if (imagePaths.size() > recording::kMostImages)
            continue;
        // Read as the loader reads it, and carried only when it is an image the loader shows: the
        // game names the path, and a recording is shared.
        const QString name = QString::fromUtf8(path.data(), qsizetype(path.size()));
        QByteArray bytes;
        QString error;
        if (!ImageFileReader::readRegularFile(name, recording::kLargestImage, bytes, error)
            || imageBytes + std::uint64_t(bytes.size()) > recording::kLargestImagesTotal
            || ImageFileReader::decode(bytes, QFileInfo(name).suffix(), QSize(64, 64)).image.isNull())
            continue;
        imageBytes += std::uint64_t(bytes.size());
        beginChunk(qsizetype(sizeof(std::uint32_t) + path.size()) + bytes.size());
        put(chunk, std::uint32_t(path.size()));
        chunk.append(path.data(), qsizetype(path.size()));
        chunk.append(bytes);
        if (!writeChunk(recording::kImageChunk))
            return false;
    }
    return true;
}

bool RecordingWriter::State::writeFrame(const HistoryFrame &frame)
{
    if (!writeImages(frame))
        return false;
    for (std::size_t i = 0; i < kHistoryTableCount; ++i) {
        std::unordered_set<std::uint64_t> &done = written[i];
        // The versions this one needs that the file lacks, newest first.
        std::vector<const TableVersion *> missing;
        for (const TableVersion *version = frame.tables[i].get(); version && !done.contains(version->id);
             version = version->base.get())
            missing.push_back(version);
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (!writeVersion(**it))
                return false;
            if (!(*it)->base)
                done.clear(); // nothing later is based on versions before a whole one
            done.insert((*it)->id);
        }
    }

    const QByteArray updated = frame.updated.toUtf8();
    beginChunk(qsizetype(sizeof(std::uint64_t) * (3 + kHistoryTableCount) + 3 * sizeof(std::uint32_t)) + updated.size());
    put(chunk, frame.sequence);
    put(chunk, std::int64_t(frame.wallMs));
    put(chunk, std::int64_t(frame.captureMs));
    put(chunk, frame.pid);
    put(chunk, std::uint32_t(updated.size()));
    chunk.append(updated);
    put(chunk, frame.alertsBegun);
    for (const TableVersionPtr &version : frame.tables)
        put(chunk, version ? version->id : std::uint64_t(0));
    return writeChunk(recording::kFrameChunk);
}

RecordingWriter::RecordingWriter(QObject *parent) : QObject(parent), systemWrite(writeToSystem) {}

RecordingWriter::~RecordingWriter()
{
    stop();
}

bool RecordingWriter::open(const QString &path, QString &error, bool &taken, bool sayTaken)
{
    taken = false;
    const auto refuse = [&](const QString &cause, const QString &detail) {
        error = QStringLiteral("Enregistrement impossible : %1").arg(cause);
        if (!taken || sayTaken)
            qCWarning(lcRecording).noquote() << "Recording" << path << "not started:" << detail;
        return false;
    };
    if (path.isEmpty())
        return refuse(QStringLiteral("aucun fichier indiqué"), QStringLiteral("no file named"));
    // Said before the creation refuses it, to name what is there.
    int statError = 0;
    const PathKind kind = pathKind(path, false, &statError);
    if (kind != PathKind::Absent && kind != PathKind::Unknown) {
        taken = true;
        return refuse(pathKindCause(kind), QStringLiteral("the name is taken by %1").arg(QLatin1String(pathKindName(kind))));
    }

    auto made = std::make_shared<State>();
    // Created here or refused: never a file that was there, never through a link.
#ifdef Q_OS_WIN
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const int cause = lastError();
        taken = cause == int(ERROR_FILE_EXISTS) || cause == int(ERROR_ALREADY_EXISTS);
        return refuse(fileErrorCause(cause), systemErrorText(cause));
    }
    made->handle = std::intptr_t(handle);
#else
    const QByteArray native = QFile::encodeName(path);
    const int descriptor = ::open(native.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (descriptor < 0) {
        const int cause = errno;
        taken = cause == EEXIST;
        return refuse(fileErrorCause(cause), systemErrorText(cause));
    }
    made->handle = descriptor;
#endif
    made->path = path;
    made->write = systemWrite;
    made->owner = this;

    QByteArray header(recording::kMagic, sizeof recording::kMagic);
    put(header, recording::kFormatVersion);
    put(header, std::uint32_t(0));
    if (!made->writeAll(header.constData(), std::size_t(header.size()))) {
        const int cause = made->error;
        closeHandle(made->handle);
        // The file made just now goes again: it holds nothing.
        QFile::remove(path);
        return refuse(fileErrorCause(cause), systemErrorText(cause));
    }
    made->wholeBytes = std::uint64_t(header.size());
    made->bytes = made->wholeBytes;
    made->running = true;
    thread = std::thread([made] { made->run(); });
    filePath = path;
    std::lock_guard lock(stateMutex);
    state = std::move(made);
    return true;
}

bool RecordingWriter::start(const QString &path, QString &error)
{
    stop();
    bool taken = false;
    return open(path, error, taken, true);
}

bool RecordingWriter::startNew(const QString &folder, const QString &stem, QString &error)
{
    stop();
    for (int number = 1; number <= 1000; ++number) {
        const QString name = number == 1 ? stem : QStringLiteral("%1-%2").arg(stem).arg(number);
        bool taken = false;
        if (open(QStringLiteral("%1/%2.tvrec").arg(folder, name), error, taken, false))
            return true;
        if (!taken)
            return false;
    }
    return false;
}

void RecordingWriter::stop(int waitMs)
{
    const std::shared_ptr<State> shared = current();
    if (!shared)
        return;
    bool ended = false;
    {
        std::unique_lock lock(shared->mutex);
        if (!shared->stopping) {
            shared->stopping = true;
            shared->deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        }
        shared->wake.notify_all();
        // A little past the deadline: the thread ends its last chunk and closes the file.
        ended = shared->ended.wait_until(lock, shared->deadline + std::chrono::milliseconds(500),
                                         [&] { return shared->finished; });
        if (!ended) {
            shared->owner = nullptr;
            shared->running = false;
            shared->queue.clear();
        }
    }
    if (ended) {
        if (thread.joinable())
            thread.join();
    } else if (thread.joinable()) {
        qCWarning(lcRecording).noquote() << "Recording" << filePath
                                         << "left to the system: a write has not returned" << waitMs << "ms after the stop";
        thread.detach();
    }
}

std::shared_ptr<RecordingWriter::State> RecordingWriter::current() const
{
    std::lock_guard lock(stateMutex);
    return state;
}

bool RecordingWriter::isRecording() const
{
    const std::shared_ptr<State> shared = current();
    if (!shared)
        return false;
    std::lock_guard lock(shared->mutex);
    return shared->running && !shared->stopping;
}

void RecordingWriter::enqueue(const HistoryFramePtr &frame)
{
    const std::shared_ptr<State> shared = current();
    if (!shared)
        return;
    {
        std::lock_guard lock(shared->mutex);
        if (!shared->running || shared->stopping)
            return;
        if (shared->queue.size() >= kQueueLimit) {
            qCWarning(lcRecording).noquote() << "Recording" << shared->path << "stopped:" << shared->queue.size()
                                             << "moments wait for the disk";
            shared->fail(QStringLiteral("Enregistrement interrompu : le disque n’écrit pas assez vite"));
        } else {
            shared->queue.push_back(frame);
        }
    }
    shared->wake.notify_one();
}

std::uint64_t RecordingWriter::framesWritten() const
{
    const std::shared_ptr<State> shared = current();
    if (!shared)
        return 0;
    std::lock_guard lock(shared->mutex);
    return shared->frames;
}

std::uint64_t RecordingWriter::bytesWritten() const
{
    const std::shared_ptr<State> shared = current();
    if (!shared)
        return 0;
    std::lock_guard lock(shared->mutex);
    return shared->bytes;
}

} // namespace tarvo
