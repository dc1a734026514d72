// Reads one image file the game names, with every cost bounded: only a regular file is opened
// (a named pipe, a device or a directory is refused without blocking), at most kMaxFileBytes
// are read, and the decode is refused before it starts when the image declares more than
// kMaxPixels or would need more than kAllocationLimitMiB. Synchronous and reentrant: call it
// from any thread, but not from the window's thread (a file on a stalled network share can
// still take long to read); ImageLoader runs it in the background and keeps the results.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace tarvo {

class ImageFileReader
{
public:
    // The game's images are a few kilobytes; anything near this is not one of them.
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    // Declared width × height above this is refused before decoding.
    static constexpr qint64 kMaxPixels = 8192LL * 8192LL;
    // Passed to QImageReader::setAllocationLimit: the most one decode may allocate.
    static constexpr int kAllocationLimitMiB = 64;

    struct Result
    {
        QImage image; // null when the file could not be read or decoded
        QString error; // why, in English, for the log; empty on success
    };

    // Decodes `path` scaled to fit `fit` (aspect kept, at least 1 px on a side); an invalid
    // `fit` keeps the image's own size. The image comes back premultiplied (or RGB32 when
    // opaque), the format both the raster painter and the scene graph use without converting.
    static Result read(const QString &path, QSize fit);
    // The same from a file's bytes already read (at most kMaxFileBytes); `suffix`, the file
    // name's, names the format when the bytes have no signature.
    static Result decode(QByteArray data, const QString &suffix, QSize fit);

    // The file's bytes when it is a regular file of at most `maxBytes`; false with `error` set
    // otherwise. Exposed for the tests.
    static bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray &data, QString &error);
};

} // namespace tarvo
