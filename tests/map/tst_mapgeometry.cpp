// The network geometry the map draws, as `mapGeometry` carries it: the node table, the index by
// id, the connection counts and rule; how the ids of a live data map find their nodes, and when a
// map written to the item keeps the geometry shown.
#include "MapItem.h"
#include "MapItemInspector.h"
#include "MapTestData.h"

#include <QtTest>

using maptest::geometryBytes;
using maptest::node;
using tarvo::NetworkGeometry;

namespace {

// The node that a usage entry naming `track` finds once the map is read into a snapshot; -1: none.
int nodeOfTrack(const QByteArray &geometry, const QVariant &track)
{
    // The list has one entry, so the front reservation below is the one for `track`. An entry
    // whose node is not found must stay in the list, with kNoNode, or front() would be called on
    // an empty vector.
    const QVariantList reservations{QVariantMap{{QStringLiteral("track"), track}}};
    const tarvo::LiveSnapshotPtr snapshot = tarvo::liveSnapshotFromMap(
        {{QStringLiteral("mapGeometry"), geometry}, {QStringLiteral("mapReservations"), reservations}});
    const std::uint32_t found = snapshot->reservations->front().node;
    return found == tarvo::kNoNode ? -1 : int(found);
}

// The pointer is borrowed from the snapshot the item holds. The tests compare it to see whether
// the same geometry object is still shown; it may be read only while something keeps that object
// alive.
const NetworkGeometry *shownGeometry(const tarvo::MapItem &item)
{
    return tarvo::inspect(item).snapshot()->geometry.get();
}

} // namespace

// Some tests read a NetworkGeometry straight from bytes; others go through a live data map or an
// item, to check how ids are resolved and when the geometry object is replaced.
class TestMapGeometry : public QObject
{
    Q_OBJECT

private slots:
    // A record takes 40 bytes and an incomplete one at the end is ignored: 81 is two records and
    // one byte, 119 two records and 39 bytes.
    void recordCountFromSize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("nodes");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("part of one record") << 39 << 0;
        QTest::newRow("one") << 40 << 1;
        QTest::newRow("81 bytes") << 81 << 2;
        QTest::newRow("119 bytes") << 119 << 2;
        QTest::newRow("three") << 120 << 3;
    }
    void recordCountFromSize()
    {
        QFETCH(int, size);
        QFETCH(int, nodes);
        QByteArray bytes = geometryBytes({node(1, 1, 2, 2), node(2, 3, 4, 1), node(3, 5, 6)});
        // Three nodes give 120 bytes, so the resize only ever cuts and never adds bytes without a
        // defined value.
        bytes.resize(size);
        const NetworkGeometry geometry = *NetworkGeometry::fromBytes(bytes);
        QCOMPARE(int(geometry.nodes().size()), nodes);
        QCOMPARE(int(geometry.degrees().size()), nodes);
        // The second record is the first whose position depends on the record length, so a wrong
        // stride would show in its fields.
        if (nodes >= 2) {
            QCOMPARE(geometry.nodes()[1].id, quint64(2));
            QCOMPARE(geometry.nodes()[1].x, 3.0);
            QCOMPARE(geometry.nodes()[1].y, 4.0);
            QCOMPARE(geometry.nodes()[1].linkA, quint64(1));
        }
    }

    // A map written to the item with the same nodes keeps the geometry shown.
    void sameBytesRebuildNothing()
    {
        tarvo::MapItem item;
        const QByteArray bytes = geometryBytes({node(1, 0, 0, 2), node(2, 10, 0, 1)});
        item.setSnapshotData({{QStringLiteral("mapGeometry"), bytes}});
        const NetworkGeometry *shown = shownGeometry(item);
        // The address of the node table is kept besides that of the geometry, so that a table
        // refilled inside the same object would be noticed too.
        const tarvo::GeometryNode *table = shown->nodes().data();
        // An equal copy that does not share the bytes: compared, found equal, nothing rebuilt.
        QByteArray copy(bytes.constData(), bytes.size());
        QVERIFY(copy.constData() != bytes.constData());
        item.setSnapshotData({{QStringLiteral("mapGeometry"), copy}});
        item.setSnapshotData({{QStringLiteral("mapGeometry"), bytes}});
        QCOMPARE(shownGeometry(item), shown);
        QCOMPARE(shownGeometry(item)->nodes().data(), table);
        // One byte different: rebuilt.
        copy[24] = char(copy[24] ^ 1);
        item.setSnapshotData({{QStringLiteral("mapGeometry"), copy}});
        QVERIFY(shownGeometry(item) != shown);
        QVERIFY(shownGeometry(item)->nodes()[0].x != 0.0);
    }

    void emptyAfterEmptyIsNoChange()
    {
        tarvo::MapItem item;
        // A new item already has an empty geometry. An array without bytes and a map without the
        // key must both count as that same geometry, so the object is never replaced.
        const NetworkGeometry *shown = shownGeometry(item);
        item.setSnapshotData({{QStringLiteral("mapGeometry"), QByteArray()}});
        item.setSnapshotData({{QStringLiteral("mapGeometry"), QByteArray("")}});
        item.setSnapshotData({});
        QCOMPARE(shownGeometry(item), shown);
        QVERIFY(shownGeometry(item)->isEmpty());
    }

    void emptyGeometryEmptiesEverything()
    {
        // Even without bytes fromBytes returns an object, not a null pointer, so callers may
        // dereference the result.
        const NetworkGeometry geometry = *NetworkGeometry::fromBytes(QByteArray());
        QVERIFY(geometry.nodes().empty());
        QVERIFY(geometry.degrees().empty());
        QVERIFY(geometry.connections().empty());
        QVERIFY(!geometry.findId(1));
        QVERIFY(!geometry.findId(0));
        QCOMPARE(nodeOfTrack(QByteArray(), maptest::idText(2)), -1);
        // The contrast to the checks above: the same id is found as soon as a node carries it.
        QVERIFY(NetworkGeometry::fromBytes(geometryBytes({node(1, 0, 0, 2), node(2, 10, 0, 1)}))->findId(1));
    }

    void firstNodeOfAnIdWins()
    {
        // Ids 7 and 8 each occur twice, at indices 0 and 2 and at 1 and 3. The lookup must give 0
        // and 1, both directly and through a usage entry.
        const QByteArray bytes = geometryBytes({node(7, 1, 1), node(8, 2, 2), node(7, 3, 3), node(8, 4, 4)});
        const NetworkGeometry geometry = *NetworkGeometry::fromBytes(bytes);
        QCOMPARE(geometry.findId(7), std::optional<std::uint32_t>(0));
        QCOMPARE(geometry.findId(8), std::optional<std::uint32_t>(1));
        QCOMPARE(nodeOfTrack(bytes, maptest::idText(7)), 0);
    }

    void findNode_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("expected"); // -1: not found
        QTest::newRow("id text") << QVariant(maptest::idText(0xABCDEF0123456789ull)) << 1;
        QTest::newRow("lower case") << QVariant(QStringLiteral("abcdef0123456789")) << 1;
        QTest::newRow("unknown id") << QVariant(maptest::idText(0x55)) << -1;
        QTest::newRow("not hexadecimal") << QVariant(QStringLiteral("xyz")) << -1;
        QTest::newRow("empty") << QVariant(QString()) << -1;
        QTest::newRow("missing") << QVariant() << -1;
        // The number 10 becomes the text "10", which is read as hexadecimal: 0x10, or 16, the id
        // of the third node.
        QTest::newRow("a number is read as its text") << QVariant(10) << 2;
    }
    void findNode()
    {
        QFETCH(QVariant, value);
        QFETCH(int, expected);
        const QByteArray bytes =
            geometryBytes({node(3, 0, 0), node(0xABCDEF0123456789ull, 1, 1), node(0x10, 2, 2)});
        QCOMPARE(nodeOfTrack(bytes, value), expected);
    }

    void idZeroFoundOnlyWhenANodeHasIt()
    {
        // Text that is not a valid id is read as id 0. It therefore finds nothing as a rule, but
        // does find a node whose own id is 0, here at index 1.
        QCOMPARE(nodeOfTrack(geometryBytes({node(5, 0, 0)}), QStringLiteral("garbage")), -1);
        QCOMPARE(nodeOfTrack(geometryBytes({node(5, 0, 0), node(0, 1, 1)}), QStringLiteral("garbage")), 1);
    }

    // A connection counts once, whether one of its nodes names the other or both do, and adds one
    // to the degree of each end. The degrees in a row thus add up to twice its connections.
    void connectionCounts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<quint32>>("degrees");
        QTest::addColumn<int>("connections");
        QTest::newRow("N1 and N2 name each other")
            << geometryBytes({node(1, 0, 0, 2), node(2, 1, 0, 1)}) << QList<quint32>{1, 1} << 1;
        QTest::newRow("N3 names N1 only")
            << geometryBytes({node(1, 0, 0, 2), node(2, 1, 0, 1), node(3, 2, 0, 1)}) << QList<quint32>{2, 1, 1} << 2;
        QTest::newRow("larger id first") << geometryBytes({node(9, 0, 0, 0, 4), node(4, 1, 0, 9)})
                                         << QList<quint32>{1, 1} << 1;
        QTest::newRow("one-sided from the larger id") << geometryBytes({node(9, 0, 0, 4), node(4, 1, 0)})
                                                      << QList<quint32>{1, 1} << 1;
        // No node has the id 77, so that link is skipped; the second link still counts.
        QTest::newRow("unknown link") << geometryBytes({node(1, 0, 0, 77, 2), node(2, 1, 0)})
                                      << QList<quint32>{1, 1} << 1;
        // Both ends of this connection are the same node, which is why its degree is 2.
        QTest::newRow("names itself") << geometryBytes({node(6, 0, 0, 6)}) << QList<quint32>{2} << 1;
        // A node has room for two links only, so the third connection of node 10 comes from node
        // 13 naming it.
        QTest::newRow("junction")
            << geometryBytes({node(10, 0, 0, 11, 12), node(11, 1, 0, 10), node(12, 2, 0, 10), node(13, 3, 0, 10)})
            << QList<quint32>{3, 1, 1, 1} << 3;
        QTest::newRow("link 0 without node 0") << geometryBytes({node(1, 0, 0, 0, 0)}) << QList<quint32>{0} << 0;
    }
    void connectionCounts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<quint32>, degrees);
        QFETCH(int, connections);
        const NetworkGeometry geometry = *NetworkGeometry::fromBytes(bytes);
        QCOMPARE(QList<quint32>(geometry.degrees().begin(), geometry.degrees().end()), degrees);
        QCOMPARE(int(geometry.connections().size()), connections);
        // Every counted connection joins the two nodes that one of them names.
        for (const NetworkGeometry::Connection &c : geometry.connections()) {
            // `from` is the node that does the naming, even when its id is the larger one, so the
            // target must be among its own two links.
            const tarvo::GeometryNode &from = geometry.nodes()[c.from];
            const std::uint64_t to = geometry.nodes()[c.to].id;
            QVERIFY(from.linkA == to || from.linkB == to);
        }
    }

    void connectionsInNodeAndLinkOrder()
    {
        // Node 1 names 3 before 2, and the connections must keep that order instead of being
        // sorted by target: 0-2, 0-1, then 1-2, given as indices into the node table. `geometry`
        // is kept in a variable because `c` refers into it.
        const auto geometry = NetworkGeometry::fromBytes(geometryBytes({node(1, 0, 0, 3, 2), node(2, 0, 0, 3), node(3, 0, 0)}));
        const auto &c = geometry->connections();
        QCOMPARE(int(c.size()), 3);
        QCOMPARE(std::pair(c[0].from, c[0].to), std::pair(0u, 2u));
        QCOMPARE(std::pair(c[1].from, c[1].to), std::pair(0u, 1u));
        QCOMPARE(std::pair(c[2].from, c[2].to), std::pair(1u, 2u));
    }
};

// Unlike a main without an application, this one creates the application object before the tests
// run; several of them construct a MapItem.
QTEST_MAIN(TestMapGeometry)
#include "tst_mapgeometry.moc"
