// The train list's filter: the search text over name, id text and line, the location and motion
// boxes, each step able to refuse a train.
#include "TrainFilter.h"

#include <QTest>

using tarvo::TrainEntry;
using tarvo::TrainFilter;

// Checks the verdicts of TrainFilter on hand-made trains, with no window or running model. The
// helper functions build one moving, positioned train and variants of it that differ in one or two
// members, so a changed verdict points at the member that was altered. One table of rows feeds two
// tests: the plain verdict, and the same verdict after the train's place on its track was
// overwritten. A second, smaller table checks when a filter reports that it keeps every train. The
// metatype declaration lets a TrainEntry travel through a QtTest data column.
Q_DECLARE_METATYPE(tarvo::TrainEntry)

namespace {

// The baseline passes location 1 and motion 1. Its name, line and id share no search text used in
// the rows, so a hit tells which of them was searched.
TrainEntry train()
{
    TrainEntry entry;
    entry.id = 0xA1;
    entry.name = QStringLiteral("IC 401");
    entry.line = QStringLiteral("ligne nord");
    entry.positioned = true;
    entry.speedAvailable = true;
    entry.speedDefaulted = false;
    entry.speed = 42.5;
    entry.track = 0xB01;
    return entry;
}

// Member and Value are deduced separately, so one helper serves the bool, double and QString
// members, given as pointers to members.
template <typename Member, typename Value>
TrainEntry trainWith(Member member, Value value)
{
    TrainEntry entry = train();
    entry.*member = value;
    return entry;
}

// Speed 0 makes the flag decisive: motion 2 would accept this train if its speed counted as
// measured.
TrainEntry stoppedWith(bool TrainEntry::*flag, bool value)
{
    TrainEntry entry = trainWith(&TrainEntry::speed, 0.0);
    entry.*flag = value;
    return entry;
}

} // namespace

class TrainFilterTest : public QObject
{
    Q_OBJECT

private slots:
    void matches_data()
    {
        // Column names and types must agree with the QFETCH calls of both tests that use this
        // table. The plain literals in the rows are stored as QString.
        QTest::addColumn<TrainEntry>("train");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("location");
        QTest::addColumn<int>("motion");
        QTest::addColumn<bool>("expected");
        // A measured stop: speed 0, available and not defaulted. Motion 2 accepts it, motions 1
        // and 3 refuse it.
        const TrainEntry stopped = trainWith(&TrainEntry::speed, 0.0);
        QTest::newRow("empty query passes") << train() << "" << 0 << 0 << true;
        QTest::newRow("white space only passes") << train() << "   " << 0 << 0 << true;
        QTest::newRow("trimmed upper-case query found in line") << train() << "  NORD " << 0 << 0 << true;
        QTest::newRow("query found in name") << train() << "ic 4" << 0 << 0 << true;
        QTest::newRow("query found in id") << train() << "a1" << 0 << 0 << true;
        QTest::newRow("query found nowhere") << train() << "sud" << 0 << 0 << false;
        QTest::newRow("no line, found by name") << trainWith(&TrainEntry::line, QString()) << "401" << 0 << 0 << true;
        // The id 0xA1 is searched as zero-padded hexadecimal text, so "000A1" matches, and "00a1"
        // below does too because case is ignored.
        QTest::newRow("no line, found by id") << trainWith(&TrainEntry::line, QString()) << "000A1" << 0 << 0 << true;
        QTest::newRow("no line, not found") << trainWith(&TrainEntry::line, QString()) << "nord" << 0 << 0 << false;
        QTest::newRow("empty name, found by id") << trainWith(&TrainEntry::name, QString()) << "00a1" << 0 << 0 << true;
        QTest::newRow("location 1 positioned") << train() << "" << 1 << 0 << true;
        QTest::newRow("location 1 not positioned") << trainWith(&TrainEntry::positioned, false) << "" << 1 << 0 << false;
        QTest::newRow("location 2 positioned") << train() << "" << 2 << 0 << false;
        QTest::newRow("location 2 not positioned") << trainWith(&TrainEntry::positioned, false) << "" << 2 << 0 << true;
        QTest::newRow("location 0 not positioned") << trainWith(&TrainEntry::positioned, false) << "" << 0 << 0 << true;
        QTest::newRow("motion 1 moving") << train() << "" << 0 << 1 << true;
        QTest::newRow("motion 1 stopped") << stopped << "" << 0 << 1 << false;
        // The speed is still 42.5 here, so only the flag can make motion 1 refuse the train.
        QTest::newRow("motion 1 defaulted") << trainWith(&TrainEntry::speedDefaulted, true) << "" << 0 << 1 << false;
        QTest::newRow("motion 1 unavailable") << trainWith(&TrainEntry::speedAvailable, false) << "" << 0 << 1 << false;
        QTest::newRow("motion 2 stopped") << stopped << "" << 0 << 2 << true;
        QTest::newRow("motion 2 moving") << train() << "" << 0 << 2 << false;
        QTest::newRow("motion 2 defaulted speed 0") << stoppedWith(&TrainEntry::speedDefaulted, true) << "" << 0 << 2 << false;
        QTest::newRow("motion 3 defaulted speed 0") << stoppedWith(&TrainEntry::speedDefaulted, true) << "" << 0 << 3 << true;
        QTest::newRow("motion 3 unavailable") << stoppedWith(&TrainEntry::speedAvailable, false) << "" << 0 << 3 << true;
        QTest::newRow("motion 3 measured") << train() << "" << 0 << 3 << false;
        QTest::newRow("motion 3 measured stop") << stopped << "" << 0 << 3 << false;
        // Search and location both accept this train; motion 1 alone refuses it for its speed of
        // 0. The next row changes just the motion to 2 and passes.
        QTest::newRow("all steps must pass") << stopped << "nord" << 1 << 1 << false;
        QTest::newRow("every step passes") << stopped << "nord" << 1 << 2 << true;
        QTest::newRow("a box value out of range asks for nothing") << stopped << "" << 7 << -1 << true;
    }

    void matches()
    {
        QFETCH(TrainEntry, train);
        QFETCH(QString, query);
        QFETCH(int, location);
        QFETCH(int, motion);
        QFETCH(bool, expected);
        const TrainFilter filter(query, location, motion);
        QCOMPARE(filter.matches(train), expected);
        // A filter that keeps every train must keep this one.
        if (filter.keepsEveryTrain())
            QVERIFY(filter.matches(train));
    }

    // The verdict reads the name, id, line, location and speed only: where the train stands on
    // its track changes nothing.
    void thePlaceOnTheTrackChangesNothing_data() { matches_data(); }
    // QFETCH yields a local copy, so the overwritten members don't alter the table row, and the
    // expected verdict stays the one written for the unmodified train.
    void thePlaceOnTheTrackChangesNothing()
    {
        QFETCH(TrainEntry, train);
        QFETCH(QString, query);
        QFETCH(int, location);
        QFETCH(int, motion);
        QFETCH(bool, expected);
        train.track = 0x7777;
        train.node = 12;
        train.fraction = 0.9;
        train.direction = -1;
        QCOMPARE(TrainFilter(query, location, motion).matches(train), expected);
    }

    void keepsEveryTrainOnlyWithoutAnyAsk_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("location");
        QTest::addColumn<int>("motion");
        QTest::addColumn<bool>("keepsEvery");
        QTest::newRow("nothing asked") << "" << 0 << 0 << true;
        QTest::newRow("blank search") << "  " << 0 << 0 << true;
        // The answer depends on what is asked, not on a train: "a" would match the id A1, yet the
        // filter may not claim to keep every train.
        QTest::newRow("a search") << "a" << 0 << 0 << false;
        QTest::newRow("a location") << "" << 2 << 0 << false;
        QTest::newRow("a motion") << "" << 0 << 3 << false;
    }

    void keepsEveryTrainOnlyWithoutAnyAsk()
    {
        QFETCH(QString, query);
        QFETCH(int, location);
        QFETCH(int, motion);
        QFETCH(bool, keepsEvery);
        QCOMPARE(TrainFilter(query, location, motion).keepsEveryTrain(), keepsEvery);
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TrainFilterTest)
#include "tst_trainfilter.moc"
