// Finds the one running process of the game by its image name.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace tarvo {

class GameProcessFinder
{
public:
    static QString defaultImageName() { return QStringLiteral("TarvoRails.exe"); }

    // `procRoot` is the process file system to walk on Linux (tests give a hand-made tree);
    // it is ignored on Windows, where the system's process list is walked.
    explicit GameProcessFinder(const QString &imageName = defaultImageName(),
                               const QString &procRoot = QStringLiteral("/proc"));

    // The PIDs of the live processes whose image name matches, ignoring case (zombies excluded).
    // Throws std::runtime_error when the process list cannot be read.
    QList<std::uint32_t> matchingProcesses() const;

    // Whether `pid` is a live process (not a zombie) of the game's image name.
    bool isGame(std::uint32_t pid) const;

    // Exactly one match with a non-zero PID, else std::runtime_error with the user's hint.
    std::uint32_t findUnique() const;

    static QString noUniqueGameText();

private:
    QString image;
    QString root;
};

} // namespace tarvo
