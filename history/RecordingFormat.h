// Layout of a recording file. All numbers little-endian.
//
//   header: "TARVOREC" (8 bytes), u32 format version, u32 flags (0)
//   chunks: u32 type, u32 payload length, u32 CRC-32 of the payload, payload
//     Version chunk: u64 id, u8 table, u8 kind, u8 codec, u8 0, u32 record size, u64 table size,
//                    u64 base id (0: none), u64 payload size once decompressed, compressed payload
//     Frame chunk:   u64 sequence, i64 wall time (ms since the epoch), i64 capture ms, u32 pid,
//                    u32 length of "updated" (UTF-8), its bytes, (format 4 on) u32 a bit per kind of
//                    the alerts that began at that moment, then one u64 version id per table: the
//                    15 of the snapshot, and (format 4 on) the waits' (0: none)
//     Image chunk (format 3 on): u32 length of a signal image's path (UTF-8), the path, then the
//                    bytes of the image file the game named by that path
//
// A version is written before the first frame that uses it, its base before it; an image before
// the first frame whose signals name it, each path once. A replay shows the images the file
// carries and opens no path it names. A reader keeps every frame before the first damaged or cut
// chunk.
#pragma once

#include <cstdint>

namespace tarvo::recording {

inline constexpr char kMagic[8] = {'T', 'A', 'R', 'V', 'O', 'R', 'E', 'C'};
inline constexpr std::uint32_t kFormatVersion = 4;
// Format 1 had no patch versions, format 2 no images, format 3 no waits: their files read as they
// are (their moments show no waits).
inline constexpr std::uint32_t kOldestReadableVersion = 1;
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kChunkHeaderSize = 12;
inline constexpr std::uint32_t kVersionChunk = 1;
inline constexpr std::uint32_t kFrameChunk = 2;
inline constexpr std::uint32_t kImageChunk = 3;
inline constexpr std::uint32_t kFirstVersionWithImages = 3;
inline constexpr std::uint32_t kFirstVersionWithWaits = 4;
// An image's path is at most a record's (SignalTextureRecord::texturePath); its file at most what
// the image loader reads (ImageFileReader::kMaxFileBytes); a recording carries at most as many
// images as the loader keeps, within a total.
inline constexpr std::uint32_t kLongestImagePath = 1024;
inline constexpr std::uint32_t kLargestImage = 16u << 20;
inline constexpr std::size_t kMostImages = 4096;
inline constexpr std::uint64_t kLargestImagesTotal = 256u << 20;
inline constexpr std::size_t kVersionChunkFixedSize = 40;
// Larger chunks are damage: a whole table of the largest network is far below.
inline constexpr std::uint32_t kLargestChunk = 512u << 20;
// Longer chains of deltas are refused: the writer never makes more than a few dozen.
inline constexpr int kLongestDeltaChain = 1024;

} // namespace tarvo::recording
