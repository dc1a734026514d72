#include "RecordingImages.h"

#include <QFileInfo>
#include <QUrl>

namespace tarvo {

namespace {

// A path as the documents ask for it: through a file URL and back (separators, drive letters).
QString keyOf(const QString &path)
{
    return QUrl::fromLocalFile(path).toLocalFile();
}

} // namespace

void RecordingImages::replace(QHash<QString, QByteArray> images)
{
    QHash<QString, QByteArray> keyed;
    keyed.reserve(images.size());
    for (auto it = images.cbegin(); it != images.cend(); ++it)
        keyed.insert(keyOf(it.key()), it.value());
    std::lock_guard lock(mutex);
    files = std::move(keyed);
}

qsizetype RecordingImages::size() const
{
    std::lock_guard lock(mutex);
    return files.size();
}

ImageFileReader::Result RecordingImages::read(const QString &path, QSize fit) const
{
    QByteArray bytes;
    {
        std::lock_guard lock(mutex);
        const auto found = files.constFind(keyOf(path));
        if (found == files.cend())
            return {QImage(), QStringLiteral("not in the recording")};
        bytes = *found; // shared, not copied
    }
    return ImageFileReader::decode(bytes, QFileInfo(path).suffix(), fit);
}

} // namespace tarvo
