// The reader loop against an in-process fake SDK: sessions, back-pressure, failures, pacing.
#include "FakeSdk.h"
#include "ReaderHarness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <algorithm>

namespace {

// Runs the real reader thread against the fake SDK and judges it by the replies it sends and by
// the fake's call counters. A test starts a RunningReader, attaches a ReplyCollector and then sets
// a connection target, a number paired with a process id, so that the same process can be asked
// for anew. Replies are awaited with the QTRY macros because the reader works on its own thread.
// The fake's counters, failures, delays and gate are shared by the whole process: init() resets
// them, and a test that needs a fault from the first attempt sets it before it starts its reader.
constexpr std::uint32_t kPid = 4321;

// The counts come from the fake's own constants, so the expected line follows the network it
// serves. Each arg() fills the lowest marker left: the order of the calls is trains, tracks,
// signals.
QString expectedLogLine()
{
    return QStringLiteral("SDK snapshot: QVariant(int, %1) QVariant(int, %2) QVariant(int, %3)")
        .arg(fakesdk::kTrainCount)
        .arg(fakesdk::kTrackCount)
        .arg(fakesdk::kSignalCount);
}

} // namespace

class ReaderThreadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs this before each test function and before each row of a data-driven one, so
    // counters start from zero there too.
    void init();
    void idleWithoutTarget();
    void idleReaderWakesRarely();
    void connectionWishEndsIdleSleep();
    void readerFreesTheSnapshotsItHandedOut();
    void explicitPid();
    void pacedRepliesAndOneLogLine();
    void noSdkCallWhileReplyPending();
    void captureFailureClosesSession();
    void firstSuccessAfterFailureLogs();
    void newTargetReopensAndLogsAgain();
    // The rows for the slot of the same name without the suffix; Qt Test pairs them by name.
    void sessionOpeningFailures_data();
    void sessionOpeningFailures();
    void disconnectDuringCapture();
    void retargetDuringCapture();
    void interruptionClosesSession();
    void slowCapturesSleepTheMinimum();
    void viewRequestFollowed();
    void captureTimeIncludesTheCapture();
};

// Done once, before any reader thread exists; the tests then reset only what the fake and the log
// have gathered.
void ReaderThreadTest::initTestCase()
{
    fakesdk::install();
    snapshotlog::install();
}

void ReaderThreadTest::init()
{
    fakesdk::reset();
    snapshotlog::clear();
}

// 1300 ms outlasts the idle second, so the reader has woken at least once and must have found
// nothing to do.
void ReaderThreadTest::idleWithoutTarget()
{
    RunningReader running;
    ReplyCollector collector(running.reader);
    QTest::qWait(1300);
    QCOMPARE(fakesdk::state().calls.load(), 0);
    QVERIFY(collector.replies.isEmpty());
}

// Voluntary context switches of one thread of this process: each time it blocked.
static long voluntarySwitches(long threadId)
{
    // /proc names a task by its kernel thread id, which is what the caller must pass.
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(threadId));
    // -1 stands for no answer. Callers check for it, or a difference of two failed reads would
    // pass as zero wake-ups.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files in /proc report no size, so the whole text is read first and then split.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toLong();
    return -1;
}

// Takes the counter twice, three seconds apart, and judges the difference: about 3 is expected,
// and the limit of 20 leaves room for chance wake-ups.
void ReaderThreadTest::idleReaderWakesRarely()
{
#ifndef Q_OS_LINUX
    QSKIP("reads the thread's context switches from /proc");
#endif
    RunningReader running;
    // The id is zero until the thread runs; reading the counter before that would ask for a task
    // that does not exist.
    QTRY_VERIFY(running.threadId.load() != 0);
    const long before = voluntarySwitches(running.threadId);
    QVERIFY(before >= 0);
    QTest::qWait(3000);
    const long after = voluntarySwitches(running.threadId);
    QVERIFY(after >= 0);
    // About once a second; sleeping in slices would give hundreds.
    qInfo("idle reader: %ld wake-ups in 3 s", after - before);
    QVERIFY2(after - before < 20, qPrintable(QString::number(after - before)));
    // A thread that had ended would block rarely too, so the low count means something only if it
    // still runs.
    QVERIFY(running.reader.isRunning());
    QCOMPARE(fakesdk::state().calls.load(), 0);
}

void ReaderThreadTest::connectionWishEndsIdleSleep()
{
    QElapsedTimer sinceStart;
    // Started before the reader, so the time measured includes the thread's start. The idle second
    // begins later than this clock, which makes the bound of 1000 ms below a strict one.
    sinceStart.start();
    RunningReader running;
    ReplyCollector collector(running.reader);
    QTest::qWait(100); // the reader is now in its idle second
    running.reader.setConnectionTarget(targetOf(1, kPid));
    // The timeout is longer than the bound checked next, so a sleep that was not cut short fails
    // there with its measured time.
    QTRY_VERIFY_WITH_TIMEOUT(!collector.replies.isEmpty(), 3000);
    // Had the sleep run its course, no reply could come before the idle second ended.
    QVERIFY2(sinceStart.elapsed() < 1000, qPrintable(QString::number(sinceStart.elapsed())));
    QCOMPARE(collector.replies.first().request, targetOf(1, kPid));
}

// Follows ownership by use_count(): this side keeps one reference to each snapshot, so a count of
// 1 means that the reader has let go and more than 1 that it still holds on.
void ReaderThreadTest::readerFreesTheSnapshotsItHandedOut()
{
    RunningReader running;
    // With false, the test takes each reply itself, and the reader cannot run ahead and shift the
    // snapshots it holds.
    ReplyCollector collector(running.reader, false);
    running.reader.setConnectionTarget(targetOf(1, kPid));
    for (int count = 1; count <= 3; ++count) {
        QTRY_COMPARE_WITH_TIMEOUT(collector.replies.size(), count, 3000);
        // The third reply stays untaken: the reader stops there with exactly three snapshots
        // handed out.
        if (count < 3)
            collector.take();
    }
    tarvo::LiveSnapshotPtr first = collector.replies[0].snapshot;
    tarvo::LiveSnapshotPtr second = collector.replies[1].snapshot;
    tarvo::LiveSnapshotPtr third = collector.replies[2].snapshot;
    // The collector's copies would count as owners too.
    collector.replies.clear();

    // The reader holds the last two snapshots it handed out: dropping them here costs a reference
    // count, and it frees them itself. (A snapshot held by this side alone has one owner.)
    QTRY_COMPARE(first.use_count(), 1);
    // The second is one of the two still held; were it already free, this thread would be the one
    // to pay for destroying it.
    QVERIFY(second.use_count() > 1);
    QTRY_VERIFY(third.use_count() > 1);

    // Lets the fourth capture go ahead. The reader then holds the third and fourth, and the second
    // is the one it drops.
    collector.take();
    QTRY_COMPARE_WITH_TIMEOUT(collector.replies.size(), 1, 3000);
    QTRY_COMPARE(second.use_count(), 1);
    QVERIFY(third.use_count() > 1);

    // A new connection wish lets every snapshot of the old one go.
    running.reader.setConnectionTarget(0);
    // The fourth reply is still untaken here, so the reader lets go without waiting for a take.
    QTRY_COMPARE(third.use_count(), 1);
}

void ReaderThreadTest::explicitPid()
{
    RunningReader running;
    ReplyCollector collector(running.reader);
    const std::uint64_t target = targetOf(1, kPid);
    running.reader.setConnectionTarget(target);

    QTRY_VERIFY_WITH_TIMEOUT(!collector.replies.isEmpty(), 3000);
    // A reference into a list that can grow while events are handled, so it is read in full before
    // the last check waits again.
    const auto &reply = collector.replies.first();
    QCOMPARE(reply.request, target);
    QCOMPARE(reply.map.value("status").toString(), QStringLiteral("Connecté · PID 4321"));
    QCOMPARE(reply.map.value("live"), QVariant(true));
    QCOMPARE(reply.map.value("trainCount"), QVariant(fakesdk::kTrainCount));
    QCOMPARE(fakesdk::state().lastOpenedPid.load(), kPid);
    QCOMPARE(fakesdk::state().lastAccess.load(), 2u);
    QCOMPARE(fakesdk::state().opens.load(), 1);
    // Each capture released its SDK snapshot.
    QTRY_COMPARE(fakesdk::state().releases.load(), fakesdk::state().captures.load());
}

void ReaderThreadTest::pacedRepliesAndOneLogLine()
{
    RunningReader running;
    // Replies are taken by hand so that the flag can be seen set at each arrival.
    ReplyCollector collector(running.reader, false);
    const std::uint64_t target = targetOf(7, kPid);
    running.reader.setConnectionTarget(target);

    // A count of replies, not a window of time: a busy machine delays replies but cannot make a
    // cycle shorter.
    constexpr int kReplies = 7;
    QElapsedTimer waiting;
    waiting.start();
    int taken = 0;
    // Thirty seconds is only a way out if replies stop; seven of them need about two.
    while (taken < kReplies && waiting.elapsed() < 30000) {
        QTest::qWait(5);
        if (collector.replies.size() > taken) {
            // The flag as it was on arrival, before take() clears the way for the next capture.
            QVERIFY(collector.replies.last().pending);
            // Noted before take(), after which the next reply may come. One reply at most is
            // outstanding, so this goes up by one each time.
            taken = int(collector.replies.size());
            collector.take();
        }
    }
    QVERIFY2(taken >= kReplies, qPrintable(QString::number(taken)));
    // About four a second: 250 ms cycles, never faster; the middle gap says they do not wait much
    // longer either (stalls of a loaded machine only move a few gaps).
    QList<qint64> gaps;
    // Seven replies give six gaps.
    for (int i = 1; i < collector.replies.size(); ++i)
        gaps.append(collector.replies[i].atMs - collector.replies[i - 1].atMs);
    // Built before the gaps are sorted, so a failure prints them in order of arrival.
    const QString gapText = [&gaps] {
        QStringList texts;
        for (qint64 gap : gaps)
            texts.append(QString::number(gap));
        return texts.join(QLatin1Char(' '));
    }();
    // 200 and not 250: when one reply arrives late, the gap after it looks shorter by as much.
    for (qint64 gap : gaps)
        QVERIFY2(gap >= 200, qPrintable(gapText));
    std::sort(gaps.begin(), gaps.end());
    // Index 3 of the six sorted gaps, so up to two long stalls leave the check unmoved.
    QVERIFY2(gaps[gaps.size() / 2] < 500, qPrintable(gapText));
    for (const auto &reply : collector.replies)
        QCOMPARE(reply.request, target);
    QCOMPARE(fakesdk::state().opens.load(), 1);
    // Seven captures in one session log a single line.
    QCOMPARE(snapshotlog::lines(), QStringList{expectedLogLine()});
}

void ReaderThreadTest::noSdkCallWhileReplyPending()
{
    RunningReader running;
    ReplyCollector collector(running.reader, false);
    running.reader.setConnectionTarget(targetOf(1, kPid));

    QTRY_COMPARE_WITH_TIMEOUT(collector.replies.size(), 1, 3000);
    QVERIFY(running.reader.isReplyPending());
    const int callsAtReply = fakesdk::state().calls.load();
    // Six cycles of 250 ms: a reader that went on capturing behind an untaken reply would show up
    // in the call count.
    QTest::qWait(1500);
    QCOMPARE(fakesdk::state().calls.load(), callsAtReply);
    QCOMPARE(collector.replies.size(), 1);

    collector.take();
    QTRY_COMPARE_WITH_TIMEOUT(collector.replies.size(), 2, 1500);
    QVERIFY(fakesdk::state().calls.load() > callsAtReply);
    QCOMPARE(fakesdk::state().opens.load(), 1); // the session stayed open while waiting
}

void ReaderThreadTest::captureFailureClosesSession()
{
    RunningReader running;
    ReplyCollector collector(running.reader);
    const std::uint64_t target = targetOf(2, kPid);
    running.reader.setConnectionTarget(target);
    QTRY_VERIFY_WITH_TIMEOUT(!collector.replies.isEmpty(), 3000);

    // Set while the session is running, so that exactly one capture fails after at least one has
    // succeeded.
    fakesdk::state().failingCaptures = 1;
    QTRY_VERIFY_WITH_TIMEOUT(!collector.lastStatus().startsWith(QStringLiteral("Connecté")), 3000);
    // A copy, since the list grows while the recovery is awaited below.
    const auto failure = collector.replies.last();
    QCOMPARE(failure.request, target);
    // French on the status row, the library's own words beside it.
    QCOMPARE(failure.map.value("status").toString(), QStringLiteral("Le jeu s’est fermé (CaptureSnapshot, code 6)"));
    QCOMPARE(failure.map.value("statusDetail").toString(), QStringLiteral("fake: process gone"));
    QCOMPARE(failure.map.value("live"), QVariant(false));
    // An exact count: a key added to the failure map or dropped from it has to be matched here.
    QCOMPARE(failure.map.size(), 24);
    QCOMPARE(fakesdk::closedHandles(), QList<SessionHandle>{0x5E55101});

    // A new session, one idle second later, and no second log line for the same target.
    const qsizetype failureIndex = collector.replies.size() - 1;
    // Waits for the reply right after the failure by its index, as more may have arrived by the
    // time it is looked at.
    QTRY_VERIFY_WITH_TIMEOUT(collector.replies.size() > failureIndex + 1, 3000);
    const auto recovered = collector.replies.at(failureIndex + 1);
    QCOMPARE(recovered.map.value("live"), QVariant(true));
    // The idle second, with 100 ms allowed for a late failure reply.
    QVERIFY2(recovered.atMs - failure.atMs >= 900, qPrintable(QString::number(recovered.atMs - failure.atMs)));
    QCOMPARE(fakesdk::state().opens.load(), 2);
    QCOMPARE(snapshotlog::lines().size(), 1);
}

void ReaderThreadTest::firstSuccessAfterFailureLogs()
{
    // Set before the reader starts, so its first two captures fail. Each failure closes its
    // session: three opens, two closes and three replies, of which only the last is live and
    // logged.
    fakesdk::state().failingCaptures = 2;
    RunningReader running;
    ReplyCollector collector(running.reader);
    running.reader.setConnectionTarget(targetOf(3, kPid));

    QTRY_COMPARE_WITH_TIMEOUT(collector.liveCount(), 1, 5000);
    QCOMPARE(collector.replies.size(), 3);
    QCOMPARE(fakesdk::state().opens.load(), 3);
    QCOMPARE(fakesdk::state().closes.load(), 2);
    QCOMPARE(snapshotlog::lines(), QStringList{expectedLogLine()});
}

// Both targets name the same process and differ only in their number, which is enough to close the
// session, open another and log again.
void ReaderThreadTest::newTargetReopensAndLogsAgain()
{
    RunningReader running;
    ReplyCollector collector(running.reader);
    const std::uint64_t first = targetOf(1, kPid);
    running.reader.setConnectionTarget(first);
    QTRY_COMPARE_WITH_TIMEOUT(collector.liveCount(), 2, 3000);

    const std::uint64_t second = targetOf(2, kPid);
    running.reader.setConnectionTarget(second);
    QTRY_VERIFY_WITH_TIMEOUT(collector.replies.last().request == second, 2000);
    QCOMPARE(fakesdk::closedHandles(), QList<SessionHandle>{0x5E55101});
    QCOMPARE(fakesdk::state().opens.load(), 2);
    QTRY_COMPARE(snapshotlog::lines().size(), 2);
}

void ReaderThreadTest::sessionOpeningFailures_data()
{
    QTest::addColumn<uint>("minor");
    QTest::addColumn<uint>("versionStatus");
    QTest::addColumn<uint>("openStatus");
    QTest::addColumn<QString>("status");

    // The first three values go into the fake: its minor version, then what GetVersion and
    // OpenProcess return, 0 being success. Each row breaks one step and leaves the others good.
    QTest::newRow("0.8 at opening") << 8u << 0u << 0u << "Version du SDK incompatible · KorvelSDK 0.7.x requis";
    QTest::newRow("GetVersion fails") << 7u << 3u << 0u << "Processus du jeu introuvable (GetVersion, code 3)";
    // The French words follow the code, and the name in brackets follows the call: code 6 from
    // CaptureSnapshot reads the same but for that name.
    QTest::newRow("OpenProcess fails") << 7u << 0u << 6u << "Le jeu s’est fermé (OpenProcess, code 6)";
}

void ReaderThreadTest::sessionOpeningFailures()
{
    QFETCH(uint, minor);
    QFETCH(uint, versionStatus);
    QFETCH(uint, openStatus);
    QFETCH(QString, status);

    fakesdk::state().minor = minor;
    fakesdk::state().versionStatus = versionStatus;
    fakesdk::state().openStatus = openStatus;
    RunningReader running;
    ReplyCollector collector(running.reader);
    const std::uint64_t target = targetOf(5, kPid);
    running.reader.setConnectionTarget(target);

    // Two replies show that a failed opening is reported at each attempt, not just the first.
    QTRY_COMPARE_WITH_TIMEOUT(collector.replies.size(), 2, 4000);
    for (const auto &reply : collector.replies) {
        QCOMPARE(reply.request, target);
        QCOMPARE(reply.map.value("status").toString(), status);
        QCOMPARE(reply.map.value("live"), QVariant(false));
    }
    // One attempt per idle second, and no session was ever opened or closed.
    QVERIFY(collector.replies[1].atMs - collector.replies[0].atMs >= 900);
    // In the last row OpenProcess is called and fails, yet this stays at zero: it counts sessions
    // that did open.
    QCOMPARE(fakesdk::state().opens.load(), 0);
    QCOMPARE(fakesdk::state().closes.load(), 0);
    QCOMPARE(fakesdk::state().captures.load(), 0);

    // The library comes right: the next attempt opens.
    fakesdk::reset();
    QTRY_VERIFY_WITH_TIMEOUT(collector.liveCount() == 1, 3000);
    // The reset also cleared the counters, so this counts from the recovery on.
    QCOMPARE(fakesdk::state().opens.load(), 1);
}

void ReaderThreadTest::disconnectDuringCapture()
{
    // Closed before the reader exists, so its very first capture is sure to stop at the gate.
    fakesdk::closeGate();
    RunningReader running;
    // A failed check returns from the test early; without this the reader would still be held
    // inside the capture when it is told to stop.
    running.beforeStop = fakesdk::openGate;
    ReplyCollector collector(running.reader);
    const std::uint64_t target = targetOf(9, kPid);
    running.reader.setConnectionTarget(target);
    // Only once the capture is known to be under way does the change of target fall in the middle
    // of it.
    QVERIFY(fakesdk::waitForCaptureAtGate(3000));

    running.reader.setConnectionTarget(0); // disconnectGame
    fakesdk::openGate();

    // The capture already begun still sends its reply, under the target it was made for and not
    // under the new one.
    QTRY_COMPARE_WITH_TIMEOUT(collector.replies.size(), 1, 3000);
    QCOMPARE(collector.replies.first().request, target);
    QCOMPARE(collector.replies.first().map.value("live"), QVariant(true));
    QTRY_COMPARE_WITH_TIMEOUT(fakesdk::state().closes.load(), 1, 1500);
    // Longer than the idle second, so a reader that captured again after the disconnection would
    // be caught.
    QTest::qWait(1500);
    QCOMPARE(collector.replies.size(), 1);
    QCOMPARE(fakesdk::state().captures.load(), 1);
}

void ReaderThreadTest::retargetDuringCapture()
{
    fakesdk::closeGate();
    RunningReader running;
    running.beforeStop = fakesdk::openGate;
    ReplyCollector collector(running.reader);
    const std::uint64_t first = targetOf(1, kPid);
    const std::uint64_t second = targetOf(2, 777);
    running.reader.setConnectionTarget(first);
    QVERIFY(fakesdk::waitForCaptureAtGate(3000));

    running.reader.setConnectionTarget(second);
    fakesdk::openGate();

    QTRY_COMPARE_WITH_TIMEOUT(collector.replies.size(), 2, 3000);
    // The reply of the interrupted capture keeps the first target and its pid; mixing the two
    // would show one game's data under another's name.
    QCOMPARE(collector.replies[0].request, first);
    QCOMPARE(collector.replies[0].map.value("status").toString(), QStringLiteral("Connecté · PID 4321"));
    QCOMPARE(collector.replies[1].request, second);
    QCOMPARE(collector.replies[1].map.value("status").toString(), QStringLiteral("Connecté · PID 777"));
    // Only the first session: the second is still open.
    QCOMPARE(fakesdk::closedHandles(), QList<SessionHandle>{0x5E55101});
    QCOMPARE(fakesdk::state().lastOpenedPid.load(), 777u);
}

void ReaderThreadTest::interruptionClosesSession()
{
    // Declared outside the block, since it is read after the reader's destructor has run at the
    // closing brace.
    QElapsedTimer stopping;
    {
        RunningReader running;
        ReplyCollector collector(running.reader);
        running.reader.setConnectionTarget(targetOf(1, kPid));
        QTRY_VERIFY_WITH_TIMEOUT(!collector.replies.isEmpty(), 3000);
        QCOMPARE(fakesdk::state().closes.load(), 0);
        // Started last in the block, so that it times the stop and nothing before it.
        stopping.start();
    }
    QVERIFY2(stopping.elapsed() < 1500, qPrintable(QString::number(stopping.elapsed())));
    QCOMPARE(fakesdk::closedHandles(), QList<SessionHandle>{0x5E55101});
}

void ReaderThreadTest::slowCapturesSleepTheMinimum()
{
    fakesdk::state().captureDelayMs = 300;
    RunningReader running;
    ReplyCollector collector(running.reader);
    running.reader.setConnectionTarget(targetOf(1, kPid));
    QTRY_VERIFY_WITH_TIMEOUT(collector.replies.size() >= 4, 5000);
    // 300 ms of work then 20 ms of sleep: well under the 550 ms that a full 250 ms sleep would give.
    for (int i = 1; i < collector.replies.size(); ++i) {
        const qint64 gap = collector.replies[i].atMs - collector.replies[i - 1].atMs;
        // No gap can be under 300 ms, as each holds a whole capture.
        QVERIFY2(gap >= 300 && gap < 500, qPrintable(QString::number(gap)));
    }
}

void ReaderThreadTest::viewRequestFollowed()
{
    RunningReader running;
    ReplyCollector collector(running.reader);
    // Asked for before there is a connection; the request is kept, and the first reply already
    // follows it.
    running.reader.requestView(tarvo::LiveData::Scope::AllTracks, 0, 0, 0);
    QCOMPARE(running.reader.view().viewRevision, 1u);
    running.reader.setConnectionTarget(targetOf(1, kPid));
    QTRY_VERIFY_WITH_TIMEOUT(!collector.replies.isEmpty(), 3000);
    QCOMPARE(collector.replies.last().map.value("viewRevision"), QVariant(1ull));
    QCOMPARE(collector.replies.last().map.value("tracks").toList().size(), fakesdk::kTrackCount);

    running.reader.requestView(tarvo::LiveData::Scope::OneTrack, 0, 0, 0x12);
    // A reply under the old revision may still be on its way, so the test waits for revision 2 and
    // not just for the next reply.
    QTRY_VERIFY_WITH_TIMEOUT(collector.replies.last().map.value("viewRevision").toULongLong() == 2, 2000);
    const QVariantList tracks = collector.replies.last().map.value("tracks").toList();
    QCOMPARE(tracks.size(), 1);
    // Ids leave as text of sixteen hexadecimal digits: 0x12 is padded with zeros.
    QCOMPARE(tracks.first().toMap().value("id").toString(), QStringLiteral("0000000000000012"));
}

void ReaderThreadTest::captureTimeIncludesTheCapture()
{
    // The fake library takes this long inside CaptureSnapshot; building the map takes far less.
    fakesdk::state().captureDelayMs = 300;
    RunningReader running;
    ReplyCollector collector(running.reader);
    running.reader.setConnectionTarget(targetOf(1, kPid));
    QTRY_VERIFY_WITH_TIMEOUT(!collector.replies.isEmpty(), 5000);
    // Well above the 300 ms asked of the fake only if the clock starts before the SDK call; timing
    // the map alone would give a few milliseconds.
    const qint64 captureMs = collector.replies.first().map.value("captureMs").toLongLong();
    QVERIFY2(captureMs >= 300, qPrintable(QString::number(captureMs)));
}

QTEST_GUILESS_MAIN(ReaderThreadTest)
#include "tst_readerthread.moc"
