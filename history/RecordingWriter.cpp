/*
 * Appends frames to a recording file from one writing thread, fed by a locked queue. For each
 * frame, run() has writeFrame() put out the table versions the file still lacks, oldest base
 * first, then the frame chunk that names them by id. Each chunk is assembled in one reused buffer:
 * beginChunk() leaves room for the header, the payload is appended, and writeChunk() fills the
 * header in and writes. The file and the sets of written ids are touched by start() and stop()
 * only while no writing thread runs.
 */
#include "RecordingWriter.h"

#include "Compression.h"
#include "RecordingFormat.h"

#include <QtEndian>

#include <cstring>
#include <vector>

namespace tarvo {

namespace {

// The argument's type sets the field's width in the file, which is why callers cast enums, lengths
// and constants explicitly.
template <typename Value>
void put(QByteArray &out, Value value)
{
    const Value little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&little), sizeof little);
}

} // namespace

RecordingWriter::RecordingWriter(QObject *parent) : QObject(parent) {}

RecordingWriter::~RecordingWriter()
{
    stop();
}

bool RecordingWriter::start(const QString &path, QString &error)
{
    // Ends any recording in progress first: its thread must be joined before `file` and `thread`
    // are reused.
    stop();
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        error = QStringLiteral("Enregistrement impossible : %1").arg(file.errorString());
        return false;
    }
    QByteArray header(recording::kMagic, sizeof recording::kMagic);
    put(header, recording::kFormatVersion);
    put(header, std::uint32_t(0));
    if (file.write(header) != header.size()) {
        error = QStringLiteral("Enregistrement impossible : %1").arg(file.errorString());
        file.close();
        return false;
    }
    // A new file holds no versions yet. Ids left from the previous one would make frames refer to
    // versions that this file lacks.
    for (auto &set : written)
        set.clear();
    filePath = path;
    {
        std::lock_guard lock(mutex);
        // stop() left this true; unless it is cleared before the thread starts, run() would return
        // at its first empty queue.
        stopping = false;
        running = true;
        frames = 0;
        bytes = std::uint64_t(header.size());
        queue.clear();
    }
    thread = std::thread([this] { run(); });
    return true;
}

void RecordingWriter::stop()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    // Joined before the file is closed, because the thread may still be writing out the queue.
    if (thread.joinable())
        thread.join();
    if (file.isOpen())
        file.close();
    std::lock_guard lock(mutex);
    running = false;
}

bool RecordingWriter::isRecording() const
{
    std::lock_guard lock(mutex);
    return running;
}

void RecordingWriter::enqueue(const HistoryFramePtr &frame)
{
    {
        std::lock_guard lock(mutex);
        // Nothing is accepted once stopping has begun, so the queue that run() drains can only
        // shrink.
        if (!running || stopping)
            return;
        queue.push_back(frame);
    }
    wake.notify_one();
}

std::uint64_t RecordingWriter::framesWritten() const
{
    std::lock_guard lock(mutex);
    return frames;
}

std::uint64_t RecordingWriter::bytesWritten() const
{
    std::lock_guard lock(mutex);
    return bytes;
}

void RecordingWriter::run()
{
    for (;;) {
        HistoryFramePtr frame;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            // `stopping` alone does not end the loop: frames already queued are written first.
            if (queue.empty())
                return; // stopping, everything written
            frame = std::move(queue.front());
            queue.pop_front();
        }
        // Written with the lock released, so enqueue() does not wait for the disk.
        if (!writeFrame(*frame)) {
            const QString reason = QStringLiteral("Enregistrement interrompu : %1").arg(file.errorString());
            {
                std::lock_guard lock(mutex);
                // From here enqueue() ignores frames. The thread ends by itself but stays
                // joinable, and the file stays open, until stop() is called.
                running = false;
                queue.clear();
            }
            emit failed(reason);
            return;
        }
        std::lock_guard lock(mutex);
        ++frames;
    }
}

bool RecordingWriter::writeChunk(std::uint32_t type, QByteArray &chunk)
{
    // The payload follows the header's room: its length and checksum go there now.
    const qsizetype length = chunk.size() - qsizetype(recording::kChunkHeaderSize);
    const std::uint32_t header[] = {qToLittleEndian(type), qToLittleEndian(std::uint32_t(length)),
                                    qToLittleEndian(crc32(chunk.constData() + recording::kChunkHeaderSize,
                                                          std::size_t(length)))};
    static_assert(sizeof header == recording::kChunkHeaderSize);
    std::memcpy(chunk.data(), header, sizeof header);
    // Unbuffered: each chunk reaches the system as it is written.
    if (file.write(chunk) != chunk.size())
        return false;
    std::lock_guard lock(mutex);
    bytes += std::uint64_t(chunk.size());
    return true;
}

void RecordingWriter::beginChunk(qsizetype payloadSize)
{
    // The memory of the chunk before, when it is large enough (whole tables are megabytes).
    chunk.resize(0);
    // resize(0) keeps the capacity, so reserve() allocates only when this chunk needs more than
    // the buffer already has.
    chunk.reserve(qsizetype(recording::kChunkHeaderSize) + payloadSize);
    chunk.resize(qsizetype(recording::kChunkHeaderSize));
}

bool RecordingWriter::writeVersion(const TableVersion &version)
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
    return writeChunk(recording::kVersionChunk, chunk);
}

bool RecordingWriter::writeFrame(const HistoryFrame &frame)
{
    for (std::size_t i = 0; i < kHistoryTableCount; ++i) {
        std::unordered_set<std::uint64_t> &done = written[i];
        // The versions this one needs that the file lacks, newest first.
        std::vector<const TableVersion *> missing;
        // Follows the bases back until one is already in the file. If it holds versions 1 and 2
        // and the frame uses 4, based on 3, based on 2, then `missing` is 4, 3 and the reverse
        // loop writes 3, then 4.
        for (const TableVersion *version = frame.tables[i].get(); version && !done.contains(version->id);
             version = version->base.get())
            missing.push_back(version);
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (!writeVersion(**it))
                return false;
            if (!(*it)->base)
                done.clear(); // nothing later is based on versions before a whole one
            // Recorded only after the write succeeded, and after the clear, so that a whole
            // version stays known as a base.
            done.insert((*it)->id);
        }
    }

    const QByteArray updated = frame.updated.toUtf8();
    // Three 8-byte fields (sequence, wall time, capture time) and one id per table, then two
    // 4-byte fields (pid and text length), then the text.
    beginChunk(qsizetype(sizeof(std::uint64_t) * (3 + kHistoryTableCount) + 2 * sizeof(std::uint32_t)) + updated.size());
    put(chunk, frame.sequence);
    put(chunk, std::int64_t(frame.wallMs));
    put(chunk, std::int64_t(frame.captureMs));
    put(chunk, frame.pid);
    put(chunk, std::uint32_t(updated.size()));
    chunk.append(updated);
    for (const TableVersionPtr &version : frame.tables)
        put(chunk, version ? version->id : std::uint64_t(0));
    return writeChunk(recording::kFrameChunk, chunk);
}

} // namespace tarvo
