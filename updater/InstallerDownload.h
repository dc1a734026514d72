#pragma once

#include "UpdateManifest.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QSaveFile>
#include <QString>

namespace tarvo {

// State of one installer transfer, shared by its data and completion handlers and
// released together with the reply.
struct InstallerDownload
{
    explicit InstallerDownload(const UpdateManifest &announced);

    // Written and hashed only while the transfer stays within the announced size.
    bool takeChunk(const QByteArray &chunk);

    // Once the transfer has ended: exactly the announced size arrived, with the announced digest.
    bool matchesAnnouncement() const;

    // Removes the temporary file now rather than when the reply is finally deleted.
    void discard();

    QSaveFile file;
    QCryptographicHash digest{QCryptographicHash::Sha256};
    qint64 received = 0;
    UpdateManifest manifest;
    QString targetPath;
};

} // namespace tarvo
