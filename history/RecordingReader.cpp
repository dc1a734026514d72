/*
 * Turns a recording's bytes back into history frames, stopping at the first chunk that is cut,
 * damaged or over budget and keeping what came before. The path overload opens the file and hands
 * it to the device overload, which checks the file header and then loops over chunks. A chunk
 * passes its size, budget and checksum tests before its payload reaches the one Parser that holds
 * all state. Table versions are collected by id, and later versions and moments refer to them by
 * that id, so a version must come before whatever uses it. Problems end up as French text in the
 * returned contents.
 */
#include "RecordingReader.h"

#include "Compression.h"
#include "RecordingBudget.h"
#include "RecordingFormat.h"
#include "conversion/DisplayText.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <array>
#include <cstring>
#include <new>
#include <unordered_map>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvo {

namespace {

// Reads little-endian fields from a chunk's payload, failing once past its end.
class FieldReader
{
public:
    // Borrows the bytes: the array must outlive the reader and stay unchanged while it is in use.
    explicit FieldReader(const QByteArray &bytes) : at(bytes.constData()), end(at + bytes.size()) {}

    // On failure neither the value nor the position changes, so a chain of reads joined by &&
    // stops at the first missing field.
    template <typename Value>
    bool read(Value &value)
    {
        // `at` never passes `end`, so the difference is never negative and the cast to unsigned
        // keeps its value.
        if (std::size_t(end - at) < sizeof(Value))
            return false;
        // Copied rather than read through a cast pointer, since a field can start at any address:
        // a text of 5 bytes before it is enough to misalign it.
        std::memcpy(&value, at, sizeof(Value));
        value = qFromLittleEndian(value);
        at += sizeof(Value);
        return true;
    }
    bool readBytes(std::size_t count, QByteArray &out)
    {
        if (std::size_t(end - at) < count)
            return false;
        // A deep copy, so the result stays valid after the payload is gone.
        out = QByteArray(at, qsizetype(count));
        at += count;
        return true;
    }
    std::size_t remaining() const { return std::size_t(end - at); }

private:
    const char *at;
    const char *end;
};

// French uses the singular for 1 alone here: 0 gives "0 moments lisibles".
QString framesKept(std::size_t count)
{
    return count == 1 ? QStringLiteral("1 moment lisible") : QStringLiteral("%1 moments lisibles").arg(count);
}

// Wall times outside these are no capture's: from 1970 to the end of year 9999, so that every
// distance between two moments is a duration that fits.
constexpr std::int64_t kLatestWallMs = 253402300799999;

// Takes one chunk payload per call, in file order, and gathers the result in `contents`. Each
// method returns false without adding its version, image or moment; a non-empty `refusal` then
// means the budget said no, an empty one that the payload is malformed. Reading must end at the
// first false.
class Parser
{
public:
    Parser(std::int64_t memoryBytes, std::uint32_t format)
        : budget(memoryBytes), waitsKept(format >= recording::kFirstVersionWithWaits)
    {
    }

    // The work is kept next to the version so that a later version built on this one adds its own
    // cost without walking the chain again.
    struct Known {
        TableVersionPtr version;
        std::uint64_t work = 0; // bytes decompressed to decode it from its whole version
    };
    // Every version accepted so far, by id. A base or a moment's table is looked up here only, so
    // a reference to something further on in the file fails, and no chain can form a loop.
    std::unordered_map<std::uint64_t, Known> versions;
    RecordingContents contents;
    RecordingBudget budget;
    const bool waitsKept; // the format keeps the waits of each moment
    QString refusal; // set when a sound chunk asks for more than the budget allows
    // Sequence and wall time of the last accepted moment; they count only once `contents.frames`
    // is not empty.
    std::uint64_t lastSequence = 0;
    std::int64_t lastWall = 0;

    // Checks the fixed fields and the link to the base, asks the budget, and only then copies the
    // compressed bytes. Nothing is decompressed here.
    bool version(const QByteArray &payload)
    {
        FieldReader in(payload);
        std::uint64_t id = 0, size = 0, baseId = 0, payloadSize = 0;
        std::uint8_t table = 0, kind = 0, codec = 0, reserved = 0;
        std::uint32_t recordSize = 0;
        // The fields come in the order the writer puts them. The reserved byte is read to step
        // over it and its value is ignored.
        if (!(in.read(id) && in.read(table) && in.read(kind) && in.read(codec) && in.read(reserved)
              && in.read(recordSize) && in.read(size) && in.read(baseId) && in.read(payloadSize)))
            return false;
        // Id 0 is kept for "no version" in moments and bases, so no version may bear it, and a
        // repeated id would make references ambiguous. The table bound depends on the format:
        // older ones have no waits table.
        if (id == 0 || versions.contains(id) || table >= (waitsKept ? kHistoryTableCount : kSnapshotTableCount)
            || kind > 3 || recordSize == 0
            || recordSize > 4096 || size > recording::kLargestChunk * std::uint64_t(8)
            || payloadSize > recording::kLargestChunk * std::uint64_t(8)
            || (codec != std::uint8_t(HistoryCodec::Zstd) && codec != std::uint8_t(HistoryCodec::Zlib)))
            return false;
        const auto versionKind = TableVersion::Kind(kind);
        TableVersionPtr base;
        // Work adds up along the chain. A whole version of 1000 bytes costs 1000; a delta on it
        // with a payload size of 200 makes 1200, while a patch giving 800 bytes makes 1800.
        std::uint64_t work = versionKind == TableVersion::Kind::Delta ? payloadSize : size;
        if (versionKind == TableVersion::Kind::Delta || versionKind == TableVersion::Kind::Patch) {
            const auto found = versions.find(baseId);
            if (found == versions.end())
                return false;
            base = found->second.version;
            work += found->second.work;
            const bool patch = versionKind == TableVersion::Kind::Patch;
            // A base must be of the same table and record size and hold data. A delta also keeps
            // its base's size; only a patch may change it. The depth test bounds how many steps a
            // decode can take.
            if (base->table != HistoryTable(table) || base->kind == TableVersion::Kind::Absent
                || base->recordSize != recordSize || (!patch && base->size != size)
                || base->depth >= recording::kLongestDeltaChain)
                return false;
            // A patch yields the table itself, so its payload size is the table's size and must be
            // a whole number of records.
            if (patch && (codec != std::uint8_t(HistoryCodec::Zstd) || payloadSize != size || size % recordSize != 0))
                return false;
        } else if (baseId != 0 || (versionKind == TableVersion::Kind::Whole && payloadSize != size)
                   || (versionKind == TableVersion::Kind::Whole && size % recordSize != 0)
                   || (versionKind == TableVersion::Kind::Absent && (in.remaining() != 0 || size != 0))) {
            return false;
        }
        // Taken before `base` is moved into the new version below.
        const int chainLength = base ? base->depth + 1 : 0;
        // Asked once the fields are known to be consistent and before the payload is copied, so a
        // refused version takes no memory of its own. The compressed bytes count along with a
        // fixed cost per version.
        refusal = budget.admitVersion(HistoryTable(table), versionKind, size, payloadSize, work, chainLength,
                                      in.remaining() + RecordingBudget::kVersionCost);
        if (!refusal.isEmpty())
            return false;
        QByteArray compressed;
        in.readBytes(in.remaining(), compressed);
        versions.emplace(id, Known{std::make_shared<const TableVersion>(id, HistoryTable(table), versionKind,
                                                                        recordSize, size, std::move(base),
                                                                        HistoryCodec(codec), payloadSize,
                                                                        std::move(compressed), nullptr),
                                   work});
        return true;
    }

    // An image file, by its path: each path once, each file and all of them within bounds.
    bool image(const QByteArray &payload)
    {
        // The payload is a path length, the path in UTF-8, then the image's bytes up to the end.
        FieldReader in(payload);
        std::uint32_t pathLength = 0;
        QByteArray path, bytes;
        // The order matters: the length is bounded before the path is read, and after that read
        // what remains is exactly the image. The tests on the count and the total come before
        // anything is stored.
        if (!(in.read(pathLength) && pathLength > 0 && pathLength <= recording::kLongestImagePath
              && in.readBytes(pathLength, path) && in.remaining() <= recording::kLargestImage
              && contents.images.size() < qsizetype(recording::kMostImages)
              && imageBytes + in.remaining() <= recording::kLargestImagesTotal))
            return false;
        const QString name = QString::fromUtf8(path);
        if (contents.images.contains(name))
            return false;
        // Added before the read below, which leaves nothing remaining.
        imageBytes += in.remaining();
        in.readBytes(in.remaining(), bytes);
        contents.images.insert(name, bytes);
        return true;
    }
    // Image bytes accepted so far, paths not counted.
    std::uint64_t imageBytes = 0;

    // Builds a moment from its fields and one version id per table. The frame shares the versions
    // it names, so moments with an unchanged table point to the same one.
    bool frame(const QByteArray &payload)
    {
        FieldReader in(payload);
        auto frame = std::make_shared<HistoryFrame>();
        std::uint32_t updatedLength = 0;
        std::int64_t wallMs = 0, captureMs = 0;
        QByteArray updated;
        // The text's length is bounded before its bytes are read.
        if (!(in.read(frame->sequence) && in.read(wallMs) && in.read(captureMs) && in.read(frame->pid)
              && in.read(updatedLength) && updatedLength <= 64 && in.readBytes(updatedLength, updated)))
            return false;
        frame->wallMs = wallMs;
        frame->captureMs = captureMs;
        // Shown as the game's own texts are: what a file says cannot scramble the window.
        frame->updated = DisplayText::shown(QString::fromUtf8(updated));
        // This field exists only in formats with waits, between the text and the ids; reading it
        // from an older moment would shift every id after it.
        if (waitsKept && !in.read(frame->alertsBegun))
            return false;
        const std::size_t tables = waitsKept ? kHistoryTableCount : kSnapshotTableCount;
        // Exactly one id per table must be left, neither fewer nor more, which is why the reads in
        // the loop need no check.
        if (in.remaining() != tables * sizeof(std::uint64_t))
            return false;
        std::uint64_t bytes = 0, decoded = 0, work = 0;
        for (std::size_t i = 0; i < tables; ++i) {
            std::uint64_t id = 0;
            in.read(id);
            // Only the waits may be missing, and their table pointer stays null. For another
            // table, id 0 fails the lookup below, as no version has that id.
            if (id == 0 && HistoryTable(i) == HistoryTable::Waits)
                continue; // a moment without waits
            const auto found = versions.find(id);
            // A version filed under another table's position is damage: its records would be read
            // as the wrong type.
            if (found == versions.end() || std::size_t(found->second.version->table) != i)
                return false;
            // The totals cover all tables of the moment, and the work includes each version's
            // whole chain.
            frame->tables[i] = found->second.version;
            bytes += found->second.version->size;
            decoded += RecordingBudget::decodedBytes(HistoryTable(i), found->second.version->size);
            work += found->second.work;
        }
        // Moments follow each other in time: one out of order, at the same time as the one before
        // or outside any capture's time is damage.
        if (wallMs < 0 || wallMs > kLatestWallMs)
            return false;
        // The first moment has nothing to follow. After it both values must strictly grow: a
        // moment at wall time 5000 after one at 5000 is refused.
        if (!contents.frames.empty() && (frame->sequence <= lastSequence || frame->wallMs <= lastWall))
            return false;
        // Asked last, so that a damaged moment is reported as damage and not as a refusal. The
        // text counts two bytes per character unit: 10 of them add 20 to the fixed cost.
        refusal = budget.admitMoment(bytes, decoded, work,
                                     RecordingBudget::kMomentCost + std::uint64_t(frame->updated.size()) * sizeof(QChar));
        if (!refusal.isEmpty())
            return false;
        lastSequence = frame->sequence;
        lastWall = frame->wallMs;
        contents.frames.push_back(std::move(frame));
        return true;
    }
};

} // namespace

namespace {

// Reads chunks until the end or the first problem. `offset` is the start of the chunk being read;
// it belongs to the caller, which still needs it when an allocation throws out of this loop.
void readChunks(QIODevice &device, Parser &parser, std::uint32_t version, qint64 &offset)
{
    RecordingContents &contents = parser.contents;
    for (;;) {
        std::array<char, recording::kChunkHeaderSize> chunkHeader{};
        const qint64 headerRead = device.read(chunkHeader.data(), qint64(chunkHeader.size()));
        if (headerRead <= 0)
            break; // the end
        // For a file that is cut or malformed. It only writes the text; the caller of the lambda
        // leaves the loop.
        const auto damaged = [&](const QString &what) {
            contents.problem = QStringLiteral("%1 à l’octet %2 : %3 avant").arg(what).arg(offset).arg(
                framesKept(contents.frames.size()));
        };
        // For a sound chunk that asks for too much. The last two texts go in with one call, so a
        // percent marker inside the reason is not taken for a placeholder.
        const auto refused = [&](const QString &why) {
            contents.problem = QStringLiteral("Enregistrement refusé à l’octet %1 : %2 · %3 avant")
                                   .arg(offset)
                                   .arg(why, framesKept(contents.frames.size()));
        };
        // Some bytes but not a full header: the file stops in the middle of one.
        if (headerRead < qint64(chunkHeader.size())) {
            damaged(QStringLiteral("Enregistrement tronqué"));
            break;
        }
        // The header is three 32-bit little-endian fields: type, payload length, checksum of the
        // payload.
        const std::uint32_t type = qFromLittleEndian<std::uint32_t>(chunkHeader.data());
        const std::uint32_t length = qFromLittleEndian<std::uint32_t>(chunkHeader.data() + 4);
        const std::uint32_t checksum = qFromLittleEndian<std::uint32_t>(chunkHeader.data() + 8);
        // An image chunk in a format from before images counts as an unknown type, hence as
        // damage.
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
        // Asked with the announced length, before the payload is allocated.
        if (const QString why = parser.budget.admitChunk(length); !why.isEmpty()) {
            refused(why);
            break;
        }
        const QByteArray payload = device.read(qint64(length));
        // Catches a short read, the only sign of a cut on a sequential device, whose size is not
        // known beforehand.
        if (payload.size() != qsizetype(length)) {
            damaged(QStringLiteral("Enregistrement tronqué"));
            break;
        }
        // The checksum comes first, so the parser sees no payload that differs from what was
        // summed, and a refusal can only come from an intact chunk.
        const bool sound = crc32(payload.constData(), std::size_t(payload.size())) == checksum
            && (type == recording::kVersionChunk ? parser.version(payload)
                : images                         ? parser.image(payload)
                                                 : parser.frame(payload));
        if (!sound) {
            if (parser.refusal.isEmpty())
                damaged(QStringLiteral("Enregistrement endommagé"));
            else
                refused(parser.refusal);
            break;
        }
        // Moves on only after the chunk is accepted, so messages name the start of the failing
        // one. A payload of 100 bytes moves it by 112.
        offset += qint64(recording::kChunkHeaderSize) + length;
    }
}

} // namespace

// Checks the header, then lets the chunk loop fill the parser's contents. Damage later in the file
// still returns the moments before it, with `problem` set.
RecordingContents readRecording(QIODevice &device, std::int64_t memoryBytes)
{
    const QByteArray header = device.read(qint64(recording::kHeaderSize));
    // The size is tested first, so the comparison never reads past a short header.
    if (header.size() < qsizetype(recording::kHeaderSize)
        || std::memcmp(header.constData(), recording::kMagic, sizeof recording::kMagic) != 0) {
        RecordingContents contents;
        contents.problem = QStringLiteral("Ce fichier n’est pas un enregistrement de Tarvo TCO");
        return contents;
    }
    const std::uint32_t version = qFromLittleEndian<std::uint32_t>(header.constData() + 8);
    // Older and newer formats alike are turned away here, with `isRecording` left false, because
    // the chunk layouts depend on the version.
    if (version < recording::kOldestReadableVersion || version > recording::kFormatVersion) {
        RecordingContents contents;
        contents.problem = QStringLiteral("Enregistrement au format %1, que cette version ne lit pas (format %2)")
                               .arg(version)
                               .arg(recording::kFormatVersion);
        return contents;
    }
    Parser parser(memoryBytes, version);
    RecordingContents &contents = parser.contents;
    // Set before any chunk is read, so it stays true for a recording damaged further on.
    contents.isRecording = true;

    qint64 offset = qint64(recording::kHeaderSize);
    try {
        readChunks(device, parser, version, offset);
    } catch (const std::bad_alloc &) {
        // Within the budget, yet the system had no more: what was read before replays.
        contents.problem = QStringLiteral("Enregistrement refusé à l’octet %1 : mémoire insuffisante · %2 avant")
                               .arg(offset)
                               .arg(framesKept(contents.frames.size()));
    }
    // An earlier problem is kept, since it says more than the lack of moments.
    if (contents.problem.isEmpty() && contents.frames.empty())
        contents.problem = QStringLiteral("L’enregistrement ne contient aucun moment");
    // Copied out of the parser, which ends here. The frames share ownership of their versions, so
    // these outlive the parser's map.
    return contents;
}

namespace {

// Why a recording could not be opened, in French, one text per cause.
QString openProblem(const QString &cause)
{
    return QStringLiteral("Impossible d’ouvrir l’enregistrement : %1").arg(cause);
}

#ifndef Q_OS_WIN
// The French cause shown to the user for an errno value; codes without a text of their own keep
// their number.
QString causeOf(int error)
{
    switch (error) {
    case ENOENT: return QStringLiteral("fichier introuvable");
    case ENOTDIR: return QStringLiteral("un élément du chemin n’est pas un dossier");
    case EISDIR: return QStringLiteral("c’est un dossier");
    case ELOOP: return QStringLiteral("trop de liens symboliques");
    case EACCES:
    case EPERM: return QStringLiteral("accès refusé");
    case ENAMETOOLONG: return QStringLiteral("chemin trop long");
    case EMFILE:
    case ENFILE: return QStringLiteral("trop de fichiers ouverts");
    case ENOMEM: return QStringLiteral("mémoire insuffisante");
    case EIO: return QStringLiteral("erreur de lecture du disque");
    default: return QStringLiteral("erreur du système (%1)").arg(error);
    }
}
#endif

// Opens `path` for reading when it is a regular file; otherwise says why. Never blocks: a named
// pipe or a device is refused before anything is read from it.
bool openRegularFile(const QString &path, QFile &file, QString &problem)
{
    if (path.isEmpty()) {
        problem = openProblem(QStringLiteral("aucun fichier indiqué"));
        return false;
    }
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    // Device paths are recognised by their prefix alone, with either kind of slash, and refused
    // even when they lead to an ordinary file.
    const bool devicePath = path.startsWith(QLatin1String("\\\\.\\")) || path.startsWith(QLatin1String("//./"))
        || path.startsWith(QLatin1String("\\\\?\\")) || path.startsWith(QLatin1String("//?/"));
    // A device path skips this test so that it is reported as not being an ordinary file rather
    // than as missing.
    if (!devicePath && !info.exists()) {
        problem = openProblem(QStringLiteral("fichier introuvable"));
        return false;
    }
    // Tested before the ordinary file check, which would refuse a folder too but with a vaguer
    // reason.
    if (info.isDir()) {
        problem = openProblem(QStringLiteral("c’est un dossier"));
        return false;
    }
    if (devicePath || !info.isFile()) {
        problem = openProblem(QStringLiteral("ce n’est pas un fichier ordinaire"));
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Cannot open the recording" << path << ":" << file.errorString();
        problem = openProblem(file.error() == QFileDevice::PermissionsError ? QStringLiteral("accès refusé")
                                                                            : QStringLiteral("erreur du système"));
        return false;
    }
    return true;
#else
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a named pipe without a writer returns at once instead of waiting for one.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved at once: the logging below may change errno.
        const int error = errno;
        qWarning().noquote() << "Cannot open the recording" << path << ":" << QString::fromLocal8Bit(std::strerror(error));
        problem = openProblem(causeOf(error));
        return false;
    }
    // The type is asked of the open descriptor, not of the path, so it describes the very file
    // that will be read even if the name is given to another one meanwhile.
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const bool folder = S_ISDIR(status.st_mode);
        ::close(fd);
        problem = openProblem(folder ? QStringLiteral("c’est un dossier") : QStringLiteral("ce n’est pas un fichier ordinaire"));
        return false;
    }
    // A regular file: reads may block as on any file.
    const int flags = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK served only the opening and is removed while the other flags are kept. On success
    // the QFile owns the descriptor and closes it.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const int error = errno;
        ::close(fd);
        qWarning().noquote() << "Cannot read the recording" << path << ":" << QString::fromLocal8Bit(std::strerror(error));
        problem = openProblem(causeOf(error));
        return false;
    }
    return true;
#endif
}

} // namespace

// When the opening fails, the result holds only the reason: no frames, and `isRecording` false.
// Otherwise the file closes on return, as the contents no longer need it.
RecordingContents readRecording(const QString &path, std::int64_t memoryBytes)
{
    QFile file;
    RecordingContents contents;
    if (!openRegularFile(path, file, contents.problem))
        return contents;
    return readRecording(file, memoryBytes);
}

} // namespace tarvo
