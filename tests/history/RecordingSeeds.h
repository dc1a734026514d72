// The current format's seeds of the recording reader's fuzz target: how write_recording_seeds
// makes them and what tst_history expects of them.
#pragma once

#include "history/Compression.h"
#include "history/RecordingFormat.h"
#include "history/TableVersion.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace recordingseeds {

inline constexpr int kSteps = 12; // a track is added at step 10, paths and reservations change size
inline constexpr std::uint32_t kPid = 4242;
inline constexpr std::int64_t kStartMs = 1765000000000;
inline constexpr char kValid[] = "v4_valid";
inline constexpr char kTruncated[] = "v4_truncated";
inline constexpr char kPatchDamaged[] = "v4_patch_damaged";

// Hostile seeds (HostileRecordings.h after its sound moments), each with the start of what the
// reader says of it.
struct HostileSeed {
    const char *name;
    const char *problem;
};
inline constexpr HostileSeed kHostileSeeds[] = {
    {"v2_bomb_tracks", "Enregistrement refusé à l’octet 7656 : table des voies trop grande"},
    {"v2_bomb_textures", "Enregistrement refusé à l’octet 7656 : table des images des signaux trop grande"},
    {"v2_bomb_lying_delta", "Enregistrement refusé à l’octet 7656 : changements de la table des voies trop volumineux"},
    {"v2_chain_long", "Enregistrement refusé à l’octet 12141 : chaîne de versions de la table des voies trop longue"},
    {"v2_chain_heavy", "Enregistrement refusé à l’octet 25278 : table des voies trop longue à décoder"},
    {"v2_moments_equal_times", "Enregistrement endommagé à l’octet 7828 : 9 moments lisibles avant"},
    {"v2_length_beyond_end", "Enregistrement tronqué à l’octet 7656 : 8 moments lisibles avant"},
};

inline QString updatedAt(int step)
{
    return QStringLiteral("14:32:%1").arg(5 + step / 4, 2, 10, QLatin1Char('0'));
}

// The little-endian 32-bit value at `at`, read byte by byte (within the array's size).
inline std::uint32_t u32At(const QByteArray &bytes, qsizetype at)
{
    std::uint32_t value = 0;
    for (qsizetype i = 3; i >= 0; --i)
        value = (value << 8) | std::uint8_t(bytes.at(at + i));
    return value;
}

// Offset of the compressed payload of the first patch version in `recording`, -1 when there is none.
inline qsizetype firstPatchPayload(const QByteArray &recording)
{
    qsizetype at = qsizetype(tarvo::recording::kHeaderSize);
    while (at + qsizetype(tarvo::recording::kChunkHeaderSize) <= recording.size()) {
        const std::uint32_t type = u32At(recording, at);
        const std::uint32_t length = u32At(recording, at + 4);
        const qsizetype payload = at + qsizetype(tarvo::recording::kChunkHeaderSize);
        if (payload + qsizetype(length) > recording.size())
            return -1;
        if (type == tarvo::recording::kVersionChunk && length > tarvo::recording::kVersionChunkFixedSize
            && std::uint8_t(recording[payload + 9]) == std::uint8_t(tarvo::TableVersion::Kind::Patch))
            return payload + qsizetype(tarvo::recording::kVersionChunkFixedSize);
        at = payload + qsizetype(length);
    }
    return -1;
}

// The first patch's compressed bytes made unreadable (its zstd magic number), its chunk's checksum
// kept sound: the file reads whole, the moments that need the patch do not decode.
inline QByteArray damagedPatch(QByteArray recording)
{
    const qsizetype patch = firstPatchPayload(recording);
    if (patch < 0)
        return QByteArray();
    recording[patch] = char(recording[patch] ^ 0x20);
    const qsizetype chunkPayload = patch - qsizetype(tarvo::recording::kVersionChunkFixedSize);
    const std::uint32_t length = u32At(recording, chunkPayload - 8);
    const std::uint32_t checksum = qToLittleEndian(tarvo::crc32(recording.constData() + chunkPayload, length));
    std::memcpy(recording.data() + chunkPayload - 4, &checksum, sizeof checksum);
    return recording;
}

} // namespace recordingseeds
