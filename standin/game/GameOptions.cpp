/*
 * Turns the command line into a GameOptions and tells the caller what to do next: run, end after
 * the help text, or end with an error. The options are declared first, with their defaults as
 * strings; then the whole line is parsed, and only then are the values converted and checked. The
 * first failure returns at once and leaves the later fields as they were, so the options are
 * complete only when the outcome is Run.
 */
#include "GameOptions.h"

#include "NetworkPreset.h"

#include <QCommandLineParser>

#include <cstdio>

namespace standin {

GameOptions::Outcome GameOptions::parse(const QStringList &arguments, GameOptions &options, QString &error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in TarvoRails game: publishes a generated railway network "
                                                    "for libKorvelSDK.so."));
    // Help is an ordinary option here, tested further down, so showing it returns an outcome to
    // the caller instead of ending the process.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    // The defaults given to the options are strings that pass through the same conversion and
    // checks as typed values. They repeat the initial values in GameOptions, so a change to one
    // needs the same change to the other.
    const QCommandLineOption preset(QStringLiteral("preset"),
                                    QStringLiteral("Network size: %1.").arg(NetworkPreset::names().join(QStringLiteral(", "))),
                                    QStringLiteral("name"), QStringLiteral("demo"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Generation seed (unsigned 64-bit)."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption tick(QStringLiteral("tick-hz"), QStringLiteral("Frames published per second (1-200)."),
                                  QStringLiteral("hz"), QStringLiteral("20"));
    const QCommandLineOption timeScale(QStringLiteral("time-scale"),
                                       QStringLiteral("Game seconds per real second (0.1-100)."), QStringLiteral("x"),
                                       QStringLiteral("1"));
    const QCommandLineOption blinkMs(QStringLiteral("blink-ms"),
                                     QStringLiteral("Length of each blink phase in milliseconds (100-5000)."),
                                     QStringLiteral("ms"), QStringLiteral("500"));
    const QCommandLineOption textures(QStringLiteral("texture-dir"),
                                      QStringLiteral("Folder for the signal images (default: TarvoRails.textures "
                                                     "beside the executable)."),
                                      QStringLiteral("dir"));
    const QCommandLineOption runSeconds(QStringLiteral("run-seconds"),
                                        QStringLiteral("Stop by itself after this many seconds (0: never)."),
                                        QStringLiteral("s"), QStringLiteral("0"));
    const QCommandLineOption exitWithParent(QStringLiteral("exit-with-parent"),
                                            QStringLiteral("Stop cleanly when the parent process ends."));
    const QCommandLineOption noPlatforms(QStringLiteral("no-platforms"),
                                         QStringLiteral("No platform catalogue (CopyPlatforms answers 8)."));
    const QCommandLineOption noReservations(QStringLiteral("no-reservations"),
                                            QStringLiteral("No reservations table (CopyTrackReservations answers 8)."));
    const QCommandLineOption noOccupations(QStringLiteral("no-occupations"),
                                           QStringLiteral("No occupations table (CopyTrackOccupations answers 8)."));
    const QCommandLineOption noPaths(QStringLiteral("no-paths"),
                                     QStringLiteral("Trains without a path (CopyTrainPathTracks answers 8)."));
    const QCommandLineOption noBlink(QStringLiteral("no-blink"), QStringLiteral("No blinking signals."));
    const QCommandLineOption blinkStuck(QStringLiteral("blink-stuck"),
                                        QStringLiteral("Blinking signals stay in phase 9."));
    const QCommandLineOption missingStates(QStringLiteral("missing-states"),
                                           QStringLiteral("Some signals without a state record, some with one "
                                                          "that gives nothing."));
    const QCommandLineOption missingTextures(QStringLiteral("missing-textures"),
                                             QStringLiteral("Some signals without an image."));
    const QCommandLineOption corruptTexture(QStringLiteral("corrupt-texture"),
                                            QStringLiteral("Some signals point at an image that does not decode."));
    const QCommandLineOption deadlock(QStringLiteral("deadlock"),
                                      QStringLiteral("Two trains meet head-on in a single-track section at start and "
                                                     "wait for each other for ever."));
    const QCommandLineOption stuckTrain(QStringLiteral("stuck-train"),
                                        QStringLiteral("One train stops on open line, its way free, and stays there."));
    // An option declared above must also be in this list: the parser refuses names it was not
    // given.
    parser.addOptions({help, preset, seed, tick, timeScale, blinkMs, textures, runSeconds, exitWithParent, noPlatforms,
                       noReservations, noOccupations, noPaths, noBlink, blinkStuck, missingStates, missingTextures,
                       corruptTexture, deadlock, stuckTrain});

    // parse() only reports a failure, whereas QCommandLineParser::process() would print the
    // message and exit by itself.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return Outcome::Invalid;
    }
    // Help comes before the value checks, so "--preset nowhere --help" still shows it. An unknown
    // option has already failed above.
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return Outcome::ShowedHelp;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first());
        return Outcome::Invalid;
    }

    options.preset = parser.value(preset);
    if (!NetworkPreset::byName(options.preset)) {
        error = QStringLiteral("unknown preset %1 (%2)").arg(options.preset, NetworkPreset::names().join(QStringLiteral(", ")));
        return Outcome::Invalid;
    }
    bool ok = false;
    // Base 0 takes the base from the prefix: 0x10 gives 16, 010 gives 8 and 10 gives ten.
    options.seed = parser.value(seed).toULongLong(&ok, 0);
    if (!ok) {
        error = QStringLiteral("--seed needs an unsigned number");
        return Outcome::Invalid;
    }
    // Shared by the whole-number options. The value is stored before it is checked, so after a
    // false return it may be out of range. The message uses the option's only name, as in
    // "--tick-hz must be between 1 and 200".
    auto integer = [&](const QCommandLineOption &option, int low, int high, int &value) {
        bool valid = false;
        value = parser.value(option).toInt(&valid);
        if (!valid || value < low || value > high) {
            error = QStringLiteral("--%1 must be between %2 and %3").arg(option.names().first()).arg(low).arg(high);
            return false;
        }
        return true;
    };
    // The chain stops at the first bad option, and its message is the one reported. The upper
    // limit of --run-seconds is 365 days, 31,536,000 seconds, which fits an int.
    if (!integer(tick, 1, 200, options.tickHz) || !integer(blinkMs, 100, 5000, options.blinkMilliseconds)
        || !integer(runSeconds, 0, 86400 * 365, options.runSeconds))
        return Outcome::Invalid;
    options.timeScale = parser.value(timeScale).toDouble(&ok);
    if (!ok || options.timeScale < 0.1 || options.timeScale > 100) {
        error = QStringLiteral("--time-scale must be between 0.1 and 100");
        return Outcome::Invalid;
    }
    options.textureDirectory = parser.value(textures);
    // The switches are assigned whether they are set or not, so a flag that was true in the passed
    // options becomes false when the command line lacks it.
    options.exitWithParent = parser.isSet(exitWithParent);
    options.noPlatforms = parser.isSet(noPlatforms);
    options.noReservations = parser.isSet(noReservations);
    options.noOccupations = parser.isSet(noOccupations);
    options.noPaths = parser.isSet(noPaths);
    options.noBlink = parser.isSet(noBlink);
    options.blinkStuck = parser.isSet(blinkStuck);
    options.missingStates = parser.isSet(missingStates);
    options.missingTextures = parser.isSet(missingTextures);
    options.corruptTexture = parser.isSet(corruptTexture);
    options.deadlock = parser.isSet(deadlock);
    options.stuckTrain = parser.isSet(stuckTrain);
    return Outcome::Run;
}

} // namespace standin
