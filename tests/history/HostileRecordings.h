// Recordings a hostile or unlucky user could hand over, made at test time: a sound recording of
// the moving network, then chunks whose checksums are right and whose contents ask for too much
// (tables that inflate to gigabytes, lying counts, long chains of patches, impossible times). The
// large cases are written a chunk at a time into a device (sparse where the file allows it): none
// is ever held whole in memory.
#pragma once

#include "MovingNetwork.h"
#include "history/Compression.h"
#include "history/HistoryStore.h"
#include "history/RecordingBudget.h"
#include "history/RecordingFormat.h"
#include "history/RecordingWriter.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace hostile {

using tarvo::HistoryCodec;
using tarvo::HistoryTable;
using tarvo::TableVersion;
using tarvo::kHistoryTableCount;
using VersionIds = std::array<std::uint64_t, kHistoryTableCount>;

inline constexpr std::uint32_t kPid = 4242;
inline constexpr std::int64_t kStartMs = 1765000000000;

// The record size of each table as recordings carry it (1 for the serialised lists).
inline std::uint32_t recordSizeOf(HistoryTable table)
{
    using namespace tarvo;
    switch (table) {
    case HistoryTable::Info: return sizeof(SnapshotInfo);
    case HistoryTable::Trains: return sizeof(TrainRecord);
    case HistoryTable::TrainServices: return sizeof(TrainServiceRecord);
    case HistoryTable::TrainDetails: return sizeof(TrainDetailRecord);
    case HistoryTable::Tracks: return sizeof(TrackRecord);
    case HistoryTable::Stations: return sizeof(StationRecord);
    case HistoryTable::Platforms: return sizeof(PlatformRecord);
    case HistoryTable::SignalRecords: return sizeof(SignalRecord);
    case HistoryTable::TrackNodes: return sizeof(TrackNodeRecord);
    case HistoryTable::SignalStates: return sizeof(SignalStateRecord);
    case HistoryTable::SignalTextures: return sizeof(SignalTextureRecord);
    case HistoryTable::LineStops:
    case HistoryTable::Paths:
    case HistoryTable::Waits: return 1;
    case HistoryTable::Reservations:
    case HistoryTable::Occupations: return sizeof(TrackUsageRecord);
    }
    return 1;
}

template <typename Value>
void put(QByteArray &out, Value value)
{
    value = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// A zstd frame of `size` bytes of `byte` made of run-length blocks: four bytes per 128 KiB, so a
// gigabyte costs 32 KiB. The frame declares its size, as the history's own frames do.
inline QByteArray rleZstd(std::uint64_t size, char byte = 0)
{
    QByteArray out;
    put<std::uint32_t>(out, 0xFD2FB528u);
    out.append(char(0xE0)); // eight-byte content size, single segment, no checksum
    put<std::uint64_t>(out, size);
    constexpr std::uint64_t kBlock = 128 * 1024;
    std::uint64_t left = size;
    do {
        const std::uint64_t length = left < kBlock ? left : kBlock;
        left -= length;
        const std::uint32_t header = (left == 0 ? 1u : 0u) | (1u << 1) | std::uint32_t(length << 3);
        out.append(char(header & 0xff)).append(char((header >> 8) & 0xff)).append(char((header >> 16) & 0xff));
        out.append(byte);
    } while (left != 0);
    return out;
}

// A zlib payload as qCompress lays it out (its size, big-endian, then the stream) that claims
// `declared` bytes and inflates to `actual` zeros.
inline QByteArray zlibZeros(std::uint32_t declared, std::uint64_t actual)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(declared, out.data());
    z_stream stream{};
    deflateInit(&stream, 9);
    static const QByteArray zeros(1 << 20, '\0');
    char buffer[1 << 16];
    std::uint64_t left = actual;
    for (;;) {
        const std::uint64_t piece = left < std::uint64_t(zeros.size()) ? left : std::uint64_t(zeros.size());
        left -= piece;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = uInt(piece);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        if (left == 0)
            break;
    }
    deflateEnd(&stream);
    return out;
}

inline std::uint32_t crcOf(const QByteArray &bytes)
{
    return std::uint32_t(::crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

inline QByteArray chunk(std::uint32_t type, const QByteArray &payload)
{
    QByteArray out;
    put<std::uint32_t>(out, type);
    put<std::uint32_t>(out, std::uint32_t(payload.size()));
    put<std::uint32_t>(out, crcOf(payload));
    return out + payload;
}

inline QByteArray versionFields(std::uint64_t id, HistoryTable table, TableVersion::Kind kind, HistoryCodec codec,
                                std::uint32_t recordSize, std::uint64_t size, std::uint64_t baseId,
                                std::uint64_t payloadSize)
{
    QByteArray out;
    put<std::uint64_t>(out, id);
    out.append(char(table)).append(char(kind)).append(char(codec)).append('\0');
    put<std::uint32_t>(out, recordSize);
    put<std::uint64_t>(out, size);
    put<std::uint64_t>(out, baseId);
    put<std::uint64_t>(out, payloadSize);
    return out;
}

inline QByteArray versionChunk(std::uint64_t id, HistoryTable table, TableVersion::Kind kind, HistoryCodec codec,
                               std::uint64_t size, std::uint64_t baseId, std::uint64_t payloadSize,
                               const QByteArray &payload)
{
    return chunk(tarvo::recording::kVersionChunk,
                 versionFields(id, table, kind, codec, recordSizeOf(table), size, baseId, payloadSize) + payload);
}

inline QByteArray frameChunk(std::uint64_t sequence, std::int64_t wallMs, const VersionIds &ids,
                             const QByteArray &updated = QByteArrayLiteral("12:00:00"))
{
    QByteArray out;
    put<std::uint64_t>(out, sequence);
    put<std::int64_t>(out, wallMs);
    put<std::int64_t>(out, 5);
    put<std::uint32_t>(out, kPid);
    put<std::uint32_t>(out, std::uint32_t(updated.size()));
    out.append(updated);
    put<std::uint32_t>(out, 0); // no alert began
    for (const std::uint64_t id : ids)
        put<std::uint64_t>(out, id);
    return chunk(tarvo::recording::kFrameChunk, out);
}

// A sound recording of `steps` captures of the moving network (without image paths), and what a
// chunk appended to it needs: the versions of its last moment, the next free id and sequence.
struct Sound {
    QByteArray bytes;
    VersionIds lastIds{};
    std::uint64_t nextId = 1;
    std::uint64_t nextSequence = 1;
    std::int64_t nextWallMs = kStartMs;

    QByteArray frame(const VersionIds &ids, const QByteArray &updated = QByteArrayLiteral("12:00:00"))
    {
        const QByteArray out = frameChunk(nextSequence++, nextWallMs, ids, updated);
        nextWallMs += 250;
        return out;
    }
    // The last moment's versions with `table`'s replaced by `id`.
    VersionIds with(HistoryTable table, std::uint64_t id) const
    {
        VersionIds ids = lastIds;
        ids[std::size_t(table)] = id;
        return ids;
    }
};

inline Sound soundRecording(int steps)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("sound.tvrec"));
    {
        tarvo::HistoryStore store;
        tarvo::RecordingWriter writer;
        QString error;
        if (!writer.start(path, error))
            qFatal("cannot record: %s", qPrintable(error));
        store.setListener([&writer](const tarvo::HistoryFramePtr &frame) { writer.enqueue(frame); });
        for (int step = 0; step < steps; ++step)
            store.append(movingNetworkAt(step, false), kStartMs + step * 250, 5, kPid, QStringLiteral("12:00:00"));
        store.setListener(nullptr);
        writer.stop();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the recording back");
    Sound sound;
    sound.bytes = file.readAll();
    // Read from a copy of our own: the compiler cannot tell a QByteArray's data from its shared
    // empty byte and warns of reads past it.
    const std::vector<char> written(sound.bytes.cbegin(), sound.bytes.cend());
    std::size_t at = tarvo::recording::kHeaderSize;
    while (at + tarvo::recording::kChunkHeaderSize <= written.size()) {
        const auto type = qFromLittleEndian<std::uint32_t>(written.data() + at);
        const auto length = qFromLittleEndian<std::uint32_t>(written.data() + at + 4);
        const char *payload = written.data() + at + tarvo::recording::kChunkHeaderSize;
        if (type == tarvo::recording::kVersionChunk) {
            sound.nextId = std::max(sound.nextId, qFromLittleEndian<std::uint64_t>(payload) + 1);
        } else {
            sound.nextSequence = qFromLittleEndian<std::uint64_t>(payload) + 1;
            sound.nextWallMs = qFromLittleEndian<std::int64_t>(payload + 8) + 250;
            const char *ids = payload + length - kHistoryTableCount * sizeof(std::uint64_t);
            for (std::size_t i = 0; i < kHistoryTableCount; ++i)
                sound.lastIds[i] = qFromLittleEndian<std::uint64_t>(ids + i * sizeof(std::uint64_t));
        }
        at += tarvo::recording::kChunkHeaderSize + length;
    }
    return sound;
}

// One whole version of `table` claiming `size` bytes that inflate from a few kilobytes (zstd) or
// from a stream that holds `actual` bytes (zlib), and a moment that uses it.
inline QByteArray bomb(Sound sound, HistoryTable table, std::uint64_t size, HistoryCodec codec = HistoryCodec::Zstd,
                       std::uint64_t actual = 0)
{
    const std::uint64_t id = sound.nextId++;
    const QByteArray payload = codec == HistoryCodec::Zstd ? rleZstd(size)
                                                           : zlibZeros(std::uint32_t(size), actual ? actual : size);
    QByteArray out = sound.bytes;
    out += versionChunk(id, table, TableVersion::Kind::Whole, codec, size, 0, size, payload);
    out += sound.frame(sound.with(table, id));
    return out;
}

// A whole version of `table` of `size` bytes and `patches` patches after it, each rebuilding all
// of its `size` bytes, then a moment that uses the last one. Written to `out` a chunk at a time.
inline void patchChain(Sound sound, QIODevice &out, HistoryTable table, std::uint64_t size, int patches)
{
    out.write(sound.bytes);
    const QByteArray payload = rleZstd(size, 1);
    std::uint64_t base = sound.nextId++;
    out.write(versionChunk(base, table, TableVersion::Kind::Whole, HistoryCodec::Zstd, size, 0, size, payload));
    for (int i = 0; i < patches; ++i) {
        const std::uint64_t id = sound.nextId++;
        out.write(versionChunk(id, table, TableVersion::Kind::Patch, HistoryCodec::Zstd, size, base, size, payload));
        base = id;
    }
    out.write(sound.frame(sound.with(table, base)));
}

// `count` moments more, each the last sound one again.
inline void manyMoments(Sound sound, QIODevice &out, std::uint64_t count)
{
    out.write(sound.bytes);
    QByteArray batch;
    for (std::uint64_t i = 0; i < count; ++i) {
        batch += sound.frame(sound.lastIds);
        if (batch.size() > (1 << 20) || i + 1 == count) {
            out.write(batch);
            batch.clear();
        }
    }
}

// `count` versions that no moment uses (absent reservations: the smallest chunk a version can be).
inline void unusedVersions(Sound sound, QIODevice &out, std::uint64_t count)
{
    out.write(sound.bytes);
    QByteArray batch;
    for (std::uint64_t i = 0; i < count; ++i) {
        batch += versionChunk(sound.nextId++, HistoryTable::Reservations, TableVersion::Kind::Absent,
                              HistoryCodec::Zstd, 0, 0, 0, QByteArray());
        if (batch.size() > (1 << 20) || i + 1 == count) {
            out.write(batch);
            batch.clear();
        }
    }
    out.write(sound.frame(sound.lastIds));
}

// `count` whole versions of tracks of the largest chunk the format allows, their payloads holes
// of the file (zeros): what their checksums cover is never written.
inline void sparseVersions(Sound sound, QFile &out, int count)
{
    out.write(sound.bytes);
    constexpr std::uint32_t kLength = tarvo::recording::kLargestChunk;
    const std::uint64_t size = kLength - kLength % recordSizeOf(HistoryTable::Tracks);
    // The checksum of the zeros after the fields, once; each chunk's is combined from it.
    static const QByteArray zeros(1 << 20, '\0');
    const std::uint32_t zerosLength = kLength - std::uint32_t(tarvo::recording::kVersionChunkFixedSize);
    uLong zerosCrc = 0;
    for (std::uint32_t done = 0; done < zerosLength;) {
        const std::uint32_t piece = std::min<std::uint32_t>(zerosLength - done, std::uint32_t(zeros.size()));
        zerosCrc = ::crc32(zerosCrc, reinterpret_cast<const Bytef *>(zeros.constData()), piece);
        done += piece;
    }
    for (int i = 0; i < count; ++i) {
        const QByteArray fields = versionFields(sound.nextId++, HistoryTable::Tracks, TableVersion::Kind::Whole,
                                                HistoryCodec::Zstd, recordSizeOf(HistoryTable::Tracks), size, 0, size);
        const std::uint32_t crc = std::uint32_t(::crc32_combine(crcOf(fields), zerosCrc, zerosLength));
        QByteArray header;
        put<std::uint32_t>(header, tarvo::recording::kVersionChunk);
        put<std::uint32_t>(header, kLength);
        put<std::uint32_t>(header, crc);
        out.write(header + fields);
        out.seek(out.pos() + zerosLength);
    }
    out.resize(out.pos());
}

// Moments at the edges of time after the sound ones: `wallTimes` as they are given.
inline QByteArray timedMoments(Sound sound, const std::vector<std::int64_t> &wallTimes)
{
    QByteArray out = sound.bytes;
    for (const std::int64_t wall : wallTimes)
        out += frameChunk(sound.nextSequence++, wall, sound.lastIds);
    return out;
}

// `moments` moments whose `tables` are each at their largest (whole versions of one byte, another
// for each moment), the others the last sound moment's.
inline QByteArray largeMoment(Sound sound, const std::vector<HistoryTable> &tables, int moments = 1)
{
    QByteArray out = sound.bytes;
    VersionIds ids = sound.lastIds;
    for (int moment = 0; moment < moments; ++moment) {
        for (const HistoryTable table : tables) {
            const std::uint64_t size = tarvo::RecordingBudget::tableLimit(table);
            ids[std::size_t(table)] = sound.nextId;
            out += versionChunk(sound.nextId++, table, TableVersion::Kind::Whole, HistoryCodec::Zstd, size, 0, size,
                                rleZstd(size, char(moment)));
        }
        out += sound.frame(ids);
    }
    return out;
}

// A moment whose `table` is one whole version of `bytes`, compressed for real.
inline QByteArray wholeTable(Sound sound, HistoryTable table, const QByteArray &bytes)
{
    const std::uint64_t id = sound.nextId++;
    const auto size = std::uint64_t(bytes.size());
    QByteArray out = sound.bytes;
    out += versionChunk(id, table, TableVersion::Kind::Whole, HistoryCodec::Zstd, size, 0, size,
                        tarvo::compressBytes(HistoryCodec::Zstd, bytes.constData(), std::size_t(size)));
    return out + sound.frame(sound.with(table, id));
}

// A moment in the middle whose table cannot be decoded (its checksum is right, its payload is not
// zstd), between sound ones.
inline QByteArray undecodableMoment(Sound sound, int after)
{
    QByteArray out = sound.bytes;
    const std::uint64_t id = sound.nextId++;
    const std::uint32_t size = 3 * recordSizeOf(HistoryTable::Trains);
    out += versionChunk(id, HistoryTable::Trains, TableVersion::Kind::Whole, HistoryCodec::Zstd, size, 0, size,
                        QByteArray("not zstd at all"));
    out += sound.frame(sound.with(HistoryTable::Trains, id));
    for (int i = 0; i < after; ++i)
        out += sound.frame(sound.lastIds);
    return out;
}

} // namespace hostile
