// Command line of the stand-in game.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace standin {

struct GameOptions {
    QString preset = QStringLiteral("demo");
    std::uint64_t seed = 1;
    int tickHz = 20;
    double timeScale = 1.0;
    int blinkMilliseconds = 500;
    QString textureDirectory; // empty: beside the executable
    int runSeconds = 0;       // 0: until stopped
    bool exitWithParent = false;
    bool noPlatforms = false;
    bool noReservations = false;
    bool noOccupations = false;
    bool noPaths = false;
    bool noBlink = false;
    bool blinkStuck = false;
    bool missingStates = false;
    bool missingTextures = false;
    bool corruptTexture = false;
    bool deadlock = false;
    bool stuckTrain = false;

    enum class Outcome { Run, ShowedHelp, Invalid };
    // Parses `arguments` (program name first). Help goes to standard output, errors to `error`.
    static Outcome parse(const QStringList &arguments, GameOptions &options, QString &error);
};

} // namespace standin
