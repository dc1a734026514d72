/*
 * Locates the built game and library, starts the game, loads private copies of the library and
 * opens sessions that close themselves. Failures travel as strings: an empty one means success and
 * any other says which step went wrong. An attached game chains the steps: it starts the process,
 * then opens a session on its pid only if that worked, and captures go through that session.
 */
#include "StandinTestSupport.h"

#include "standin/common/SharedFrameLayout.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace standin::testing {

QString gameExecutable()
{
    return QStringLiteral(STANDIN_BIN_DIR "/TarvoRails.exe");
}

QString libraryPath()
{
    return QStringLiteral(STANDIN_BIN_DIR "/libKorvelSDK.so");
}

QString startGame(StandinGameProcess &game, const QStringList &arguments)
{
    QStringList all = arguments;
    // Only a separate `--preset` element counts as the caller's own choice.
    if (!all.contains(QStringLiteral("--preset")))
        all << QStringLiteral("--preset") << QStringLiteral("demo");
    // A safety net if this test process is killed before it can stop the game.
    all << QStringLiteral("--run-seconds") << QStringLiteral("300");
    QString error;
    game.start(gameExecutable(), all, 20000, error);
    return error;
}

IsolatedLibrary::IsolatedLibrary(const Environment &environment)
{
    // Numbers the copies across all instances in this process, so no two share a file name.
    static std::atomic<int> copies{0};
    const QString copy = directory.filePath(QStringLiteral("libKorvelSDK-%1.so").arg(++copies));
    if (!directory.isValid() || !QFile::copy(libraryPath(), copy)) {
        loadError = QStringLiteral("cannot copy the library to %1").arg(copy);
        return;
    }
    for (const auto &[name, value] : environment)
        qputenv(name.constData(), value);
    library = std::make_unique<KorvelLibrary>(copy);
    loaded = library->load(loadError);
    // Also runs after a failed load, so a later copy in this process does not inherit these
    // settings.
    for (const auto &[name, value] : environment)
        qunsetenv(name.constData());
}

GameSession::GameSession(const KorvelLibrary &library, std::uint32_t pid)
    : sdk(library)
{
    const SdkStatus status = sdk.api().OpenProcess(korvel::kOpenProcessAccess, pid, &session);
    if (status != korvel::StatusOk) {
        openError = QStringLiteral("OpenProcess on pid %1: status %2: %3")
                        .arg(pid)
                        .arg(status)
                        .arg(sdk.statusText(status));
        // Zero marks "not open", which keeps the destructor from closing a handle after a failed
        // open.
        session = 0;
    } else if (session == 0) {
        openError = QStringLiteral("OpenProcess on pid %1 succeeded without a session handle").arg(pid);
    }
}

GameSession::~GameSession()
{
    if (session)
        sdk.api().CloseSession(session);
}

QString GameSession::capture(CapturedTables &tables) const
{
    QString operation;
    const SdkStatus status = CapturedTables::capture(sdk.api(), session, tables, operation);
    return status == korvel::StatusOk
        ? QString()
        : QStringLiteral("%1: status %2: %3").arg(operation).arg(status).arg(sdk.statusText(status));
}

AttachedGame::AttachedGame(const KorvelLibrary &library, const QStringList &arguments)
    : sdk(library)
    , startError(startGame(game, arguments))
{
    // After a failed start the optional stays empty, and error() reports the start failure
    // instead.
    if (startError.isEmpty())
        session.emplace(sdk, game.pid());
}

QString AttachedGame::error() const
{
    if (!startError.isEmpty())
        return startError;
    return session ? session->error() : QStringLiteral("no session");
}

QString AttachedGame::capture(CapturedTables &tables) const
{
    return session ? session->capture(tables) : error();
}

bool segmentExists(std::uint32_t pid)
{
    return QFile::exists(QStringLiteral("/dev/shm") + QString::fromStdString(frameSegmentName(pid)));
}

std::uint32_t deadPid()
{
    // fork, not QProcess: see StandinGameProcess.
    const pid_t child = ::fork();
    // _exit skips the exit handlers and buffered output the child inherited from the test process.
    if (child == 0)
        ::_exit(0);
    if (child < 0)
        return 0;
    int status = 0;
    // Until it is reaped the child is a zombie that still holds its pid. A signal can interrupt
    // the wait, hence the retry.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return std::uint32_t(child);
}

} // namespace standin::testing
