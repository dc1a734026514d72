#include "TextureCache.h"

#include <QImageReader>
#include <QLoggingCategory>

namespace tarvo {

QImage TextureCache::image(const QString &path)
{
    if (const auto cached = images.constFind(path); cached != images.constEnd())
        return *cached;

    if (images.size() > kMaxEntries)
        images.clear();

    QImageReader reader(path);
    if (const QSize size = reader.size(); size.isValid()) {
        // A thin strip would otherwise scale to 0 px across and fail to decode at all.
        const QSize fitted = size.scaled(kDecodeLimit, kDecodeLimit, Qt::KeepAspectRatio);
        reader.setScaledSize(fitted.expandedTo(QSize(1, 1)));
    }
    QImage decoded = reader.read();
    if (decoded.isNull()) {
        qWarning("Texture decode failed: %s (%s)", qUtf8Printable(path), qUtf8Printable(reader.errorString()));
    } else {
        // Drawn scaled on every paint: keep it in the format the raster painter blends fastest.
        decoded.convertTo(decoded.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    }
    images.insert(path, decoded);
    return decoded;
}

} // namespace tarvo
