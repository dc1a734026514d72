// The library's test hooks: injected failures, other versions and the call log, each read from
// the environment when a copy of the library is loaded.
#include "StandinTestSupport.h"

#include <QFile>
#include <QTest>
#include <QThread>

using namespace standin;
using namespace standin::testing;

// Lets a data column carry an Environment from versions_data() to versions(). The alias also hides
// the comma inside QPair, which the macro would take for an argument separator.
Q_DECLARE_METATYPE(standin::testing::Environment)

class StandinFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void injectedCopyFailures_data();
    void injectedCopyFailures();
    void injectedCaptureFailure();
    void injectedOpenFailure();
    void missingStatusText();
    void versions_data();
    void versions();
    void callLogRecordsEveryCall();

private:
    // One running game serves every test. Each test loads its own library copy, so call counts and
    // hook settings start afresh without restarting the game.
    StandinGameProcess game;
};

void StandinFaultsTest::initTestCase()
{
    const QString error = startGame(game);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void StandinFaultsTest::cleanupTestCase()
{
    game.terminate(10000);
}

// A plan entry reads operation:calls:status. The calls part is a number, a range such as 2-3, an
// open range such as 2+, or `every` or `*`; a missing status means 1. For example,
// CopyTracks:2-3:5 lets call 1 through, fails calls 2 and 3 with status 5, and lets calls 4 and 5
// through again.
void StandinFaultsTest::injectedCopyFailures_data()
{
    QTest::addColumn<QByteArray>("plan");
    QTest::addColumn<QList<int>>("statuses"); // of CopyTracks calls 1 to 5
    QTest::newRow("third call only") << QByteArray("CopyTracks:3:1") << QList<int>{0, 0, 1, 0, 0};
    QTest::newRow("status defaults to 1") << QByteArray("CopyTracks:2") << QList<int>{0, 1, 0, 0, 0};
    QTest::newRow("from the second call on") << QByteArray("CopyTracks:2+:6") << QList<int>{0, 6, 6, 6, 6};
    QTest::newRow("calls two to three") << QByteArray("CopyTracks:2-3:5") << QList<int>{0, 5, 5, 0, 0};
    QTest::newRow("every call") << QByteArray("CopyTracks:every:9") << QList<int>{9, 9, 9, 9, 9};
    QTest::newRow("star") << QByteArray("CopyTracks:*:3") << QList<int>{3, 3, 3, 3, 3};
    QTest::newRow("full entry point name") << QByteArray("TarvoInternal_CopyTracks:1") << QList<int>{1, 0, 0, 0, 0};
    // Commas and semicolons both separate entries, and a space after the separator is accepted.
    // The CopyStations entry must not touch call 1 of CopyTracks, while the other two give calls 4
    // and 5 their own statuses, 2 and 7.
    QTest::newRow("several entries") << QByteArray("CopyStations:1:4, CopyTracks:4:2;CopyTracks:5:7")
                                     << QList<int>{0, 0, 0, 2, 7};
    QTest::newRow("other operation only") << QByteArray("CopySignals:1+:1") << QList<int>{0, 0, 0, 0, 0};
    // Calls count from 1, so an entry for call 0 is dropped, as are a call that is not a number,
    // an unknown operation and an entry that names no call.
    QTest::newRow("malformed entries ignored") << QByteArray("CopyTracks:zero:1,Nothing:1,CopyTracks:0:1,CopyTracks")
                                               << QList<int>{0, 0, 0, 0, 0};
}

void StandinFaultsTest::injectedCopyFailures()
{
    QFETCH(QByteArray, plan);
    QFETCH(QList<int>, statuses);
    IsolatedLibrary library(Environment{{"KORVEL_FAULT", plan}});
    QVERIFY2(library.isLoaded(), qPrintable(library.error()));
    const GameSession session(library.korvel(), game.pid());
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
    const SdkFunctionTable &api = library.api();
    SnapshotHandle snapshot = 0;
    QCOMPARE(api.CaptureSnapshot(session.handle(), &snapshot), SdkStatus(korvel::StatusOk));
    // Declared after the session and the library, so it is destroyed first: the snapshot is
    // released, then the session closed, then the library copy goes.
    SnapshotGuard release(api, snapshot);

    QList<int> seen;
    // A sizing call with no buffer counts as a call for the plan, so no records need to be copied.
    for (int call = 0; call < statuses.size(); ++call) {
        std::uint32_t count = 0;
        seen << int(api.CopyTracks(snapshot, nullptr, 0, &count));
    }
    QCOMPARE(seen, statuses);
    // Other operations are untouched.
    std::uint32_t count = 0;
    QCOMPARE(api.CopyTrains(snapshot, nullptr, 0, &count), SdkStatus(korvel::StatusOk));
}

void StandinFaultsTest::injectedCaptureFailure()
{
    IsolatedLibrary library(Environment{{"KORVEL_FAULT", "CaptureSnapshot:2:6"}});
    QVERIFY2(library.isLoaded(), qPrintable(library.error()));
    const GameSession session(library.korvel(), game.pid());
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
    const SdkFunctionTable &api = library.api();
    QList<int> seen;
    for (int call = 0; call < 3; ++call) {
        SnapshotHandle snapshot = 0;
        seen << int(api.CaptureSnapshot(session.handle(), &snapshot));
        // On the failed second call the handle is zero and the guard releases nothing.
        const SnapshotGuard release(api, snapshot);
        // A handle must come back exactly when the status is 0.
        QCOMPARE(snapshot != 0, seen.last() == 0);
    }
    QCOMPARE(seen, (QList<int>{0, 6, 0}));
}

void StandinFaultsTest::injectedOpenFailure()
{
    IsolatedLibrary library(Environment{{"KORVEL_FAULT", "OpenProcess:1:7"}});
    QVERIFY2(library.isLoaded(), qPrintable(library.error()));
    const SdkFunctionTable &api = library.api();
    SessionHandle session = 0;
    // The pid belongs to a running game, so this status can only come from the plan, whose 7 is
    // StatusNotAGame.
    QCOMPARE(api.OpenProcess(korvel::kOpenProcessAccess, game.pid(), &session), SdkStatus(korvel::StatusNotAGame));
    QCOMPARE(session, SessionHandle(0));
    // The plan names call 1 only, so the same request now succeeds.
    QCOMPARE(api.OpenProcess(korvel::kOpenProcessAccess, game.pid(), &session), SdkStatus(korvel::StatusOk));
    QVERIFY(session != 0);
    api.CloseSession(session);
}

void StandinFaultsTest::missingStatusText()
{
    IsolatedLibrary library(Environment{{"KORVEL_FAULT", "StatusString:2"}});
    QVERIFY2(library.isLoaded(), qPrintable(library.error()));
    const SdkFunctionTable &api = library.api();
    QVERIFY(api.StatusString(8) != nullptr);
    // StatusString returns text and has no status to fail with, so an injected failure shows as a
    // null pointer, here on the second call only.
    QVERIFY(api.StatusString(8) == nullptr);
    QVERIFY(api.StatusString(8) != nullptr);
}

void StandinFaultsTest::versions_data()
{
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QList<int>>("firstCall");  // bridge, major, minor
    QTest::addColumn<QList<int>>("laterCalls"); // bridge, major, minor, patch
    QTest::newRow("default") << Environment{} << QList<int>{2, 0, 7} << QList<int>{2, 0, 7, 3};
    // The override starts with the second call: call 1 still reports 0.7, calls 2 and 3 report
    // 0.8.0.
    QTest::newRow("another version after the gate")
        << Environment{{"KORVEL_VERSION_AFTER_FIRST", "0.8.0"}} << QList<int>{2, 0, 7} << QList<int>{2, 0, 8, 0};
    QTest::newRow("another version always")
        << Environment{{"KORVEL_VERSION", "1.7.4"}} << QList<int>{2, 1, 7} << QList<int>{2, 1, 7, 4};
    QTest::newRow("another bridge")
        << Environment{{"KORVEL_BRIDGE", "3"}} << QList<int>{3, 0, 7} << QList<int>{3, 0, 7, 3};
    // A version may leave out its patch, which then counts as 0: "0.7" turns 0.7.3 into 0.7.0. The
    // bridge has its own variable and stays 3 throughout.
    QTest::newRow("later version keeps the bridge")
        << Environment{{"KORVEL_BRIDGE", "3"}, {"KORVEL_VERSION_AFTER_FIRST", "0.7"}} << QList<int>{3, 0, 7}
        << QList<int>{3, 0, 7, 0};
    // Neither value parses as a version, so both are ignored and the defaults hold for each call.
    QTest::newRow("malformed versions ignored")
        << Environment{{"KORVEL_VERSION", "seven"}, {"KORVEL_VERSION_AFTER_FIRST", "0."}} << QList<int>{2, 0, 7}
        << QList<int>{2, 0, 7, 3};
}

void StandinFaultsTest::versions()
{
    QFETCH(Environment, environment);
    QFETCH(QList<int>, firstCall);
    QFETCH(QList<int>, laterCalls);
    IsolatedLibrary library(environment);
    QVERIFY2(library.isLoaded(), qPrintable(library.error()));
    // The third call shows that the later version stays in force after the second.
    for (int call = 1; call <= 3; ++call) {
        VersionInfo version{};
        version.size = sizeof version;
        QCOMPARE(library.api().GetVersion(&version), SdkStatus(korvel::StatusOk));
        const QList<int> expected = call == 1 ? firstCall : laterCalls;
        QCOMPARE(int(version.bridge), expected[0]);
        QCOMPARE(int(version.major), expected[1]);
        QCOMPARE(int(version.minor), expected[2]);
        // The firstCall lists have no patch entry, so the patch is compared from call 2 on.
        if (expected.size() > 3)
            QCOMPARE(int(version.patch), expected[3]);
    }
}

// Makes a fixed sequence of calls and compares the log with it line by line. Returned statuses are
// not checked here, since a failed call would show in the outcome column of its log line.
void StandinFaultsTest::callLogRecordsEveryCall()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString logPath = folder.filePath(QStringLiteral("calls.log"));
    IsolatedLibrary library(Environment{{"KORVEL_CALL_LOG", logPath.toLocal8Bit()}, {"KORVEL_FAULT", "CopyTracks:2"}});
    QVERIFY2(library.isLoaded(), qPrintable(library.error()));
    const SdkFunctionTable &api = library.api();

    VersionInfo version{};
    version.size = sizeof version;
    api.GetVersion(&version);
    SessionHandle session = 0;
    api.OpenProcess(korvel::kOpenProcessAccess, game.pid(), &session);
    SnapshotHandle snapshot = 0;
    api.CaptureSnapshot(session, &snapshot);
    std::uint32_t count = 0;
    api.CopyTracks(snapshot, nullptr, 0, &count);
    api.CopyTracks(snapshot, nullptr, 0, &count);
    api.StatusString(1);
    api.ReleaseSnapshot(snapshot);
    api.CloseSession(session);

    // Reads the file anew each time. An unreadable file gives an empty list, which fails the size
    // check, and the empty piece after the last newline is dropped.
    auto readLines = [&] {
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly))
            return QList<QByteArray>();
        QList<QByteArray> lines = file.readAll().split('\n');
        lines.removeAll(QByteArray());
        return lines;
    };
    // The library is still loaded here, so the lines must already be in the file without waiting
    // for it to be unloaded.
    const QList<QByteArray> lines = readLines();
    // The number after the name counts calls per operation: the second CopyTracks has number 2 and
    // carries the injected status 1. Operations without a result log a dash.
    const QList<QByteArray> expected = {"GetVersion 1 0",    "OpenProcess 1 0", "CaptureSnapshot 1 0", "CopyTracks 1 0",
                                        "CopyTracks 2 1",    "StatusString 1 1", "ReleaseSnapshot 1 -",
                                        "CloseSession 1 -"};
    // QCOMPARE leaves the test on a mismatch, which keeps expected[i] in range in the loop below.
    QCOMPARE(lines.size(), expected.size());
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    for (int i = 0; i < lines.size(); ++i) {
        // "<monotonic ms> <pid> <operation> <call number> <outcome>"
        const QList<QByteArray> fields = lines[i].split(' ');
        QCOMPARE(fields.size(), 5);
        bool numeric = false;
        fields[0].toLongLong(&numeric);
        QVERIFY(numeric);
        // The library runs inside the test process, so the logged pid is the test's own and not
        // the game's.
        QCOMPARE(fields[1], pid);
        QCOMPARE(fields.mid(2).join(' '), expected[i]);
    }
    // Nothing is written while nothing calls.
    QThread::msleep(300);
    QCOMPARE(readLines().size(), expected.size());
}

// Creates a QCoreApplication only, so the test runs without a display. The moc file is included
// below because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(StandinFaultsTest)
#include "tst_standin_faults.moc"
