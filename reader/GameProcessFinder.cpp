#include "GameProcessFinder.h"

#include <QFile>

#include <cstdlib>
#include <stdexcept>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace tarvo {

namespace {

#ifndef Q_OS_WIN

QByteArray readSmallFile(const QByteArray &path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    // /proc files report size 0: read up to a bound instead of readAll's growth loop.
    QByteArray content(4096, Qt::Uninitialized);
    const qint64 length = file.read(content.data(), content.size());
    content.truncate(length > 0 ? int(length) : 0);
    return content;
}

// A zombie (or dead) process keeps its entry until it is reaped but is no game any more.
bool isZombie(const QByteArray &directory)
{
    const QByteArray stat = readSmallFile(directory + "/stat");
    // "pid (comm) S ...": comm may itself hold spaces and parentheses, the last ')' ends it.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return false;
    const char state = stat.at(close + 2);
    return state == 'Z' || state == 'X' || state == 'x';
}

QString baseName(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return QString::fromLocal8Bit(slash < 0 ? path : path.mid(slash + 1));
}

// The executable's file name: the target of `exe` when it can be read (not for other users'
// processes without privileges), else `comm` (at most 15 characters), else argv[0].
QString imageNameOf(const QByteArray &directory)
{
    char target[4096];
    const ssize_t length = ::readlink((directory + "/exe").constData(), target, sizeof(target));
    if (length > 0 && std::size_t(length) < sizeof(target)) {
        QByteArray path(target, length);
        // A rebuilt executable still runs from its unlinked file.
        static const QByteArray deleted(" (deleted)");
        if (path.endsWith(deleted))
            path.chop(deleted.size());
        return baseName(path);
    }
    QByteArray comm = readSmallFile(directory + "/comm");
    if (comm.endsWith('\n'))
        comm.chop(1);
    if (!comm.isEmpty())
        return QString::fromLocal8Bit(comm);
    const QByteArray commandLine = readSmallFile(directory + "/cmdline");
    return baseName(QByteArray(commandLine.constData())); // up to the first NUL
}

#endif

} // namespace

GameProcessFinder::GameProcessFinder(const QString &imageName, const QString &procRoot)
    : image(imageName), root(procRoot)
{
}

QString GameProcessFinder::noUniqueGameText()
{
    return QStringLiteral("Aucun jeu unique détecté · démarrer le jeu ou saisir son PID");
}

QList<std::uint32_t> GameProcessFinder::matchingProcesses() const
{
    QList<std::uint32_t> found;
#ifdef Q_OS_WIN
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        throw std::runtime_error("process snapshot failed");
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    static_assert(sizeof(PROCESSENTRY32W) == 568);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (QString::fromWCharArray(entry.szExeFile).compare(image, Qt::CaseInsensitive) == 0)
            found.append(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
#else
    const QByteArray rootPath = QFile::encodeName(root);
    DIR *directory = ::opendir(rootPath.constData());
    if (!directory)
        throw std::runtime_error("process list unavailable");
    while (const dirent *entry = ::readdir(directory)) {
        // Only the numeric entries are processes.
        char *end = nullptr;
        const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid > 0xffffffffUL)
            continue;
        const QByteArray processDirectory = rootPath + '/' + entry->d_name;
        if (imageNameOf(processDirectory).compare(image, Qt::CaseInsensitive) != 0)
            continue;
        if (isZombie(processDirectory))
            continue;
        found.append(std::uint32_t(pid));
    }
    ::closedir(directory);
#endif
    return found;
}

bool GameProcessFinder::isGame(std::uint32_t pid) const
{
    if (pid == 0)
        return false;
#ifdef Q_OS_WIN
    try {
        return matchingProcesses().contains(pid);
    } catch (const std::runtime_error &) {
        return false;
    }
#else
    const QByteArray processDirectory = QFile::encodeName(root) + '/' + QByteArray::number(pid);
    return imageNameOf(processDirectory).compare(image, Qt::CaseInsensitive) == 0 && !isZombie(processDirectory);
#endif
}

std::uint32_t GameProcessFinder::findUnique() const
{
    QList<std::uint32_t> found;
    try {
        found = matchingProcesses();
    } catch (const std::runtime_error &) {
        // The user can do nothing about the cause; the hint is what helps.
    }
    if (found.size() != 1 || found.constFirst() == 0)
        throw std::runtime_error(noUniqueGameText().toStdString());
    return found.constFirst();
}

} // namespace tarvo
