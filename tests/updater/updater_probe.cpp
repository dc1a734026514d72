// Stand-in application for the install-at-exit tests: an Updater in a real application
// lifecycle, steered through its command line and standard input, reporting on standard
// output.
//
//   --check            check at once instead of waiting for the first automatic check
//   --when-ready X     once an update is ready: "quit" (like closing the window),
//                      "restart" (the window's button) or "wait" (for a command on stdin)
//   --restart-at-once  call restart() right after start-up, then keep running for a second
//
// Commands on standard input: "quit", "restart". The CA file named by TARVO_TEST_CA is
// trusted in addition to the system's.

#include "updater/Updater.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using tarvo::Updater;

namespace {

void report(const char *event, const Updater &updater)
{
    std::printf("%s|%d|%s\n", event, updater.property("ready").toBool() ? 1 : 0,
                updater.property("status").toString().toUtf8().constData());
    std::fflush(stdout);
}

void runCommand(const QByteArray &command, Updater &updater)
{
    if (command == "quit")
        QCoreApplication::quit();
    else if (command == "restart")
        updater.restart();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TarvoTools"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvo TCO"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.5.1"));

    const QByteArray caFile = qgetenv("TARVO_TEST_CA");
    if (!caFile.isEmpty()) {
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificates(QString::fromLocal8Bit(caFile));
        QSslConfiguration::setDefaultConfiguration(trusting);
    }

    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype readyIndex = arguments.indexOf(QStringLiteral("--when-ready"));
    const QString whenReady = readyIndex >= 0 ? arguments.value(readyIndex + 1) : QString();

    // Never outlive a test that forgot us.
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(9); });

    Updater updater;
    report("initial", updater);
    QObject::connect(&updater, &Updater::changed, &app, [&updater, whenReady] {
        report("changed", updater);
        if (!updater.property("ready").toBool())
            return;
        if (whenReady == QLatin1String("quit"))
            QCoreApplication::quit();
        else if (whenReady == QLatin1String("restart"))
            updater.restart();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] {
        std::printf("aboutToQuit\n");
        std::fflush(stdout);
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&pending, &updater, &input] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, count);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            runCommand(command, updater);
        }
    });

    if (arguments.contains(QStringLiteral("--check")))
        updater.check();
    if (arguments.contains(QStringLiteral("--restart-at-once"))) {
        updater.restart();
        report("after-restart", updater);
        QTimer::singleShot(1000, &app, [&updater] {
            report("alive", updater);
            QCoreApplication::exit(0);
        });
    }

    const int code = QCoreApplication::exec();
    std::printf("exit|%d\n", code);
    std::fflush(stdout);
    return code;
}
