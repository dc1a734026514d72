// The stand-in game seen through the real library: what a capture holds, how it changes over
// time, the game's options and its life cycle.
#include "StandinTestSupport.h"

#include "standin/common/SharedFrameLayout.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QThread>

#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

using namespace standin;
using namespace standin::testing;

namespace {

// Pads to sixteen upper-case digits, so that ids with leading zeros keep their full width: 255
// becomes 00000000000000FF.
QString hex(std::uint64_t id)
{
    return QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0')).toUpper();
}

// Every cross-reference of a capture, as the TCO follows them.
QStringList consistencyProblems(const CapturedTables &t)
{
    // Problems are collected instead of stopping at the first one, so that a failing test can
    // print several at once; the callers show up to ten.
    QStringList problems;
    std::unordered_set<std::uint64_t> tracks;
    for (const TrackRecord &track : t.tracks) {
        // The test for 0 comes first, so id 0 never enters the set, and a later reference to track
        // 0 counts as unknown. insert().second is false when the id was there already.
        if (track.id == 0 || !tracks.insert(track.id).second)
            problems << QStringLiteral("track id %1 is 0 or repeated").arg(hex(track.id));
        if (!(track.speedLimit > 0))
            problems << QStringLiteral("track %1 has no speed limit").arg(hex(track.id));
    }
    // The station ids must be complete before any track is checked against them, hence a second
    // pass over the tracks below.
    std::unordered_set<std::uint64_t> stations;
    for (const StationRecord &station : t.stations)
        stations.insert(station.id);
    for (const TrackRecord &track : t.tracks) {
        // A stationId of 0 means the track belongs to no station, so it is not looked up.
        if (track.stationId != 0 && !stations.count(track.stationId))
            problems << QStringLiteral("track %1 names unknown station %2").arg(hex(track.id), hex(track.stationId));
    }
    std::unordered_set<std::uint64_t> nodes;
    for (const TrackNodeRecord &node : t.nodes)
        nodes.insert(node.id);
    // Comparing whole sets catches both directions: a track without a node and a node without a
    // track.
    if (nodes != tracks)
        problems << QStringLiteral("node ids are not the track ids");
    for (const TrackNodeRecord &node : t.nodes) {
        // Each node has two ends. A link of 0 means nothing is joined at that end, which is
        // allowed.
        for (std::uint64_t link : {node.linkA, node.linkB}) {
            if (link != 0 && !nodes.count(link))
                problems << QStringLiteral("node %1 links unknown node %2").arg(hex(node.id), hex(link));
        }
    }
    for (const TrainRecord &train : t.trains) {
        // The track and fraction of a train are only checked when it is flagged as positioned;
        // without the flag they need not hold anything usable.
        if ((train.flags & korvel::TrainPositioned) && !tracks.count(train.track))
            problems << QStringLiteral("train %1 stands on unknown track %2").arg(hex(train.id), hex(train.track));
        // The range is written positively and then negated so that a NaN, for which every
        // comparison is false, is reported as well. Both ends, 0 and 1, are allowed.
        if ((train.flags & korvel::TrainPositioned) && !(train.fraction >= 0 && train.fraction <= 1))
            problems << QStringLiteral("train %1 fraction %2").arg(hex(train.id)).arg(train.fraction);
        if ((train.flags & korvel::TrainSpeedAvailable) && !(train.speed >= 0))
            problems << QStringLiteral("train %1 speed %2").arg(hex(train.id)).arg(train.speed);
    }
    for (const SignalRecord &signal : t.signalRecords) {
        if (!tracks.count(signal.track))
            problems << QStringLiteral("signal %1 on unknown track %2").arg(hex(signal.id), hex(signal.track));
    }
    // Paths are keyed by train id. Every track along the path must exist, not just the next one.
    for (const auto &[train, path] : t.paths) {
        for (std::uint64_t track : path) {
            if (!tracks.count(track))
                problems << QStringLiteral("path of %1 names unknown track %2").arg(hex(train), hex(track));
        }
    }
    // The loop runs over pointers to two optional tables: *usages is the optional and **usages the
    // vector in it. A table that the capture does not have is skipped and is no problem in itself.
    for (const auto *usages : {&t.reservations, &t.occupations}) {
        if (!*usages)
            continue;
        for (const TrackUsageRecord &usage : **usages) {
            if (!tracks.count(usage.track))
                problems << QStringLiteral("usage of %1 names unknown track %2").arg(hex(usage.train), hex(usage.track));
            // A usage covers part of one track, from begin to end as fractions of it. A span of
            // 0.5..0.5 passes; 0.7..0.2 is reported because its ends are the wrong way round.
            if (!(usage.begin >= 0 && usage.begin <= usage.end && usage.end <= 1))
                problems << QStringLiteral("usage of %1 spans %2..%3").arg(hex(usage.train)).arg(usage.begin).arg(usage.end);
        }
    }
    // Platforms are optional too. Unlike a track's stationId, a groupKey of 0 gets no exemption:
    // it has to be a station id.
    if (t.platforms) {
        for (const PlatformRecord &platform : *t.platforms) {
            if (!stations.count(platform.groupKey))
                problems << QStringLiteral("platform grouped under unknown station %1").arg(hex(platform.groupKey));
        }
    }
    return problems;
}

// Native states seen per signal id, and the image path shown in each state.
struct StateObservations {
    // Outer key: signal id; inner key: native state. The value is the image path from the latest
    // capture in which the signal was in that state. Entries pile up over all captures added and
    // are never removed.
    std::map<std::uint64_t, std::map<std::int32_t, std::string>> seen;

    // Joins the state and texture tables of one capture by signal id. Both must come from the same
    // capture, or a state would be paired with the image of another moment.
    void add(const CapturedTables &t)
    {
        std::unordered_map<std::uint64_t, std::string> paths;
        for (const SignalTextureRecord &texture : t.textures)
            paths.emplace(texture.id, std::string(korvel::recordText(texture.texturePath)));
        for (const SignalStateRecord &state : t.states) {
            // Without the flag the record has no native state to file it under. For a signal
            // without a texture record, paths[] yields an empty string, so an empty path here
            // means that no image was given.
            if (state.flags & korvel::SignalStateHasNativeState)
                seen[state.id][state.nativeState] = paths[state.id];
        }
    }
    // Answers for everything observed so far, not just for the last capture.
    bool anySignalIn(std::int32_t nativeState) const
    {
        for (const auto &[id, states] : seen) {
            if (states.count(nativeState))
                return true;
        }
        return false;
    }
};

} // namespace

// The library is loaded once and shared by the tests, while each test starts game processes of its
// own, so that options, kills and terminations in one test do not reach the next. A slot ending in
// _data supplies the rows for the slot of the same name.
class StandinGameTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void capturedFrameIsConsistent();
    void capturedFrameHasEveryCaseTheTcoHandles();
    void trainsMoveBetweenCaptures();
    void signalsFollowTheTrains();
    void blinkingSignalShowsBothPhases();
    void blinkOptions_data();
    void blinkOptions();
    void signalImagesDecode();
    void corruptTextureDoesNotDecode();
    void absentTables_data();
    void absentTables();
    void signalsWithoutStateOrImage();
    void killedGameFailsTheNextCapture();
    void terminatedGameRemovesItsSegment();
    void startupRemovesStaleSegments();
    void gamesRunSideBySide();
    void badOptionsAreRefused_data();
    void badOptionsAreRefused();

private:
    // Lives from initTestCase to cleanupTestCase. The games and sessions that are given it are
    // locals of the test functions, so they are gone before it is reset.
    std::unique_ptr<KorvelLibrary> library;
};

// Qt Test runs this before the first test and runs none of the tests if it fails, so they may use
// the library without checking that it loaded.
void StandinGameTest::initTestCase()
{
    library = std::make_unique<KorvelLibrary>(libraryPath());
    QString error;
    QVERIFY2(library->load(error), qPrintable(error));
}

void StandinGameTest::cleanupTestCase()
{
    library.reset();
}

// Checks one capture of a game started without options: first the table sizes, then the references
// between tables, then the order and content of single records. The size checks come first because
// the loop over the trains below indexes three tables with one counter.
void StandinGameTest::capturedFrameIsConsistent()
{
    AttachedGame game(*library);
    QVERIFY2(game.error().isEmpty(), qPrintable(game.error()));

    CapturedTables tables;
    const QString failure = game.capture(tables);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // The demo preset's sizes.
    QCOMPARE(tables.stations.size(), std::size_t(40));
    QCOMPARE(tables.tracks.size(), std::size_t(2000));
    // One node for each track, and further down one state and one texture for each of the 800
    // signals.
    QCOMPARE(tables.nodes.size(), std::size_t(2000));
    QCOMPARE(tables.signalRecords.size(), std::size_t(800));
    QCOMPARE(tables.states.size(), std::size_t(800));
    QCOMPARE(tables.textures.size(), std::size_t(800));
    QCOMPARE(tables.trains.size(), std::size_t(60));
    QCOMPARE(tables.services.size(), std::size_t(60));
    QCOMPARE(tables.details.size(), std::size_t(60));
    // The platform, reservation and occupation tables are optional, so each is tested for presence
    // before its size is read.
    QVERIFY(tables.platforms && tables.platforms->size() >= 80);
    QVERIFY(tables.reservations && !tables.reservations->empty());
    QVERIFY(tables.occupations && !tables.occupations->empty());
    // The count the game announced on its ready line must agree with what the library read from
    // it.
    QCOMPARE(game.process().readyField(QStringLiteral("tracks")), QStringLiteral("2000"));

    const QStringList problems = consistencyProblems(tables);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 10).join(QLatin1Char('\n'))));

    // Per-train tables follow the train table.
    for (std::size_t i = 0; i < tables.trains.size(); ++i) {
        // Compared index by index: the services and details must have the trains' ids in the
        // trains' order, not merely the same set of ids.
        QCOMPARE(tables.services[i].id, tables.trains[i].id);
        QCOMPARE(tables.details[i].id, tables.trains[i].id);
    }
    // States and images name signals and, by default, all say something.
    std::unordered_set<std::uint64_t> signalIds;
    for (const SignalRecord &signal : tables.signalRecords)
        signalIds.insert(signal.id);
    for (const SignalStateRecord &state : tables.states) {
        QVERIFY(signalIds.count(state.id));
        // Both bits of 0x6 must be set, whatever the other bits are: flags of 0x7 pass, flags of
        // 0x2 fail.
        QCOMPARE(state.flags & 0x6u, 0x6u);
        QVERIFY(!korvel::recordText(state.stateText).empty());
        QVERIFY(!korvel::recordText(state.stateDetail).empty());
    }
    for (const SignalTextureRecord &texture : tables.textures) {
        QVERIFY(signalIds.count(texture.id));
        QCOMPARE(texture.flags & 0x2u, 0x2u);
        // Built from pointer and length, so nothing here depends on a terminating zero after the
        // text.
        const QString path = QString::fromUtf8(korvel::recordText(texture.texturePath).data(),
                                               int(korvel::recordText(texture.texturePath).size()));
        // The path has to be absolute because the test process opens it, and a relative one would
        // be resolved against the test's own working directory instead of the game's.
        QVERIFY2(QFileInfo(path).isAbsolute() && QFileInfo::exists(path), qPrintable(path));
    }
}

// Checks that the default game offers the special cases at all, such as odd ids, missing names and
// unknown kinds, so that whatever is tried against it meets them. Counts mostly have a lower
// bound, so that the case occurs, and often an upper one, so that it stays an exception.
void StandinGameTest::capturedFrameHasEveryCaseTheTcoHandles()
{
    AttachedGame game(*library);
    QVERIFY2(game.error().isEmpty(), qPrintable(game.error()));
    CapturedTables t;
    const QString failure = game.capture(t);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // Ids spread over the whole 64-bit range: some with the top bit, some with leading zeros.
    bool topBit = false;
    bool leadingZero = false;
    for (const TrackRecord &track : t.tracks) {
        // Shifting right by 63 leaves only the top bit.
        topBit = topBit || (track.id >> 63);
        // Below 2^60 the highest of the sixteen hex digits is 0, which is what a printer without
        // padding would drop.
        leadingZero = leadingZero || track.id < (std::uint64_t(1) << 60);
    }
    QVERIFY(topBit && leadingZero);

    // Geometry: tens of kilometres, y varies, junctions where three or more tracks meet.
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    // Counts for each track how many link ends of nodes name it.
    std::unordered_map<std::uint64_t, int> references;
    for (const TrackNodeRecord &node : t.nodes) {
        minX = std::min(minX, node.x);
        maxX = std::max(maxX, node.x);
        minY = std::min(minY, node.y);
        maxY = std::max(maxY, node.y);
        // A track in plain line is named once by the neighbour at each end and reaches 2; a count
        // of 3 or more takes a further track joining it. Links of 0 are left out, or all the open
        // ends would add up to one false junction.
        for (std::uint64_t link : {node.linkA, node.linkB}) {
            if (link)
                ++references[link];
        }
    }
    // The upper bound matters as well: it catches coordinates written in a wrong scale.
    QVERIFY2(maxX - minX > 10000 && maxX - minX < 100000, qPrintable(QString::number(maxX - minX)));
    QVERIFY(maxY - minY > 5000);
    const auto junctions = std::count_if(references.begin(), references.end(), [](const auto &r) { return r.second >= 3; });
    QVERIFY2(junctions >= 20, qPrintable(QString::number(junctions)));

    // Stations, some without a name; tracks in and out of stations.
    QVERIFY(std::any_of(t.stations.begin(), t.stations.end(), [](const StationRecord &s) { return s.name[0] == 0; }));
    QVERIFY(std::any_of(t.stations.begin(), t.stations.end(), [](const StationRecord &s) { return s.name[0] != 0; }));
    QVERIFY(std::any_of(t.tracks.begin(), t.tracks.end(), [](const TrackRecord &r) { return r.stationId == 0; }));
    QVERIFY(std::any_of(t.tracks.begin(), t.tracks.end(), [](const TrackRecord &r) { return r.stationId != 0; }));

    // Every kind code, known and unknown, facing both ways.
    std::set<std::int32_t> kinds;
    bool forwards = false;
    bool backwards = false;
    for (const SignalRecord &signal : t.signalRecords) {
        kinds.insert(signal.kind);
        forwards = forwards || signal.direction > 0;
        backwards = backwards || signal.direction < 0;
        QVERIFY(signal.fraction >= 0 && signal.fraction <= 1);
    }
    // The sets must be equal, so a kind that has disappeared fails the test just as a new one
    // does.
    QCOMPARE(kinds, (std::set<std::int32_t>{-1, 0, 1, 2, 3, 4, 5, 6}));
    QVERIFY(forwards && backwards);
    QVERIFY(std::any_of(t.states.begin(), t.states.end(), [](const SignalStateRecord &s) { return s.nativeState < 0; }));

    // Trains: a few unpositioned, with a defaulted speed, without a line or without a name.
    int unpositioned = 0, defaulted = 0, measured = 0, nameless = 0, withoutLine = 0;
    for (const TrainRecord &train : t.trains) {
        // Each comparison yields a bool and adds 0 or 1 to its counter.
        unpositioned += !(train.flags & korvel::TrainPositioned);
        // Two flag bits are looked at together. Both set (0xc) counts as a defaulted speed and 0x4
        // alone as a measured one; a train with neither bit is in neither count.
        defaulted += (train.flags & 0xcu) == 0xcu;
        measured += (train.flags & 0xcu) == 0x4u;
        nameless += train.name[0] == 0;
    }
    for (const TrainServiceRecord &service : t.services)
        withoutLine += !(service.flags & korvel::TrainServiceHasLineName);
    QVERIFY(unpositioned >= 1 && unpositioned <= 6);
    QVERIFY(defaulted >= 1 && defaulted <= 10);
    QVERIFY(measured >= 40);
    QVERIFY(nameless >= 1 && nameless <= 6);
    QVERIFY(withoutLine >= 1 && withoutLine <= 6);

    // Per-train lists: line stops for trains with a line only, paths for positioned trains only.
    for (std::size_t i = 0; i < t.trains.size(); ++i) {
        // Indexing the services with the train's position relies on both tables having the same
        // order, which capturedFrameIsConsistent checks.
        const bool hasLine = t.services[i].flags & korvel::TrainServiceHasLineName;
        // The comparison goes both ways: a train with a line must have an entry for its stops, and
        // one without a line must have none.
        QCOMPARE(t.lineStops.count(t.trains[i].id) == 1, hasLine);
        if (hasLine)
            QVERIFY(!t.lineStops.at(t.trains[i].id).empty());
        // Three cases: an unpositioned train has no path entry, a positioned one with a line has a
        // path that is not empty, and a positioned one without a line is left open, as it may or
        // may not have a path.
        if (!(t.trains[i].flags & korvel::TrainPositioned))
            QCOMPARE(t.paths.count(t.trains[i].id), std::size_t(0));
        else if (hasLine)
            QVERIFY(!t.paths.at(t.trains[i].id).empty());
    }
    // A train's reservations begin on the track it stands on.
    for (const TrainRecord &train : t.trains) {
        if (!(train.flags & korvel::TrainPositioned))
            continue;
        // Takes the train's first record in table order, so this checks the order of the table
        // too. A train without reservations is passed over.
        const auto first = std::find_if(t.reservations->begin(), t.reservations->end(),
                                        [&](const TrackUsageRecord &r) { return r.train == train.id; });
        if (first != t.reservations->end())
            QCOMPARE(hex(first->track), hex(train.track));
    }
}

// Takes two captures a second apart and compares them train by train. Moving trains must show a
// change, while the fixed network must not.
void StandinGameTest::trainsMoveBetweenCaptures()
{
    // Faster than real time: a train runs a kilometre of double-track line on one track.
    AttachedGame game(*library, {QStringLiteral("--time-scale"), QStringLiteral("4")});
    QVERIFY2(game.error().isEmpty(), qPrintable(game.error()));

    CapturedTables before;
    QString failure = game.capture(before);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // At a time scale of 4, this second is about four seconds of game time.
    QThread::msleep(1000);
    CapturedTables after;
    failure = game.capture(after);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // The loop below pairs trains by index, which needs equal counts and, checked for each pair,
    // equal ids.
    QCOMPARE(after.trains.size(), before.trains.size());
    int moved = 0;
    int changedTrack = 0;
    for (std::size_t i = 0; i < before.trains.size(); ++i) {
        QCOMPARE(after.trains[i].id, before.trains[i].id);
        // A train without a position must not gain one, and it is kept out of the movement counts,
        // since its track and fraction mean nothing.
        if (!(before.trains[i].flags & korvel::TrainPositioned)) {
            QCOMPARE(after.trains[i].flags & korvel::TrainPositioned, 0u);
            continue;
        }
        // The fraction alone would not do: a train may be found at the same fraction of another
        // track. The exact comparison is intended, as any difference at all counts as movement.
        moved += after.trains[i].track != before.trains[i].track || after.trains[i].fraction != before.trains[i].fraction;
        changedTrack += after.trains[i].track != before.trains[i].track;
    }
    // 20 of the 60 trains are enough, because others may be standing at stations or signals.
    QVERIFY2(moved >= 20, qPrintable(QString::number(moved)));
    QVERIFY(changedTrack >= 1);
    // What does not move stays byte for byte the same.
    QCOMPARE(std::memcmp(after.nodes.data(), before.nodes.data(), before.nodes.size() * sizeof(TrackNodeRecord)), 0);
    // Signal records carry the place and kind of a signal, while what it shows is in the separate
    // state table; that is why they can be compared as raw bytes.
    QCOMPARE(std::memcmp(after.signalRecords.data(), before.signalRecords.data(),
                         before.signalRecords.size() * sizeof(SignalRecord)),
             0);
    // The second capture gets the full reference check as well, since trains have changed tracks
    // by then.
    const QStringList problems = consistencyProblems(after);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 10).join(QLatin1Char('\n'))));
}

void StandinGameTest::signalsFollowTheTrains()
{
    AttachedGame game(*library, {QStringLiteral("--time-scale"), QStringLiteral("4")});
    QVERIFY2(game.error().isEmpty(), qPrintable(game.error()));

    // In every frame a balise is active, and a platform signal shows a train at the platform,
    // exactly when a positioned train's head is on its track; over a few seconds some change.
    std::map<std::uint64_t, std::int32_t> firstStates;
    int changed = 0;
    int checked = 0;
    QElapsedTimer clock;
    clock.start();
    CapturedTables t;
    // Runs for at least one second and at most six. With two changes after 0.4 s it goes on to 1
    // s, so that enough frames are checked; with one change after 3 s it goes on waiting for
    // another.
    while (clock.elapsed() < 6000 && (changed < 2 || clock.elapsed() < 1000)) {
        const QString failure = game.capture(t);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Holds the track of each positioned train's head in this frame. Several trains on one
        // track do no harm, as only a count above 0 is asked for.
        std::multiset<std::uint64_t> occupied;
        for (const TrainRecord &train : t.trains) {
            if (train.flags & korvel::TrainPositioned)
                occupied.insert(train.track);
        }
        // The pointers lead into t.states, so the map is built anew in each round; the next
        // capture into t would leave them stale.
        std::unordered_map<std::uint64_t, const SignalStateRecord *> states;
        for (const SignalStateRecord &state : t.states)
            states.emplace(state.id, &state);
        for (const SignalRecord &signal : t.signalRecords) {
            // Only these two kinds depend purely on a train being on their own track.
            if (signal.kind != korvel::SignalBalise && signal.kind != korvel::SignalPlatformStop)
                continue;
            const std::int32_t native = states.at(signal.id)->nativeState;
            const bool trainThere = occupied.count(signal.track) > 0;
            // A balise shows 11 with a train on its track and 12 without; a platform signal shows
            // 15 and 16.
            const std::int32_t expected = signal.kind == korvel::SignalBalise ? (trainThere ? 11 : 12) : (trainThere ? 15 : 16);
            QVERIFY2(native == expected, qPrintable(QStringLiteral("signal %1 kind %2 state %3, expected %4")
                                                        .arg(hex(signal.id)).arg(signal.kind).arg(native).arg(expected)));
            ++checked;
            // emplace leaves an existing entry alone, so a first sighting is stored and never
            // counts as a change. The stored state is then updated at each change: a balise seen
            // as 12, 11, 12 counts two changes.
            const auto first = firstStates.emplace(signal.id, native).first;
            if (first->second != native) {
                first->second = native;
                ++changed;
            }
        }
        QThread::msleep(200);
    }
    // Keeps the test from passing without having compared anything, for instance if no signal of
    // the two kinds were found.
    QVERIFY(checked > 100);
    QVERIFY2(changed >= 2, qPrintable(QString::number(changed)));
}

void StandinGameTest::blinkingSignalShowsBothPhases()
{
    AttachedGame game(*library);
    QVERIFY2(game.error().isEmpty(), qPrintable(game.error()));

    StateObservations observations;
    QElapsedTimer clock;
    clock.start();
    bool bothPhases = false;
    CapturedTables tables;
    // Ends as soon as one signal has shown both phases, so three seconds is only the limit for
    // failing.
    while (!bothPhases && clock.elapsed() < 3000) {
        const QString failure = game.capture(tables);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        observations.add(tables);
        for (const auto &[id, states] : observations.seen) {
            // Both states must have been seen on the same signal. One signal in state 9 and
            // another in state 10 would not prove that either of them blinks.
            if (states.count(9) && states.count(10)) {
                // Each phase has its own image.
                QVERIFY(!states.at(9).empty() && !states.at(10).empty());
                QVERIFY(states.at(9) != states.at(10));
                bothPhases = true;
            }
        }
        // The pause is well below the length of a phase, so a phase does not slip by between two
        // captures.
        QThread::msleep(100);
    }
    QVERIFY2(bothPhases, "no signal showed both blink phases within three seconds");
}

void StandinGameTest::blinkOptions_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("phaseOn");
    QTest::addColumn<bool>("phaseOff");
    // Each row gives one option and whether states 9 and 10 may turn up: without blinking neither
    // does, and a stuck blinker shows 9 but never 10.
    QTest::newRow("no blinking signals") << QStringLiteral("--no-blink") << false << false;
    QTest::newRow("stuck in phase 9") << QStringLiteral("--blink-stuck") << true << false;
}

void StandinGameTest::blinkOptions()
{
    QFETCH(QString, option);
    QFETCH(bool, phaseOn);
    QFETCH(bool, phaseOff);
    AttachedGame game(*library, {option});
    QVERIFY2(game.error().isEmpty(), qPrintable(game.error()));

    // Three blink phases long.
    StateObservations observations;
    QElapsedTimer clock;
    clock.start();
    CapturedTables tables;
    // Always runs its full time, unlike blinkingSignalShowsBothPhases: that a state does not occur
    // can only be shown by watching for long enough.
    while (clock.elapsed() < 1600) {
        const QString failure = game.capture(tables);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        observations.add(tables);
        QThread::msleep(100);
    }
    // Asked about all signals and captures together, so a single signal in an unexpected phase is
    // enough to fail.
    QCOMPARE(observations.anySignalIn(9), phaseOn);
    QCOMPARE(observations.anySignalIn(10), phaseOff);
}

void StandinGameTest::signalImagesDecode()
{
    AttachedGame game(*library);
    QVERIFY2(game.error().isEmpty(), qPrintable(game.error()));
    // By default the images live beside the executable.
    QCOMPARE(game.process().readyField(QStringLiteral("textures")), QStringLiteral(STANDIN_BIN_DIR "/TarvoRails.textures"));
    CapturedTables tables;
    const QString failure = game.capture(tables);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // Hundreds of signals share a few images, so the paths are made unique and each file is
    // decoded once.
    QSet<QString> paths;
    for (const SignalTextureRecord &texture : tables.textures)
        paths.insert(QString::fromStdString(std::string(korvel::recordText(texture.texturePath))));
    QVERIFY(paths.size() >= 8);
    for (const QString &path : paths) {
        QImageReader reader(path);
        // read() returns a null image when decoding fails, and the reader then holds the reason,
        // which the message below prints.
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(path + QStringLiteral(": ") + reader.errorString()));
        QVERIFY(image.width() >= 16 && image.width() <= 64 && image.height() >= 16 && image.height() <= 96);
        QVERIFY(image.hasAlphaChannel());
    }
}

void StandinGameTest::corruptTextureDoesNotDecode()
{
    // A folder of its own keeps the damaged image away from the default one beside the executable,
    // which other tests read. Declared before the game, it is also removed after the game object
    // is gone.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    AttachedGame game(*library, {QStringLiteral("--corrupt-texture"), QStringLiteral("--texture-dir"), folder.path()});
    QVERIFY2(game.error().isEmpty(), qPrintable(game.error()));
    CapturedTables tables;
    const QString failure = game.capture(tables);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // Counts the signals that use each image path; its keys are the distinct files to decode.
    QMap<QString, int> users;
    for (const SignalTextureRecord &texture : tables.textures)
        ++users[QString::fromStdString(std::string(korvel::recordText(texture.texturePath)))];
    int undecodable = 0;
    int decodable = 0;
    for (auto it = users.cbegin(); it != users.cend(); ++it) {
        // Shows that the game took up --texture-dir for every image, not only for the damaged one.
        QVERIFY2(it.key().startsWith(folder.path()), qPrintable(it.key()));
        QImageReader reader(it.key());
        if (reader.read().isNull()) {
            ++undecodable;
            QVERIFY(!reader.errorString().isEmpty());
            QVERIFY(it.value() >= 1);
        } else {
            ++decodable;
        }
    }
    // Exactly one image is damaged; the others must still decode, so that one bad file can be told
    // from a folder that is broken as a whole.
    QCOMPARE(undecodable, 1);
    QVERIFY(decodable >= 8);
}

void StandinGameTest::absentTables_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("absentTable");
    // Each row pairs a switch with the one table it takes away. The names in the second column are
    // compared as text in absentTables, so both places must spell them alike.
    QTest::newRow("platforms") << QStringLiteral("--no-platforms") << QStringLiteral("platforms");
    QTest::newRow("reservations") << QStringLiteral("--no-reservations") << QStringLiteral("reservations");
    QTest::newRow("occupations") << QStringLiteral("--no-occupations") << QStringLiteral("occupations");
    QTest::newRow("paths") << QStringLiteral("--no-paths") << QStringLiteral("paths");
}

void StandinGameTest::absentTables()
{
    QFETCH(QString, option);
    QFETCH(QString, absentTable);
    AttachedGame game(*library, {option});
    QVERIFY2(game.error().isEmpty(), qPrintable(game.error()));
    // Goes to the function table directly instead of through game.capture(), because the status of
    // each single call is what is tested.
    const SdkFunctionTable &api = game.api();
    SnapshotHandle snapshot = 0;
    QCOMPARE(api.CaptureSnapshot(game.handle(), &snapshot), SdkStatus(korvel::StatusOk));
    SnapshotGuard release(api, snapshot);

    // The sizing call answers 8 (count 0) for the absent table only.
    const auto sized = [&](auto copy) {
        // Starts at a value no table is expected to have, so the later check for 0 proves that the
        // call wrote the count itself.
        std::uint32_t count = 12345;
        // A null buffer with capacity 0 asks only for the number of records.
        const SdkStatus status = copy(snapshot, nullptr, 0, &count);
        return std::pair(status, count);
    };
    const std::pair<QString, std::pair<SdkStatus, std::uint32_t>> tables[] = {
        {QStringLiteral("platforms"), sized(api.CopyPlatforms)},
        {QStringLiteral("reservations"), sized(api.CopyTrackReservations)},
        {QStringLiteral("occupations"), sized(api.CopyTrackOccupations)},
    };
    for (const auto &[name, result] : tables) {
        // Checking the other tables too shows that a switch removes its own table and nothing
        // else. In the "paths" row no name matches, so all three must be there.
        if (name == absentTable) {
            QCOMPARE(result.first, SdkStatus(korvel::StatusUnavailable));
            QCOMPARE(result.second, 0u);
        } else {
            QCOMPARE(result.first, SdkStatus(korvel::StatusOk));
            QVERIFY(result.second > 0);
        }
    }
    std::vector<TrainRecord> trains;
    QCOMPARE(copyAll(api.CopyTrains, snapshot, trains), SdkStatus(korvel::StatusOk));
    int withPath = 0;
    // Paths are no single table but are asked for train by train, so their absence shows as no
    // train having one.
    for (const TrainRecord &train : trains) {
        std::uint32_t count = 0;
        const SdkStatus status = api.CopyTrainPathTracks(snapshot, train.id, nullptr, 0, &count);
        // Even with paths switched on, a train may have none, as an unpositioned one does; any
        // status other than these two is a failure.
        QVERIFY(status == korvel::StatusOk || status == korvel::StatusUnavailable);
        withPath += status == korvel::StatusOk;
    }
    if (absentTable == QStringLiteral("paths"))
        QCOMPARE(withPath, 0);
    else
        QVERIFY(withPath >= 40);
}

void StandinGameTest::signalsWithoutStateOrImage()
{
    AttachedGame game(*library, {QStringLiteral("--missing-states"), QStringLiteral("--missing-textures")});
    QVERIFY2(game.error().isEmpty(), qPrintable(game.error()));
    CapturedTables t;
    const QString failure = game.capture(t);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    QCOMPARE(t.signalRecords.size(), std::size_t(800));
    // Some signals have no state record at all, some one that says nothing; the rest are whole.
    QVERIFY(t.states.size() < t.signalRecords.size());
    // A silent record has both bits of 0x6 clear; one with only one of them set is not counted
    // here.
    const auto silentStates = std::count_if(t.states.begin(), t.states.end(),
                                            [](const SignalStateRecord &s) { return (s.flags & 0x6u) == 0; });
    QVERIFY(silentStates >= 1);
    // count_if returns a signed number, hence the cast before subtracting it from the unsigned
    // size.
    QVERIFY(t.states.size() - std::size_t(silentStates) >= 700);
    // Some have no image record, some one without a path, some one whose path flag is set
    // but whose path is empty.
    QVERIFY(t.textures.size() < t.signalRecords.size());
    int withoutPathFlag = 0, emptyPath = 0, whole = 0;
    for (const SignalTextureRecord &texture : t.textures) {
        // Each texture record falls into exactly one of three groups: flag clear, flag set with an
        // empty path, or flag set with a path. A reader that trusts the flag alone would take the
        // second group for images.
        const bool flagged = texture.flags & korvel::SignalTextureHasPath;
        withoutPathFlag += !flagged;
        emptyPath += flagged && texture.texturePath[0] == 0;
        whole += flagged && texture.texturePath[0] != 0;
    }
    QVERIFY(withoutPathFlag >= 1);
    QVERIFY(emptyPath >= 1);
    // At least 700 of the 800 signals keep a whole record, so the gaps stay exceptions.
    QVERIFY(whole >= 700);
}

void StandinGameTest::killedGameFailsTheNextCapture()
{
    AttachedGame game(*library);
    QVERIFY2(game.error().isEmpty(), qPrintable(game.error()));
    // The PID, the session and a first snapshot are all taken while the game is alive; after the
    // kill they are what the checks work with.
    const std::uint32_t pid = game.pid();
    const SdkFunctionTable &api = game.api();
    const SessionHandle session = game.handle();
    SnapshotHandle before = 0;
    QCOMPARE(api.CaptureSnapshot(session, &before), SdkStatus(korvel::StatusOk));
    SnapshotGuard release(api, before);

    // Killed, it cannot clean up after itself (a game starting meanwhile may sweep its segment).
    game.process().kill();

    // A value that is not 0 beforehand shows that the failing call clears the handle instead of
    // leaving it untouched.
    SnapshotHandle after = 12345;
    const SdkStatus status = api.CaptureSnapshot(session, &after);
    QCOMPARE(status, SdkStatus(korvel::StatusProcessGone));
    QCOMPARE(after, SnapshotHandle(0));
    // The status must have a text of its own, different from the one for success, so that a user
    // can be told what happened.
    QVERIFY(!library->statusText(status).isEmpty());
    QVERIFY(library->statusText(status) != library->statusText(korvel::StatusOk));
    // The library removed what the dead game left behind.
    QVERIFY(!segmentExists(pid));
    // A snapshot taken before still reads its frozen frame.
    std::vector<TrainRecord> trains;
    // The copy must succeed and give all 60 trains although the process is gone, so a snapshot
    // does not depend on the game after it has been taken.
    QCOMPARE(copyAll(api.CopyTrains, before, trains), SdkStatus(korvel::StatusOk));
    QCOMPARE(trains.size(), std::size_t(60));
    // Later captures keep failing; a new session cannot be opened on the dead PID.
    QCOMPARE(api.CaptureSnapshot(session, &after), SdkStatus(korvel::StatusProcessGone));
    SessionHandle again = 0;
    // The status differs from that of the open session: a session whose process died reports
    // StatusProcessGone, while opening a PID that no longer exists reports StatusNoSuchProcess.
    QCOMPARE(api.OpenProcess(korvel::kOpenProcessAccess, pid, &again), SdkStatus(korvel::StatusNoSuchProcess));
    QCOMPARE(again, SessionHandle(0));
}

// The counterpart of killedGameFailsTheNextCapture: here the game is asked to stop and has to
// remove its segment itself. The segment is looked for before the library is called again, so the
// library cannot have removed it in a capture.
void StandinGameTest::terminatedGameRemovesItsSegment()
{
    StandinGameProcess game;
    const QString error = startGame(game);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const std::uint32_t pid = game.pid();
    QVERIFY(segmentExists(pid));
    // Opened while the game is still running, because the last check needs a session that outlives
    // its process.
    const GameSession session(*library, pid);
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));

    QVERIFY(game.terminate(10000)); // exit code 0: a clean stop (and no leak under the sanitizers)
    QVERIFY(!segmentExists(pid));
    QVERIFY(game.standardOutput().contains(QStringLiteral("TarvoRails.exe stopped pid=%1").arg(pid)));
    SnapshotHandle snapshot = 0;
    QCOMPARE(session.api().CaptureSnapshot(session.handle(), &snapshot), SdkStatus(korvel::StatusProcessGone));
}

void StandinGameTest::startupRemovesStaleSegments()
{
    // A segment as a killed game would leave it: named after a PID that no process has. The same
    // PID in another PID namespace (its inode here: 1, which none has) may be a live game there.
    const std::uint32_t dead = deadPid();
    // 0 means that no unused PID was found, and the test cannot go on without one.
    QVERIFY(dead != 0);
    const std::string name = frameSegmentName(dead);
    const std::string elsewhere = "/" + std::string(kFrameSegmentPrefix) + "1." + std::to_string(dead);
    // If the two names were the same, the test would demand that one segment be both removed and
    // kept.
    QVERIFY(name != elsewhere);
    for (const std::string &segment : {name, elsewhere}) {
        // O_EXCL makes the call fail if the name is already taken, so the test never takes over,
        // and later unlinks, a segment that is not its own.
        const int fd = ::shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        // A new segment has length 0 and is given one page's worth of bytes here; the descriptor
        // can be closed at once, since the name keeps the segment alive.
        QCOMPARE(::ftruncate(fd, 4096), 0);
        ::close(fd);
    }
    // Runs on every way out, including a failed check. The game should have removed the first name
    // by then, and unlinking a missing name just returns an error that is ignored.
    const auto unlinkBoth = qScopeGuard([&] {
        ::shm_unlink(name.c_str());
        ::shm_unlink(elsewhere.c_str());
    });

    StandinGameProcess game;
    const QString error = startGame(game);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The sweep has to be over by the time startGame returns, as there is no waiting here.
    QVERIFY(!segmentExists(dead));
    // On Linux, POSIX shared memory shows up as files under /dev/shm. The name already begins with
    // a slash, so it is simply appended.
    QVERIFY(QFile::exists(QStringLiteral("/dev/shm") + QString::fromStdString(elsewhere)));
}

void StandinGameTest::gamesRunSideBySide()
{
    StandinGameProcess first;
    StandinGameProcess twin;
    StandinGameProcess other;
    // The first two games get the same seed and the third another one; all three are started
    // before any is attached to.
    for (auto [game, seed] : {std::pair{&first, "7"}, std::pair{&twin, "7"}, std::pair{&other, "8"}}) {
        const QString error = startGame(*game, {QStringLiteral("--seed"), QString::fromLatin1(seed)});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    QVERIFY(first.pid() != twin.pid() && twin.pid() != other.pid());

    const GameSession firstSession(*library, first.pid());
    const GameSession twinSession(*library, twin.pid());
    const GameSession otherSession(*library, other.pid());
    // The order here is first, twin, other; the captures below use the same indices, so 0 and 1
    // are the equal pair and 2 is the odd one.
    const GameSession *sessions[] = {&firstSession, &twinSession, &otherSession};
    for (const GameSession *session : sessions)
        QVERIFY2(session->error().isEmpty(), qPrintable(session->error()));
    QVERIFY(sessions[0]->handle() != sessions[1]->handle() && sessions[1]->handle() != sessions[2]->handle());
    std::vector<CapturedTables> captures(3);
    for (std::size_t i = 0; i < 3; ++i) {
        const QString failure = sessions[i]->capture(captures[i]);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    // The same preset and seed give the same network; another seed another one.
    const auto sameBytes = [](const auto &a, const auto &b) {
        // The sizes are compared first, so memcmp never reads past the end of the shorter table.
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
    };
    // Only the fixed tables are compared. Trains move and the captures are not taken at the same
    // moment, so their records may differ even with equal seeds.
    QVERIFY(sameBytes(captures[0].tracks, captures[1].tracks));
    QVERIFY(sameBytes(captures[0].nodes, captures[1].nodes));
    QVERIFY(sameBytes(captures[0].stations, captures[1].stations));
    QVERIFY(sameBytes(captures[0].signalRecords, captures[1].signalRecords));
    QVERIFY(!sameBytes(captures[0].tracks, captures[2].tracks));
    QVERIFY(!sameBytes(captures[0].stations, captures[2].stations));
    // Another seed changes the content of the network but not the size that the preset sets.
    QCOMPARE(captures[2].tracks.size(), std::size_t(2000));

    // Stopping one leaves the others readable.
    QVERIFY(twin.terminate(10000));
    // The two remaining sessions must still capture while the session of the stopped game reports
    // it gone: one process ending must not affect the others' sessions.
    CapturedTables again;
    QVERIFY(firstSession.capture(again).isEmpty());
    QVERIFY(otherSession.capture(again).isEmpty());
    SnapshotHandle snapshot = 0;
    QCOMPARE(twinSession.api().CaptureSnapshot(twinSession.handle(), &snapshot), SdkStatus(korvel::StatusProcessGone));
}

void StandinGameTest::badOptionsAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Each row breaks another rule: a bad value for a known option, an unknown option, text where
    // a number is needed, and a number outside its range.
    QTest::newRow("unknown preset") << QStringList{QStringLiteral("--preset"), QStringLiteral("tiny")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--fast")};
    QTest::newRow("seed not a number") << QStringList{QStringLiteral("--seed"), QStringLiteral("abc")};
    QTest::newRow("tick rate out of range") << QStringList{QStringLiteral("--tick-hz"), QStringLiteral("0")};
}

void StandinGameTest::badOptionsAreRefused()
{
    QFETCH(QStringList, arguments);
    // A plain QProcess is used because these games are meant to exit by themselves and never get
    // as far as being ready.
    QProcess process;
    process.start(gameExecutable(), arguments);
    // False if the process could not be started or is still running after 20 seconds, for example
    // because it accepted the options and began to play.
    QVERIFY(process.waitForFinished(20000));
    // Checked before the exit code, because the code means nothing after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardError().contains("TarvoRails.exe:"));
    // Anything waiting for the ready line must not take a refused start for a running game.
    QVERIFY(!process.readAllStandardOutput().contains("ready"));
}

// Creates an application object without a GUI, so the tests run without a display; decoding with
// QImageReader and QImage does not need one.
QTEST_GUILESS_MAIN(StandinGameTest)
#include "tst_standin_game.moc"
