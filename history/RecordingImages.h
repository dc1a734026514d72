// The signal images a replayed recording carries, by the path the game named them by. A replay
// shows these and nothing else: no path a recording names is ever opened.
#pragma once

#include "images/ImageFileReader.h"

#include <QByteArray>
#include <QHash>
#include <QSize>
#include <QString>

#include <mutex>

namespace tarvo {

class RecordingImages
{
public:
    // Any thread.
    void replace(QHash<QString, QByteArray> images);
    qsizetype size() const;
    // The image the recording carries for `path`, decoded as the image loader decodes a file;
    // a null image with the reason when the recording has none by that path.
    ImageFileReader::Result read(const QString &path, QSize fit) const;

private:
    mutable std::mutex mutex;
    QHash<QString, QByteArray> files; // guarded by mutex
};

} // namespace tarvo
