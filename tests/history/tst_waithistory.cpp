// The waits of the past: each kept moment, rebuilt in any order, and each moment of a recording
// replayed shows the waits, stop times, estimated speeds and alerts it showed live; the timeline
// marks where alerts began.
#include "conversion/LiveSnapshotBuilder.h"
#include "history/FileChecks.h"
#include "history/FrameDecoder.h"
#include "history/HistoryStore.h"
#include "history/PastMapBuilder.h"
#include "history/RecordingReader.h"
#include "history/RecordingWriter.h"
#include "history/Timeline.h"
#include "tests/reader/SnapshotFactory.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvo;

namespace {

// Plays one scripted railway of 24 steps through the live conversion and holds what it showed as
// the reference for the other ways to see the same moments. A step number yields a capture, the
// captures are converted in order with one shared memory, and each result goes to a history store
// and, in some tests, through a listener into a recording. The tests then rebuild moments from the
// store or the file and compare them with the live ones by step, so a step is also the index of
// its frame. Further tests cover frames without waits or with damaged ones, the timeline's marks
// and the threshold setting.
constexpr std::uint32_t kPositioned = korvel::TrainPositioned | korvel::TrainSpeedAvailable;
constexpr std::uint32_t kDefaulted = kPositioned | korvel::TrainSpeedDefaulted;
constexpr std::uint64_t kA = 0xA1, kB = 0xB2, kC = 0xC3, kD = 0xD4, kE = 0xE5;
constexpr std::int64_t kStartMs = 1765000000000;
// Must stay above 22, the step of the last alert the scenario is expected to raise.
constexpr int kSteps = 24;

// Tracks 0x11 to 0x18 in a row, 100 m apart; 0x11 in a station with a platform.
// A runs, then stands from step 3 behind B (which holds 0x13) until step 18, its wait long after
// 2 s; C, whose speed the game does not measure, runs until step 6 then stands without a cause;
// D and E hold each other's way from step 10 to step 15; B waits at the platform from step 20.
SnapshotFactory networkAt(int step)
{
    // Depends on nothing but the step, so two runs give the same network and their results can be
    // compared.
    SnapshotFactory f;
    for (std::uint64_t t = 0x11; t <= 0x18; ++t) {
        f.track(t, t == 0x11 ? 0x51 : 0);
        // Zero means no neighbour, at both ends of the row; 0x12, for example, lies at x = 100
        // between 0x11 and 0x13.
        f.node(t, t == 0x11 ? 0 : t - 1, t == 0x18 ? 0 : t + 1, double(t - 0x11) * 100, 0);
    }
    f.station(0x51, "Bréhal").platform(0x51);
    const bool aStands = step >= 3 && step < 18;
    // While running, A's position follows the step: 0, 0.1 and 0.2 at steps 0 to 2, then from 0
    // again at step 18 (18 % 9 = 0) up to 0.5 at step 23.
    f.train(kA, kPositioned, 0x12, aStands ? 0.9 : 0.1 * (step % 9), 1, aStands ? 0 : 30, "TER 880243");
    // A's path leads into 0x13, which B occupies up to step 19: this is the cause of A's wait. The
    // wait ends at step 18 by A's speed, with B still there.
    f.path(kA, {0x12, 0x13}).occupation(kA, 0x12, 0, 0.5);
    if (step < 20)
        f.train(kB, kPositioned, 0x13, 0.5, 1, 0.5, "Fret 1").occupation(kB, 0x13, 0.2, 0.5);
    else
        f.train(kB, kPositioned, 0x11, 0.5, 1, 0, "Fret 1").occupation(kB, 0x11, 0.2, 0.5);
    // The reported speed stays 80 even when C stands, so only the positions tell: 0.5 at step 5,
    // 0.6 at step 6 and 0.6 ever after.
    f.train(kC, kDefaulted, 0x15, step < 6 ? 0.1 * step : 0.6, -1, 80, "Intercités 3");
    // True for steps 10 to 14. Each of the two has the other's occupied track as the next on its
    // path, and only their speeds change with this flag.
    const bool locked = step >= 10 && step < 15;
    f.train(kD, kPositioned, 0x16, 0.5, 1, locked ? 0 : 10, "D").occupation(kD, 0x16, 0, 0.5).path(kD, {0x16, 0x17});
    f.train(kE, kPositioned, 0x17, 0.5, -1, locked ? 0 : 10, "E").occupation(kE, 0x17, 0.5, 1).path(kE, {0x17, 0x16});
    return f;
}

// Both lists are indexed by step.
struct LiveRun {
    std::vector<SnapshotPtr> captures;
    std::vector<LiveSnapshotPtr> live;
};

// Converted as the reader converts, kept as the Backend keeps it.
LiveRun runLive(HistoryStore &store)
{
    LiveRun run;
    // One memory for the whole run, since durations and estimated speeds need the steps before;
    // the steps must therefore be converted in ascending order.
    ConversionMemory memory;
    for (int step = 0; step < kSteps; ++step) {
        const auto capture = std::make_shared<const Snapshot>(networkAt(step).make());
        CaptureMoment moment;
        // Steps are one second apart, so the threshold of 2000 ms below is reached two steps after
        // a wait begins.
        moment.momentMs = kStartMs + step * 1000;
        moment.waits.longWaitMs = 2000;
        QElapsedTimer clock;
        clock.start();
        const LiveSnapshotPtr live = buildLiveSnapshot(capture, 7, {}, clock, memory, moment);
        store.append(capture, *live, 7);
        run.captures.push_back(capture);
        run.live.push_back(live);
    }
    return run;
}

// The same, recorded into `path` as it is kept.
LiveRun recordLive(HistoryStore &store, const QString &path)
{
    RecordingWriter writer;
    QString error;
    if (!writer.start(path, error))
        qFatal("cannot record: %s", qPrintable(error));
    // The lambda holds a reference to the local writer while the store belongs to the caller, so
    // the listener has to be removed before this function returns.
    store.setListener([&writer](const HistoryFramePtr &frame) { writer.enqueue(frame); });
    LiveRun run = runLive(store);
    store.setListener(nullptr);
    // Stopped before returning, so that callers can read the file at once.
    writer.stop();
    return run;
}

// A failed check returns from this helper alone, not from the test, so callers look at
// currentTestFailed() after each call. The step serves as the failure message.
void compareWaits(const LiveSnapshot &past, const LiveSnapshot &live, int step)
{
    const QByteArray where = QByteArray::number(step);
    QVERIFY2(past.header.waitsAvailable, where);
    QCOMPARE(past.header.momentMs, live.header.momentMs);
    QVERIFY2(*past.waits == *live.waits, where);
    QVERIFY2(*past.alerts == *live.alerts, where);
    // Sizes first: the loop indexes the past trains by the live count, and expects both in the
    // same order.
    QCOMPARE(past.trains->size(), live.trains->size());
    for (std::size_t i = 0; i < live.trains->size(); ++i) {
        QCOMPARE(past.trains->at(i).speedEstimated, live.trains->at(i).speedEstimated);
        QCOMPARE(past.trains->at(i).estimatedSpeed, live.trains->at(i).estimatedSpeed);
    }
}

// The steps at which some alert began, as the live run raised them.
QList<int> alertStarts(const LiveRun &run)
{
    QList<int> steps;
    for (int step = 0; step < kSteps; ++step) {
        const LiveSnapshot &live = *run.live[std::size_t(step)];
        for (const WaitAlert &alert : *live.alerts) {
            // An alert that goes on keeps its earlier start and is not counted again. The break
            // lists a step once even if several alerts begin in it.
            if (alert.startedMs == live.header.momentMs) {
                steps << step;
                break;
            }
        }
    }
    return steps;
}

} // namespace

class WaitHistoryTest : public QObject
{
    Q_OBJECT

private slots:
    void theScenarioShowsEveryKind();
    void pastMomentsShowTheWaitsAsTheyWereLive();
    void aReplayShowsTheWaitsAsTheyWereLive();
    void anOlderRecordingReplaysWithoutWaits();
    void undecodableWaitsMakeAnUnreadableMoment();
    void timelineMarksWhereAlertsBegan();
    void longWaitThresholdFromTheSettings_data();
    void longWaitThresholdFromTheSettings();
};

// Collects causes and alert kinds over all steps and compares the exact sets, so an unexpected
// kind fails as much as a missing one.
void WaitHistoryTest::theScenarioShowsEveryKind()
{
    // What the other tests compare must hold something of each kind.
    HistoryStore store;
    const LiveRun run = runLive(store);
    QSet<int> causes, kinds;
    bool estimated = false;
    for (const LiveSnapshotPtr &live : run.live) {
        for (const TrainWait &wait : *live->waits)
            causes.insert(int(wait.cause));
        for (const WaitAlert &alert : *live->alerts)
            kinds.insert(int(alert.kind));
        // Index 2 is C, the third train added to the network and the only one with a defaulted
        // speed.
        estimated = estimated || live->trains->at(2).speedEstimated;
    }
    QCOMPARE(causes, (QSet<int>{int(WaitCause::AtPlatform), int(WaitCause::TrackOccupied), int(WaitCause::Deadlock),
                                int(WaitCause::NoVisibleCause)}));
    QCOMPARE(kinds, (QSet<int>{int(AlertKind::LongWait), int(AlertKind::Deadlock), int(AlertKind::NoVisibleCause)}));
    QVERIFY(estimated);
    // 5 is A's stop at step 3 plus the 2 s threshold, 10 the step where D and E lock, and 22 B's
    // stop at step 20 plus 2 s. That leaves 17 for C, which stands without a visible cause.
    QCOMPARE(alertStarts(run), (QList<int>{5, 10, 17, 22}));
}

void WaitHistoryTest::pastMomentsShowTheWaitsAsTheyWereLive()
{
    HistoryStore store;
    const LiveRun run = runLive(store);
    // With every frame kept, frameAt(step) is the frame of that step.
    QCOMPARE(store.size(), std::size_t(kSteps));
    // Backwards, then by jumps: no build sees the moment before the one it builds.
    FrameDecoder decoder;
    // Handed to each build in this shuffled order, so whatever it holds from another moment must
    // not change the waits shown.
    ConversionMemory memory;
    std::vector<int> order;
    for (int step = kSteps - 1; step >= 0; --step)
        order.push_back(step);
    // Adds steps 0, 7, 14 and 21 after the full backward pass.
    for (int step = 0; step < kSteps; step += 7)
        order.push_back(step);
    for (const int step : order) {
        const LiveSnapshotPtr past = PastMapBuilder::build(*store.frameAt(std::size_t(step)), {}, decoder, &memory);
        QVERIFY(past);
        compareWaits(*past, *run.live[std::size_t(step)], step);
        if (QTest::currentTestFailed())
            return;
    }
}

void WaitHistoryTest::aReplayShowsTheWaitsAsTheyWereLive()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("waits.tvrec"));
    HistoryStore store;
    const LiveRun run = recordLive(store, path);

    const RecordingContents contents = readRecording(path);
    QCOMPARE(contents.problem, QString());
    QCOMPARE(contents.frames.size(), std::size_t(kSteps));
    FrameDecoder decoder;
    for (int step = 0; step < kSteps; ++step) {
        const HistoryFrame &frame = *contents.frames[std::size_t(step)];
        QCOMPARE(frame.alertsBegun, store.frameAt(std::size_t(step))->alertsBegun);
        // Built without a conversion memory, unlike the builds from the store: the frame alone has
        // to supply waits and estimated speeds.
        const LiveSnapshotPtr replayed = PastMapBuilder::build(frame, {}, decoder);
        QVERIFY(replayed);
        compareWaits(*replayed, *run.live[std::size_t(step)], step);
        if (QTest::currentTestFailed())
            return;
    }
}

void WaitHistoryTest::anOlderRecordingReplaysWithoutWaits()
{
    const RecordingContents older = readRecording(QStringLiteral(TARVO_SOURCE_DIR "/fuzz/corpus/recording_reader/v3_valid"));
    QCOMPARE(older.problem, QString());
    // Without this the loop could pass having checked no frame.
    QVERIFY(!older.frames.empty());
    FrameDecoder decoder;
    for (const HistoryFramePtr &frame : older.frames) {
        QVERIFY(!frame->tables[std::size_t(HistoryTable::Waits)]);
        QCOMPARE(frame->alertsBegun, 0u);
        const LiveSnapshotPtr moment = PastMapBuilder::build(*frame, {}, decoder);
        QVERIFY(moment);
        QVERIFY(!moment->header.waitsAvailable);
        // The lists exist but are empty; only the header's flag tells "not recorded" from "no
        // train waited".
        QVERIFY(moment->waits->empty() && moment->alerts->empty());
        QCOMPARE(moment->header.momentMs, frame->wallMs);
    }
}

void WaitHistoryTest::undecodableWaitsMakeAnUnreadableMoment()
{
    HistoryStore store;
    // At step 12 A stands behind B, and D and E are locked, so even a conversion without memory
    // finds waits to encode.
    const auto capture = std::make_shared<const Snapshot>(networkAt(12).make());
    QElapsedTimer clock;
    clock.start();
    const LiveSnapshotPtr live = buildLiveSnapshot(*capture, 7, {}, clock);
    QByteArray waits = WaitRecords::encode(*live);
    QVERIFY(!live->waits->empty());
    // QByteArray shares its data until written to, so this copy keeps the intact bytes when the
    // next line changes `waits`.
    const QByteArray sound = waits;
    waits[16 + 56] = char(42); // the first wait's cause
    QByteArray cut = sound;
    // One byte short, the last record is incomplete.
    cut.chop(1);
    // All four frames hold the same capture and differ in their waits: intact, with a bad cause,
    // cut short, and none at all. Only the second and third may fail to build.
    store.append(capture, kStartMs, 1, 7, QStringLiteral("12:00:00"), &sound);
    store.append(capture, kStartMs + 1000, 1, 7, QStringLiteral("12:00:01"), &waits);
    store.append(capture, kStartMs + 2000, 1, 7, QStringLiteral("12:00:02"), &cut);
    store.append(capture, kStartMs + 3000, 1, 7, QStringLiteral("12:00:03"));
    FrameDecoder decoder;
    const LiveSnapshotPtr first = PastMapBuilder::build(*store.frameAt(0), {}, decoder);
    QVERIFY(first && first->header.waitsAvailable);
    QCOMPARE(*first->waits, *live->waits);
    QVERIFY(!PastMapBuilder::build(*store.frameAt(1), {}, decoder));
    QVERIFY(!PastMapBuilder::build(*store.frameAt(2), {}, decoder));
    // The same decoder has just refused two frames and must still build this one. Absent waits
    // make a moment without them, not an unreadable one.
    const LiveSnapshotPtr without = PastMapBuilder::build(*store.frameAt(3), {}, decoder);
    QVERIFY(without && !without->header.waitsAvailable);
}

void WaitHistoryTest::timelineMarksWhereAlertsBegan()
{
    HistoryStore store;
    // Created before the run, so that it follows the store while moments are appended.
    Timeline timeline(store);
    const LiveRun run = runLive(store);
    // Retries while processing events, as the marks need not be up to date the moment the run
    // ends.
    QTRY_COMPARE(timeline.alertMarks(), alertStarts(run));

    // In a replay of the same moments, at the same places.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("marks.tvrec"));
    {
        HistoryStore recorded;
        recordLive(recorded, path);
    }
    // A store of its own, so these marks can come only from the file. They are compared without
    // retrying: openRecording() must have them ready when it returns.
    HistoryStore replayStore;
    Timeline replay(replayStore);
    QVERIFY(replay.openRecording(path));
    QCOMPARE(replay.alertMarks(), alertStarts(run));
}

void WaitHistoryTest::longWaitThresholdFromTheSettings_data()
{
    QTest::addColumn<QString>("stored"); // empty: none
    QTest::addColumn<int>("seconds");
    QTest::newRow("none") << QString() << 180;
    QTest::newRow("five minutes") << QStringLiteral("300") << 300;
    QTest::newRow("too short") << QStringLiteral("3") << 10;
    // Limits are 10 s and a day. This value exceeds a 32-bit integer, yet must give the upper
    // limit, not the default of 180 that text without a number gives.
    QTest::newRow("too long") << QStringLiteral("9999999999") << 86400;
    QTest::newRow("negative") << QStringLiteral("-60") << 10;
    QTest::newRow("no number") << QStringLiteral("trois minutes") << 180;
}

void WaitHistoryTest::longWaitThresholdFromTheSettings()
{
    QFETCH(QString, stored);
    // A settings file of this test's own, in the test's configuration folder.
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvo tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_waithistory"));
    const QString path = userSettingsFile(QSettings::NativeFormat);
    // Clears what an earlier row may have left: QTEST returns on failure and then skips the
    // removal at the end.
    QFile::remove(path);
    {
        // The inner scope destroys the QSettings, which writes the value to disk before
        // longWaitSeconds() is called.
        QSettings settings(path, QSettings::NativeFormat);
        if (!stored.isEmpty())
            settings.setValue(QStringLiteral("waits/longWaitSeconds"), stored);
    }
    QTEST(Timeline::longWaitSeconds(), "seconds");
    QFile::remove(path);
}

// A QCoreApplication is enough here: it provides the event loop that QTRY_COMPARE relies on, with
// no display needed.
QTEST_GUILESS_MAIN(WaitHistoryTest)
#include "tst_waithistory.moc"
