#include "ImageFileReader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <QScopeGuard>
#include <QtEndian>

#include <cstring>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvo {

#ifndef Q_OS_WIN
namespace {

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace
#endif

namespace {

// Whether every chunk of a PNG file lies within the file. The PNG decoder sizes its buffers from
// the declared lengths before reading: a chunk that claims a gigabyte costs a gigabyte and tens
// of seconds even when the file is a few bytes long.
bool pngChunksFit(const QByteArray &data)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!data.startsWith(signature))
        return true;
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    qsizetype position = signature.size();
    while (position + 8 <= data.size()) {
        const quint32 length = qFromBigEndian<quint32>(bytes + position);
        if (qint64(length) + 12 > data.size() - position)
            return false;
        if (std::memcmp(bytes + position + 4, "IEND", 4) == 0)
            break;
        position += 12 + qsizetype(length);
    }
    return true;
}

} // namespace

bool ImageFileReader::readRegularFile(const QString &path, qint64 maxBytes, QByteArray &data, QString &error)
{
    data.clear();
    if (path.isEmpty()) {
        error = QStringLiteral("empty path");
        return false;
    }
#ifdef Q_OS_WIN
    // Pipes and devices live under \\.\ and \\?\; QFileInfo calls them neither file nor dir.
    const QFileInfo info(path);
    const bool devicePath = path.startsWith(QLatin1String("\\\\.\\")) || path.startsWith(QLatin1String("//./"))
        || path.startsWith(QLatin1String("\\\\?\\")) || path.startsWith(QLatin1String("//?/"));
    if (devicePath || !info.isFile()) {
        error = QStringLiteral("not a regular file");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    if (file.size() > maxBytes) {
        error = QStringLiteral("file larger than %1 bytes").arg(maxBytes);
        return false;
    }
    data = file.read(maxBytes + 1);
#else
    const QByteArray native = QFile::encodeName(path);
    struct stat status;
    // Looked at before opening: opening some devices has effects of its own.
    if (::stat(native.constData(), &status) != 0) {
        error = systemError("stat");
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = QStringLiteral("not a regular file");
        return false;
    }
    // O_NONBLOCK: should the path become a named pipe after the check, open() still returns.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = systemError("open");
        return false;
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = QStringLiteral("not a regular file");
        return false;
    }
    if (status.st_size > maxBytes) {
        error = QStringLiteral("file larger than %1 bytes").arg(maxBytes);
        return false;
    }
    // A file can grow between fstat and read: one byte more than allowed tells.
    data.resize(qsizetype(qMin<qint64>(status.st_size, maxBytes)) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (filled > maxBytes)
                break;
            data.resize(qMin<qsizetype>(qsizetype(maxBytes) + 1, data.size() * 2 + 4096));
        }
        const ssize_t got = ::read(fd, data.data() + filled, size_t(data.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = systemError("read");
            data.clear();
            return false;
        }
        if (got == 0)
            break;
        filled += got;
    }
    data.truncate(filled);
#endif
    if (data.size() > maxBytes) {
        error = QStringLiteral("file larger than %1 bytes").arg(maxBytes);
        data.clear();
        return false;
    }
    return true;
}

ImageFileReader::Result ImageFileReader::read(const QString &path, QSize fit)
{
    QByteArray data;
    QString error;
    if (!readRegularFile(path, kMaxFileBytes, data, error))
        return {QImage(), error};
    return decode(data, QFileInfo(path).suffix(), fit);
}

ImageFileReader::Result ImageFileReader::decode(QByteArray data, const QString &suffix, QSize fit)
{
    Result result;
    if (data.size() > kMaxFileBytes) {
        result.error = QStringLiteral("file larger than %1 bytes").arg(kMaxFileBytes);
        return result;
    }
    if (!pngChunksFit(data)) {
        result.error = QStringLiteral("PNG chunk longer than the file");
        return result;
    }

    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // By the content first; the suffix only for formats without a signature.
    QImageReader reader(&buffer);
    if (!reader.canRead()) {
        buffer.seek(0);
        reader.setFormat(suffix.toLatin1());
    }
    reader.setAllocationLimit(kAllocationLimitMiB);
    const QSize size = reader.size();
    if (size.isValid()) {
        if (qint64(size.width()) * size.height() > kMaxPixels) {
            result.error = QStringLiteral("image of %1 × %2 pixels refused").arg(size.width()).arg(size.height());
            return result;
        }
        // A thin strip would otherwise scale to 0 px across and fail to decode at all.
        if (fit.isValid() && !fit.isEmpty())
            reader.setScaledSize(size.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        result.error = reader.errorString();
        return result;
    }
    if (!size.isValid() && fit.isValid() && !fit.isEmpty() && (image.width() > fit.width() || image.height() > fit.height()))
        image = image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    result.image = std::move(image);
    return result;
}

} // namespace tarvo
