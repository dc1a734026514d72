/*
 * Reduces a series of live snapshots to counters and sets, from which the verdict and the printed
 * lines are drawn. Each texture path goes through one step that files it as decoded, failed or
 * pending, and blink phases are collected separately once their image is saved. Nothing is reset
 * between snapshots, so one object serves one run, and pending paths should be settled before the
 * verdict is taken.
 */
#include "LiveVerification.h"

#include "live/LiveDataMap.h"

#include <QStringList>

#include <algorithm>

namespace tarvo {

bool LiveVerification::countFrame(const LiveSnapshot &snapshot, bool textureCheck, const DecodeTexture &decode)
{
    const LiveHeader &header = snapshot.header;
    // A stale picture (captures late, or the last one kept after a failure) is no live update.
    if (!header.live || header.usageStale)
        return false;
    // Raised before the other two frame counters, which therefore never exceed it.
    ++frames;

    if (!snapshot.trains->empty()) {
        // As the train list shows it: no track nor fraction for a train that is not positioned.
        const TrainEntry &first = snapshot.trains->front();
        // The key is the track id followed by the fraction to 16 significant digits, so a small
        // move already makes a new entry. A train without a position always gives "0" and adds at
        // most one entry.
        distinctPositions.insert((first.positioned ? formatId(first.track) : QString())
                                 + QString::asprintf("%.16g", first.positioned ? first.fraction : 0.0));
    }

    if (header.reservationsAvailable && header.occupationsAvailable)
        ++usageFrames;

    if (!textureCheck)
        return true;

    // Textures 0 of 0 prove nothing about decoding: such a snapshot is not a texture frame.
    if (header.signalTextureCount > 0 && header.signalCount == header.signalTextureCount)
        ++textureFrames;

    for (const LiveSignal &signal : *snapshot.signalTable) {
        const QString &path = snapshot.texturePathShown(signal);
        // Settled paths are skipped, so an image shared by many signals is not asked for again
        // once its result is known. Pending paths pass through and are asked again.
        if (path.isEmpty() || decodedTextures.contains(path) || failedTextures.contains(path))
            continue;
        ask(path, decode);
    }
    return true;
}

// Keeps a path in at most one of the three sets: a result takes it out of pending, and callers do
// not ask again for a settled path.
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
        // Never cleared: one failed image fails the whole texture check.
        textureDecodeFailed = true;
        break;
    case TextureDecode::Pending:
        pendingTextures.insert(path);
        break;
    }
}

void LiveVerification::settlePending(const DecodeTexture &decode)
{
    // Iterates over a copy because ask() removes settled paths from pendingTextures during the
    // loop.
    const QSet<QString> pending = pendingTextures;
    for (const QString &path : pending)
        ask(path, decode);
}

void LiveVerification::sampleBlink(const LiveSnapshot &snapshot, const SavePhaseImage &save)
{
    if (!snapshot.header.live)
        return;
    for (const LiveSignal &signal : *snapshot.signalTable) {
        // A signal without a state becomes 0, which the test below drops like every value but 9
        // and 10.
        const int phase = signal.stateAvailable ? int(signal.nativeState) : 0;
        if (!snapshot.stateShown(signal) || (phase != 9 && phase != 10))
            continue;
        // Checked before lastPhase is touched, so a phase already saved does not break the other's
        // run: once 9 is saved, the sightings 10, 9, 10 still save 10.
        if (phases.contains(phase))
            continue;
        if (phase != lastPhase) {
            lastPhase = phase;
            continue;
        }
        // On a failed save lastPhase keeps its value, which lets the next sighting come straight
        // back here.
        if (save(phase))
            phases.insert(phase);
    }
}

int LiveVerification::verdict(bool screenshotPassed, bool textureCheck, bool blinkCheck) const
{
    if (frames <= 1 || usageFrames <= 1 || !screenshotPassed || recordingLost)
        return 2;
    // The set can only hold 9 and 10, so a size of 2 means that both were saved.
    if (blinkCheck && phases.size() != 2)
        return 2;
    if (!textureCheck)
        return 0;
    return textureFrames >= 2 && !textureDecodeFailed && pendingTextures.isEmpty() && !decodedTextures.isEmpty() ? 0
                                                                                                              : 2;
}

QByteArray LiveVerification::liveLine(const LiveSnapshot &snapshot) const
{
    const LiveHeader &header = snapshot.header;
    // The sizes are printed even when their data is unavailable; the "available" after each tells
    // an empty list from one that was not read. The casts match %lld, as variadic arguments are
    // not converted.
    return QString::asprintf(
        "LIVE %d signal_states=%d capture_ms=%lld reserved=%lld available=%d occupied=%lld available=%d\n", frames,
        header.signalStateCount, static_cast<long long>(header.captureMs),
        static_cast<long long>(snapshot.reservations->size()), header.reservationsAvailable ? 1 : 0,
        static_cast<long long>(snapshot.occupations->size()), header.occupationsAvailable ? 1 : 0)
        .toUtf8();
}

QByteArray LiveVerification::waitsLine(int frame, const LiveSnapshot &snapshot)
{
    int counts[6] = {};
    // Causes from 5 upwards share the last slot, printed as "unexplained": a cause of 7 raises
    // counts[5]. Each wait lands in one slot, so the six counts add up to "waiting".
    for (const TrainWait &wait : *snapshot.waits)
        ++counts[std::min(int(wait.cause), 5)];
    QStringList alerts;
    for (const WaitAlert &alert : *snapshot.alerts) {
        QStringList ids;
        for (const std::uint64_t train : alert.trains)
            ids << formatId(train);
        const char *kind = alert.kind == AlertKind::LongWait ? "long" : alert.kind == AlertKind::Deadlock ? "deadlock" : "unexplained";
        alerts << QLatin1String(kind) + QLatin1Char(':') + ids.join(QLatin1Char(','));
    }
    return QString::asprintf("WAITS %d waiting=%lld platform=%d signal=%d occupied=%d reserved=%d deadlock=%d "
                             "unexplained=%d alerts=%s\n",
                             frame, static_cast<long long>(snapshot.waits->size()), counts[0], counts[1], counts[2],
                             counts[3], counts[4], counts[5], qPrintable(alerts.join(QLatin1Char(';'))))
        .toUtf8();
}

QByteArray LiveVerification::verifyLine() const
{
    // distinct_positions is only reported; the verdict does not use it.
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
