#include "RecordingWriter.h"

#include "Compression.h"
#include "RecordingFormat.h"

#include <QtEndian>

#include <vector>

namespace tarvo {

namespace {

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
    for (auto &set : written)
        set.clear();
    filePath = path;
    {
        std::lock_guard lock(mutex);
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
            if (queue.empty())
                return; // stopping, everything written
            frame = std::move(queue.front());
            queue.pop_front();
        }
        if (!writeFrame(*frame)) {
            const QString reason = QStringLiteral("Enregistrement interrompu : %1").arg(file.errorString());
            {
                std::lock_guard lock(mutex);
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

bool RecordingWriter::writeChunk(std::uint32_t type, const QByteArray &payload)
{
    QByteArray chunk;
    chunk.reserve(qsizetype(recording::kChunkHeaderSize) + payload.size());
    put(chunk, type);
    put(chunk, std::uint32_t(payload.size()));
    put(chunk, crc32(payload.constData(), std::size_t(payload.size())));
    chunk.append(payload);
    // Unbuffered: each chunk reaches the system as it is written.
    if (file.write(chunk) != chunk.size())
        return false;
    std::lock_guard lock(mutex);
    bytes += std::uint64_t(chunk.size());
    return true;
}

bool RecordingWriter::writeVersion(const TableVersion &version)
{
    QByteArray payload;
    payload.reserve(qsizetype(recording::kVersionChunkFixedSize) + version.payload.size());
    put(payload, version.id);
    put(payload, std::uint8_t(version.table));
    put(payload, std::uint8_t(version.kind));
    put(payload, std::uint8_t(version.codec));
    put(payload, std::uint8_t(0));
    put(payload, version.recordSize);
    put(payload, version.size);
    put(payload, version.base ? version.base->id : std::uint64_t(0));
    put(payload, version.payloadSize);
    payload.append(version.payload);
    return writeChunk(recording::kVersionChunk, payload);
}

bool RecordingWriter::writeFrame(const HistoryFrame &frame)
{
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

    QByteArray payload;
    put(payload, frame.sequence);
    put(payload, std::int64_t(frame.wallMs));
    put(payload, std::int64_t(frame.captureMs));
    put(payload, frame.pid);
    const QByteArray updated = frame.updated.toUtf8();
    put(payload, std::uint32_t(updated.size()));
    payload.append(updated);
    for (const TableVersionPtr &version : frame.tables)
        put(payload, version ? version->id : std::uint64_t(0));
    return writeChunk(recording::kFrameChunk, payload);
}

} // namespace tarvo
