/*
 * Lists game processes a test did not start, after giving them time to end. Each look takes the
 * matching PIDs and drops the caller's own; what remains is described by its command line from
 * /proc.
 */
#include "OtherGames.h"

#include "reader/GameProcessFinder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <exception>

namespace testsupport {

namespace {

QString commandLine(std::uint32_t pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    // A process can end between being listed and being read, so a missing entry is no error.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    QByteArray line = file.readAll();
    // Linux separates the arguments with NUL bytes, which would cut the text short when printed.
    line.replace('\0', ' ');
    return QString::fromLocal8Bit(line.trimmed());
}

QList<std::uint32_t> others(const QList<std::uint32_t> &ours)
{
    QList<std::uint32_t> found;
    try {
        for (std::uint32_t pid : tarvo::GameProcessFinder().matchingProcesses()) {
            if (!ours.contains(pid))
                found << pid;
        }
    } catch (const std::exception &) {
        // No process list to read: nothing to say about other games.
    }
    return found;
}

} // namespace

QString otherGames(const QList<std::uint32_t> &ours, int graceMs)
{
    QElapsedTimer waiting;
    waiting.start();
    // Looks once before waiting, so a graceMs of 0 never sleeps.
    QList<std::uint32_t> found = others(ours);
    while (!found.isEmpty() && waiting.elapsed() < graceMs) {
        QThread::msleep(200);
        found = others(ours);
    }
    QStringList lines;
    for (std::uint32_t pid : found)
        lines << QStringLiteral("PID %1: %2").arg(pid).arg(commandLine(pid));
    return lines.join(QLatin1Char('\n'));
}

QString otherGamesReason(const QString &games)
{
    return QStringLiteral("the program finds the game by its name, and other TarvoRails.exe run on this "
                          "machine (stop them to run this test):\n")
        + games;
}

} // namespace testsupport
