// Signal images by file path, decoded once at no more than 192 px on a side and kept across
// paints and data updates; failed decodings are kept too (as null images).
#pragma once

#include <QHash>
#include <QImage>
#include <QString>

namespace tarvo {

class TextureCache
{
public:
    static constexpr int kDecodeLimit = 192;
    // Past this many entries the cache is emptied before the next insertion.
    static constexpr qsizetype kMaxEntries = 255;

    // The image of `path`, decoded on first use; a null image when it cannot be read.
    QImage image(const QString &path);

    bool contains(const QString &path) const { return images.contains(path); }
    qsizetype size() const { return images.size(); }
    void clear() { images.clear(); }

private:
    QHash<QString, QImage> images;
};

} // namespace tarvo
