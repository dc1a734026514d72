// The history's compression: zstd, or zlib through Qt (kept to compare the two and to read
// recordings written with it).
#pragma once

#include "TableVersion.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo {

QByteArray compressBytes(HistoryCodec codec, const char *data, std::size_t size, int level = 1);
// The same into `out`, whose memory is kept from one call to the next (grown, never shrunk): what
// is kept is then copied out at its exact size, and no room for the worst case is taken anew for
// each table. False when compression fails.
bool compressBytesInto(HistoryCodec codec, const char *data, std::size_t size, int level, QByteArray &out);
// Exactly `size` bytes, or nothing when the payload is damaged, of another size or of an unknown codec.
std::optional<QByteArray> decompressBytes(HistoryCodec codec, const QByteArray &payload, std::uint64_t size);
// The same into `out`, whose memory is reused when nothing shares it and it is large enough (a
// table of tens of megabytes decoded again costs no fresh pages); false as above.
bool decompressBytesInto(HistoryCodec codec, const QByteArray &payload, std::uint64_t size, QByteArray &out);
// The same into the `size` bytes at `out` (a table's own records: no bytes of them held besides).
bool decompressBytesInto(HistoryCodec codec, const QByteArray &payload, std::uint64_t size, char *out);

// The `size` bytes that `slice(offset, length)` hands out in order, `sliceSize` at a time (the
// last one shorter), compressed as one payload that decompressBytes reads back. With zstd no slice
// is kept beyond its call (a table made up as it is compressed needs no copy of its own).
QByteArray compressSlices(HistoryCodec codec, std::size_t size, std::size_t sliceSize,
                          const std::function<const char *(std::size_t offset, std::size_t length)> &slice,
                          int level = 1);
// The same into `out` as compressBytesInto; with zstd the room grows with what is written, not
// with what the slices could take at worst.
bool compressSlicesInto(HistoryCodec codec, std::size_t size, std::size_t sliceSize,
                        const std::function<const char *(std::size_t offset, std::size_t length)> &slice, int level,
                        QByteArray &out);

// Reads back, a piece at a time, what decompressBytes would give whole: a table of tens of
// megabytes turned into something smaller needs no room for all of its bytes at once.
class PayloadReader
{
public:
    PayloadReader();
    ~PayloadReader();
    PayloadReader(PayloadReader &&) noexcept;
    PayloadReader &operator=(PayloadReader &&) noexcept;

    // False when the payload cannot be `size` bytes of `codec` (as decompressBytes tells it).
    bool start(HistoryCodec codec, const QByteArray &payload, std::uint64_t size);
    // The next `length` bytes, valid until the next call; null when the payload is damaged or
    // ends before them.
    const char *read(std::size_t length);
    // Whether every byte was read and the payload held no more.
    bool finished();

private:
    struct State;
    std::unique_ptr<State> state;
};

// zstd with `prefix` as the content before `data`: what repeats the prefix costs a few bytes. The
// same prefix must be given back to decompress.
QByteArray compressAfter(const char *prefix, std::size_t prefixSize, const char *data, std::size_t size, int level = 1);
bool compressAfterInto(const char *prefix, std::size_t prefixSize, const char *data, std::size_t size, int level,
                       QByteArray &out);
std::optional<QByteArray> decompressAfter(const QByteArray &prefix, const QByteArray &payload, std::uint64_t size);
// The same into the `size` bytes at `out`, which must not overlap the prefix.
bool decompressAfterInto(const char *prefix, std::size_t prefixSize, const QByteArray &payload, std::uint64_t size,
                         char *out);

// CRC-32 (the polynomial of zlib and PNG), for the chunks of recordings.
std::uint32_t crc32(const char *data, std::size_t size);

} // namespace tarvo
