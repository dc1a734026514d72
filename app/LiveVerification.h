// What the unattended verification counts in the live snapshots it sees, and the verdict it
// draws from them. Free of windows and files: decoding and saving are handed in.
#pragma once

#include "live/LiveSnapshot.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>

namespace tarvo {

class LiveVerification
{
public:
    // What became of one ask to decode an image file. A decode runs off the window's thread:
    // until it ends, the answer is Pending and the path is asked again on the next snapshot.
    enum class TextureDecode { Decoded, Failed, Pending };
    // Asks for the image at a path.
    using DecodeTexture = std::function<TextureDecode(const QString &path)>;
    // Saves the window's current image for a blink phase; false when the save failed.
    using SavePhaseImage = std::function<bool(int phase)>;

    // Counts one snapshot the Backend published. Returns false, counting nothing, for one that
    // is not live.
    bool countFrame(const LiveSnapshot &snapshot, bool textureCheck, const DecodeTexture &decode);
    // Asks once more for the paths still pending (before the verdict).
    void settlePending(const DecodeTexture &decode);
    // Looks at the blinking signals of one snapshot; a phase is saved on its second sighting in a
    // row, and a phase whose save failed is tried again on its next sighting.
    void sampleBlink(const LiveSnapshot &snapshot, const SavePhaseImage &save);
    // 0 when the run passed, 2 otherwise; a texture still pending counts as failed, and so does a
    // lost recording.
    int verdict(bool screenshotPassed, bool textureCheck, bool blinkCheck) const;

    // The line printed for a live snapshot once it has been counted.
    QByteArray liveLine(const LiveSnapshot &snapshot) const;
    // The line printed for a live snapshot's waits: how many trains stand, per cause, and every
    // alert with the ids of its trains ("WAITS 3 waiting=2 platform=1 … alerts=deadlock:…,…").
    static QByteArray waitsLine(int frame, const LiveSnapshot &snapshot);
    // The two lines of the final report.
    QByteArray verifyLine() const;
    QByteArray blinkLine() const;

    int frames = 0;
    int usageFrames = 0;
    int textureFrames = 0;
    QSet<QString> distinctPositions;
    QSet<QString> decodedTextures;
    // A failed path is remembered and not asked for again.
    QSet<QString> failedTextures;
    QSet<QString> pendingTextures;
    QSet<int> phases;
    bool textureDecodeFailed = false;
    // A recording was asked for and could not be written whole: the run fails.
    bool recordingLost = false;
    int lastPhase = -1;

private:
    void ask(const QString &path, const DecodeTexture &decode);
};

} // namespace tarvo
