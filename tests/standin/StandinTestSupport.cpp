#include "StandinTestSupport.h"

#include "SharedFrameLayout.h"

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
    for (const auto &[name, value] : environment)
        qunsetenv(name.constData());
}

bool segmentExists(std::uint32_t pid)
{
    return QFile::exists(QStringLiteral("/dev/shm") + QString::fromStdString(frameSegmentName(pid)));
}

std::uint32_t deadPid()
{
    // fork, not QProcess: see StandinGameProcess.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    if (child < 0)
        return 0;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return std::uint32_t(child);
}

} // namespace standin::testing
