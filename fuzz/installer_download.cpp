// The installer transfer fed arbitrary bytes in arbitrary chunks against an announced size and
// digest: it is accepted exactly when the bytes are the announced ones, and then the file holds
// exactly them.
#include "FuzzCheck.h"
#include "updater/InstallerDownload.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

using tarvo::UpdateManifest;
using tarvo::InstallerDownload;

namespace {

QString folder()
{
    // Memory-backed when the system has it: the target writes a file for every input.
    static const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                                   : QDir::tempPath();
    static const QString path = base + QStringLiteral("/tarvo-fuzz-installer-%1").arg(::getpid());
    return path;
}

void removeFolder()
{
    QDir(folder()).removeRecursively();
}

QString targetPath()
{
    static const QString path = [] {
        QDir().mkpath(folder());
        std::atexit(removeFolder);
        return folder() + QStringLiteral("/setup.exe");
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::uint8_t announcement = input.ConsumeIntegral<std::uint8_t>();
    const int sizeOffset = input.ConsumeIntegralInRange<int>(-3, 3);
    const std::string announcedDigest = input.ConsumeBytesAsString(64);

    // The payload arrives in chunks of the sizes the input asks for, empty ones included.
    QList<QByteArray> chunks;
    QByteArray payload;
    while (input.remaining_bytes() > 0 && chunks.size() < 64) {
        const std::string chunk = input.ConsumeRandomLengthString(512);
        chunks.append(QByteArray(chunk.data(), qsizetype(chunk.size())));
        payload += chunks.last();
    }

    UpdateManifest manifest;
    manifest.size = (announcement & 1) ? qMax<qint64>(1, payload.size() + sizeOffset)
                                       : 1 + qint64(announcement >> 1);
    manifest.sha256 = (announcement & 2)
        ? QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex()
        : QByteArray(announcedDigest.data(), qsizetype(announcedDigest.size()));

    InstallerDownload download(manifest);
    download.targetPath = targetPath();
    download.file.setFileName(download.targetPath);
    FUZZ_CHECK(download.file.open(QIODevice::WriteOnly));

    // As the updater does: the first refused chunk ends the transfer.
    bool taken = true;
    qint64 offered = 0;
    for (const QByteArray &chunk : std::as_const(chunks)) {
        offered += chunk.size();
        taken = download.takeChunk(chunk);
        if (!taken)
            break;
    }
    const bool expectedTaken = offered <= manifest.size;
    FUZZ_CHECK(taken == expectedTaken);

    const bool expectedAccepted = expectedTaken && payload.size() == manifest.size
        && QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex() == manifest.sha256;
    const bool accepted = taken && download.matchesAnnouncement();
    FUZZ_CHECK(accepted == expectedAccepted);

    if (accepted) {
        FUZZ_CHECK(download.file.commit());
        QFile written(download.targetPath);
        FUZZ_CHECK(written.open(QIODevice::ReadOnly));
        FUZZ_CHECK(written.readAll() == payload);
        written.remove();
    } else {
        download.discard();
        FUZZ_CHECK(!QFile::exists(download.targetPath));
    }
    return 0;
}
