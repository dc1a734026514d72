// Block working in the stand-in game, seen through the real library: who holds which track,
// trains waiting in front of signals at stop and at single-track sections, and the two switches
// that make trains wait for ever (a deadlock, a stuck train).
#include "StandinTestSupport.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

using namespace standin;
using namespace standin::testing;

namespace {

QString hex(std::uint64_t id)
{
    return QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0')).toUpper();
}

bool isStopState(std::int32_t nativeState)
{
    return nativeState == 3 || nativeState == 4; // Sémaphore, Carré
}

// One capture read the way a signal box reads it: who holds each track, what each train waits for.
struct BlockView {
    const CapturedTables &t;
    std::unordered_map<std::uint64_t, const TrackRecord *> tracks;
    std::unordered_map<std::uint64_t, const TrackNodeRecord *> nodes;
    std::unordered_map<std::uint64_t, const TrainRecord *> trains;
    std::unordered_map<std::uint64_t, std::int32_t> states;
    std::unordered_map<std::uint64_t, std::vector<const SignalRecord *>> signalsOn;
    std::unordered_map<std::uint64_t, std::set<std::uint64_t>> holders;        // track → trains
    std::unordered_map<std::uint64_t, std::unordered_set<std::uint64_t>> held; // train → tracks
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> reserved;    // train → tracks in order

    explicit BlockView(const CapturedTables &tables)
        : t(tables)
    {
        for (const TrackRecord &track : t.tracks)
            tracks.emplace(track.id, &track);
        for (const TrackNodeRecord &node : t.nodes)
            nodes.emplace(node.id, &node);
        for (const TrainRecord &train : t.trains)
            trains.emplace(train.id, &train);
        for (const SignalStateRecord &state : t.states)
            states.emplace(state.id, state.nativeState);
        for (const SignalRecord &signal : t.signalRecords)
            signalsOn[signal.track].push_back(&signal);
        for (const auto *usages : {&t.occupations, &t.reservations}) {
            for (const TrackUsageRecord &usage : usages->value_or(std::vector<TrackUsageRecord>{})) {
                holders[usage.track].insert(usage.train);
                held[usage.train].insert(usage.track);
            }
        }
        for (const TrackUsageRecord &usage : t.reservations.value_or(std::vector<TrackUsageRecord>{})) {
            std::vector<std::uint64_t> &order = reserved[usage.train];
            if (order.empty() || order.back() != usage.track)
                order.push_back(usage.track);
        }
    }

    const std::vector<std::uint64_t> &path(std::uint64_t train) const
    {
        static const std::vector<std::uint64_t> none;
        const auto found = t.paths.find(train);
        return found == t.paths.end() ? none : found->second;
    }
    bool holds(std::uint64_t train, std::uint64_t track) const
    {
        const auto found = held.find(train);
        return found != held.end() && found->second.count(track);
    }
    // A positioned train whose measured speed is 0.
    bool standing(std::uint64_t train) const
    {
        const TrainRecord &record = *trains.at(train);
        return (record.flags & korvel::TrainPositioned) && (record.flags & korvel::TrainSpeedAvailable)
            && !(record.flags & korvel::TrainSpeedDefaulted) && record.speed == 0;
    }
    bool inStation(std::uint64_t track) const { return tracks.at(track)->stationId != 0; }
    // Index in the path of the first track beyond what the train holds.
    std::optional<std::size_t> nextIndex(std::uint64_t train) const
    {
        const std::vector<std::uint64_t> &p = path(train);
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (!holds(train, p[i]))
                return i;
        }
        return std::nullopt;
    }
    // The other train holding the first track beyond what `train` holds, if any.
    std::optional<std::uint64_t> blocker(std::uint64_t train) const
    {
        const std::optional<std::size_t> next = nextIndex(train);
        if (!next)
            return std::nullopt;
        const auto found = holders.find(path(train)[*next]);
        if (found == holders.end() || found->second.empty())
            return std::nullopt;
        return *found->second.begin();
    }
    // The first other train holding a track of the block beyond what `train` holds, if any: a
    // train reserves its next block whole, so it waits for any train in it, not only for one on
    // its first track. The block ends at the first path signal on open line that faces the train.
    std::optional<std::uint64_t> blockHolder(std::uint64_t train) const
    {
        const std::optional<std::size_t> next = nextIndex(train);
        if (!next)
            return std::nullopt;
        const std::vector<std::uint64_t> &p = path(train);
        for (std::size_t i = *next; i < p.size(); ++i) {
            if (const auto found = holders.find(p[i]); found != holders.end()) {
                for (const std::uint64_t other : found->second) {
                    if (other != train)
                        return other;
                }
            }
            if (i + 1 < p.size() && !inStation(p[i]) && !pathSignalsFacing(p[i], p[i + 1]).empty())
                break;
        }
        return std::nullopt;
    }
    // Block signals (path signals) on `track` that face a train going on to `next`.
    std::vector<const SignalRecord *> pathSignalsFacing(std::uint64_t track, std::uint64_t next) const
    {
        std::vector<const SignalRecord *> facing;
        for (const SignalRecord *signal : signalsFacing(track, next)) {
            if (signal->kind == korvel::SignalPath)
                facing.push_back(signal);
        }
        return facing;
    }
    // Path and one-way signals on `track` that face a train going on to `next`.
    std::vector<const SignalRecord *> signalsFacing(std::uint64_t track, std::uint64_t next) const
    {
        std::vector<const SignalRecord *> facing;
        const auto found = signalsOn.find(track);
        if (found == signalsOn.end())
            return facing;
        const TrackNodeRecord &node = *nodes.at(track);
        for (const SignalRecord *signal : found->second) {
            if ((signal->kind == korvel::SignalPath || signal->kind == korvel::SignalOneWay)
                && (signal->direction > 0 ? node.linkB : node.linkA) == next)
                facing.push_back(signal);
        }
        return facing;
    }
    // Trains on a cycle of standing trains, each waiting for a block in which the next one holds a track.
    std::set<std::uint64_t> deadlocked() const
    {
        std::unordered_map<std::uint64_t, std::uint64_t> waitsFor;
        for (const TrainRecord &train : t.trains) {
            if (standing(train.id)) {
                if (const std::optional<std::uint64_t> other = blockHolder(train.id))
                    waitsFor.emplace(train.id, *other);
            }
        }
        std::set<std::uint64_t> onCycle;
        std::unordered_set<std::uint64_t> done;
        for (const auto &[start, unused] : waitsFor) {
            std::vector<std::uint64_t> walk;
            std::unordered_set<std::uint64_t> inWalk;
            std::uint64_t at = start;
            while (!done.count(at) && !inWalk.count(at) && waitsFor.count(at)) {
                walk.push_back(at);
                inWalk.insert(at);
                at = waitsFor.at(at);
            }
            if (inWalk.count(at)) {
                for (auto it = std::find(walk.begin(), walk.end(), at); it != walk.end(); ++it)
                    onCycle.insert(*it);
            }
            done.insert(walk.begin(), walk.end());
        }
        return onCycle;
    }
};

// Violations of block working in one capture: a track held by two trains, reservations that are
// not the first tracks of the path, a train standing on open line with nothing to show why
// (apart from `stuck`).
QStringList blockProblems(const BlockView &view, std::optional<std::uint64_t> stuck)
{
    QStringList problems;
    for (const TrainRecord &train : view.t.trains) {
        if (!view.standing(train.id) || view.inStation(train.track) || train.id == stuck)
            continue;
        const std::optional<std::size_t> next = view.nextIndex(train.id);
        bool explained = !next || view.blocker(train.id);
        if (!explained && *next > 0) {
            const std::vector<std::uint64_t> &path = view.path(train.id);
            for (const SignalRecord *signal : view.signalsFacing(path[*next - 1], path[*next]))
                explained = explained || isStopState(view.states.at(signal->id));
        }
        if (!explained)
            problems << QStringLiteral("train %1 stands on open line for no visible reason").arg(hex(train.id));
    }
    for (const auto &[track, trains] : view.holders) {
        if (trains.size() > 1)
            problems << QStringLiteral("track %1 held by %2 trains").arg(hex(track)).arg(trains.size());
    }
    for (const auto &[train, order] : view.reserved) {
        const std::vector<std::uint64_t> &path = view.path(train);
        if (path.empty())
            continue; // shunting moves have no calculated path
        if (order.size() > path.size() || !std::equal(order.begin(), order.end(), path.begin()))
            problems << QStringLiteral("reservations of %1 are not the start of its path").arg(hex(train));
    }
    return problems;
}

std::vector<std::uint64_t> printedIds(const QString &output, const QString &pattern)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern, QRegularExpression::MultilineOption).match(output);
    std::vector<std::uint64_t> ids;
    if (!match.hasMatch())
        return ids;
    for (const QString &id : match.captured(1).split(QLatin1Char(','))) {
        bool ok = false;
        ids.push_back(id.toULongLong(&ok, 16));
        if (!ok || id.size() != 16 || id != id.toUpper())
            return {};
    }
    return ids;
}

} // namespace

class StandinBlocksTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void noTrackHeldByTwoTrains_data();
    void noTrackHeldByTwoTrains();
    void trainWaitsAtSignalAtStop();
    void opposingTrainsWaitAtSingleTrack();
    void deadlockSwitch();
    void stuckTrainSwitch();

private:
    std::unique_ptr<KorvelLibrary> library;
};

void StandinBlocksTest::initTestCase()
{
    library = std::make_unique<KorvelLibrary>(libraryPath());
    QString error;
    QVERIFY2(library->load(error), qPrintable(error));
}

void StandinBlocksTest::cleanupTestCase()
{
    library.reset();
}

void StandinBlocksTest::noTrackHeldByTwoTrains_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("faults");
    QTest::newRow("demo") << QStringList{QStringLiteral("--time-scale"), QStringLiteral("8")} << false;
    QTest::newRow("demo, both faults")
        << QStringList{QStringLiteral("--time-scale"), QStringLiteral("8"), QStringLiteral("--deadlock"),
                       QStringLiteral("--stuck-train")}
        << true;
    QTest::newRow("large") << QStringList{QStringLiteral("--preset"), QStringLiteral("large"), QStringLiteral("--time-scale"),
                                          QStringLiteral("8")}
                           << false;
}

void StandinBlocksTest::noTrackHeldByTwoTrains()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, faults);
    AttachedGame game(*library, arguments);
    QVERIFY2(game.error().isEmpty(), qPrintable(game.error()));
    const std::vector<std::uint64_t> printed =
        printedIds(game.process().standardOutput(), QStringLiteral("^TarvoRails.exe deadlock trains=(\\S+)$"));
    QCOMPARE(printed.empty(), !faults);
    const std::vector<std::uint64_t> stuck =
        printedIds(game.process().standardOutput(), QStringLiteral("^TarvoRails.exe stuck train=(\\S+)$"));
    QCOMPARE(stuck.empty(), !faults);

    // Over a minute of game time: trains move, some stand, and block working holds in every
    // capture; every train that stands on open line shows why, but for the stuck one.
    int standing = 0;
    int moved = 0;
    std::unordered_map<std::uint64_t, std::uint64_t> firstTrack;
    CapturedTables t;
    for (int capture = 0; capture < 40; ++capture) {
        const QString failure = game.capture(t);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const BlockView view(t);
        const QStringList problems = blockProblems(view, stuck.empty() ? std::nullopt : std::optional(stuck.front()));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 10).join(QLatin1Char('\n'))));
        const std::set<std::uint64_t> cycle = view.deadlocked();
        QCOMPARE(cycle, std::set<std::uint64_t>(printed.begin(), printed.end()));
        for (const TrainRecord &train : t.trains) {
            standing += view.standing(train.id);
            if (train.flags & korvel::TrainPositioned)
                moved += firstTrack.emplace(train.id, train.track).first->second != train.track;
        }
        QThread::msleep(150);
    }
    QVERIFY2(standing > 0 && moved > 0, qPrintable(QStringLiteral("%1 standing, %2 moved").arg(standing).arg(moved)));
}

void StandinBlocksTest::trainWaitsAtSignalAtStop()
{
    AttachedGame game(*library, {QStringLiteral("--time-scale"), QStringLiteral("8")});
    QVERIFY2(game.error().isEmpty(), qPrintable(game.error()));

    // Every train standing on open line in front of a signal that guards the next track stands at
    // the end of what it holds, and the signal shows a stop; once the way clears it goes on.
    struct Wait {
        std::uint64_t train;
        std::uint64_t next;
    };
    std::optional<Wait> watched;
    bool wentOn = false;
    int waits = 0;
    QElapsedTimer clock;
    clock.start();
    CapturedTables t;
    while (!wentOn && clock.elapsed() < 90000) {
        const QString failure = game.capture(t);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const BlockView view(t);
        for (const TrainRecord &train : t.trains) {
            if (!view.standing(train.id) || view.inStation(train.track))
                continue;
            const std::optional<std::size_t> next = view.nextIndex(train.id);
            if (!next || *next == 0)
                continue;
            const std::vector<std::uint64_t> &path = view.path(train.id);
            for (const SignalRecord *signal : view.signalsFacing(path[*next - 1], path[*next])) {
                const std::int32_t state = view.states.at(signal->id);
                QVERIFY2(isStopState(state), qPrintable(QStringLiteral("train %1 stands before signal %2 in state %3")
                                                             .arg(hex(train.id), hex(signal->id)).arg(state)));
                ++waits;
                if (!watched && view.blocker(train.id))
                    watched = Wait{train.id, path[*next]};
            }
        }
        if (watched && view.holds(watched->train, watched->next))
            wentOn = true;
        QThread::msleep(100);
    }
    QVERIFY2(watched, qPrintable(QStringLiteral("no train waited at a signal for a held track (%1 waits)").arg(waits)));
    QVERIFY2(wentOn, qPrintable(QStringLiteral("train %1 never went on").arg(hex(watched->train))));
}

void StandinBlocksTest::opposingTrainsWaitAtSingleTrack()
{
    AttachedGame game(*library, {QStringLiteral("--time-scale"), QStringLiteral("8")});
    QVERIFY2(game.error().isEmpty(), qPrintable(game.error()));

    // A train stands because the next track of open line is held by a train coming the other
    // way on it; later it goes on there, after the other one has gone.
    struct Wait {
        std::uint64_t train;
        std::uint64_t other;
        std::uint64_t next;
    };
    std::optional<Wait> watched;
    bool wentOn = false;
    QElapsedTimer clock;
    clock.start();
    CapturedTables t;
    while (!wentOn && clock.elapsed() < 120000) {
        const QString failure = game.capture(t);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const BlockView view(t);
        if (watched && view.holds(watched->train, watched->next)) {
            QVERIFY(!view.holds(watched->other, watched->next));
            wentOn = true;
        }
        for (const TrainRecord &train : t.trains) {
            if (watched || !view.standing(train.id))
                continue;
            const std::optional<std::size_t> next = view.nextIndex(train.id);
            const std::optional<std::uint64_t> other = view.blocker(train.id);
            const std::vector<std::uint64_t> &path = view.path(train.id);
            if (!next || !other || *next + 1 >= path.size() || view.inStation(path[*next]))
                continue;
            // Coming the other way: the other train goes from the track after it onto it.
            const std::vector<std::uint64_t> &otherPath = view.path(*other);
            const auto at = std::find(otherPath.begin(), otherPath.end(), path[*next]);
            const bool opposing = at != otherPath.end()
                && (at != otherPath.begin() ? *(at - 1) == path[*next + 1]
                                            : at + 1 != otherPath.end() && *(at + 1) != path[*next + 1]);
            if (opposing)
                watched = Wait{train.id, *other, path[*next]};
        }
        QThread::msleep(100);
    }
    QVERIFY2(watched, "no train waited for one coming the other way");
    QVERIFY2(wentOn, qPrintable(QStringLiteral("train %1 never went on").arg(hex(watched->train))));
}

void StandinBlocksTest::deadlockSwitch()
{
    AttachedGame game(*library, {QStringLiteral("--deadlock")});
    QVERIFY2(game.error().isEmpty(), qPrintable(game.error()));
    const std::vector<std::uint64_t> printed =
        printedIds(game.process().standardOutput(), QStringLiteral("^TarvoRails.exe deadlock trains=(\\S+)$"));
    QVERIFY2(printed.size() >= 2, qPrintable(game.process().standardOutput()));
    const std::set<std::uint64_t> members(printed.begin(), printed.end());
    QCOMPARE(members.size(), printed.size());

    // From the first capture on, exactly these trains stand on a cycle, each waiting for a track
    // the next one in the printed order holds, and none of them moves again.
    std::map<std::uint64_t, std::pair<std::uint64_t, double>> places;
    CapturedTables t;
    for (int capture = 0; capture < 30; ++capture) {
        const QString failure = game.capture(t);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const BlockView view(t);
        QCOMPARE(view.deadlocked(), members);
        for (std::size_t i = 0; i < printed.size(); ++i) {
            QVERIFY(view.standing(printed[i]));
            QCOMPARE(view.blocker(printed[i]), std::optional<std::uint64_t>(printed[(i + 1) % printed.size()]));
            QVERIFY(!view.inStation(view.trains.at(printed[i])->track));
            const TrainRecord &record = *view.trains.at(printed[i]);
            const auto place = places.emplace(record.id, std::pair{record.track, record.fraction}).first->second;
            QCOMPARE(hex(record.track), hex(place.first));
            QCOMPARE(record.fraction, place.second);
        }
        QThread::msleep(100);
    }
}

void StandinBlocksTest::stuckTrainSwitch()
{
    AttachedGame game(*library, {QStringLiteral("--stuck-train"), QStringLiteral("--time-scale"), QStringLiteral("8")});
    QVERIFY2(game.error().isEmpty(), qPrintable(game.error()));
    const std::vector<std::uint64_t> printed =
        printedIds(game.process().standardOutput(), QStringLiteral("^TarvoRails.exe stuck train=(\\S+)$"));
    QCOMPARE(printed.size(), std::size_t(1));
    const std::uint64_t stuck = printed.front();

    // It stops on open line, with nothing visible to hold it: the next track of its path is
    // free and no signal on what it holds ahead shows a stop. Then it stays there.
    QElapsedTimer clock;
    clock.start();
    CapturedTables t;
    std::optional<std::pair<std::uint64_t, double>> place;
    int stillSince = 0;
    while (stillSince < 30 && clock.elapsed() < 90000) {
        const QString failure = game.capture(t);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const BlockView view(t);
        const TrainRecord &record = *view.trains.at(stuck);
        bool unexplained = view.standing(stuck) && !view.inStation(record.track) && !view.blocker(stuck);
        const std::vector<std::uint64_t> &path = view.path(stuck);
        const std::optional<std::size_t> next = view.nextIndex(stuck);
        for (std::size_t i = 0; unexplained && i + 1 < path.size() && i + 1 <= next.value_or(path.size()); ++i) {
            for (const SignalRecord *signal : view.signalsFacing(path[i], path[i + 1])) {
                const bool behind = i == 0
                    && (record.direction > 0 ? signal->fraction <= record.fraction : signal->fraction >= record.fraction);
                unexplained = unexplained && (behind || !isStopState(view.states.at(signal->id)));
            }
        }
        if (place) {
            // Once stopped, it never moves again.
            QVERIFY(view.standing(stuck));
            QCOMPARE(hex(record.track), hex(place->first));
            QCOMPARE(record.fraction, place->second);
            ++stillSince;
        } else if (unexplained) {
            place = std::pair{record.track, record.fraction};
            stillSince = 1;
        }
        QThread::msleep(100);
    }
    QVERIFY2(place, "the train never stopped");
    QVERIFY2(stillSince >= 30, qPrintable(QString::number(stillSince)));
}

QTEST_GUILESS_MAIN(StandinBlocksTest)
#include "tst_standin_blocks.moc"
