// Games running on this machine that a test did not start. A test in which the program finds
// the game by its name needs the game it started to be the only one.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace testsupport {

// One line per running TarvoRails.exe whose PID is not in `ours` ("PID 123: /path/TarvoRails.exe
// --preset demo"), after waiting up to `graceMs` for them to end; empty when there is none.
QString otherGames(const QList<std::uint32_t> &ours, int graceMs = 0);

// The reason a discovery test gives for not running beside other games.
QString otherGamesReason(const QString &games);

} // namespace testsupport

// Skips the calling test function when TarvoRails.exe processes other than `ours` still run
// after `graceMs`, naming them.
#define SKIP_BESIDE_OTHER_GAMES(ours, graceMs)                                                                        \
    do {                                                                                                               \
        const QString otherGames_ = testsupport::otherGames(ours, graceMs);                                            \
        if (!otherGames_.isEmpty())                                                                                    \
            QSKIP(qPrintable(testsupport::otherGamesReason(otherGames_)));                                             \
    } while (false)
