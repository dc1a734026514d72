// Reads a recording back into frames, as far as it is sound.
#pragma once

#include "HistoryFrame.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>

#include <vector>

namespace tarvo {

struct RecordingContents {
    std::vector<HistoryFramePtr> frames; // every frame before the first damage, in order
    // Empty when the whole file was read; otherwise, in French, what was wrong and what is kept.
    QString problem;
    bool isRecording = false; // the header was a recording's, of a version this program reads
    // The image files carried, by the path the game named (format 3 on; read before the damage).
    QHash<QString, QByteArray> images;
};

RecordingContents readRecording(QIODevice &device);
RecordingContents readRecording(const QString &path);

} // namespace tarvo
