// The reader against the stand-in SDK library and real game processes.
//
// This executable sits in bin/, beside libKorvelSDK.so and TarvoRails.exe, because the SDK gate
// only loads the library found beside the running executable. The library reads its test
// switches (KORVEL_FAULT, KORVEL_VERSION_AFTER_FIRST) once, when it is loaded, so the tests that
// need one are registered as separate CTest runs of a single function with that variable set.
#include "ReaderHarness.h"
#include "sdk/SdkLoader.h"
#include "standin/support/StandinGameProcess.h"
#include "tests/support/OtherGames.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>
#include <sys/types.h>

using tarvo::loadSdk;

namespace {

// The tests compare this status as a whole string, so it must match the reader's wording exactly.
// connectsAutomatically also uses it to tell a machine with other games running from a real
// failure.
const QString kNoUniqueGame = QStringLiteral("Aucun jeu unique détecté · démarrer le jeu ou saisir son PID");

// Rebuilds the log line the reader writes for a snapshot. For example, 12 trains, 40 tracks and 9
// signals give "SDK snapshot: QVariant(int, 12) QVariant(int, 40) QVariant(int, 9)".
QString logLineFor(int trains, int tracks, int signalCount)
{
    return QStringLiteral("SDK snapshot: QVariant(int, %1) QVariant(int, %2) QVariant(int, %3)")
        .arg(trains)
        .arg(tracks)
        .arg(signalCount);
}

} // namespace

// The tests share one process, one loaded library and one journal file that is never emptied
// between them. Several therefore take a count first and compare the difference. captureFailure
// and versionChangedAtOpening read the journal from its very start, which is why they need a run
// of their own.
class ReaderLiveTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs this before each test function and again before each data row, so both rows of
    // retargetDuringCapture start without games.
    void init();

    void connectsAutomatically();
    void twoGamesNoSession();
    void explicitPidAmongSeveralGames();
    void noSdkCallWhileReplyPending();
    void gameKilledMidSession();
    void gameFrozenMidSession();
    void retargetDuringCapture_data();
    void retargetDuringCapture();

    // Run by CTest with the library's switches set (see tests/reader/CMakeLists.txt).
    void captureFailure();
    void versionChangedAtOpening();

private:
    // Starts a game for this test; it is stopped when the test's slot ends.
    standin::StandinGameProcess *startGame(const QString &preset = QStringLiteral("demo"));
    QStringList journal() const;
    int journalCount(const QString &operation) const;

    // Holds the journal and the games' texture folder. It is declared before games, so on
    // destruction the games go first and their files are removed afterwards.
    QTemporaryDir folder;
    QString journalPath;
    // Owns the started games. Callers of startGame() hold plain pointers that stay good when
    // another game is added, because only the unique_ptr moves, but not after init() clears the
    // list.
    std::vector<std::unique_ptr<standin::StandinGameProcess>> games;
};

// The order matters: the folder must exist before the journal path is built, and the variable must
// be set before loadSdk(). A failed check here makes Qt Test give up on the test functions.
void ReaderLiveTest::initTestCase()
{
    QVERIFY(folder.isValid());
    // Every call the library receives, one line each; set before the library reads it.
    journalPath = folder.filePath(QStringLiteral("calls.log"));
    qputenv("KORVEL_CALL_LOG", QFile::encodeName(journalPath));
    QString error;
    QVERIFY2(loadSdk(error), qPrintable(error));
    snapshotlog::install();
}

void ReaderLiveTest::init()
{
    // A leftover game would change what the automatic search finds, since its result depends on
    // how many games are running.
    games.clear(); // stops the previous test's games
    // Tests compare the complete list of logged lines, so lines from an earlier test must not
    // remain.
    snapshotlog::clear();
}

// Returns null on failure instead of using QVERIFY, which would only leave this helper and not the
// calling test. Each caller must therefore check the pointer itself.
standin::StandinGameProcess *ReaderLiveTest::startGame(const QString &preset)
{
    auto game = std::make_unique<standin::StandinGameProcess>();
    QString error;
    const QString executable = QCoreApplication::applicationDirPath() + QStringLiteral("/TarvoRails.exe");
    const QStringList arguments{QStringLiteral("--preset"), preset, QStringLiteral("--texture-dir"),
                                folder.filePath(QStringLiteral("textures"))};
    if (!game->start(executable, arguments, 60000, error)) {
        qWarning("cannot start the game: %s", qPrintable(error));
        return nullptr;
    }
    // Only a game that started is kept; after a failed start the local unique_ptr destroys it on
    // return.
    games.push_back(std::move(game));
    return games.back().get();
}

// Reads the file afresh on each call, so successive calls see what the library has added
// meanwhile. A file that cannot be opened, for instance because no call was logged yet, counts as
// an empty journal.
QStringList ReaderLiveTest::journal() const
{
    QFile file(journalPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The operation is the third space-separated field, as section() counts from zero: in "a b
// OpenProcess c" it is "OpenProcess". The whole field must match, so a longer name with the same
// beginning is not counted.
int ReaderLiveTest::journalCount(const QString &operation) const
{
    int count = 0;
    for (const QString &line : journal())
        count += line.section(QLatin1Char(' '), 2, 2) == operation ? 1 : 0;
    return count;
}

void ReaderLiveTest::connectsAutomatically()
{
    standin::StandinGameProcess *game = startGame();
    QVERIFY(game);
    // Automatic detection looks at the whole machine, so a game started outside this test would
    // make the expected result impossible.
    SKIP_BESIDE_OTHER_GAMES(QList<std::uint32_t>{game->pid()}, 5000);

    const int opensBefore = journalCount(QStringLiteral("OpenProcess"));
    // The reader is declared before the collector that refers to it, so the collector is destroyed
    // first. The other tests keep the same order.
    RunningReader running;
    ReplyCollector collector(running.reader);
    // A process id of 0 with a non-zero request number asks for automatic detection; the request
    // number comes back in the reply.
    const std::uint64_t target = targetOf(1, 0);
    running.reader.setConnectionTarget(target);
    QTRY_VERIFY_WITH_TIMEOUT(!collector.replies.isEmpty(), 10000);
    const QVariantMap map = collector.replies.first().map;
    // Another game may have appeared between the first check and the reader's own search, so the
    // check is repeated before the status is judged.
    if (map.value("status").toString() == kNoUniqueGame)
        SKIP_BESIDE_OTHER_GAMES(QList<std::uint32_t>{game->pid()}, 0);

    QCOMPARE(collector.replies.first().request, target);
    QCOMPARE(map.value("status").toString(), QStringLiteral("Connecté · PID %1").arg(game->pid()));
    QCOMPARE(map.value("live"), QVariant(true));
    // The expected counts come from what the game itself reported when ready, so the test does not
    // depend on the contents of the preset.
    const int trains = game->readyField(QStringLiteral("trains")).toInt();
    const int tracks = game->readyField(QStringLiteral("tracks")).toInt();
    const int signalCount = game->readyField(QStringLiteral("signals")).toInt();
    QCOMPARE(map.value("trainCount"), QVariant(trains));
    QCOMPARE(map.value("trackCount"), QVariant(tracks));
    QCOMPARE(map.value("signalCount"), QVariant(signalCount));
    QCOMPARE(map.value("stationCount"), QVariant(game->readyField(QStringLiteral("stations")).toInt()));
    // The geometry is packed at 40 bytes per track, so 25 tracks must give 1000 bytes.
    QCOMPARE(map.value("mapGeometry").toByteArray().size(), qsizetype(tracks) * 40);
    QCOMPARE(map.value("mapSignals").toList().size(), signalCount);
    QVERIFY(!map.value("selectedTrainId").toString().isEmpty()); // the first positioned train
    QCOMPARE(map.value("occupationsAvailable"), QVariant(true));

    // Waiting for three live replies gives the next two checks their meaning: repeated captures
    // must reuse one session and log the snapshot line once.
    QTRY_VERIFY_WITH_TIMEOUT(collector.liveCount() >= 3, 5000);
    QCOMPARE(snapshotlog::lines(), QStringList{logLineFor(trains, tracks, signalCount)});
    QCOMPARE(journalCount(QStringLiteral("OpenProcess")), opensBefore + 1);
}

void ReaderLiveTest::twoGamesNoSession()
{
    QVERIFY(startGame());
    QVERIFY(startGame());
    const int opensBefore = journalCount(QStringLiteral("OpenProcess"));

    RunningReader running;
    ReplyCollector collector(running.reader);
    const std::uint64_t target = targetOf(3, 0);
    running.reader.setConnectionTarget(target);
    QTRY_VERIFY_WITH_TIMEOUT(collector.replies.size() >= 3, 8000);

    for (const auto &reply : collector.replies) {
        QCOMPARE(reply.request, target);
        QCOMPARE(reply.map.value("status").toString(), kNoUniqueGame);
        QCOMPARE(reply.map.value("live"), QVariant(false));
    }
    // One attempt a second while the replies are taken.
    for (int i = 1; i < collector.replies.size(); ++i) {
        // The bounds leave room for timer jitter around one second: replies at 1000 and 2010 ms
        // give 1010 and pass, while a gap of 850 or of 2500 fails.
        const qint64 gap = collector.replies[i].atMs - collector.replies[i - 1].atMs;
        QVERIFY2(gap >= 900 && gap < 2500, qPrintable(QString::number(gap)));
    }
    // The choice must be refused before any process is opened, not after trying one of the two.
    QCOMPARE(journalCount(QStringLiteral("OpenProcess")), opensBefore);
    QVERIFY(snapshotlog::lines().isEmpty());
}

// The same two games give kNoUniqueGame when the id is 0; naming an id must settle the choice.
void ReaderLiveTest::explicitPidAmongSeveralGames()
{
    QVERIFY(startGame());
    standin::StandinGameProcess *chosen = startGame();
    QVERIFY(chosen);

    RunningReader running;
    ReplyCollector collector(running.reader);
    const std::uint64_t target = targetOf(4, chosen->pid());
    running.reader.setConnectionTarget(target);
    QTRY_VERIFY_WITH_TIMEOUT(!collector.replies.isEmpty(), 10000);
    const auto &reply = collector.replies.first();
    QCOMPARE(reply.request, target);
    QCOMPARE(reply.map.value("status").toString(), QStringLiteral("Connecté · PID %1").arg(chosen->pid()));
    QCOMPARE(reply.map.value("live"), QVariant(true));
}

void ReaderLiveTest::noSdkCallWhileReplyPending()
{
    standin::StandinGameProcess *game = startGame();
    QVERIFY(game);
    RunningReader running;
    // With false, the collector leaves each reply pending until take() is called, which lets the
    // test hold the reader still.
    ReplyCollector collector(running.reader, false);
    running.reader.setConnectionTarget(targetOf(5, game->pid()));
    QTRY_COMPARE_WITH_TIMEOUT(collector.replies.size(), 1, 10000);
    QVERIFY(collector.replies.first().pending);

    const qsizetype callsAtReply = journal().size();
    // Longer than the one-second retry interval, so a reader that ignored the pending reply would
    // have had time to make a call.
    QTest::qWait(1500);
    QCOMPARE(journal().size(), callsAtReply);
    QCOMPARE(collector.replies.size(), 1);

    collector.take();
    QTRY_COMPARE_WITH_TIMEOUT(collector.replies.size(), 2, 3000);
    QVERIFY(journal().size() > callsAtReply);
}

void ReaderLiveTest::gameKilledMidSession()
{
    standin::StandinGameProcess *game = startGame();
    QVERIFY(game);
    const std::uint32_t pid = game->pid();
    RunningReader running;
    ReplyCollector collector(running.reader);
    const std::uint64_t target = targetOf(6, pid);
    running.reader.setConnectionTarget(target);
    // Two live replies show that the session is open and capturing before the game is killed.
    QTRY_VERIFY_WITH_TIMEOUT(collector.liveCount() >= 2, 10000);

    game->kill();
    QTRY_VERIFY_WITH_TIMEOUT(!collector.replies.last().map.value("live").toBool(), 5000);
    // Index of the reply that ended the wait. With 5 replies it is 4, and the later wait for 7
    // replies ensures at least two retries are checked.
    const qsizetype firstFailure = collector.replies.size() - 1;
    QCOMPARE(collector.replies.at(firstFailure).request, target);
    // captureFailure gets the same operation and code 6 with a different text: the reader also
    // looks at whether the process still exists.
    QCOMPARE(collector.replies.at(firstFailure).map.value("status").toString(),
             QStringLiteral("Le jeu s’est fermé (CaptureSnapshot, code 6)"));
    // A failure reply carries the full set of 24 entries, not just the status.
    QCOMPARE(collector.replies.at(firstFailure).map.size(), 24);

    // The session was closed; the next attempt finds no process with that id, and the reader
    // keeps trying, once a second.
    QTRY_VERIFY_WITH_TIMEOUT(collector.replies.size() >= firstFailure + 3, 5000);
    for (qsizetype i = firstFailure + 1; i < collector.replies.size(); ++i) {
        QCOMPARE(collector.replies.at(i).map.value("status").toString(),
                 QStringLiteral("Processus du jeu introuvable (OpenProcess, code 3)"));
    }
    QVERIFY(running.reader.isRunning());
    QVERIFY(journalCount(QStringLiteral("CloseSession")) >= 1);
}

// A game stopped (not closed) is told apart from a closed one, and answers again once resumed.
void ReaderLiveTest::gameFrozenMidSession()
{
    standin::StandinGameProcess *game = startGame();
    QVERIFY(game);
    const pid_t pid = pid_t(game->pid());
    RunningReader running;
    ReplyCollector collector(running.reader);
    running.reader.setConnectionTarget(targetOf(7, game->pid()));
    QTRY_VERIFY_WITH_TIMEOUT(collector.liveCount() >= 2, 10000);

    QCOMPARE(::kill(pid, SIGSTOP), 0);
    // A failed check returns early, and a stopped process would not act on a polite request to
    // end. The guard resumes it on every way out; a second SIGCONT does no harm to a running
    // process.
    const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
    QTRY_VERIFY_WITH_TIMEOUT(!collector.replies.last().map.value("live").toBool(), 10000);
    const QString status = collector.replies.last().map.value("status").toString();
    // Only the beginning is compared, because the call that notices the freeze and its code are
    // left open here.
    QVERIFY2(status.startsWith(QStringLiteral("Le jeu ne répond plus : il tourne encore mais ne met plus son état à jour (")),
             qPrintable(status));

    // Recovery must be shown by a reply newer than those received while the game was stopped.
    const qsizetype frozenReplies = collector.replies.size();
    QCOMPARE(::kill(pid, SIGCONT), 0);
    QTRY_VERIFY_WITH_TIMEOUT(collector.replies.size() > frozenReplies && collector.replies.last().map.value("live").toBool(),
                             10000);
}

void ReaderLiveTest::retargetDuringCapture_data()
{
    QTest::addColumn<bool>("disconnect");
    QTest::newRow("disconnected") << true;
    QTest::newRow("connected to another game") << false;
}

// The change of target comes while the large game's tables are being copied: the reply of that
// capture carries the old request number, and the session is closed at the next cycle.
void ReaderLiveTest::retargetDuringCapture()
{
    QFETCH(bool, disconnect);
    standin::StandinGameProcess *game = startGame(QStringLiteral("huge"));
    QVERIFY(game);
    standin::StandinGameProcess *other = disconnect ? nullptr : startGame();
    QVERIFY(disconnect || other);

    RunningReader running;
    // Replies are taken by hand so that the test decides when the second capture begins.
    ReplyCollector collector(running.reader, false);
    const std::uint64_t first = targetOf(7, game->pid());
    running.reader.setConnectionTarget(first);
    QTRY_COMPARE_WITH_TIMEOUT(collector.replies.size(), 1, 20000);
    QCOMPARE(collector.replies.first().map.value("live"), QVariant(true));

    // Let the next capture start, and change the target as soon as the library has frozen it.
    const int capturesBefore = journalCount(QStringLiteral("CaptureSnapshot"));
    const int closesBefore = journalCount(QStringLiteral("CloseSession"));
    collector.take();
    QElapsedTimer waiting;
    waiting.start();
    // Polls the journal every 200 microseconds, because the target must change while the copy is
    // still under way. The 5-second limit keeps the test from hanging if no capture comes.
    while (journalCount(QStringLiteral("CaptureSnapshot")) == capturesBefore && waiting.elapsed() < 5000)
        QThread::usleep(200);
    // A target of 0 as a whole means no connection, unlike a request number with process id 0,
    // which means automatic detection.
    const std::uint64_t second = disconnect ? 0 : targetOf(8, other->pid());
    running.reader.setConnectionTarget(second);

    QTRY_COMPARE_WITH_TIMEOUT(collector.replies.size(), 2, 10000);
    // The old request number lets the receiver recognise that the reply belongs to the previous
    // target.
    QCOMPARE(collector.replies.at(1).request, first);
    QCOMPARE(collector.replies.at(1).map.value("status").toString(),
             QStringLiteral("Connecté · PID %1").arg(game->pid()));
    collector.take();

    QTRY_COMPARE_WITH_TIMEOUT(journalCount(QStringLiteral("CloseSession")), closesBefore + 1, 3000);
    if (disconnect) {
        // Long enough for another one-second cycle, so a disconnected reader that still sent
        // replies would be noticed.
        QTest::qWait(1500);
        QCOMPARE(collector.replies.size(), 2);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(collector.replies.size() >= 3, 10000);
        QCOMPARE(collector.replies.at(2).request, second);
        QCOMPARE(collector.replies.at(2).map.value("status").toString(),
                 QStringLiteral("Connecté · PID %1").arg(other->pid()));
    }
}

void ReaderLiveTest::captureFailure()
{
    if (qgetenv("KORVEL_FAULT") != "CaptureSnapshot:3:6")
        QSKIP("run by CTest with KORVEL_FAULT=CaptureSnapshot:3:6");
    standin::StandinGameProcess *game = startGame();
    QVERIFY(game);
    RunningReader running;
    ReplyCollector collector(running.reader);
    running.reader.setConnectionTarget(targetOf(1, game->pid()));

    // Captures 1 and 2 succeed, 3 fails, 4 comes from a new session.
    QTRY_VERIFY_WITH_TIMEOUT(collector.replies.size() >= 4, 10000);
    QCOMPARE(collector.replies[0].map.value("live"), QVariant(true));
    QCOMPARE(collector.replies[1].map.value("live"), QVariant(true));
    // The library says the game is gone, but its process still runs: it stopped answering.
    QCOMPARE(collector.replies[2].map.value("status").toString(),
             QStringLiteral("Le jeu ne répond plus : il tourne encore mais ne met plus son état à jour (CaptureSnapshot, code 6)"));
    QCOMPARE(collector.replies[2].map.value("live"), QVariant(false));
    QCOMPARE(collector.replies[3].map.value("live"), QVariant(true));
    // The failure is followed by the usual retry pause, with 100 ms of tolerance, rather than by
    // an immediate reopening.
    QVERIFY(collector.replies[3].atMs - collector.replies[2].atMs >= 900);

    const QStringList calls = journal();
    QStringList sessions;
    for (const QString &line : calls) {
        const QString operation = line.section(QLatin1Char(' '), 2, 2);
        if (operation == QLatin1String("OpenProcess") || operation == QLatin1String("CloseSession"))
            sessions.append(operation);
    }
    // The failed session is closed before a new one is opened. The second has no CloseSession yet
    // because the reader is still using it.
    QCOMPARE(sessions, (QStringList{"OpenProcess", "CloseSession", "OpenProcess"}));

    const QString line = logLineFor(game->readyField(QStringLiteral("trains")).toInt(),
                                    game->readyField(QStringLiteral("tracks")).toInt(),
                                    game->readyField(QStringLiteral("signals")).toInt());
    // Two sessions but one line: reopening after a failure for the same target does not log again.
    QCOMPARE(snapshotlog::lines(), QStringList{line});

    // A new connection writes the line again.
    running.reader.setConnectionTarget(targetOf(2, game->pid()));
    // The process id is unchanged and only the request number goes from 1 to 2, which is enough to
    // count as a new connection.
    QTRY_COMPARE_WITH_TIMEOUT(snapshotlog::lines(), (QStringList{line, line}), 5000);
}

// The version is accepted when the library loads and differs on later queries, so the reader must
// check it again at each attempt and refuse before opening the process.
void ReaderLiveTest::versionChangedAtOpening()
{
    if (qgetenv("KORVEL_VERSION_AFTER_FIRST") != "0.8.0")
        QSKIP("run by CTest with KORVEL_VERSION_AFTER_FIRST=0.8.0");
    standin::StandinGameProcess *game = startGame();
    QVERIFY(game);
    RunningReader running;
    ReplyCollector collector(running.reader);
    const std::uint64_t target = targetOf(1, game->pid());
    running.reader.setConnectionTarget(target);

    QTRY_VERIFY_WITH_TIMEOUT(collector.replies.size() >= 2, 8000);
    for (const auto &reply : collector.replies) {
        QCOMPARE(reply.request, target);
        QCOMPARE(reply.map.value("status").toString(), QStringLiteral("Version du SDK incompatible · KorvelSDK 0.7.x requis"));
        QCOMPARE(reply.map.value("live"), QVariant(false));
    }
    QCOMPARE(journalCount(QStringLiteral("OpenProcess")), 0);
    QVERIFY(journalCount(QStringLiteral("GetVersion")) >= 3); // the gate's, then one per attempt
}

// Provides the QCoreApplication that applicationDirPath() in startGame() relies on, without
// needing a display.
QTEST_GUILESS_MAIN(ReaderLiveTest)
#include "tst_reader_live.moc"
