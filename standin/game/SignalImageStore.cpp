/*
 * Renders the signal images to PNG in memory and brings the folder into line with the result.
 * prepare() creates the folder, encodes one aspect at a time and passes the bytes to
 * writeIfChanged(), stopping at the first failure with a message in the caller's error string. The
 * folder is made absolute on construction, so a later change of working directory does not move
 * the paths built from it.
 */
#include "SignalImageStore.h"

#include "SignalImagePainter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

namespace standin {

SignalImageStore::SignalImageStore(const QString &directory)
    : folder(QFileInfo(directory).absoluteFilePath())
{
}

QString SignalImageStore::defaultDirectory()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/TarvoRails.textures");
    // mkpath() also succeeds on a folder that already exists, so whether it can be written is
    // tested separately.
    if (QDir().mkpath(beside) && QFileInfo(beside).isWritable())
        return beside;
    // The user id in the name keeps users who share one temporary folder apart.
    return QDir::tempPath() + QStringLiteral("/TarvoRails.textures-%1").arg(::getuid());
}

QString SignalImageStore::aspectPath(Aspect aspect) const
{
    return folder + QLatin1Char('/') + QString::fromUtf8(SignalIndicationCatalog::describe(aspect).fileName);
}

QString SignalImageStore::corruptPath() const
{
    return folder + QStringLiteral("/signal-corrompu.png");
}

bool SignalImageStore::writeIfChanged(const QString &path, const QByteArray &bytes, QString &error)
{
    QFile existing(path);
    // The size is compared first, which spares reading a file of another length. A file that
    // cannot be opened is treated as different and goes on to the write.
    if (existing.open(QIODevice::ReadOnly) && existing.size() == bytes.size() && existing.readAll() == bytes)
        return true;
    existing.close();
    QSaveFile file(path);
    // The target keeps its old content until commit() succeeds; leaving early discards the
    // temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool SignalImageStore::prepare(bool withCorruptImage, QString &error)
{
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    for (int aspect = 0; aspect < AspectCount; ++aspect) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!SignalImagePainter::paint(Aspect(aspect)).save(&buffer, "PNG")) {
            error = QStringLiteral("cannot encode the image of aspect %1").arg(aspect);
            return false;
        }
        if (!writeIfChanged(aspectPath(Aspect(aspect)), bytes, error))
            return false;
    }
    if (withCorruptImage) {
        // A PNG signature followed by junk: recognised as PNG, impossible to decode.
        QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
        // The literal macro takes its length from the array, so the leading zero bytes survive;
        // appending a plain C string would stop at the first one.
        bytes += QByteArrayLiteral("\x00\x00\x00\x0dIHDR damaged texture, the stand-in game wrote it on purpose\n");
        if (!writeIfChanged(corruptPath(), bytes, error))
            return false;
    }
    return true;
}

} // namespace standin
