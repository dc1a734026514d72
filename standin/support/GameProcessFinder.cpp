/*
 * Walks the directories of /proc, takes those whose whole name parses as a number for process ids,
 * and keeps the ones named TarvoRails.exe whose inspected state is Running.
 */
#include "GameProcessFinder.h"

#include "ProcessInspection.h"

#include <QDir>

namespace standin {

std::vector<std::uint32_t> GameProcessFinder::findGames()
{
    std::vector<std::uint32_t> games;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const std::uint32_t pid = entry.toUInt(&numeric);
        if (numeric && processName(pid) == "TarvoRails.exe" && inspectProcess(pid).state == ProcessState::Running)
            games.push_back(pid);
    }
    return games;
}

} // namespace standin
