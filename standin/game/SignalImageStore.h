// The game's folder of signal images. Files are written once at start, each atomically (a
// temporary file renamed over the old one), and only when missing or different, so that several
// games starting together never leave a half-written image behind.
#pragma once

#include "SignalIndicationCatalog.h"

#include <QString>

namespace standin {

class SignalImageStore
{
public:
    explicit SignalImageStore(const QString &directory);

    // Writes one image per aspect, and the undecodable one when asked.
    bool prepare(bool withCorruptImage, QString &error);

    QString directory() const { return folder; }
    QString aspectPath(Aspect aspect) const;
    QString corruptPath() const;

    // The folder beside the executable, or a private one under the temporary folder when that
    // one cannot be written.
    static QString defaultDirectory();

private:
    static bool writeIfChanged(const QString &path, const QByteArray &bytes, QString &error);

    QString folder;
};

} // namespace standin
