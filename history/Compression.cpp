#include "Compression.h"

#include "ReusedRoom.h"

#include <QtEndian>

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tarvo {

namespace {

// Above this a decoded table is refused: no capture comes near it, a damaged size would.
constexpr std::uint64_t kLargestTable = std::uint64_t(1) << 31;

// One context per thread, kept for its tables and freed with the thread.
struct CompressionContext {
    ZSTD_CCtx *context = ZSTD_createCCtx();
    ~CompressionContext() { ZSTD_freeCCtx(context); }
};
struct DecompressionContext {
    ZSTD_DCtx *context = ZSTD_createDCtx();
    ~DecompressionContext() { ZSTD_freeDCtx(context); }
};

// What is kept holds only the bytes written, not the room they were written into.
QByteArray exactCopy(bool written, const QByteArray &out)
{
    return written ? QByteArray(out.constData(), out.size()) : QByteArray();
}

} // namespace

QByteArray compressBytes(HistoryCodec codec, const char *data, std::size_t size, int level)
{
    QByteArray out;
    return exactCopy(compressBytesInto(codec, data, size, level, out), out);
}

bool compressBytesInto(HistoryCodec codec, const char *data, std::size_t size, int level, QByteArray &out)
{
    if (codec == HistoryCodec::Zlib) {
        out = qCompress(reinterpret_cast<const uchar *>(data), qsizetype(size), level);
        return !out.isEmpty();
    }
    const std::size_t room = ZSTD_compressBound(size);
    thread_local CompressionContext compression;
    const std::size_t written = ZSTD_compressCCtx(compression.context, reusedRoom(out, room), room, data, size, level);
    out.resize(ZSTD_isError(written) ? 0 : qsizetype(written));
    return !ZSTD_isError(written);
}

QByteArray compressSlices(HistoryCodec codec, std::size_t size, std::size_t sliceSize,
                          const std::function<const char *(std::size_t offset, std::size_t length)> &slice,
                          int level)
{
    QByteArray out;
    return exactCopy(compressSlicesInto(codec, size, sliceSize, slice, level, out), out);
}

bool compressSlicesInto(HistoryCodec codec, std::size_t size, std::size_t sliceSize,
                        const std::function<const char *(std::size_t offset, std::size_t length)> &slice, int level,
                        QByteArray &out)
{
    sliceSize = std::max<std::size_t>(sliceSize, 1);
    if (codec == HistoryCodec::Zlib) {
        QByteArray whole(qsizetype(size), Qt::Uninitialized);
        for (std::size_t offset = 0; offset < size; offset += sliceSize) {
            const std::size_t length = std::min(sliceSize, size - offset);
            std::memcpy(whole.data() + offset, slice(offset, length), length);
        }
        return compressBytesInto(codec, whole.constData(), size, level, out);
    }
    thread_local CompressionContext compression;
    ZSTD_CCtx *context = compression.context;
    ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters);
    // The size announced first: the frame then declares it, as those of compressBytes do.
    if (ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level))
        || ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(context, size))) {
        out.resize(0);
        return false;
    }
    // Whatever room the last tables left, at least a megabyte: doubled only when it is full.
    constexpr std::size_t kFirstRoom = std::size_t(1) << 20;
    const std::size_t room = std::max({std::size_t(out.isDetached() ? out.capacity() : 0),
                                       std::min(ZSTD_compressBound(size), kFirstRoom), std::size_t(64)});
    ZSTD_outBuffer output{reusedRoom(out, room), room, 0};
    std::size_t offset = 0;
    bool failed = false;
    do {
        const std::size_t length = std::min(sliceSize, size - offset);
        ZSTD_inBuffer input{slice(offset, length), length, 0};
        offset += length;
        const ZSTD_EndDirective mode = offset == size ? ZSTD_e_end : ZSTD_e_continue;
        for (;;) {
            const std::size_t left = ZSTD_compressStream2(context, &output, &input, mode);
            if (ZSTD_isError(left)) {
                failed = true;
                break;
            }
            if (mode == ZSTD_e_end ? left == 0 : input.pos == input.size)
                break;
            if (output.pos == output.size) {
                out.resize(out.size() * 2); // keeps what was written
                output.dst = out.data();
                output.size = std::size_t(out.size());
            }
        }
    } while (!failed && offset < size);
    ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters);
    out.resize(failed ? 0 : qsizetype(output.pos));
    return !failed;
}

std::optional<QByteArray> decompressBytes(HistoryCodec codec, const QByteArray &payload, std::uint64_t size)
{
    QByteArray out;
    if (!decompressBytesInto(codec, payload, size, out))
        return std::nullopt;
    return out;
}

namespace {

// Whether `payload` declares `size` bytes of `codec`, as both codecs' layouts say it.
bool declares(HistoryCodec codec, const QByteArray &payload, std::uint64_t size)
{
    if (size > kLargestTable)
        return false;
    if (codec != HistoryCodec::Zstd && codec != HistoryCodec::Zlib)
        return false;
    // qCompress's layout: the size, big-endian, then the stream. Both sizes must agree.
    if (codec == HistoryCodec::Zlib)
        return payload.size() >= 4 && qFromBigEndian<quint32>(payload.constData()) == size;
    return ZSTD_getFrameContentSize(payload.constData(), std::size_t(payload.size())) == size;
}

bool decompressDeclared(HistoryCodec codec, const QByteArray &payload, std::uint64_t size, char *out)
{
    char none = 0;
    if (size == 0)
        out = &none; // an empty vector's data() may be null, which inflate refuses
    if (codec == HistoryCodec::Zlib) {
        if (payload.size() == 4)
            return size == 0; // qCompress writes no stream for nothing
        // Into exactly `size` bytes: a stream that would inflate to more stops there and is refused
        // (qUncompress would grow its buffer for as long as the stream goes on).
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK)
            return false;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(payload.constData() + 4));
        stream.avail_in = uInt(payload.size() - 4);
        stream.next_out = reinterpret_cast<Bytef *>(out);
        stream.avail_out = uInt(size);
        const int result = inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
        return result == Z_STREAM_END && stream.avail_out == 0;
    }
    thread_local DecompressionContext decompression;
    const std::size_t read =
        ZSTD_decompressDCtx(decompression.context, out, std::size_t(size), payload.constData(), std::size_t(payload.size()));
    return !ZSTD_isError(read) && read == size;
}

} // namespace

bool decompressBytesInto(HistoryCodec codec, const QByteArray &payload, std::uint64_t size, QByteArray &out)
{
    if (!declares(codec, payload, size))
        return false;
    // Growing a buffer would copy its old bytes: a fresh one is taken instead.
    if (!out.isDetached() || std::uint64_t(out.capacity()) < size)
        out = QByteArray(qsizetype(size), Qt::Uninitialized);
    else
        out.resize(qsizetype(size));
    return decompressDeclared(codec, payload, size, out.data());
}

bool decompressBytesInto(HistoryCodec codec, const QByteArray &payload, std::uint64_t size, char *out)
{
    return declares(codec, payload, size) && decompressDeclared(codec, payload, size, out);
}

struct PayloadReader::State {
    ZSTD_DCtx *context = ZSTD_createDCtx();
    ~State() { ZSTD_freeDCtx(context); }

    const QByteArray *payload = nullptr;
    ZSTD_inBuffer input{};
    QByteArray whole; // zlib: decompressed at once
    std::uint64_t size = 0, handedOut = 0;
    QByteArray buffer; // bytes decompressed and not yet read, from `begin`
    std::size_t begin = 0;
    bool zstd = true;
    std::size_t lastResult = 1; // 0: the frame ended
};

PayloadReader::PayloadReader() : state(std::make_unique<State>()) {}

PayloadReader::~PayloadReader() = default;
PayloadReader::PayloadReader(PayloadReader &&) noexcept = default;
PayloadReader &PayloadReader::operator=(PayloadReader &&) noexcept = default;

bool PayloadReader::start(HistoryCodec codec, const QByteArray &payload, std::uint64_t size)
{
    State &s = *state;
    s.payload = &payload;
    s.size = size;
    s.handedOut = 0;
    s.buffer.clear();
    s.begin = 0;
    s.zstd = codec == HistoryCodec::Zstd;
    s.lastResult = 1;
    if (!s.zstd) // zlib is only read from older recordings: whole
        return decompressBytesInto(codec, payload, size, s.whole);
    if (size > kLargestTable
        || ZSTD_getFrameContentSize(payload.constData(), std::size_t(payload.size())) != size)
        return false;
    ZSTD_DCtx_reset(s.context, ZSTD_reset_session_only);
    s.input = ZSTD_inBuffer{payload.constData(), std::size_t(payload.size()), 0};
    return true;
}

const char *PayloadReader::read(std::size_t length)
{
    State &s = *state;
    if (length > s.size - s.handedOut)
        return nullptr;
    if (!s.zstd) {
        const char *at = s.whole.constData() + s.handedOut;
        s.handedOut += length;
        return at;
    }
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    std::size_t held = std::size_t(s.buffer.size()) - s.begin;
    if (held < length) {
        // What is left moves to the front, then the stream fills the room after it.
        std::memmove(s.buffer.data(), s.buffer.constData() + s.begin, held);
        s.buffer.resize(qsizetype(std::max(length, kPiece)));
        s.begin = 0;
        ZSTD_outBuffer output{s.buffer.data(), std::size_t(s.buffer.size()), held};
        while (output.pos < length) {
            const std::size_t before = output.pos;
            const std::size_t result = ZSTD_decompressStream(s.context, &output, &s.input);
            if (ZSTD_isError(result) || (output.pos == before && s.input.pos == s.input.size))
                return nullptr;
            s.lastResult = result;
        }
        s.buffer.resize(qsizetype(output.pos));
        held = output.pos;
    }
    const char *at = s.buffer.constData() + s.begin;
    s.begin += length;
    s.handedOut += length;
    return at;
}

bool PayloadReader::finished()
{
    State &s = *state;
    if (s.handedOut != s.size)
        return false;
    if (!s.zstd)
        return true;
    // Nothing may follow the bytes read: the frame must end here, and the payload with it.
    if (s.begin != std::size_t(s.buffer.size()))
        return false;
    if (s.lastResult != 0) {
        char extra = 0;
        ZSTD_outBuffer output{&extra, 1, 0};
        s.lastResult = ZSTD_decompressStream(s.context, &output, &s.input);
        if (ZSTD_isError(s.lastResult) || output.pos != 0)
            return false;
    }
    return s.lastResult == 0 && s.input.pos == s.input.size;
}

namespace {

// A window that reaches back over the whole prefix, within what every decoder accepts.
int windowLogFor(std::uint64_t bytes)
{
    int log = 10; // zstd's smallest window
    while (log < 27 && (std::uint64_t(1) << log) < bytes)
        ++log;
    return log;
}

} // namespace

QByteArray compressAfter(const char *prefix, std::size_t prefixSize, const char *data, std::size_t size, int level)
{
    QByteArray out;
    return exactCopy(compressAfterInto(prefix, prefixSize, data, size, level, out), out);
}

bool compressAfterInto(const char *prefix, std::size_t prefixSize, const char *data, std::size_t size, int level,
                       QByteArray &out)
{
    thread_local CompressionContext compression;
    ZSTD_CCtx *context = compression.context;
    ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters);
    // A hash table of one entry per eight bytes of window finds each record again in the prefix,
    // however far back it lies, at a fraction of the cost of long-distance matching (which hashes
    // the whole prefix at every call); much larger tables cost more to clear than they find.
    const int windowLog = windowLogFor(prefixSize + size);
    if (ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level))
        || ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog))
        || ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_hashLog, std::clamp(windowLog - 3, 10, 22)))
        || ZSTD_isError(ZSTD_CCtx_refPrefix(context, prefixSize ? prefix : nullptr, prefixSize))) {
        out.resize(0);
        return false;
    }
    const std::size_t room = ZSTD_compressBound(size);
    const std::size_t written = ZSTD_compress2(context, reusedRoom(out, room), room, data, size);
    ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters);
    out.resize(ZSTD_isError(written) ? 0 : qsizetype(written));
    return !ZSTD_isError(written);
}

std::optional<QByteArray> decompressAfter(const QByteArray &prefix, const QByteArray &payload, std::uint64_t size)
{
    if (size > kLargestTable)
        return std::nullopt;
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (!decompressAfterInto(prefix.constData(), std::size_t(prefix.size()), payload, size, out.data()))
        return std::nullopt;
    return out;
}

bool decompressAfterInto(const char *prefix, std::size_t prefixSize, const QByteArray &payload, std::uint64_t size,
                         char *out)
{
    if (size > kLargestTable)
        return false;
    const unsigned long long declared = ZSTD_getFrameContentSize(payload.constData(), std::size_t(payload.size()));
    if (declared != size)
        return false;
    thread_local DecompressionContext decompression;
    ZSTD_DCtx *context = decompression.context;
    ZSTD_DCtx_reset(context, ZSTD_reset_session_and_parameters);
    if (ZSTD_isError(ZSTD_DCtx_refPrefix(context, prefixSize == 0 ? nullptr : prefix, prefixSize)))
        return false;
    char none = 0;
    if (size == 0)
        out = &none;
    const std::size_t read =
        ZSTD_decompressDCtx(context, out, std::size_t(size), payload.constData(), std::size_t(payload.size()));
    ZSTD_DCtx_reset(context, ZSTD_reset_session_and_parameters);
    return !ZSTD_isError(read) && read == size;
}

std::uint32_t crc32(const char *data, std::size_t size)
{
    // Eight bytes a step ("slicing by eight"): table k gives the CRC of a byte followed by k zeros.
    using Tables = std::array<std::array<std::uint32_t, 256>, 8>;
    static const Tables tables = [] {
        Tables t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::size_t k = 1; k < 8; ++k) {
            for (std::size_t i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (; size >= 8; size -= 8, data += 8) {
        const std::uint32_t low = qFromLittleEndian<std::uint32_t>(data) ^ c;
        const std::uint32_t high = qFromLittleEndian<std::uint32_t>(data + 4);
        c = tables[7][low & 0xff] ^ tables[6][(low >> 8) & 0xff] ^ tables[5][(low >> 16) & 0xff]
            ^ tables[4][low >> 24] ^ tables[3][high & 0xff] ^ tables[2][(high >> 8) & 0xff]
            ^ tables[1][(high >> 16) & 0xff] ^ tables[0][high >> 24];
    }
    for (; size != 0; --size, ++data)
        c = tables[0][(c ^ std::uint8_t(*data)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

} // namespace tarvo
