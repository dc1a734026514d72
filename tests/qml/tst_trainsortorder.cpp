// The train table's order kept from one capture to the next: after any change of keys, of the
// table's order or of the rows kept, it is the order a sort made anew would give, rows of equal
// keys in the table's order.
#include "TrainSortOrder.h"

#include <QCollator>
#include <QLocale>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using tarvo::LiveSnapshot;
using tarvo::LiveSnapshotPtr;
using tarvo::TrainEntry;
using tarvo::TrainSortOrder;

namespace {

// Matches the text slot of a sort key, which is handed the snapshot too. The name lies in the
// train itself, so the snapshot goes unread.
QString nameOf(const LiveSnapshot &, const TrainEntry &train)
{
    return train.name;
}

// Compares the exact characters, so "ter" and "TER" count as different here although the collation
// ties them. The row "case aside, equal texts keep the table's order" rests on that difference.
bool sameName(const LiveSnapshot &, const TrainEntry &a, const LiveSnapshot &, const TrainEntry &b)
{
    return a.name == b.name;
}

// Gives the speed raw, not a number included; the reference sort below maps that case itself.
double speedOf(const TrainEntry &train)
{
    return train.speed;
}

// A key is filled either with the two text functions or with the number function. sortedAnew tells
// the two kinds apart by whether `text` is set.
const TrainSortOrder::Key byName{&nameOf, &sameName, nullptr};
const TrainSortOrder::Key bySpeed{nullptr, nullptr, &speedOf};

// Builds a fresh table on each call, so two captures written with the same trains still hold
// separate tables and only their contents are equal.
LiveSnapshotPtr snapshotOf(std::vector<TrainEntry> trains)
{
    auto snapshot = std::make_shared<LiveSnapshot>();
    snapshot->trains = std::make_shared<const std::vector<TrainEntry>>(std::move(trains));
    return snapshot;
}

// Trains written "id:name", in table order.
LiveSnapshotPtr named(const QStringList &trains)
{
    std::vector<TrainEntry> entries;
    for (const QString &text : trains) {
        TrainEntry train;
        train.id = text.section(u':', 0, 0).toULongLong();
        // Takes all that follows the first colon, so a name may hold colons itself, and "1:" gives
        // an empty name.
        train.name = text.section(u':', 1);
        entries.push_back(train);
    }
    return snapshotOf(std::move(entries));
}

// Trains written "id:speed", "nan" for not a number.
LiveSnapshotPtr timed(const QStringList &trains)
{
    std::vector<TrainEntry> entries;
    for (const QString &text : trains) {
        TrainEntry train;
        train.id = text.section(u':', 0, 0).toULongLong();
        const QString speed = text.section(u':', 1);
        train.speed = speed == u"nan" ? std::numeric_limits<double>::quiet_NaN() : speed.toDouble();
        entries.push_back(train);
    }
    return snapshotOf(std::move(entries));
}

// Positions 0 to n-1, the table's own order with no row filtered out. Ties are settled by this
// order, so the callers start from it before each sort.
std::vector<std::uint32_t> every(const LiveSnapshot &snapshot)
{
    std::vector<std::uint32_t> positions;
    for (std::uint32_t i = 0; i < snapshot.trains->size(); ++i)
        positions.push_back(i);
    return positions;
}

// Turns positions into ids, so that an expected order can be written down without regard to where
// the table holds each train. Each position must lie within this same snapshot's table.
QList<quint64> idsIn(const LiveSnapshot &snapshot, const std::vector<std::uint32_t> &positions)
{
    QList<quint64> ids;
    for (const std::uint32_t position : positions)
        ids << (*snapshot.trains)[position].id;
    return ids;
}

// The order of `positions` as a plain stable sort gives it, without the order kept: the reader's
// order of the names (accents and case aside, numbers by value) or the speeds, not a number as -1.
QList<quint64> sortedAnew(const LiveSnapshotPtr &snapshot, std::vector<std::uint32_t> positions,
                          const TrainSortOrder::Key &key, bool descending)
{
    QCollator collator{QLocale(QLocale::French)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    const std::vector<TrainEntry> &trains = *snapshot->trains;
    // Not a number compares false with everything, so it would seem equal to both 10 and 30 and
    // leave the comparison without a consistent order. As -1 it sorts below 0 and ties with a real
    // -1.
    const auto speed = [&](std::uint32_t i) { return std::isnan(trains[i].speed) ? -1.0 : trains[i].speed; };
    // Rows of equal keys stay as `positions` had them on entry, which is the table's order only if
    // the caller passes the positions ascending.
    std::stable_sort(positions.begin(), positions.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int compared = key.text ? collator.compare(trains[a].name, trains[b].name)
                             : speed(a) < speed(b) ? -1
                             : speed(a) > speed(b) ? 1
                                                   : 0;
        // Turns the comparison round rather than the finished list: for x, a, x the descending
        // order is first x, second x, a, with the ties still in table order. Equal keys give false
        // both ways, as the sort requires.
        return descending ? compared > 0 : compared < 0;
    });
    return idsIn(*snapshot, positions);
}

} // namespace

// Tests one property at three scales: pairs of small captures whose result is spelled out, one
// table sorted under changing keys, and long random runs compared with the reference sort alone.
class TrainSortOrderTest : public QObject
{
    Q_OBJECT

    void checkTwoCaptures(const LiveSnapshotPtr &first, const LiveSnapshotPtr &second, const TrainSortOrder::Key &key,
                          bool descending, const QList<quint64> &expected)
    {
        // One object serves both sorts, so the second one meets whatever the first left in it. A
        // new object for each would test only sorting from nothing.
        TrainSortOrder order;
        std::vector<std::uint32_t> positions = every(*first);
        order.sort(first, positions, key, descending);
        QCOMPARE(idsIn(*first, positions), sortedAnew(first, every(*first), key, descending));
        // Filled again because positions into the first table mean nothing in the second, which
        // may be shorter, longer or in another order.
        positions = every(*second);
        order.sort(second, positions, key, descending);
        // The order written by hand comes first; the comparison after it then checks that the
        // reference sort agrees with the hand-written one as well.
        QCOMPARE(idsIn(*second, positions), expected);
        QCOMPARE(idsIn(*second, positions), sortedAnew(second, every(*second), key, descending));
    }

private slots:
    void textKeys_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QList<quint64>>("expected");
        const QStringList four{"1:B", "2:C", "3:D", "4:E"};
        QTest::newRow("nothing changed") << four << four << false << QList<quint64>{1, 2, 3, 4};
        QTest::newRow("a key changed moves its row to the end")
            << four << QStringList{"1:B", "2:Z", "3:D", "4:E"} << false << QList<quint64>{1, 3, 4, 2};
        QTest::newRow("a key changed moves its row to the front")
            << four << QStringList{"1:B", "2:C", "3:A", "4:E"} << false << QList<quint64>{3, 1, 2, 4};
        QTest::newRow("two keys swapped") << four << QStringList{"1:E", "2:C", "3:D", "4:B"} << false
                                          << QList<quint64>{4, 2, 3, 1};
        QTest::newRow("a key changed, the other way")
            << four << QStringList{"1:B", "2:Z", "3:D", "4:E"} << true << QList<quint64>{2, 4, 3, 1};
        const QStringList ties{"1:x", "2:a", "3:x", "4:b", "5:x"};
        QTest::newRow("equal keys in the table's order") << ties << ties << false << QList<quint64>{2, 4, 1, 3, 5};
        QTest::newRow("equal keys in the table's order, the other way")
            << ties << ties << true << QList<quint64>{1, 3, 5, 4, 2};
        // Train 1 joins train 2 at "b" and stays ahead of it, position 0 coming before position 1.
        QTest::newRow("a key becomes equal to another's, behind it in the table")
            << QStringList{"1:a", "2:b", "3:c"} << QStringList{"1:b", "2:b", "3:c"} << false << QList<quint64>{1, 2, 3};
        QTest::newRow("a key becomes equal to another's, ahead of it in the table")
            << QStringList{"1:a", "2:b", "3:c"} << QStringList{"1:a", "2:c", "3:c"} << false << QList<quint64>{1, 2, 3};
        // Train 3 drops out of the middle of the three "x". Digits collate before letters, so "0"
        // leads, then "a" and "b", and trains 1 and 5 close the list.
        QTest::newRow("a key leaves its equals")
            << ties << QStringList{"1:x", "2:a", "3:0", "4:b", "5:x"} << false << QList<quint64>{3, 2, 4, 1, 5};
        // No train's name changes here, only positions 0 and 1 trade trains. The tie at "x" must
        // follow the new table, so looking for changed keys alone would miss it.
        QTest::newRow("the table moves trains of equal keys past each other")
            << QStringList{"1:x", "2:x", "3:a"} << QStringList{"2:x", "1:x", "3:a"} << false << QList<quint64>{3, 2, 1};
        QTest::newRow("the table moves every train, keys kept")
            << four << QStringList{"4:E", "3:D", "2:C", "1:B"} << false << QList<quint64>{1, 2, 3, 4};
        QTest::newRow("a train joins") << four << QStringList{"1:B", "2:C", "3:D", "4:E", "5:A"} << false
                                       << QList<quint64>{5, 1, 2, 3, 4};
        // Trains 3 and 4 each move up one position in the table, so a position kept from the first
        // capture would point at the wrong train.
        QTest::newRow("a train leaves") << four << QStringList{"1:B", "3:D", "4:E"} << false
                                        << QList<quint64>{1, 3, 4};
        // Position 1 holds "C" in both captures and only the id differs, so the result must name
        // train 9 and no longer train 2.
        QTest::newRow("a train leaves, another takes its place and its key")
            << four << QStringList{"1:B", "9:C", "3:D", "4:E"} << false << QList<quint64>{1, 9, 3, 4};
        // The order is écluse 2, Ligne 4, TER 9, TER 10. Comparing plain character codes would put
        // "é" last and "TER 10" before "TER 9".
        QTest::newRow("accents and case aside, numbers by value")
            << QStringList{"1:a", "2:b", "3:c", "4:d"} << QStringList{"1:TER 10", "2:écluse 2", "3:TER 9", "4:Ligne 4"}
            << false << QList<quint64>{2, 4, 3, 1};
        QTest::newRow("case aside, equal texts keep the table's order")
            << QStringList{"1:ter", "2:TER", "3:a"} << QStringList{"1:TER", "2:ter", "3:a"} << false
            << QList<quint64>{3, 1, 2};
        // The id does not single out a row here: the two trains numbered 1 end up on either side
        // of train 2, as "b", "c", "d".
        QTest::newRow("a repeated id") << QStringList{"1:b", "1:a", "2:c"} << QStringList{"1:b", "1:d", "2:c"}
                                       << false << QList<quint64>{1, 2, 1};
    }

    void textKeys()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(bool, descending);
        QFETCH(QList<quint64>, expected);
        checkTwoCaptures(named(first), named(second), byName, descending, expected);
    }

    void numberKeys_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QList<quint64>>("expected");
        const QStringList three{"1:30", "2:10", "3:20"};
        QTest::newRow("a speed changed") << three << QStringList{"1:30", "2:40", "3:20"} << false
                                         << QList<quint64>{3, 1, 2};
        QTest::newRow("a speed changed, the other way") << three << QStringList{"1:30", "2:40", "3:20"} << true
                                                        << QList<quint64>{2, 1, 3};
        // Descending, yet 1, 2, 3 and not 3, 2, 1: the direction does not reverse ties.
        QTest::newRow("equal speeds in the table's order") << three << QStringList{"1:20", "2:20", "3:20"} << true
                                                           << QList<quint64>{1, 2, 3};
        // Trains 2 and 3 both count as -1 and keep their table order, then come 0 and 30.
        QTest::newRow("not a number sorts as no speed")
            << three << QStringList{"1:30", "2:nan", "3:-1", "4:0"} << false << QList<quint64>{2, 3, 4, 1};
        // Not a number differs even from itself, so a plain equality test would call train 1
        // changed. It counts as -1 both times: ahead of 5 in the first capture, behind -3 in the
        // second.
        QTest::newRow("not a number, kept") << QStringList{"1:nan", "2:5"} << QStringList{"1:nan", "2:-3"} << false
                                            << QList<quint64>{2, 1};
    }

    void numberKeys()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(bool, descending);
        QFETCH(QList<quint64>, expected);
        checkTwoCaptures(timed(first), timed(second), bySpeed, descending, expected);
    }

    // Another key or direction than the last sort's starts anew.
    void anotherKeySortsAnew()
    {
        std::vector<TrainEntry> trains;
        for (int i = 0; i < 6; ++i) {
            TrainEntry train;
            train.id = std::uint64_t(i + 1);
            // Names run from "f" down to "a" while speeds repeat 0, 1, 2. By name the ids come out
            // 6 to 1, by speed 1, 4, 2, 5, 3, 6, so an order kept from the wrong key shows.
            train.name = QString(QChar(u'f' - i));
            train.speed = i % 3;
            trains.push_back(train);
        }
        const LiveSnapshotPtr snapshot = snapshotOf(trains);
        TrainSortOrder order;
        // Each step changes just one thing, the key or the direction, while the snapshot stays the
        // same. Nothing in the table hints that the last order no longer applies.
        for (const auto &[key, descending] : {std::pair{byName, false}, std::pair{bySpeed, false}, std::pair{bySpeed, true},
                                              std::pair{byName, true}, std::pair{byName, false}}) {
            std::vector<std::uint32_t> positions = every(*snapshot);
            order.sort(snapshot, positions, key, descending);
            QCOMPARE(idsIn(*snapshot, positions), sortedAnew(snapshot, every(*snapshot), key, descending));
        }
    }

    // Many captures of a long list: keys changing, trains coming and going, the table reordered,
    // the rows kept a changing part of it; after each, the order kept is the order made anew.
    void manyCapturesEndAsASortMadeAnew_data()
    {
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("descending");
        QTest::newRow("names") << true << false;
        QTest::newRow("names, the other way") << true << true;
        QTest::newRow("speeds") << false << false;
        QTest::newRow("speeds, the other way") << false << true;
    }

    void manyCapturesEndAsASortMadeAnew()
    {
        QFETCH(bool, text);
        QFETCH(bool, descending);
        const TrainSortOrder::Key key = text ? byName : bySpeed;
        // A fixed seed repeats the same captures on each run, so a failure can be reproduced.
        std::mt19937 random(7);
        // Gives 0 to n-1; n must be above zero, since it divides.
        const auto below = [&](int n) { return int(random() % std::uint32_t(n)); };
        // Few names and speeds: many equal keys.
        const QStringList names{"TER 1", "TER 2", "ter 2", "Fret", "IC 10", "IC 9", "écluse", "Ecluse", ""};
        std::vector<TrainEntry> trains;
        // Ids only count up, so a train that joins never takes the id of one that left.
        std::uint64_t nextId = 1;
        const auto newTrain = [&] {
            TrainEntry train;
            train.id = nextId++;
            train.name = names.at(below(int(names.size())));
            train.speed = below(5) == 0 ? std::numeric_limits<double>::quiet_NaN() : below(8) * 10;
            return train;
        };
        for (int i = 0; i < 300; ++i)
            trains.push_back(newTrain());
        // Kept across all 150 captures, so an error left behind by one sort can still surface in a
        // later one.
        TrainSortOrder order;
        for (int capture = 0; capture < 150; ++capture) {
            for (TrainEntry &train : trains) {
                if (below(20) == 0)
                    train.name = names.at(below(int(names.size())));
                // Draws figures only, so speeds that are not a number thin out over the captures
                // and return only with new trains.
                if (below(10) == 0)
                    train.speed = below(8) * 10;
            }
            if (below(4) == 0)
                std::swap(trains[std::size_t(below(int(trains.size())))], trains[std::size_t(below(int(trains.size())))]);
            // At most one train leaves per capture, so 300 trains less 150 captures can never
            // empty the table, which `below` relies on.
            if (below(6) == 0)
                trains.erase(trains.begin() + below(int(trains.size())));
            if (below(6) == 0)
                trains.insert(trains.begin() + below(int(trains.size())), newTrain());
            const LiveSnapshotPtr snapshot = snapshotOf(trains);
            std::vector<std::uint32_t> positions;
            const int skipped = below(3) == 0 ? 7 : 0; // now and then a filter keeps a part only
            // When filtering, every seventh position is dropped, and the capture number shifts
            // which: positions 0, 7, 14 at capture 0, then 6, 13, 20 at capture 1. Rows thus leave
            // and return though their trains stay in the table.
            for (std::uint32_t i = 0; i < trains.size(); ++i)
                if (!skipped || (i + std::uint32_t(capture)) % std::uint32_t(skipped) != 0)
                    positions.push_back(i);
            // Copied before the sort rearranges `positions`, because the reference sort needs the
            // same rows still in table order.
            const std::vector<std::uint32_t> kept = positions;
            order.sort(snapshot, positions, key, descending);
            QCOMPARE(idsIn(*snapshot, positions), sortedAnew(snapshot, kept, key, descending));
        }
    }
};

QTEST_GUILESS_MAIN(TrainSortOrderTest)
#include "tst_trainsortorder.moc"
