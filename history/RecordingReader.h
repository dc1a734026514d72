// Reads a recording back into frames, as far as it is sound.
#pragma once

#include "HistoryFrame.h"
#include "HistoryStore.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>

#include <cstdint>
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

// A chunk that makes the file hold more than `memoryBytes` in all (the history's budget), or a
// moment beyond the live capture's limits, ends the reading there ("Enregistrement refusé à
// l’octet …"); what came before it replays.
RecordingContents readRecording(QIODevice &device, std::int64_t memoryBytes = HistoryStore::kDefaultBudgetBytes);
// Only a regular file is read: a named pipe, a device or a folder is refused without waiting.
RecordingContents readRecording(const QString &path, std::int64_t memoryBytes = HistoryStore::kDefaultBudgetBytes);

} // namespace tarvo
