#include "RecordingReader.h"

#include "Compression.h"
#include "RecordingFormat.h"

#include <QFile>
#include <QtEndian>

#include <cstring>
#include <unordered_map>

namespace tarvo {

namespace {

// Reads little-endian fields from a chunk's payload, failing once past its end.
class FieldReader
{
public:
    explicit FieldReader(const QByteArray &bytes) : at(bytes.constData()), end(at + bytes.size()) {}

    template <typename Value>
    bool read(Value &value)
    {
        if (std::size_t(end - at) < sizeof(Value))
            return false;
        std::memcpy(&value, at, sizeof(Value));
        value = qFromLittleEndian(value);
        at += sizeof(Value);
        return true;
    }
    bool readBytes(std::size_t count, QByteArray &out)
    {
        if (std::size_t(end - at) < count)
            return false;
        out = QByteArray(at, qsizetype(count));
        at += count;
        return true;
    }
    std::size_t remaining() const { return std::size_t(end - at); }

private:
    const char *at;
    const char *end;
};

QString framesKept(std::size_t count)
{
    return count == 1 ? QStringLiteral("1 moment lisible") : QStringLiteral("%1 moments lisibles").arg(count);
}

class Parser
{
public:
    std::unordered_map<std::uint64_t, TableVersionPtr> versions;
    RecordingContents contents;
    std::uint64_t lastSequence = 0;
    std::int64_t lastWall = 0;

    bool version(const QByteArray &payload)
    {
        FieldReader in(payload);
        std::uint64_t id = 0, size = 0, baseId = 0, payloadSize = 0;
        std::uint8_t table = 0, kind = 0, codec = 0, reserved = 0;
        std::uint32_t recordSize = 0;
        if (!(in.read(id) && in.read(table) && in.read(kind) && in.read(codec) && in.read(reserved)
              && in.read(recordSize) && in.read(size) && in.read(baseId) && in.read(payloadSize)))
            return false;
        if (id == 0 || versions.contains(id) || table >= kHistoryTableCount || kind > 3 || recordSize == 0
            || recordSize > 4096 || size > recording::kLargestChunk * std::uint64_t(8)
            || payloadSize > recording::kLargestChunk * std::uint64_t(8)
            || (codec != std::uint8_t(HistoryCodec::Zstd) && codec != std::uint8_t(HistoryCodec::Zlib)))
            return false;
        const auto versionKind = TableVersion::Kind(kind);
        TableVersionPtr base;
        if (versionKind == TableVersion::Kind::Delta || versionKind == TableVersion::Kind::Patch) {
            const auto found = versions.find(baseId);
            if (found == versions.end())
                return false;
            base = found->second;
            const bool patch = versionKind == TableVersion::Kind::Patch;
            if (base->table != HistoryTable(table) || base->kind == TableVersion::Kind::Absent
                || base->recordSize != recordSize || (!patch && base->size != size)
                || base->depth >= recording::kLongestDeltaChain)
                return false;
            if (patch && (codec != std::uint8_t(HistoryCodec::Zstd) || payloadSize != size || size % recordSize != 0))
                return false;
        } else if (baseId != 0 || (versionKind == TableVersion::Kind::Whole && payloadSize != size)
                   || (versionKind == TableVersion::Kind::Whole && size % recordSize != 0)
                   || (versionKind == TableVersion::Kind::Absent && (in.remaining() != 0 || size != 0))) {
            return false;
        }
        QByteArray compressed;
        in.readBytes(in.remaining(), compressed);
        versions.emplace(id, std::make_shared<const TableVersion>(id, HistoryTable(table), versionKind, recordSize,
                                                                  size, std::move(base), HistoryCodec(codec),
                                                                  payloadSize, std::move(compressed), nullptr));
        return true;
    }

    // An image file, by its path: each path once, each file and all of them within bounds.
    bool image(const QByteArray &payload)
    {
        FieldReader in(payload);
        std::uint32_t pathLength = 0;
        QByteArray path, bytes;
        if (!(in.read(pathLength) && pathLength > 0 && pathLength <= recording::kLongestImagePath
              && in.readBytes(pathLength, path) && in.remaining() <= recording::kLargestImage
              && contents.images.size() < qsizetype(recording::kMostImages)
              && imageBytes + in.remaining() <= recording::kLargestImagesTotal))
            return false;
        const QString name = QString::fromUtf8(path);
        if (contents.images.contains(name))
            return false;
        imageBytes += in.remaining();
        in.readBytes(in.remaining(), bytes);
        contents.images.insert(name, bytes);
        return true;
    }
    std::uint64_t imageBytes = 0;

    bool frame(const QByteArray &payload)
    {
        FieldReader in(payload);
        auto frame = std::make_shared<HistoryFrame>();
        std::uint32_t updatedLength = 0;
        std::int64_t wallMs = 0, captureMs = 0;
        QByteArray updated;
        if (!(in.read(frame->sequence) && in.read(wallMs) && in.read(captureMs) && in.read(frame->pid)
              && in.read(updatedLength) && updatedLength <= 64 && in.readBytes(updatedLength, updated)))
            return false;
        frame->wallMs = wallMs;
        frame->captureMs = captureMs;
        frame->updated = QString::fromUtf8(updated);
        if (in.remaining() != kHistoryTableCount * sizeof(std::uint64_t))
            return false;
        for (std::size_t i = 0; i < kHistoryTableCount; ++i) {
            std::uint64_t id = 0;
            in.read(id);
            const auto found = versions.find(id);
            if (found == versions.end() || std::size_t(found->second->table) != i)
                return false;
            frame->tables[i] = found->second;
        }
        // Moments follow each other: a frame out of order is damage.
        if (!contents.frames.empty() && (frame->sequence <= lastSequence || frame->wallMs < lastWall))
            return false;
        lastSequence = frame->sequence;
        lastWall = frame->wallMs;
        contents.frames.push_back(std::move(frame));
        return true;
    }
};

} // namespace

RecordingContents readRecording(QIODevice &device)
{
    Parser parser;
    RecordingContents &contents = parser.contents;
    const QByteArray header = device.read(qint64(recording::kHeaderSize));
    if (header.size() < qsizetype(recording::kHeaderSize)
        || std::memcmp(header.constData(), recording::kMagic, sizeof recording::kMagic) != 0) {
        contents.problem = QStringLiteral("Ce fichier n’est pas un enregistrement de Tarvo TCO");
        return contents;
    }
    const std::uint32_t version = qFromLittleEndian<std::uint32_t>(header.constData() + 8);
    if (version < recording::kOldestReadableVersion || version > recording::kFormatVersion) {
        contents.problem = QStringLiteral("Enregistrement au format %1, que cette version ne lit pas (format %2)")
                               .arg(version)
                               .arg(recording::kFormatVersion);
        return contents;
    }
    contents.isRecording = true;

    qint64 offset = qint64(recording::kHeaderSize);
    for (;;) {
        const QByteArray chunkHeader = device.read(qint64(recording::kChunkHeaderSize));
        if (chunkHeader.isEmpty())
            break; // the end
        const auto damaged = [&](const QString &what) {
            contents.problem = QStringLiteral("%1 à l’octet %2 : %3 avant").arg(what).arg(offset).arg(
                framesKept(contents.frames.size()));
        };
        if (chunkHeader.size() < qsizetype(recording::kChunkHeaderSize)) {
            damaged(QStringLiteral("Enregistrement tronqué"));
            break;
        }
        const std::uint32_t type = qFromLittleEndian<std::uint32_t>(chunkHeader.constData());
        const std::uint32_t length = qFromLittleEndian<std::uint32_t>(chunkHeader.constData() + 4);
        const std::uint32_t checksum = qFromLittleEndian<std::uint32_t>(chunkHeader.constData() + 8);
        const bool images = type == recording::kImageChunk && version >= recording::kFirstVersionWithImages;
        if (length > recording::kLargestChunk
            || (type != recording::kVersionChunk && type != recording::kFrameChunk && !images)) {
            damaged(QStringLiteral("Enregistrement endommagé"));
            break;
        }
        // A length beyond the file's end is a cut file, not a reason to allocate it.
        if (!device.isSequential() && device.size() - device.pos() < qint64(length)) {
            damaged(QStringLiteral("Enregistrement tronqué"));
            break;
        }
        const QByteArray payload = device.read(qint64(length));
        if (payload.size() != qsizetype(length)) {
            damaged(QStringLiteral("Enregistrement tronqué"));
            break;
        }
        const bool sound = crc32(payload.constData(), std::size_t(payload.size())) == checksum
            && (type == recording::kVersionChunk ? parser.version(payload)
                : images                         ? parser.image(payload)
                                                 : parser.frame(payload));
        if (!sound) {
            damaged(QStringLiteral("Enregistrement endommagé"));
            break;
        }
        offset += qint64(recording::kChunkHeaderSize) + length;
    }
    if (contents.problem.isEmpty() && contents.frames.empty())
        contents.problem = QStringLiteral("L’enregistrement ne contient aucun moment");
    return contents;
}

RecordingContents readRecording(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        RecordingContents contents;
        contents.problem = QStringLiteral("Impossible d’ouvrir l’enregistrement : %1").arg(file.errorString());
        return contents;
    }
    return readRecording(file);
}

} // namespace tarvo
