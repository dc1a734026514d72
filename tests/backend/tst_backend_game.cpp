// The Backend over its own reader, attached by PID to a stand-in game of its own: what the window
// is given when that game stops answering and when it closes.
#include "backend/Backend.h"
#include "sdk/SdkLoader.h"
#include "standin/support/StandinGameProcess.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

using tarvo::Backend;

class BackendGameTest : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;

    std::unique_ptr<standin::StandinGameProcess> startGame()
    {
        auto game = std::make_unique<standin::StandinGameProcess>();
        QString error;
        const QString executable = QCoreApplication::applicationDirPath() + QStringLiteral("/TarvoRails.exe");
        if (!game->start(executable, {QStringLiteral("--preset"), QStringLiteral("demo"), QStringLiteral("--texture-dir"),
                                      folder.filePath(QStringLiteral("textures"))},
                         60000, error)) {
            qWarning("cannot start the game: %s", qPrintable(error));
            return nullptr;
        }
        return game;
    }

    static QString status(const Backend &backend) { return backend.snapshot()->header.status; }
    static bool currentlyLive(const Backend &backend)
    {
        const tarvo::LiveHeader &header = backend.snapshot()->header;
        return header.live && !header.usageStale && header.status.startsWith(QStringLiteral("Connecté"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QString error;
        QVERIFY2(tarvo::loadSdk(error), qPrintable(error));
    }

    // Stopped, the game's last picture stays, stale, under words that say it stopped answering;
    // resumed, it is live again; killed, the picture stays under words that say it closed.
    void theLastPictureOutlivesAFrozenThenClosedGame()
    {
        const std::unique_ptr<standin::StandinGameProcess> game = startGame();
        QVERIFY(game);
        const pid_t pid = pid_t(game->pid());
        Backend backend;
        backend.connectGame(QString::number(pid));
        QTRY_VERIFY_WITH_TIMEOUT(currentlyLive(backend), 10000);
        const tarvo::LiveSnapshotPtr live = backend.snapshot();
        QVERIFY(live->header.trainCount > 0);

        QCOMPARE(::kill(pid, SIGSTOP), 0);
        const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
        QTRY_VERIFY_WITH_TIMEOUT(status(backend).startsWith(QStringLiteral("Le jeu ne répond plus")), 10000);
        {
            const tarvo::LiveSnapshotPtr frozen = backend.snapshot();
            QVERIFY(frozen->header.live);
            QVERIFY(frozen->header.usageStale);
            QCOMPARE(frozen->header.trainCount, live->header.trainCount);
            QVERIFY(!frozen->trains->empty());
            QCOMPARE(frozen->geometry->nodes().size(), live->geometry->nodes().size());
        }
        // A PID naming no game is refused; the frozen game stays the one asked for.
        backend.connectGame(QStringLiteral("4294967295"));
        QVERIFY(backend.connectProblem().startsWith(QStringLiteral("Aucun jeu au PID 4294967295")));

        QCOMPARE(::kill(pid, SIGCONT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(currentlyLive(backend), 10000);

        game->kill();
        QTRY_VERIFY_WITH_TIMEOUT(!currentlyLive(backend), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(status(backend).startsWith(QStringLiteral("Le jeu s’est fermé"))
                                     || status(backend).startsWith(QStringLiteral("Processus du jeu introuvable")),
                                 10000);
        const tarvo::LiveSnapshotPtr closed = backend.snapshot();
        QVERIFY(closed->header.live);
        QVERIFY(closed->header.usageStale);
        QCOMPARE(closed->header.trainCount, live->header.trainCount);
        QVERIFY(!closed->trains->empty());

        backend.disconnectGame();
        QVERIFY(!backend.snapshot()->header.live);
        QVERIFY(backend.snapshot()->trains->empty());
    }
};

QTEST_GUILESS_MAIN(BackendGameTest)
#include "tst_backend_game.moc"
