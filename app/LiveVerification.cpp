#include "LiveVerification.h"

#include "live/LiveDataKeys.h"

#include <QVariantList>

namespace tarvo {

bool LiveVerification::countFrame(const QVariantMap &map, bool textureCheck, const DecodeTexture &decode)
{
    if (!map.value(key::live).toBool())
        return false;
    ++frames;

    const QVariantList trains = map.value(key::trains).toList();
    if (!trains.isEmpty()) {
        const QVariantMap first = trains.first().toMap();
        distinctPositions.insert(first.value(key::track).toString()
                                 + QString::asprintf("%.16g", first.value(key::fraction).toDouble()));
    }

    if (map.value(key::reservationsAvailable).toBool()
        && map.value(key::occupationsAvailable).toBool())
        ++usageFrames;

    if (!textureCheck)
        return true;

    // Textures 0 of 0 prove nothing about decoding: such a map is not a texture frame.
    const QVariant textureCount = map.value(key::signalTextureCount);
    if (textureCount.toInt() > 0 && map.value(key::signalCount) == textureCount)
        ++textureFrames;

    const QVariantList mapSignals = map.value(key::mapSignals).toList();
    for (const QVariant &entry : mapSignals) {
        const QString path = entry.toMap().value(key::texturePath).toString();
        if (path.isEmpty() || decodedTextures.contains(path) || failedTextures.contains(path))
            continue;
        ask(path, decode);
    }
    return true;
}

void LiveVerification::ask(const QString &path, const DecodeTexture &decode)
{
    switch (decode(path)) {
    case TextureDecode::Decoded:
        pendingTextures.remove(path);
        decodedTextures.insert(path);
        break;
    case TextureDecode::Failed:
        pendingTextures.remove(path);
        failedTextures.insert(path);
        textureDecodeFailed = true;
        break;
    case TextureDecode::Pending:
        pendingTextures.insert(path);
        break;
    }
}

void LiveVerification::settlePending(const DecodeTexture &decode)
{
    const QSet<QString> pending = pendingTextures;
    for (const QString &path : pending)
        ask(path, decode);
}

void LiveVerification::sampleBlink(const QVariantMap &map, const SavePhaseImage &save)
{
    if (!map.value(key::live).toBool())
        return;
    const QVariantList mapSignals = map.value(key::mapSignals).toList();
    for (const QVariant &value : mapSignals) {
        const QVariantMap entry = value.toMap();
        const int phase = entry.value(key::textureState).toInt();
        if (!entry.value(key::stateAvailable).toBool() || (phase != 9 && phase != 10))
            continue;
        if (phases.contains(phase))
            continue;
        if (phase != lastPhase) {
            lastPhase = phase;
            continue;
        }
        if (save(phase))
            phases.insert(phase);
    }
}

int LiveVerification::verdict(bool screenshotPassed, bool textureCheck, bool blinkCheck) const
{
    if (frames <= 1 || usageFrames <= 1 || !screenshotPassed || recordingLost)
        return 2;
    if (blinkCheck && phases.size() != 2)
        return 2;
    if (!textureCheck)
        return 0;
    return textureFrames >= 2 && !textureDecodeFailed && pendingTextures.isEmpty() && !decodedTextures.isEmpty() ? 0
                                                                                                              : 2;
}

QByteArray LiveVerification::liveLine(const QVariantMap &map) const
{
    return QString::asprintf(
        "LIVE %d signal_states=%d capture_ms=%lld reserved=%lld available=%d occupied=%lld available=%d\n", frames,
        map.value(key::signalStateCount).toInt(),
        static_cast<long long>(map.value(key::captureMs).toLongLong()),
        static_cast<long long>(map.value(key::mapReservations).toList().size()),
        map.value(key::reservationsAvailable).toBool() ? 1 : 0,
        static_cast<long long>(map.value(key::mapOccupations).toList().size()),
        map.value(key::occupationsAvailable).toBool() ? 1 : 0)
        .toUtf8();
}

QByteArray LiveVerification::verifyLine() const
{
    return QString::asprintf(
        "VERIFY frames=%d usage_frames=%d distinct_positions=%lld texture_frames=%d decoded_textures=%lld\n", frames,
        usageFrames, static_cast<long long>(distinctPositions.size()), textureFrames,
        static_cast<long long>(decodedTextures.size()))
        .toUtf8();
}

QByteArray LiveVerification::blinkLine() const
{
    return QString::asprintf("BLINK phases=%lld\n", static_cast<long long>(phases.size())).toUtf8();
}

} // namespace tarvo
