// TarvoRails.exe: the stand-in game the TCO attaches to through libKorvelSDK.so.
#include "GameOptions.h"
#include "RailsGame.h"
#include "TerminationWatcher.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

// Parses the options, links termination signals to the event loop's quit(), then runs the game
// until the loop ends. The exit code is 0 after help, 2 for invalid options, 1 when the game
// cannot start, and otherwise the loop's own.
int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TarvoRails"));

    standin::GameOptions options;
    QString error;
    switch (standin::GameOptions::parse(QCoreApplication::arguments(), options, error)) {
    case standin::GameOptions::Outcome::ShowedHelp:
        return 0;
    case standin::GameOptions::Outcome::Invalid:
        std::fprintf(stderr, "TarvoRails.exe: %s (see --help)\n", qPrintable(error));
        return 2;
    case standin::GameOptions::Outcome::Run:
        break;
    }

    // Created before the game and outside its scope, so the handlers cover start and teardown too.
    // A signal that arrives during start waits in the socket until the loop runs.
    standin::TerminationWatcher termination;
    QObject::connect(&termination, &standin::TerminationWatcher::terminationRequested, &application,
                     [](int) { QCoreApplication::quit(); });
    // A failure here is only reported; the game runs on without following its parent.
    if (options.exitWithParent && !standin::TerminationWatcher::followParent())
        std::fprintf(stderr, "TarvoRails.exe: cannot follow the parent process\n");

    // A reader that went away must not kill the game before it removed its shared memory.
    std::signal(SIGPIPE, SIG_IGN);

    int code = 0;
    {
        // The inner scope destroys the game before the stop message is printed, so that line marks
        // a finished teardown.
        standin::RailsGame game(options);
        if (!game.start(error)) {
            std::fprintf(stderr, "TarvoRails.exe: %s\n", qPrintable(error));
            return 1;
        }
        if (options.runSeconds > 0)
            QTimer::singleShot(options.runSeconds * 1000, &application, &QCoreApplication::quit);
        code = QCoreApplication::exec();
    }
    std::printf("TarvoRails.exe stopped pid=%lld\n", QCoreApplication::applicationPid());
    std::fflush(stdout);
    return code;
}
