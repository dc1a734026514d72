/*
 * Finds out what is at a path without opening it, and turns the answer, or a system error number,
 * into text. One function asks the system and sorts the result into a kind; two plain mappings
 * give that kind an English name or a French cause. Error numbers take a separate route and must
 * come from the platform the code is built for. Nothing is kept between calls, so they can come in
 * any order.
 */
#include "FileChecks.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#endif

namespace tarvo {

PathKind pathKind(const QString &path, bool followLink, int *systemError)
{
    // Cleared first, so a caller that passes a pointer reads 0 after every outcome except a failed
    // stat.
    if (systemError)
        *systemError = 0;
#ifdef Q_OS_WIN
    // Pipes and devices live under \\.\ and \\?\; QFileInfo calls them neither file nor folder.
    if (path.startsWith(QLatin1String("\\\\.\\")) || path.startsWith(QLatin1String("//./"))
        || path.startsWith(QLatin1String("\\\\?\\")) || path.startsWith(QLatin1String("//?/")))
        return PathKind::Device;
    const QFileInfo info(path);
    // Asked before the folder and file tests, because those follow the link and would report its
    // target.
    if (!followLink && info.isSymLink())
        return PathKind::SymbolicLink;
    // exists() follows links too: a link whose target is gone fails it, yet is still told apart
    // from a path with nothing there.
    if (!info.exists())
        return info.isSymLink() ? PathKind::SymbolicLink : PathKind::Absent;
    if (info.isDir())
        return PathKind::Directory;
    return info.isFile() ? PathKind::Regular : PathKind::Device;
#else
    const QByteArray native = QFile::encodeName(path);
    struct stat status;
    // stat follows a final link and lstat looks at the link itself; neither opens the file, so a
    // named pipe cannot block here.
    if ((followLink ? ::stat(native.constData(), &status) : ::lstat(native.constData(), &status)) != 0) {
        const int error = errno;
        // Nothing there is an answer, not a failure: systemError stays 0. Any other error, such as
        // EACCES on a parent folder, gives Unknown with its number.
        if (error == ENOENT)
            return PathKind::Absent;
        if (systemError)
            *systemError = error;
        return PathKind::Unknown;
    }
    if (S_ISREG(status.st_mode))
        return PathKind::Regular;
    if (S_ISDIR(status.st_mode))
        return PathKind::Directory;
    // Reached only through lstat, since stat never reports a link.
    if (S_ISLNK(status.st_mode))
        return PathKind::SymbolicLink;
    if (S_ISFIFO(status.st_mode))
        return PathKind::NamedPipe;
    if (S_ISSOCK(status.st_mode))
        return PathKind::Socket;
    return PathKind::Device;
#endif
}

const char *pathKindName(PathKind kind)
{
    switch (kind) {
    case PathKind::Absent:
        return "nothing";
    case PathKind::Regular:
        return "a regular file";
    case PathKind::Directory:
        return "a folder";
    case PathKind::SymbolicLink:
        return "a symbolic link";
    case PathKind::NamedPipe:
        return "a named pipe";
    case PathKind::Device:
        return "a device";
    case PathKind::Socket:
        return "a socket";
    case PathKind::Unknown:
        break;
    }
    return "something that cannot be looked at";
}

QString pathKindCause(PathKind kind)
{
    switch (kind) {
    case PathKind::Absent:
        return QStringLiteral("le fichier n’existe pas");
    case PathKind::Regular:
        return QStringLiteral("le fichier existe déjà");
    case PathKind::Directory:
        return QStringLiteral("c’est un dossier");
    case PathKind::SymbolicLink:
        return QStringLiteral("c’est un lien symbolique");
    case PathKind::NamedPipe:
        return QStringLiteral("c’est un tube nommé, pas un fichier");
    case PathKind::Device:
        return QStringLiteral("c’est un périphérique, pas un fichier");
    case PathKind::Socket:
        return QStringLiteral("c’est une prise de communication, pas un fichier");
    case PathKind::Unknown:
        break;
    }
    return QStringLiteral("ce n’est pas un fichier ordinaire");
}

// The two branches read different numberings, so the same int can mean different things on each
// platform. Several codes may share one text, and a code without a text of its own is shown by
// number.
QString fileErrorCause(int systemError)
{
#ifdef Q_OS_WIN
    switch (DWORD(systemError)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return QStringLiteral("disque plein");
    case ERROR_WRITE_PROTECT:
        return QStringLiteral("dossier en lecture seule");
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return QStringLiteral("accès refusé");
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return QStringLiteral("le fichier existe déjà");
    case ERROR_FILE_NOT_FOUND:
        return QStringLiteral("le fichier n’existe pas");
    case ERROR_PATH_NOT_FOUND:
        return QStringLiteral("le dossier n’existe pas");
    case ERROR_FILENAME_EXCED_RANGE:
        return QStringLiteral("nom trop long");
    case ERROR_INVALID_NAME:
        return QStringLiteral("nom de fichier invalide");
    case ERROR_DIRECTORY:
        return QStringLiteral("c’est un dossier");
    case ERROR_FILE_TOO_LARGE:
        return QStringLiteral("fichier trop grand");
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
        return QStringLiteral("disque absent");
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
        return QStringLiteral("erreur matérielle du disque");
    default:
        break;
    }
#else
    switch (systemError) {
    case ENOSPC:
#ifdef EDQUOT
    // A used-up quota reads as a full disk; the guard is there because not every system defines
    // the code.
    case EDQUOT:
#endif
        return QStringLiteral("disque plein");
    case EROFS:
        return QStringLiteral("dossier en lecture seule");
    case EACCES:
    case EPERM:
        return QStringLiteral("accès refusé");
    case EEXIST:
        return QStringLiteral("le fichier existe déjà");
    // When a file is being created, ENOENT means that a folder on the way is missing, hence the
    // folder and not the file.
    case ENOENT:
        return QStringLiteral("le dossier n’existe pas");
    case ENOTDIR:
        return QStringLiteral("un élément du chemin n’est pas un dossier");
    case EISDIR:
        return QStringLiteral("c’est un dossier");
    case ELOOP:
        return QStringLiteral("c’est un lien symbolique");
    case ENAMETOOLONG:
        return QStringLiteral("nom trop long");
    case EFBIG:
        return QStringLiteral("fichier trop grand");
    case EIO:
        return QStringLiteral("erreur matérielle du disque");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("disque absent");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("trop de fichiers ouverts");
    default:
        break;
    }
#endif
    // Zero lands here as well, and reads as code 0.
    return QStringLiteral("erreur du système (code %1)").arg(systemError);
}

QString systemErrorText(int systemError)
{
#ifdef Q_OS_WIN
    return QStringLiteral("system error %1").arg(systemError);
#else
    // Copied into a QString at once, since strerror may reuse its buffer on the next call.
    return QString::fromLocal8Bit(std::strerror(systemError));
#endif
}

QString userSettingsFile(QSettings::Format format)
{
#ifdef Q_OS_LINUX
    // Where QSettings puts it on XDG systems.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // With folder /home/u/.config, organization A and application B, the native format gives
    // /home/u/.config/A/B.conf. One arg() call with four values fills all the places in one pass,
    // so a %1 inside a name is not replaced. The names must be set on QCoreApplication beforehand.
    return QStringLiteral("%1/%2/%3.%4")
        .arg(folder, QCoreApplication::organizationName(), QCoreApplication::applicationName(),
             format == QSettings::IniFormat ? QStringLiteral("ini") : QStringLiteral("conf"));
#else
    // No named pipes among the user's files here: QSettings may look.
    return QSettings(format, QSettings::UserScope, QCoreApplication::organizationName(),
                     QCoreApplication::applicationName())
        .fileName();
#endif
}

} // namespace tarvo
