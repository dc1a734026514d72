/*
 * Hashes and stages an installer on disk chunk by chunk, then checks its totals or drops the
 * temporary file.
 */
#include "InstallerDownload.h"

namespace tarvo {

InstallerDownload::InstallerDownload(const UpdateManifest &announced)
    : manifest(announced)
{
}

bool InstallerDownload::takeChunk(const QByteArray &chunk)
{
    received += chunk.size();
    if (received > manifest.size)
        return false;
    if (file.write(chunk) != chunk.size())
        return false;
    digest.addData(chunk);
    return true;
}

bool InstallerDownload::matchesAnnouncement() const
{
    return received == manifest.size && digest.result().toHex() == manifest.sha256;
}

void InstallerDownload::discard()
{
    if (!file.isOpen())
        return;
    // After cancelWriting(), commit() deletes the temporary file instead of renaming it.
    file.cancelWriting();
    file.commit();
}

} // namespace tarvo
