// Why each stopped train waits, on small hand-made networks: each reason, the deadlock cycle, the
// carried stop times and estimated speeds, the alerts' lifecycle and the input a broken game sends.
#include "SnapshotFactory.h"
#include "conversion/LiveSnapshotBuilder.h"
#include "live/WaitText.h"

#include <QtTest>

using tarvo::AlertKind;
using tarvo::CaptureMoment;
using tarvo::LiveSnapshotPtr;
using tarvo::TrainWait;
using tarvo::WaitCause;

namespace {

// Builds networks by hand with SnapshotFactory, turns them into live snapshots with
// buildLiveSnapshot and checks the waits, alerts and French texts that come out. Tests of a single
// capture go through buildOnce(), which starts from an empty memory. Tests of what changes with
// time pass one ConversionMemory through several calls of build() and state the moment of each, so
// ten seconds pass without sleeping. Within such a test the moments have to go forward, and each
// result depends on the captures before it.
constexpr std::uint32_t kPositioned = korvel::TrainPositioned | korvel::TrainSpeedAvailable;
// The speed is there but is only a default. Such a train is not judged until two captures have
// shown whether its position changes.
constexpr std::uint32_t kDefaulted = kPositioned | korvel::TrainSpeedDefaulted;
// Without this flag the number given with a signal's state counts for nothing.
constexpr std::uint32_t kHasState = korvel::SignalStateHasNativeState;

// Ids only need to differ. A is the train most tests judge, and the expected cycles begin with it.
constexpr std::uint64_t kA = 0xA1, kB = 0xB2, kC = 0xC3;
constexpr std::uint64_t kT1 = 0x11, kT2 = 0x12, kT3 = 0x13, kT4 = 0x14;
constexpr std::uint64_t kStation = 0x51;

// Four tracks in a row, their nodes 100 m apart (each track 100 m long, the end ones mirrored).
SnapshotFactory line()
{
    // Tracks and trains keep the order they are added in: tests reach T1 as tracks[0], and A as
    // trains[0] where it is added first.
    SnapshotFactory f;
    f.track(kT1).track(kT2).track(kT3).track(kT4);
    // Each node gives its track, the neighbour on either side with 0 for none, and its position in
    // metres.
    f.node(kT1, 0, kT2, 0, 0).node(kT2, kT1, kT3, 100, 0).node(kT3, kT2, kT4, 200, 0).node(kT4, kT3, 0, 300, 0);
    return f;
}

// Train A standing on T1 at its middle, running towards T2, its path to T3, holding T1 and T2.
SnapshotFactory standingA()
{
    // The base most rows change by one thing. As it stands nothing holds A: its way is clear and
    // no signal or platform explains the stop.
    SnapshotFactory f = line();
    // Half of T1 is left ahead of its head: distances below start with those 50 m.
    f.train(kA, kPositioned, kT1, 0.5, 1, 0, "TER 880243");
    // B moves, so it never adds a wait of its own. Being positioned on T3 does not block A either;
    // only an occupation or a reservation does, and the rows add those.
    f.train(kB, kPositioned, kT3, 0.5, 1, 12.0, "Fret 1");
    f.path(kA, {kT1, kT2, kT3});
    // T2 is thus the last track A holds: a signal there can stop it, and the search for another
    // train starts at T3.
    f.occupation(kA, kT1, 0.3, 0.5).reservation(kA, kT2, 0, 1);
    return f;
}

// Converts one capture. Stop times, last positions and alerts live in the memory, so the caller
// passes the same one again to carry them on. The default threshold of three minutes keeps
// long-wait alerts out of tests that are not about them.
LiveSnapshotPtr build(const SnapshotFactory &factory, tarvo::ConversionMemory &memory, qint64 momentMs,
                      qint64 longWaitMs = 180000)
{
    const auto snapshot = std::make_shared<const tarvo::Snapshot>(factory.make());
    // The analysis takes its time from momentMs, not from this clock, which is why expected times
    // can be exact.
    QElapsedTimer clock;
    clock.start();
    CaptureMoment moment;
    moment.momentMs = momentMs;
    moment.waits.longWaitMs = longWaitMs;
    return tarvo::buildLiveSnapshot(snapshot, 1, {}, clock, memory, moment);
}

// One capture with nothing before it: a train found standing counts as stopped since this very
// moment.
LiveSnapshotPtr buildOnce(const SnapshotFactory &factory, qint64 momentMs = 1000)
{
    tarvo::ConversionMemory memory;
    return build(factory, memory, momentMs);
}

// Gives the first wait of that train, or null if it does not wait. The pointer leads into the
// snapshot's own list, so the snapshot must be kept, or the value read in the same expression.
const TrainWait *waitOf(const tarvo::LiveSnapshot &snapshot, std::uint64_t train)
{
    for (const TrainWait &wait : *snapshot.waits)
        if (wait.train == train)
            return &wait;
    return nullptr;
}

// Keeps the order of the snapshot's list, which the tests compare as well.
QList<AlertKind> alertKinds(const tarvo::LiveSnapshot &snapshot)
{
    QList<AlertKind> kinds;
    for (const tarvo::WaitAlert &alert : *snapshot.alerts)
        kinds << alert.kind;
    return kinds;
}

} // namespace

// Lets a whole network travel as a column of test data, which Qt Test stores in a QVariant. It has
// to stand outside the unnamed namespace and before the first use of the column.
Q_DECLARE_METATYPE(SnapshotFactory)

class TestWaitAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void reason_data();
    void reason();
    void movingAndUnjudgedTrainsDoNotWait();
    void deadlockNamesEveryMemberOfTheCycle();
    void stopTimeIsCarriedAcrossCaptures();
    void speedIsEstimatedFromPositions();
    void alertsLastWhileTheirCauseLasts();
    void deadlockAlertKeepsItsStartWhenTheCycleComesBack();
    void badInput_data();
    void badInput();
    void longRingOfDeadlockedTrains();
};

// Each row is a network and the one wait expected of A in it. A blocker of 0 means none, and a
// distance of -1 goes with causes that have no place ahead.
void TestWaitAnalysis::reason_data()
{
    QTest::addColumn<SnapshotFactory>("factory");
    QTest::addColumn<int>("cause");
    QTest::addColumn<quint64>("blockerTrain");
    QTest::addColumn<quint64>("blockerSignal");
    QTest::addColumn<quint64>("blockerTrack");
    QTest::addColumn<double>("distance");
    QTest::addColumn<QString>("reason");

    {
        SnapshotFactory f = standingA();
        f.occupation(kB, kT3, 0.3, 0.5);
        // 50 m left on T1 and the 100 m of T2 lead to the start of T3: 150. The distance is to the
        // track held, not to the train on it.
        QTest::newRow("track beyond occupied") << f << int(WaitCause::TrackOccupied) << quint64(kB) << quint64(0)
                                               << quint64(kT3) << 150.0 << QStringLiteral("Voie occupée par Fret 1");
    }
    {
        SnapshotFactory f = standingA();
        f.reservation(kB, kT3, 0, 1);
        // A reservation alone blocks as well, under a cause and a text of its own.
        QTest::newRow("track beyond reserved") << f << int(WaitCause::RouteReserved) << quint64(kB) << quint64(0)
                                               << quint64(kT3) << 150.0 << QStringLiteral("Itinéraire réservé par Fret 1");
    }
    {
        // An occupation outranks a reservation of the same track.
        SnapshotFactory f = standingA();
        // The reservation is added first, so the answer cannot come from the order of the input.
        f.reservation(kC, kT3, 0, 1).occupation(kB, kT3, 0.3, 0.5);
        QTest::newRow("occupied and reserved") << f << int(WaitCause::TrackOccupied) << quint64(kB) << quint64(0)
                                               << quint64(kT3) << 150.0 << QStringLiteral("Voie occupée par Fret 1");
    }
    {
        SnapshotFactory f = standingA();
        // 50 m to the end of T1 and 0.8 of T2 give 130. In these rows states 3 and 4 stop a train
        // and state 1 does not.
        f.signal(0x5001, kT2, korvel::SignalPath, 0.8, 1).state(0x5001, kHasState, 3);
        QTest::newRow("stopping signal ahead") << f << int(WaitCause::AtSignal) << quint64(0) << quint64(0x5001)
                                               << quint64(kT2) << 130.0 << QStringLiteral("Arrêt au signal");
    }
    {
        // The signal stops it, and the train beyond is named with it.
        SnapshotFactory f = standingA();
        f.signal(0x5001, kT2, korvel::SignalPath, 0.8, 1).state(0x5001, kHasState, 4).occupation(kB, kT3, 0, 0.5);
        // The text speaks of the signal only; the train beyond is found in blockerTrain.
        QTest::newRow("signal before an occupied track") << f << int(WaitCause::AtSignal) << quint64(kB) << quint64(0x5001)
                                                         << quint64(kT2) << 130.0 << QStringLiteral("Arrêt au signal");
    }
    {
        // Holding only its own track: the signal on it, 0.3 of 100 m ahead of its head.
        SnapshotFactory f = standingA();
        // Without its reservation of T2, A holds T1 alone, and T1 becomes the track whose signal
        // counts.
        f.reservations->clear();
        f.signal(0x5002, kT1, korvel::SignalOneWay, 0.8, 1).state(0x5002, kHasState, 3);
        QTest::newRow("signal on its own track") << f << int(WaitCause::AtSignal) << quint64(0) << quint64(0x5002)
                                                 << quint64(kT1) << 30.0 << QStringLiteral("Arrêt au signal");
    }
    {
        // A signal governs the way out of its track: one the head has passed still holds it.
        SnapshotFactory f = standingA();
        f.reservations->clear();
        f.signal(0x5002, kT1, korvel::SignalPath, 0.2, 1).state(0x5002, kHasState, 4);
        // The signal at 0.2 lies behind the head at 0.5; the distance stops at 0 and does not go
        // negative.
        QTest::newRow("passed signal of its own track") << f << int(WaitCause::AtSignal) << quint64(0) << quint64(0x5002)
                                                        << quint64(kT1) << 0.0 << QStringLiteral("Arrêt au signal");
    }
    {
        // The last signal of what it holds is the one at its end.
        SnapshotFactory f = standingA();
        // This first signal does not stop trains. Taking it instead of the later one would leave A
        // without a cause.
        f.signal(0x5001, kT2, korvel::SignalPath, 0.2, 1).state(0x5001, kHasState, 1);
        f.signal(0x5003, kT2, korvel::SignalPath, 0.9, 1).state(0x5003, kHasState, 3);
        // 50 m and 0.9 of T2 give 140.
        QTest::newRow("two signals on the last track held") << f << int(WaitCause::AtSignal) << quint64(0) << quint64(0x5003)
                                                            << quint64(kT2) << 140.0 << QStringLiteral("Arrêt au signal");
    }
    {
        // A red signal within what it holds, not at its end (the train that left it red behind).
        SnapshotFactory f = standingA();
        f.signal(0x5002, kT1, korvel::SignalPath, 0.2, 1).state(0x5002, kHasState, 3);
        // Unlike the row with a passed signal, A still holds T2 here, so T1 is no longer where its
        // hold ends.
        QTest::newRow("stopping signal within what it holds")
            << f << int(WaitCause::NoVisibleCause) << quint64(0) << quint64(0) << quint64(0) << -1.0
            << QStringLiteral("Arrêté sans cause visible");
    }
    {
        // Beyond what it holds, through free tracks to the one another train holds in that block.
        SnapshotFactory f = standingA();
        // T3 is free, so the search goes on to T4: 50 m, 100 m of T2 and 100 m of T3 give 250.
        f.path(kA, {kT1, kT2, kT3, kT4}).occupation(kB, kT4, 0, 0.5);
        QTest::newRow("held further in the block") << f << int(WaitCause::TrackOccupied) << quint64(kB) << quint64(0)
                                                   << quint64(kT4) << 250.0 << QStringLiteral("Voie occupée par Fret 1");
    }
    {
        // A signal facing it on a free track closes the block: what lies past it does not hold it.
        SnapshotFactory f = standingA();
        f.path(kA, {kT1, kT2, kT3, kT4}).occupation(kB, kT4, 0, 0.5);
        // The signal need not be at stop: its state here is 1, and being there is enough to end
        // the search.
        f.signal(0x5004, kT3, korvel::SignalPath, 0.5, 1).state(0x5004, kHasState, 1);
        QTest::newRow("held past the next block") << f << int(WaitCause::NoVisibleCause) << quint64(0) << quint64(0)
                                                  << quint64(0) << -1.0 << QStringLiteral("Arrêté sans cause visible");
    }
    {
        SnapshotFactory f = standingA();
        // The same signal and state as in the row that stops A, but for the direction.
        f.signal(0x5001, kT2, korvel::SignalPath, 0.8, -1).state(0x5001, kHasState, 3);
        QTest::newRow("stopping signal facing the other way")
            << f << int(WaitCause::NoVisibleCause) << quint64(0) << quint64(0) << quint64(0) << -1.0
            << QStringLiteral("Arrêté sans cause visible");
    }
    {
        // Balises and markers do not hold trains, whatever their state.
        SnapshotFactory f = standingA();
        f.signal(0x5001, kT2, korvel::SignalBalise, 0.5, 1).state(0x5001, kHasState, 3);
        f.signal(0x5002, kT2, korvel::SignalMarker, 0.6, 1).state(0x5002, kHasState, 4);
        // Both have a state that would stop A on a path signal, so only their kind can explain the
        // result.
        QTest::newRow("balise and marker") << f << int(WaitCause::NoVisibleCause) << quint64(0) << quint64(0) << quint64(0)
                                           << -1.0 << QStringLiteral("Arrêté sans cause visible");
    }
    {
        // A code the game does not document is no signal that holds trains.
        SnapshotFactory f = standingA();
        // The kind is given as a bare number, since there is no name for it.
        f.signal(0x5001, kT2, 2, 0.8, 1).state(0x5001, kHasState, 3);
        QTest::newRow("undocumented kind") << f << int(WaitCause::NoVisibleCause) << quint64(0) << quint64(0) << quint64(0)
                                           << -1.0 << QStringLiteral("Arrêté sans cause visible");
    }
    {
        // Only a block signal closes the block: past a one-way signal, the train beyond still holds it.
        SnapshotFactory f = standingA();
        f.path(kA, {kT1, kT2, kT3, kT4}).occupation(kB, kT4, 0, 0.5);
        // The same network as the row past the next block but for the kind of signal, and the
        // result turns round.
        f.signal(0x5004, kT3, korvel::SignalOneWay, 0.5, 1).state(0x5004, kHasState, 1);
        QTest::newRow("one-way signal in the block") << f << int(WaitCause::TrackOccupied) << quint64(kB) << quint64(0)
                                                     << quint64(kT4) << 250.0 << QStringLiteral("Voie occupée par Fret 1");
    }
    {
        // A state without its native number stops nothing.
        SnapshotFactory f = standingA();
        // The number would stop A if it counted, but only the flag for texts is set.
        f.signal(0x5001, kT2, korvel::SignalPath, 0.8, 1).state(0x5001, korvel::SignalStateHasTexts, 3);
        QTest::newRow("signal without native state") << f << int(WaitCause::NoVisibleCause) << quint64(0) << quint64(0)
                                                     << quint64(0) << -1.0 << QStringLiteral("Arrêté sans cause visible");
    }
    {
        SnapshotFactory f = standingA();
        f.tracks[0].stationId = kStation;
        // B also occupies T3, which would otherwise hold A: standing at a platform comes first,
        // and then no blocker is named.
        f.station(kStation, "Bréhal").platform(kStation).occupation(kB, kT3, 0, 0.5);
        QTest::newRow("at a platform") << f << int(WaitCause::AtPlatform) << quint64(0) << quint64(0) << quint64(0) << -1.0
                                       << QStringLiteral("À quai · Bréhal");
    }
    {
        // A halt the game left unnamed: the reason says where without an id.
        SnapshotFactory f = standingA();
        f.tracks[0].stationId = kStation;
        f.station(kStation, "").platform(kStation).occupation(kB, kT3, 0, 0.5);
        QTest::newRow("at an unnamed halt") << f << int(WaitCause::AtPlatform) << quint64(0) << quint64(0) << quint64(0)
                                            << -1.0 << QStringLiteral("À quai");
    }
    {
        // A station without platforms is no platform to wait at.
        SnapshotFactory f = standingA();
        f.tracks[0].stationId = kStation;
        // T1 belongs to the station, but only a platform makes the stop a wait there.
        f.station(kStation, "Bréhal");
        QTest::newRow("station without platforms") << f << int(WaitCause::NoVisibleCause) << quint64(0) << quint64(0)
                                                   << quint64(0) << -1.0 << QStringLiteral("Arrêté sans cause visible");
    }
    {
        SnapshotFactory f = standingA();
        QTest::newRow("nothing ahead") << f << int(WaitCause::NoVisibleCause) << quint64(0) << quint64(0) << quint64(0)
                                       << -1.0 << QStringLiteral("Arrêté sans cause visible");
    }
    {
        // Without a path, the track its head faces (T2, then T3 in the block).
        SnapshotFactory f = standingA();
        f.paths.clear();
        f.reservations->clear();
        // The neighbours given by the nodes take the place of the path. With its reservation gone
        // too, A holds T1 alone, and T2 begins 50 m ahead.
        f.occupation(kB, kT2, 0, 0.5);
        QTest::newRow("no path") << f << int(WaitCause::TrackOccupied) << quint64(kB) << quint64(0) << quint64(kT2) << 50.0
                                 << QStringLiteral("Voie occupée par Fret 1");
    }
    {
        // What the train holds itself never holds it.
        SnapshotFactory f = standingA();
        // Tracks A holds extend its way and do not block it. With T3 its own as well, nothing on
        // its path is left to wait for.
        f.reservation(kA, kT3, 0, 1);
        QTest::newRow("its own reservations") << f << int(WaitCause::NoVisibleCause) << quint64(0) << quint64(0)
                                              << quint64(0) << -1.0 << QStringLiteral("Arrêté sans cause visible");
    }
}

void TestWaitAnalysis::reason()
{
    QFETCH(SnapshotFactory, factory);
    const LiveSnapshotPtr snapshot = buildOnce(factory);
    QVERIFY(snapshot->header.waitsAvailable);
    // Exactly one: B moves, and a second wait would mean that it was judged to be standing.
    QCOMPARE(snapshot->waits->size(), std::size_t(1));
    const TrainWait &wait = snapshot->waits->front();
    QCOMPARE(wait.train, kA);
    QTEST(int(wait.cause), "cause");
    QTEST(quint64(wait.blockerTrain), "blockerTrain");
    QTEST(quint64(wait.blockerSignal), "blockerSignal");
    QTEST(quint64(wait.blockerTrack), "blockerTrack");
    QFETCH(double, distance);
    // Some rows expect 0, where the relative comparison QCOMPARE uses for doubles is of no help,
    // so a fixed tolerance is used.
    QVERIFY2(std::abs(wait.distance - distance) < 1e-6, qPrintable(QString::number(wait.distance)));
    QTEST(tarvo::WaitText::reason(*snapshot, wait), "reason");
    // With no earlier capture the stop can only be counted from this one.
    QCOMPARE(wait.stoppedSinceMs, qint64(1000));
    QCOMPARE(snapshot->header.momentMs, qint64(1000));
}

void TestWaitAnalysis::movingAndUnjudgedTrainsDoNotWait()
{
    SnapshotFactory f = line();
    f.train(kA, kPositioned, kT1, 0.5, 1, 5.0);             // moving
    f.train(kB, kDefaulted, kT2, 0.5, 1, 0.0);              // a default speed, not yet judged
    f.train(kC, korvel::TrainSpeedAvailable, kT3, 0.5, 1);  // not positioned
    const LiveSnapshotPtr snapshot = buildOnce(f);
    // The analysis did run, so the empty list below means that no train waits.
    QVERIFY(snapshot->header.waitsAvailable);
    QVERIFY(snapshot->waits->empty());
    QVERIFY(snapshot->alerts->empty());
}

void TestWaitAnalysis::deadlockNamesEveryMemberOfTheCycle()
{
    // A waits for B (T2), B for C (T3), C for A (T1); D waits for C but is no member.
    constexpr std::uint64_t kD = 0xD4;
    SnapshotFactory f = line();
    f.train(kA, kPositioned, kT1, 0.5, 1, 0, "A").train(kB, kPositioned, kT2, 0.5, 1, 0, "B");
    // D stands on T4 and faces back towards T3.
    f.train(kC, kPositioned, kT3, 0.5, 1, 0, "C").train(kD, kPositioned, kT4, 0.5, -1, 0, "D");
    f.occupation(kA, kT1, 0, 0.5).occupation(kB, kT2, 0, 0.5).occupation(kC, kT3, 0, 0.5).occupation(kD, kT4, 0.5, 1);
    // C's path leads from T3 straight to T1, which are not neighbours in the nodes: the path as
    // given decides what lies ahead, and that closes the ring.
    f.path(kA, {kT1, kT2}).path(kB, {kT2, kT3}).path(kC, {kT3, kT1}).path(kD, {kT4, kT3});

    tarvo::ConversionMemory memory;
    const LiveSnapshotPtr snapshot = build(f, memory, 5000);
    QCOMPARE(snapshot->waits->size(), std::size_t(4));
    // In the order of waiting, each train being held by the next and the last by the first. All
    // members carry the same list, beginning at A.
    const std::vector<std::uint64_t> cycle{kA, kB, kC};
    for (const std::uint64_t member : cycle) {
        const TrainWait *wait = waitOf(*snapshot, member);
        QVERIFY(wait);
        QCOMPARE(wait->cause, WaitCause::Deadlock);
        QCOMPARE(wait->cycle, cycle);
        QCOMPARE(tarvo::WaitText::reason(*snapshot, *wait), QStringLiteral("Interblocage"));
    }
    // Being in a deadlock does not wipe out the direct blocker: each member still names the train
    // and the track in front of it.
    QCOMPARE(waitOf(*snapshot, kA)->blockerTrain, kB);
    QCOMPARE(waitOf(*snapshot, kA)->blockerTrack, kT2);
    QCOMPARE(waitOf(*snapshot, kC)->blockerTrain, kA);
    // D waits for a member but nobody waits for D, so it keeps its ordinary cause and stays out of
    // the alert.
    QCOMPARE(waitOf(*snapshot, kD)->cause, WaitCause::TrackOccupied);
    QCOMPARE(waitOf(*snapshot, kD)->blockerTrain, kC);

    // One alert for the ring, not one for each of its members.
    QCOMPARE(snapshot->alerts->size(), std::size_t(1));
    const tarvo::WaitAlert &alert = snapshot->alerts->front();
    QCOMPARE(alert.kind, AlertKind::Deadlock);
    QCOMPARE(alert.trains, cycle);
    // A deadlock is announced in the capture that shows it, with no delay as for long waits.
    QCOMPARE(alert.startedMs, qint64(5000));
    QCOMPARE(tarvo::WaitText::alert(*snapshot, alert), QStringLiteral("Interblocage : A, B, C"));
}

void TestWaitAnalysis::stopTimeIsCarriedAcrossCaptures()
{
    SnapshotFactory standing = standingA();
    standing.occupation(kB, kT3, 0, 0.5);
    SnapshotFactory moving = standing;
    moving.trains[0].speed = 3;
    tarvo::ConversionMemory memory;
    QCOMPARE(waitOf(*build(standing, memory, 1000), kA)->stoppedSinceMs, qint64(1000));
    QCOMPARE(waitOf(*build(standing, memory, 1250), kA)->stoppedSinceMs, qint64(1000));
    QCOMPARE(waitOf(*build(standing, memory, 1500), kA)->stoppedSinceMs, qint64(1000));
    // One capture in motion is enough to forget the stop; the next standing one starts from its
    // own moment.
    QVERIFY(!waitOf(*build(moving, memory, 1750), kA));
    QCOMPARE(waitOf(*build(standing, memory, 2000), kA)->stoppedSinceMs, qint64(2000));
    // Longest first.
    SnapshotFactory both = standing;
    // B stops only now, at 2250, while A has stood since 2000.
    both.trains[1].speed = 0;
    const LiveSnapshotPtr snapshot = build(both, memory, 2250);
    QCOMPARE(snapshot->waits->size(), std::size_t(2));
    QCOMPARE(snapshot->waits->at(0).train, kA);
    QCOMPARE(snapshot->waits->at(1).stoppedSinceMs, qint64(2250));
}

void TestWaitAnalysis::speedIsEstimatedFromPositions()
{
    SnapshotFactory f = line();
    // The 40 it reports is a default and must never be shown or judged as a speed.
    f.train(kA, kDefaulted, kT1, 0.5, 1, 40.0);
    f.train(kB, kPositioned, kT3, 0.5, 1, 10.0);
    tarvo::ConversionMemory memory;
    LiveSnapshotPtr snapshot = build(f, memory, 1000);
    // One position says nothing about speed, so the text admits that it was not measured.
    QVERIFY(!snapshot->trains->at(0).speedEstimated);
    QCOMPARE(tarvo::WaitText::speed(snapshot->trains->at(0)), QStringLiteral("Vitesse non mesurée"));

    // 10 m of a 100 m track in one second: 36 km/h, shown as estimated.
    f.trains[0].fraction = 0.6;
    snapshot = build(f, memory, 2000);
    QVERIFY(snapshot->trains->at(0).speedEstimated);
    QCOMPARE(snapshot->trains->at(0).estimatedSpeed, 36.0);
    QCOMPARE(tarvo::WaitText::speed(snapshot->trains->at(0)), QStringLiteral("≈ 36 km/h"));
    QVERIFY(!snapshot->trains->at(1).speedEstimated); // measured
    // The estimate shows A moving and B's own speed says the same, so nobody waits.
    QVERIFY(snapshot->waits->empty());

    // Onto the next track: 0.4 of T1 and 0.1 of T2 in half a second.
    f.trains[0].track = kT2;
    f.trains[0].fraction = 0.1;
    snapshot = build(f, memory, 2500);
    // 40 m and 10 m make 50 m in half a second: 100 m/s, or 360 km/h. Comparing the fractions
    // alone, 0.6 and 0.1, would make the train go backwards.
    QCOMPARE(snapshot->trains->at(0).estimatedSpeed, 360.0);

    // Where it was: standing, from this capture on.
    snapshot = build(f, memory, 3000);
    // An estimate of zero is still an estimate: it differs from having none, and it lets the train
    // be judged as standing.
    QVERIFY(snapshot->trains->at(0).speedEstimated);
    QCOMPARE(snapshot->trains->at(0).estimatedSpeed, 0.0);
    QCOMPARE(tarvo::WaitText::speed(snapshot->trains->at(0)), QStringLiteral("à l’arrêt"));
    QCOMPARE(snapshot->waits->size(), std::size_t(1));
    // Not 2500: at that capture the train had just been seen to move.
    QCOMPARE(snapshot->waits->front().stoppedSinceMs, qint64(3000));
}

void TestWaitAnalysis::alertsLastWhileTheirCauseLasts()
{
    // A waits for B from 0 s; the long wait threshold is 10 s.
    SnapshotFactory waiting = standingA();
    waiting.occupation(kB, kT3, 0, 0.5);
    SnapshotFactory moved = waiting;
    moved.trains[0].speed = 2;
    SnapshotFactory noCause = standingA();
    tarvo::ConversionMemory memory;
    // One memory and a threshold of ten seconds for every step; the steps must keep their order,
    // since each builds on the alerts left by the one before.
    const auto at = [&](const SnapshotFactory &f, qint64 ms) { return build(f, memory, ms, 10000); };

    QVERIFY(at(waiting, 1000)->alerts->empty());
    QVERIFY(at(waiting, 6000)->alerts->empty());
    // Stopped at 1000, so 11000 is exactly ten seconds: reaching the threshold is enough.
    LiveSnapshotPtr snapshot = at(waiting, 11000);
    QCOMPARE(alertKinds(*snapshot), QList<AlertKind>{AlertKind::LongWait});
    // The alert starts when it is raised, not when the train stopped.
    QCOMPARE(snapshot->alerts->front().startedMs, qint64(11000));
    QCOMPARE(snapshot->alerts->front().trains, std::vector<std::uint64_t>{kA});
    QCOMPARE(tarvo::WaitText::alert(*snapshot, snapshot->alerts->front()), QStringLiteral("Attente longue : TER 880243"));
    // Once, however many captures it lasts, even when its cause changes while it stands.
    QCOMPARE(at(waiting, 16000)->alerts->front().startedMs, qint64(11000));
    // The stop itself goes on, so the long wait stays. The time without a cause starts counting
    // only here, though the train has stood for sixteen seconds.
    snapshot = at(noCause, 17000);
    QCOMPARE(alertKinds(*snapshot), QList<AlertKind>{AlertKind::LongWait});
    // Without a visible cause for ten seconds, as well.
    snapshot = at(noCause, 27000);
    QCOMPARE(alertKinds(*snapshot), (QList<AlertKind>{AlertKind::LongWait, AlertKind::NoVisibleCause}));
    // 17000 and ten seconds. Counted from the stop at 1000, the alert would have come at once.
    QCOMPARE(snapshot->alerts->at(1).startedMs, qint64(27000));
    QCOMPARE(tarvo::WaitText::alert(*snapshot, snapshot->alerts->at(1)),
             QStringLiteral("Arrêt sans cause visible : TER 880243"));
    // The cause found again ends that alert; lost again, the same alert comes back, not a new one.
    QCOMPARE(alertKinds(*at(waiting, 28000)), QList<AlertKind>{AlertKind::LongWait});
    // Back in the first capture without a cause, with no new ten seconds to wait and with its old
    // start.
    snapshot = at(noCause, 29000);
    QCOMPARE(snapshot->alerts->size(), std::size_t(2));
    QCOMPARE(snapshot->alerts->at(1).startedMs, qint64(27000));
    // It moves: every alert of it ends; standing anew starts over.
    QVERIFY(at(moved, 30000)->alerts->empty());
    QVERIFY(at(waiting, 31000)->alerts->empty());
    // The new stop counts from 31000, so its alert comes ten seconds later, at 41000; nothing of
    // the first stop is left.
    QCOMPARE(at(waiting, 41000)->alerts->front().startedMs, qint64(41000));
}

void TestWaitAnalysis::deadlockAlertKeepsItsStartWhenTheCycleComesBack()
{
    SnapshotFactory locked = line();
    // The two face each other on neighbouring tracks, each with the other's track next on its
    // path.
    locked.train(kA, kPositioned, kT1, 0.5, 1, 0).train(kB, kPositioned, kT2, 0.5, -1, 0);
    locked.occupation(kA, kT1, 0, 0.5).occupation(kB, kT2, 0.5, 1).path(kA, {kT1, kT2}).path(kB, {kT2, kT1});
    SnapshotFactory released = locked;
    // B still stands, but its path now leads to T3, which is free. A waits for B and B for nobody:
    // the cycle is open, yet neither train has moved.
    released.paths[kB] = {kT2, kT3};
    SnapshotFactory bMoves = locked;
    // Running backwards, which counts as moving just like a positive speed.
    bMoves.trains[1].speed = -3;
    tarvo::ConversionMemory memory;
    QCOMPARE(build(locked, memory, 1000)->alerts->front().startedMs, qint64(1000));
    QCOMPARE(build(locked, memory, 2000)->alerts->front().startedMs, qint64(1000));
    QVERIFY(build(released, memory, 3000)->alerts->empty());
    // The same two trains, standing all along: the alert returns with the start it had at 1000.
    QCOMPARE(build(locked, memory, 4000)->alerts->front().startedMs, qint64(1000));
    // Once a member has moved, the cycle formed again is a new deadlock.
    QVERIFY(build(bMoves, memory, 5000)->alerts->empty());
    const LiveSnapshotPtr snapshot = build(locked, memory, 6000);
    QCOMPARE(snapshot->alerts->size(), std::size_t(1));
    QCOMPARE(snapshot->alerts->front().startedMs, qint64(6000));
    // B's move at 5000 ended the first deadlock; the members are the same, and only the start
    // tells the two apart.
    QCOMPARE(snapshot->alerts->front().trains, (std::vector<std::uint64_t>{kA, kB}));
}

// Networks that contradict themselves. A must still get a sensible cause and the analysis must
// end; distances are not checked, as some of these networks give no lengths.
void TestWaitAnalysis::badInput_data()
{
    QTest::addColumn<SnapshotFactory>("factory");
    QTest::addColumn<int>("waits");
    QTest::addColumn<int>("cause");   // of A
    QTest::addColumn<quint64>("blockerTrain");

    {
        SnapshotFactory f = line();
        f.train(kA, kPositioned, kT1, 0.5, 1, 0);
        // Neither 0x9001 nor 0x9002 is a track of the network. A holds the first, so what lies
        // beyond is the second, which B reserves: occupations and reservations are looked up by id
        // and need no known track.
        f.path(kA, {kT1, 0x9001, 0x9002}).reservation(kA, 0x9001, 0, 1).reservation(kB, 0x9002, 0, 1);
        QTest::newRow("path through unknown tracks") << f << 1 << int(WaitCause::RouteReserved) << quint64(kB);
    }
    {
        SnapshotFactory f = line();
        f.train(kA, kPositioned, kT1, 0.5, 1, 0).reservation(kA, kT2, 0, 1);
        std::vector<std::uint64_t> loop;
        for (int i = 0; i < 100000; ++i)
            loop.push_back(i % 2 ? kT2 : kT1);
        // The path goes back and forth 100,000 times between two tracks that A itself holds.
        // Nothing on it ever blocks, so only the end of the path or a limit can stop the search.
        f.path(kA, loop);
        QTest::newRow("path that loops") << f << 1 << int(WaitCause::NoVisibleCause) << quint64(0);
    }
    {
        SnapshotFactory f = standingA();
        f.reservation(0xDEAD, kT3, 0, 1);
        // The holder is named as the blocker even though no such train exists.
        QTest::newRow("reservation of no train") << f << 1 << int(WaitCause::RouteReserved) << quint64(0xDEAD);
    }
    {
        SnapshotFactory f = line();
        // A stands on a track that the network does not have; its path still tells what comes
        // next.
        f.train(kA, kPositioned, 0x7777, 0.5, 1, 0).path(kA, {0x7777, kT2}).occupation(kB, kT2, 0, 1);
        QTest::newRow("on a track without node") << f << 1 << int(WaitCause::TrackOccupied) << quint64(kB);
    }
    {
        SnapshotFactory f = line();
        // The head's position is not a number and its direction is 0, so nothing can be said about
        // where it stands on T1.
        f.train(kA, kPositioned, kT1, qQNaN(), 0, 0).signal(0x5001, kT1, korvel::SignalPath, 0.7, 1);
        // A signal without a usable position. Were it taken for the last one on the track, its
        // state of 1 would hide the signal that stops A.
        f.signal(0x5002, kT1, korvel::SignalPath, qQNaN(), 1).state(0x5002, kHasState, 1);
        f.state(0x5001, kHasState, 3);
        QTest::newRow("numbers that are no numbers") << f << 1 << int(WaitCause::AtSignal) << quint64(0);
    }
    {
        // Thousands of trains waiting on one track for the same train.
        SnapshotFactory f = line();
        f.train(kA, kPositioned, kT1, 0.5, 1, 0).path(kA, {kT1, kT2});
        for (std::uint64_t i = 0; i < 5000; ++i) {
            f.train(0x100000 + i, kPositioned, kT1, double(i) / 5000, 1, 0).path(0x100000 + i, {kT1, kT2});
            f.occupation(0x100000 + i, kT1, 0, 0.1);
        }
        f.occupation(kB, kT2, 0, 1);
        // The 5000 trains of the loop and A itself. They all occupy T1 and look ahead to the same
        // T2, so comparing every pair would take some 25 million steps.
        QTest::newRow("thousands on one track") << f << 5001 << int(WaitCause::TrackOccupied) << quint64(kB);
    }
    {
        // The same id twice: one train.
        SnapshotFactory f = standingA();
        // The second record of A puts it on T2. Both records stand, but only one wait may come of
        // them.
        f.train(kA, kPositioned, kT2, 0.5, 1, 0).occupation(kB, kT3, 0, 1);
        QTest::newRow("repeated train id") << f << 1 << int(WaitCause::TrackOccupied) << quint64(kB);
    }
}

void TestWaitAnalysis::badInput()
{
    QFETCH(SnapshotFactory, factory);
    const LiveSnapshotPtr snapshot = buildOnce(factory);
    // The number of waits is checked as well: a train lost or doubled would not show in A's cause.
    QTEST(int(snapshot->waits->size()), "waits");
    const TrainWait *wait = waitOf(*snapshot, kA);
    QVERIFY(wait);
    QTEST(int(wait->cause), "cause");
    QTEST(quint64(wait->blockerTrain), "blockerTrain");
    // A blocker may have no train and so no name, and the text must still say something.
    QVERIFY(!tarvo::WaitText::reason(*snapshot, *wait).isEmpty());
}

void TestWaitAnalysis::longRingOfDeadlockedTrains()
{
    // 5,000 trains in a ring, each holding its track and waiting for the next one's.
    constexpr std::uint64_t kRing = 5000;
    SnapshotFactory f;
    for (std::uint64_t i = 0; i < kRing; ++i) {
        // The last train, 4999, gets 0x1000 as its next track and so closes the ring. No nodes are
        // given, since the paths say all that is needed.
        const std::uint64_t track = 0x1000 + i, next = 0x1000 + (i + 1) % kRing;
        f.track(track).train(0x900000 + i, kPositioned, track, 0.5, 1, 0).occupation(0x900000 + i, track, 0, 1);
        f.path(0x900000 + i, {track, next});
    }
    const LiveSnapshotPtr snapshot = buildOnce(f);
    QCOMPARE(snapshot->waits->size(), std::size_t(kRing));
    for (const TrainWait &wait : *snapshot->waits) {
        QCOMPARE(wait.cause, WaitCause::Deadlock);
        // Each wait carries only part of the ring: 5,000 waits with 5,000 members each would be 25
        // million ids in one snapshot.
        QCOMPARE(wait.cycle.size(), tarvo::WaitAnalysis::kMostCycleMembersPerWait);
        // All waits are cut at the same place, so each shows the same leading members and not a
        // stretch around its own train.
        QCOMPARE(wait.cycle.front(), std::uint64_t(0x900000));
    }
    QCOMPARE(snapshot->alerts->size(), std::size_t(1));
    // The limit applies to waits only: the single alert names the whole ring.
    QCOMPARE(snapshot->alerts->front().trains.size(), std::size_t(kRing));
}

QTEST_GUILESS_MAIN(TestWaitAnalysis)
#include "tst_waitanalysis.moc"
