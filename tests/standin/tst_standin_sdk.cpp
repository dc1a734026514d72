// The library's contract, on its own: versions, refusals, handles, the two-call form, frozen
// snapshots, status texts, hung games and calls that overlap.
#include "StandinTestSupport.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <set>
#include <thread>
#include <unistd.h>

using namespace standin;
using namespace standin::testing;

namespace {

// The whole buffer starts out filled with this byte, the record area included, so an untouched
// byte can be told from a written one on either side of the capacity.
constexpr unsigned char kGuard = 0xAB;

// Runs one copy operation with room for `capacity` records followed by guard bytes; tells the
// status, the count written and whether the guard survived.
struct GuardedCopy {
    SdkStatus status = 0;
    std::uint32_t count = 0;
    bool guardIntact = true;
};

template <typename Record, typename Copy>
GuardedCopy guardedCopy(Copy copy, std::uint32_t capacity)
{
    // Four records of slack scale with the record type, so an overrun of up to four records still
    // lands inside the vector and is noticed. They also keep data() non-null for a capacity of 0,
    // which sets that case apart from the null buffer of a sizing call.
    constexpr std::size_t guardBytes = 4 * sizeof(Record);
    std::vector<unsigned char> bytes(capacity * sizeof(Record) + guardBytes, kGuard);
    GuardedCopy result;
    // A value no table would report, so a call that leaves the count unwritten fails the later
    // comparison with the real count.
    result.count = 0xdeadbeef;
    result.status = copy(reinterpret_cast<Record *>(bytes.data()), capacity, &result.count);
    // Starts at the first byte past the allowed records: with 24-byte records and a capacity of 3
    // that is byte 72, and the check runs to byte 167.
    for (std::size_t i = capacity * sizeof(Record); i < bytes.size(); ++i)
        result.guardIntact = result.guardIntact && bytes[i] == kGuard;
    return result;
}

} // namespace

// The test functions share one library and one attached game, set up once because the calls under
// test leave both usable. A test that needs other conditions opens its own session or, for the
// hung game, its own library and game.
class StandinSdkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void reportsVersion();
    void openProcessRefusals_data();
    void openProcessRefusals();
    void invalidHandlesAreRefused();
    void copiesNeverWritePastCapacity_data();
    void copiesNeverWritePastCapacity();
    void perTrainCopies();
    void statusTexts();
    void snapshotIsFrozen();
    void snapshotOutlivesItsSession();
    void hungGameFailsCaptures();
    void overlappingCallsAreSafe();

private:
    // Captures from the shared game. Returns 0 on failure, and otherwise a handle the caller has
    // to release.
    SnapshotHandle captureOne();

    // Declared before the game, which is built on a reference to it: members are destroyed in
    // reverse order, so the library outlives the game even without cleanupTestCase.
    std::unique_ptr<KorvelLibrary> library;
    std::unique_ptr<AttachedGame> game;
};

// Qt Test runs this before the test functions and runs none of them if it fails, so they may use
// both pointers without checking them.
void StandinSdkTest::initTestCase()
{
    library = std::make_unique<KorvelLibrary>(libraryPath());
    QString error;
    QVERIFY2(library->load(error), qPrintable(error));
    game = std::make_unique<AttachedGame>(*library);
    QVERIFY2(game->error().isEmpty(), qPrintable(game->error()));
}

void StandinSdkTest::cleanupTestCase()
{
    // The game goes first because it was constructed with a reference to the library.
    game.reset();
    library.reset();
}

// Folds the status into the handle: 0 is refused as a snapshot handle by the library, so it can
// stand for failure and callers need only one check.
SnapshotHandle StandinSdkTest::captureOne()
{
    SnapshotHandle snapshot = 0;
    if (library->api().CaptureSnapshot(game->handle(), &snapshot) != korvel::StatusOk)
        return 0;
    return snapshot;
}

void StandinSdkTest::reportsVersion()
{
    const SdkFunctionTable &api = library->api();
    VersionInfo version{};
    // The caller announces the struct's size before the call; the 12-byte case below shows that a
    // size the library does not expect is refused.
    version.size = sizeof version;
    QCOMPARE(api.GetVersion(&version), SdkStatus(korvel::StatusOk));
    QCOMPARE(version.bridge, 2u);
    QCOMPARE(version.major, 0u);
    QCOMPARE(version.minor, 7u);
    // Read after the call, so it pins both the size passed in and whatever the library leaves
    // there.
    QCOMPARE(version.size, 20u);

    QCOMPARE(api.GetVersion(nullptr), SdkStatus(korvel::StatusInvalidArgument));
    VersionInfo wrongSize{};
    wrongSize.size = 12;
    QCOMPARE(api.GetVersion(&wrongSize), SdkStatus(korvel::StatusInvalidArgument));
    // A refused call must not have filled in the struct: the bridge number, 2 in the good call, is
    // still 0.
    QCOMPARE(wrongSize.bridge, 0u);
}

// Each row breaks one condition only. The first three use access 2 and a real handle pointer, so
// the process id decides; the last two name the real game, so the access value or the missing
// pointer decides.
void StandinSdkTest::openProcessRefusals_data()
{
    QTest::addColumn<int>("access");
    QTest::addColumn<int>("pidKind");
    QTest::addColumn<bool>("withHandle");
    QTest::addColumn<int>("expected");
    // These values index the pids array in openProcessRefusals, so both must keep the same order:
    // Dead is 2 and picks the third entry, deadPid().
    enum { Game, Self, Dead, Zero };
    QTest::newRow("running process that is not a game") << 2 << int(Self) << true << int(korvel::StatusNotAGame);
    QTest::newRow("no such process") << 2 << int(Dead) << true << int(korvel::StatusNoSuchProcess);
    QTest::newRow("process id 0") << 2 << int(Zero) << true << int(korvel::StatusNoSuchProcess);
    QTest::newRow("other access constant") << 1 << int(Game) << true << int(korvel::StatusInvalidArgument);
    QTest::newRow("no handle to write") << 2 << int(Game) << false << int(korvel::StatusInvalidArgument);
}

void StandinSdkTest::openProcessRefusals()
{
    QFETCH(int, access);
    QFETCH(int, pidKind);
    QFETCH(bool, withHandle);
    QFETCH(int, expected);
    // Same order as the enum in the data function. The test's own process serves as one that
    // surely runs but is not a game.
    const std::uint32_t pids[] = {game->pid(), std::uint32_t(::getpid()), deadPid(), 0};
    SessionHandle handle = 0;
    const SdkStatus status =
        library->api().OpenProcess(std::uint32_t(access), pids[pidKind], withHandle ? &handle : nullptr);
    QCOMPARE(status, SdkStatus(expected));
    // A refusal hands out no session. In the row without a handle pointer this holds trivially,
    // since the variable is never passed.
    QCOMPARE(handle, SessionHandle(0));
    // The refusal must also be explainable to a user: its text is neither empty nor the one for
    // success.
    const QString text = library->statusText(status);
    QVERIFY(!text.isEmpty() && text != library->statusText(korvel::StatusOk));
}

void StandinSdkTest::invalidHandlesAreRefused()
{
    const SdkFunctionTable &api = library->api();
    // Stays open while bogus handles are used and released, to show afterwards that none of those
    // calls touched it.
    const SnapshotHandle valid = captureOne();
    QVERIFY(valid != 0);
    std::uint32_t count = 0;

    // Made-up handles, and a session handle used as a snapshot handle.
    for (SnapshotHandle bogus : {SnapshotHandle(0), SnapshotHandle(1), ~SnapshotHandle(0), SnapshotHandle(game->handle())}) {
        // The sizing form, a null buffer with capacity 0, succeeds on a good handle, so the handle
        // is the only thing left to refuse.
        QCOMPARE(api.CopyTracks(bogus, nullptr, 0, &count), SdkStatus(korvel::StatusInvalidHandle));
        QCOMPARE(api.CopyTrainPathTracks(bogus, 1, nullptr, 0, &count), SdkStatus(korvel::StatusInvalidHandle));
        SnapshotInfo info{};
        // Set correctly so that the size cannot be the reason for the refusal.
        info.size = sizeof info;
        QCOMPARE(api.GetSnapshotInfo(bogus, &info), SdkStatus(korvel::StatusInvalidHandle));
        // Nothing is checked here; the effect shows below, where the valid snapshot must still
        // answer.
        api.ReleaseSnapshot(bogus);
    }
    for (SessionHandle bogus : {SessionHandle(0), SessionHandle(42), SessionHandle(valid)}) {
        // Starts at a non-zero value so that the check for 0 proves the failed capture overwrote
        // it.
        SnapshotHandle snapshot = 7;
        QCOMPARE(api.CaptureSnapshot(bogus, &snapshot), SdkStatus(korvel::StatusInvalidHandle));
        QCOMPARE(snapshot, SnapshotHandle(0));
        // Closing a made-up session must leave the shared one open; the capture further down
        // depends on that.
        api.CloseSession(bogus);
    }
    QCOMPARE(api.CaptureSnapshot(game->handle(), nullptr), SdkStatus(korvel::StatusInvalidArgument));

    // The genuine ones survived all that; a released snapshot is gone for good.
    QCOMPARE(api.CopyTracks(valid, nullptr, 0, &count), SdkStatus(korvel::StatusOk));
    api.ReleaseSnapshot(valid);
    QCOMPARE(api.CopyTracks(valid, nullptr, 0, &count), SdkStatus(korvel::StatusInvalidHandle));
    // A second release of the same handle must be harmless.
    api.ReleaseSnapshot(valid);
    const SnapshotHandle next = captureOne();
    // The new handle differs from the one just released, so a stale copy of the old handle does
    // not reach the new snapshot.
    QVERIFY(next != 0 && next != valid);
    api.ReleaseSnapshot(next);

    // A second session on the same process gets a handle of its own. Once closed it can no longer
    // capture, and closing it again does no harm.
    SessionHandle closed = 0;
    QCOMPARE(api.OpenProcess(korvel::kOpenProcessAccess, game->pid(), &closed), SdkStatus(korvel::StatusOk));
    QVERIFY(closed != game->handle());
    api.CloseSession(closed);
    SnapshotHandle snapshot = 0;
    QCOMPARE(api.CaptureSnapshot(closed, &snapshot), SdkStatus(korvel::StatusInvalidHandle));
    api.CloseSession(closed);
}

// One row per table, so a failure names the table. The names must match the chain of comparisons
// at the end of copiesNeverWritePastCapacity; one without a branch there ends in QFAIL.
void StandinSdkTest::copiesNeverWritePastCapacity_data()
{
    QTest::addColumn<QString>("table");
    for (const char *table : {"trains", "tracks", "nodes", "signals", "states", "textures", "stations", "platforms",
                              "services", "details", "reservations", "occupations", "path", "lineStops"})
        QTest::newRow(table) << QString::fromLatin1(table);
}

void StandinSdkTest::copiesNeverWritePastCapacity()
{
    QFETCH(QString, table);
    const SdkFunctionTable &api = library->api();
    const SnapshotHandle snapshot = captureOne();
    QVERIFY(snapshot != 0);
    SnapshotGuard release(api, snapshot);

    std::vector<TrainRecord> trains;
    QCOMPARE(copyAll(api.CopyTrains, snapshot, trains), SdkStatus(korvel::StatusOk));
    // The per-train tables need a train with at least two path tracks and two line stops. A train
    // without a position has no path at all (see perTrainCopies), hence the flag; the name narrows
    // the choice further.
    const auto positioned = std::find_if(trains.begin(), trains.end(), [](const TrainRecord &t) {
        return (t.flags & korvel::TrainPositioned) && t.name[0] != 0;
    });
    QVERIFY(positioned != trains.end());
    const std::uint64_t trainId = positioned->id;

    // One exercise per table: sizing, then too small, exact and too large buffers.
    auto exercise = [&](auto recordTag, auto copy) {
        using Record = decltype(recordTag);
        // A failed check in here returns from the lambda only. That is enough because the test
        // function does nothing after calling it.
        std::uint32_t count = 0;
        // The cast gives the pointer a type: the bound lambdas take auto *, which cannot be
        // deduced from a bare nullptr.
        QCOMPARE(copy(static_cast<Record *>(nullptr), 0, &count), SdkStatus(korvel::StatusOk));
        // With at least two records, count - 1 is at least 1, which keeps the too-small case below
        // distinct from the capacity of 0.
        QVERIFY2(count >= 2, qPrintable(QString::number(count)));
        // A null buffer is accepted only together with a capacity of 0.
        QCOMPARE(copy(static_cast<Record *>(nullptr), 5, &count), SdkStatus(korvel::StatusInvalidArgument));
        QCOMPARE(copy(static_cast<Record *>(nullptr), 0, nullptr), SdkStatus(korvel::StatusInvalidArgument));

        const GuardedCopy small = guardedCopy<Record>(copy, count - 1);
        QCOMPARE(small.status, SdkStatus(korvel::StatusBufferTooSmall));
        QVERIFY(small.guardIntact);
        // Capacity 0 with a real pointer is not a sizing call: it is refused as too small, where
        // the null pointer above got StatusOk.
        const GuardedCopy empty = guardedCopy<Record>(copy, 0);
        QCOMPARE(empty.status, SdkStatus(korvel::StatusBufferTooSmall));
        QVERIFY(empty.guardIntact);
        const GuardedCopy exact = guardedCopy<Record>(copy, count);
        QCOMPARE(exact.status, SdkStatus(korvel::StatusOk));
        QCOMPARE(exact.count, count);
        QVERIFY(exact.guardIntact);
        // A larger buffer gets exactly `count` records: the rest keeps its guard bytes.
        const GuardedCopy large = guardedCopy<Record>([&](Record *buffer, std::uint32_t capacity, std::uint32_t *written) {
            const SdkStatus status = copy(buffer, capacity, written);
            // Placed by the count from the sizing call, not by the one just written, so a copy
            // that wrote and reported extra records is caught too.
            const auto *tail = reinterpret_cast<const unsigned char *>(buffer + count);
            for (std::size_t i = 0; i < 3 * sizeof(Record); ++i) {
                // The status returned for a changed byte is not StatusOk, so the comparison after
                // the call fails.
                if (tail[i] != kGuard)
                    return SdkStatus(99);
            }
            return status;
        }, count + 3);
        QCOMPARE(large.status, SdkStatus(korvel::StatusOk));
        QCOMPARE(large.count, count);
    };
    // Fixes the snapshot argument and leaves the three that exercise and guardedCopy pass, so
    // functions for different record types can share one routine.
    auto bind = [&](auto copy) {
        return [copy, snapshot](auto *buffer, std::uint32_t capacity, std::uint32_t *count) {
            return copy(snapshot, buffer, capacity, count);
        };
    };
    // Same for the functions that also take a train id; both per-train tables are read for the
    // train picked above.
    auto bindTrain = [&](auto copy) {
        return [copy, snapshot, trainId](auto *buffer, std::uint32_t capacity, std::uint32_t *count) {
            return copy(snapshot, trainId, buffer, capacity, count);
        };
    };
    // The empty record passed first serves only to name the type; its value is never read.
    if (table == "trains")
        exercise(TrainRecord{}, bind(api.CopyTrains));
    else if (table == "tracks")
        exercise(TrackRecord{}, bind(api.CopyTracks));
    else if (table == "nodes")
        exercise(TrackNodeRecord{}, bind(api.CopyTrackNodes));
    else if (table == "signals")
        exercise(SignalRecord{}, bind(api.CopySignals));
    else if (table == "states")
        exercise(SignalStateRecord{}, bind(api.CopySignalStates));
    else if (table == "textures")
        exercise(SignalTextureRecord{}, bind(api.CopySignalTextures));
    else if (table == "stations")
        exercise(StationRecord{}, bind(api.CopyStations));
    else if (table == "platforms")
        exercise(PlatformRecord{}, bind(api.CopyPlatforms));
    else if (table == "services")
        exercise(TrainServiceRecord{}, bind(api.CopyTrainServices));
    else if (table == "details")
        exercise(TrainDetailRecord{}, bind(api.CopyTrainDetails));
    else if (table == "reservations")
        exercise(TrackUsageRecord{}, bind(api.CopyTrackReservations));
    else if (table == "occupations")
        exercise(TrackUsageRecord{}, bind(api.CopyTrackOccupations));
    else if (table == "path")
        exercise(std::uint64_t{}, bindTrain(api.CopyTrainPathTracks));
    else if (table == "lineStops")
        exercise(TrainLineStopRecord{}, bindTrain(api.CopyTrainLineStops));
    else
        QFAIL("unknown table");
}

// Checks which per-train tables exist for which kind of train, using sizing calls only: the status
// tells whether the table is available and the count how long it is.
void StandinSdkTest::perTrainCopies()
{
    const SdkFunctionTable &api = library->api();
    const SnapshotHandle snapshot = captureOne();
    QVERIFY(snapshot != 0);
    SnapshotGuard release(api, snapshot);
    std::vector<TrainRecord> trains;
    QCOMPARE(copyAll(api.CopyTrains, snapshot, trains), SdkStatus(korvel::StatusOk));
    // Used as capacity and as output in the next call. The loop below reads services[i] beside
    // trains[i], so it relies on both tables listing the trains in the same order.
    std::uint32_t count = std::uint32_t(trains.size());
    std::vector<TrainServiceRecord> services(count);
    QCOMPARE(api.CopyTrainServices(snapshot, services.data(), count, &count), SdkStatus(korvel::StatusOk));

    // A train the game does not have.
    std::set<std::uint64_t> ids;
    for (const TrainRecord &train : trains)
        ids.insert(train.id);
    // An arbitrary start, raised until it matches no train in the snapshot, so the id is unknown
    // whatever ids the game uses.
    std::uint64_t unknown = 0x0123456789abcdefull;
    while (ids.count(unknown))
        ++unknown;
    // Non-zero, so the check for 0 shows that the unavailable answer resets the count.
    count = 77;
    QCOMPARE(api.CopyTrainPathTracks(snapshot, unknown, nullptr, 0, &count), SdkStatus(korvel::StatusUnavailable));
    QCOMPARE(count, 0u);
    QCOMPARE(api.CopyTrainLineStops(snapshot, unknown, nullptr, 0, &count), SdkStatus(korvel::StatusUnavailable));

    int unpositioned = 0, shunting = 0, running = 0;
    for (std::size_t i = 0; i < trains.size(); ++i) {
        std::uint32_t pathCount = 0;
        std::uint32_t stopCount = 0;
        const SdkStatus path = api.CopyTrainPathTracks(snapshot, trains[i].id, nullptr, 0, &pathCount);
        const SdkStatus stops = api.CopyTrainLineStops(snapshot, trains[i].id, nullptr, 0, &stopCount);
        const bool hasLine = services[i].flags & korvel::TrainServiceHasLineName;
        // The position is tested before the line: a train with a line but no position belongs
        // here, and its line stops are still expected by the check below.
        if (!(trains[i].flags & korvel::TrainPositioned)) {
            // Without a position there is no calculated path.
            QCOMPARE(path, SdkStatus(korvel::StatusUnavailable));
            ++unpositioned;
        } else if (!hasLine) {
            // A shunting move: a path that is present but empty, and no line stops.
            QCOMPARE(path, SdkStatus(korvel::StatusOk));
            QCOMPARE(pathCount, 0u);
            ++shunting;
        } else {
            QCOMPARE(path, SdkStatus(korvel::StatusOk));
            QVERIFY(pathCount >= 1);
            ++running;
        }
        // Line stops depend on the line flag alone, with or without a position, so this check
        // stands outside the branches.
        QCOMPARE(stops, hasLine ? SdkStatus(korvel::StatusOk) : SdkStatus(korvel::StatusUnavailable));
        if (hasLine)
            QVERIFY(stopCount >= 2);
    }
    // Without these minimums the loop would pass even if the game had no train of some kind and a
    // branch never ran.
    QVERIFY(unpositioned >= 1 && shunting >= 1 && running >= 40);
}

void StandinSdkTest::statusTexts()
{
    std::set<QString> texts;
    // Statuses 0 to 8, nine in all; the size of the set below relies on that number.
    for (SdkStatus status = 0; status <= 8; ++status) {
        const char *text = library->api().StatusString(status);
        QVERIFY(text != nullptr);
        QVERIFY(std::strlen(text) > 3);
        texts.insert(QString::fromUtf8(text));
        // The same static text every time.
        QCOMPARE(library->api().StatusString(status), text);
    }
    // A set drops duplicates, so nine entries mean that no two statuses share a text.
    QCOMPARE(texts.size(), std::size_t(9));
    // A status far outside the range above must still give a text, so callers can print whatever
    // number they receive.
    QVERIFY(library->api().StatusString(4000000000u) != nullptr);
}

void StandinSdkTest::snapshotIsFrozen()
{
    const SdkFunctionTable &api = library->api();
    const SnapshotHandle snapshot = captureOne();
    QVERIFY(snapshot != 0);
    SnapshotGuard release(api, snapshot);

    SnapshotInfo info{};
    info.size = sizeof info;
    QCOMPARE(api.GetSnapshotInfo(snapshot, &info), SdkStatus(korvel::StatusOk));
    // The size passed in must come back unchanged from a successful call.
    QCOMPARE(info.size, std::uint32_t(sizeof(SnapshotInfo)));
    std::vector<TrainRecord> trains;
    std::vector<SignalStateRecord> states;
    QCOMPARE(copyAll(api.CopyTrains, snapshot, trains), SdkStatus(korvel::StatusOk));
    QCOMPARE(copyAll(api.CopySignalStates, snapshot, states), SdkStatus(korvel::StatusOk));
    QThread::msleep(1100); // trains move and blinking signals change phase meanwhile

    std::vector<TrainRecord> again;
    std::vector<SignalStateRecord> statesAgain;
    QCOMPARE(copyAll(api.CopyTrains, snapshot, again), SdkStatus(korvel::StatusOk));
    QCOMPARE(copyAll(api.CopySignalStates, snapshot, statesAgain), SdkStatus(korvel::StatusOk));
    // The sizes are compared first because memcmp reads as many records from both buffers; a
    // shorter second copy would be read past its end.
    QCOMPARE(again.size(), trains.size());
    QCOMPARE(statesAgain.size(), states.size());
    // Compares whole records, any padding and unused text bytes included, so the two copies have
    // to be identical byte for byte.
    QCOMPARE(std::memcmp(again.data(), trains.data(), trains.size() * sizeof(TrainRecord)), 0);
    QCOMPARE(std::memcmp(statesAgain.data(), states.data(), states.size() * sizeof(SignalStateRecord)), 0);

    // The counter-check: a fresh capture must differ from the old one. Otherwise the comparisons
    // above would also pass with a game that stands still.
    const SnapshotHandle later = captureOne();
    QVERIFY(later != 0);
    SnapshotGuard releaseLater(api, later);
    std::vector<TrainRecord> moved;
    QCOMPARE(copyAll(api.CopyTrains, later, moved), SdkStatus(korvel::StatusOk));
    QCOMPARE(moved.size(), trains.size());
    QVERIFY(std::memcmp(moved.data(), trains.data(), trains.size() * sizeof(TrainRecord)) != 0);
}

void StandinSdkTest::snapshotOutlivesItsSession()
{
    const SdkFunctionTable &api = library->api();
    // Declared outside the block so that the handle is still at hand when the session is gone.
    SnapshotHandle snapshot = 0;
    {
        // A separate session on the shared game's process, so closing it does not disturb the
        // other tests.
        const GameSession own(*library, game->pid());
        QVERIFY2(own.error().isEmpty(), qPrintable(own.error()));
        QCOMPARE(api.CaptureSnapshot(own.handle(), &snapshot), SdkStatus(korvel::StatusOk));
    } // the session closes here
    SnapshotGuard release(api, snapshot);

    // Copies real records rather than only asking for a count, so the snapshot's data has to be
    // there after the session closed.
    std::vector<TrackNodeRecord> nodes;
    QCOMPARE(copyAll(api.CopyTrackNodes, snapshot, nodes), SdkStatus(korvel::StatusOk));
    QCOMPARE(nodes.size(), std::size_t(2000));
    QVERIFY(nodes.front().id != 0);
}

void StandinSdkTest::hungGameFailsCaptures()
{
    // A private library that calls a game hung after 400 ms without a new frame.
    IsolatedLibrary isolated(Environment{{"KORVEL_STALL_MS", "400"}});
    QVERIFY2(isolated.isLoaded(), qPrintable(isolated.error()));
    AttachedGame hanging(isolated.korvel());
    QVERIFY2(hanging.error().isEmpty(), qPrintable(hanging.error()));
    const SdkFunctionTable &api = hanging.api();
    const SessionHandle own = hanging.handle();
    SnapshotHandle snapshot = 0;
    // A baseline: with the short limit in force, a running game can still be captured.
    QCOMPARE(api.CaptureSnapshot(own, &snapshot), SdkStatus(korvel::StatusOk));
    api.ReleaseSnapshot(snapshot);

    QVERIFY(hanging.process().suspend(true));
    // Twice the 400 ms limit, so the last frame is clearly too old when the next capture is tried.
    QThread::msleep(800);
    QCOMPARE(api.CaptureSnapshot(own, &snapshot), SdkStatus(korvel::StatusProcessGone));
    // The variable still held the first, already released handle, so 0 here was written by the
    // failed call.
    QCOMPARE(snapshot, SnapshotHandle(0));
    QVERIFY(hanging.process().suspend(false));

    // Once it ticks again, captures succeed again.
    QElapsedTimer clock;
    clock.start();
    // Starts as a failure so that the loop makes at least one attempt.
    SdkStatus status = korvel::StatusProcessGone;
    // How soon the resumed game produces a frame is not fixed, so this polls every 50 ms for up to
    // 5 s. It keeps using the same session, which must recover without being opened again.
    while (status != korvel::StatusOk && clock.elapsed() < 5000) {
        QThread::msleep(50);
        status = api.CaptureSnapshot(own, &snapshot);
    }
    QCOMPARE(status, SdkStatus(korvel::StatusOk));
    api.ReleaseSnapshot(snapshot);
}

void StandinSdkTest::overlappingCallsAreSafe()
{
    // Not what the TCO does, but two threads calling at once must not bring the process down.
    const SdkFunctionTable &api = library->api();
    const SessionHandle session = game->handle();
    std::atomic<bool> stop{false};
    std::atomic<int> captures{0};
    // The workers count failures instead of using QCOMPARE, which would merely return from the
    // lambda on their own thread.
    std::atomic<int> unexpected{0};
    // Holds the newest snapshot and owns it. Because exchange is atomic, each handle it gives back
    // goes to one thread only, so no snapshot is released twice.
    std::atomic<SnapshotHandle> shared{0};
    auto worker = [&] {
        std::vector<SignalTextureRecord> textures;
        while (!stop.load()) {
            SnapshotHandle snapshot = 0;
            if (api.CaptureSnapshot(session, &snapshot) != korvel::StatusOk) {
                ++unexpected;
                continue;
            }
            ++captures;
            // Release what another thread published, while it may still be copying from it.
            if (const SnapshotHandle previous = shared.exchange(snapshot))
                api.ReleaseSnapshot(previous);
            std::uint32_t count = 0;
            // May be another thread's snapshot, and may be released at any moment from here on. If
            // one thread reads a handle and a second one replaces and releases it, the first gets
            // StatusInvalidHandle, so both copies below accept that answer.
            const SnapshotHandle current = shared.load();
            const SdkStatus sized = api.CopySignalTextures(current, nullptr, 0, &count);
            if (sized == korvel::StatusOk) {
                textures.resize(count);
                // A snapshot does not change, so the count from the sizing call still fits;
                // StatusBufferTooSmall would count as unexpected.
                const SdkStatus filled = api.CopySignalTextures(current, textures.data(), count, &count);
                if (filled != korvel::StatusOk && filled != korvel::StatusInvalidHandle)
                    ++unexpected;
            } else if (sized != korvel::StatusInvalidHandle) {
                ++unexpected;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(worker);
    QThread::msleep(1000);
    stop = true;
    // The workers use this function's locals by reference, so they must have ended before it
    // returns, and before the last handle is taken so that none can publish another.
    for (std::thread &thread : threads)
        thread.join();
    if (const SnapshotHandle last = shared.exchange(0))
        api.ReleaseSnapshot(last);
    QCOMPARE(unexpected.load(), 0);
    // Shows that the loops did real work; it is a total over the threads, not a minimum for each.
    QVERIFY(captures.load() >= 3);
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(StandinSdkTest)
#include "tst_standin_sdk.moc"
