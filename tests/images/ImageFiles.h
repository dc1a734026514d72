// Image files as a game, a mod or a broken library might name them: good ones and hostile ones.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QtEndian>

#include <sys/stat.h>

namespace imagefiles {

inline QByteArray png(QSize size, QColor colour = QColor(200, 40, 40, 180))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray chunk(const char *type, const QByteArray &data, quint32 declaredLength)
{
    QByteArray out;
    quint32 length = qToBigEndian(declaredLength);
    out.append(reinterpret_cast<const char *>(&length), 4);
    const QByteArray body = QByteArray(type, 4) + data;
    out.append(body);
    quint32 crc = qToBigEndian(crc32(body));
    out.append(reinterpret_cast<const char *>(&crc), 4);
    return out;
}

// The signature and an IHDR declaring `width` × `height`, 8-bit RGBA.
inline QByteArray pngHeader(quint32 width, quint32 height)
{
    QByteArray ihdr;
    const quint32 w = qToBigEndian(width), h = qToBigEndian(height);
    ihdr.append(reinterpret_cast<const char *>(&w), 4);
    ihdr.append(reinterpret_cast<const char *>(&h), 4);
    ihdr.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr, 13);
}

// A whole file around that header: a little pixel data and the end chunk.
inline QByteArray pngDeclaring(quint32 width, quint32 height)
{
    return pngHeader(width, height) + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8), 8)
        + chunk("IEND", QByteArray(), 0);
}

// A small image whose header declares a text chunk of about a gigabyte, cut short.
inline QByteArray pngWithHugeTextChunk()
{
    return pngHeader(16, 16) + chunk("tEXt", QByteArray("Comment\0", 8) + QByteArray(64, 'x'), 1000000000u);
}

inline bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A sparse file of `size` bytes beginning with a valid image's bytes.
inline bool writeSparse(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(png(QSize(8, 8))) > 0
        && file.resize(size);
}

inline bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

} // namespace imagefiles
