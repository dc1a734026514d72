// Ingestion of `mapGeometry`: the node table, the index by id, the connection counts and rule.
#include "MapGeometry.h"
#include "MapTestData.h"

#include <QtTest>

using maptest::geometryBytes;
using maptest::node;
using tarvo::MapGeometry;

// Each test feeds bytes to ingest() and then reads the node table, the index by id and the
// connections built from them. The return value of ingest() says whether the bytes differ from
// those held before, not whether they hold any node.
class TestMapGeometry : public QObject
{
    Q_OBJECT

private slots:
    // A record is 40 bytes and the count is the size divided by 40, rounded down: 81 and 119 both
    // give 2, and the bytes left over are ignored.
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
        // Three records make 120 bytes, so the rows just shorten the array and no byte is left
        // uninitialised.
        bytes.resize(size);
        MapGeometry geometry;
        // 39 bytes hold no whole record and still count as a change. 0 bytes equal the empty
        // start, so nothing changed.
        QCOMPARE(geometry.ingest(bytes), size > 0);
        QCOMPARE(int(geometry.nodes().size()), nodes);
        QCOMPARE(int(geometry.degrees().size()), nodes);
        // The second record shows that reading goes on at byte 40 and that the shortened tail did
        // not disturb it.
        if (nodes >= 2) {
            QCOMPARE(geometry.nodes()[1].id, quint64(2));
            QCOMPARE(geometry.nodes()[1].x, 3.0);
            QCOMPARE(geometry.nodes()[1].y, 4.0);
            QCOMPARE(geometry.nodes()[1].linkA, quint64(1));
        }
    }

    void sameBytesRebuildNothing()
    {
        MapGeometry geometry;
        const QByteArray bytes = geometryBytes({node(1, 0, 0, 2), node(2, 10, 0, 1)});
        QVERIFY(geometry.ingest(bytes));
        // The table's address serves as proof later: if it is the same after an ingest, the table
        // was not built again.
        const TrackNodeRecord *table = geometry.nodes().data();
        // An equal copy that does not share the bytes: compared, found equal, nothing rebuilt.
        QByteArray copy(bytes.constData(), bytes.size());
        QVERIFY(copy.constData() != bytes.constData());
        QVERIFY(!geometry.ingest(copy));
        QVERIFY(!geometry.ingest(bytes));
        QCOMPARE(geometry.nodes().data(), table);
        // One byte different: rebuilt.
        copy[24] = char(copy[24] ^ 1);
        // Byte 24 lies in the first node's x. One flipped bit is enough to turn its 0.0 into
        // another value.
        QVERIFY(geometry.ingest(copy));
        QVERIFY(geometry.nodes()[0].x != 0.0);
    }

    void emptyAfterEmptyIsNoChange()
    {
        MapGeometry geometry;
        QVERIFY(!geometry.ingest(QByteArray()));
        // A null array and an empty one that is not null count as the same geometry.
        QVERIFY(!geometry.ingest(QByteArray("")));
        QVERIFY(geometry.isEmpty());
    }

    void emptyGeometryEmptiesEverything()
    {
        MapGeometry geometry;
        QVERIFY(geometry.ingest(geometryBytes({node(1, 0, 0, 2), node(2, 10, 0, 1)})));
        QVERIFY(geometry.findId(1));
        // Empty bytes after a real geometry are a change. The index must be cleared with the
        // table, or an old id would lead to a position that no longer exists.
        QVERIFY(geometry.ingest(QByteArray()));
        QVERIFY(geometry.nodes().empty());
        QVERIFY(geometry.degrees().empty());
        QVERIFY(geometry.connections().empty());
        QVERIFY(!geometry.findId(1));
        QVERIFY(!geometry.findNode(maptest::idText(2)));
    }

    void firstNodeOfAnIdWins()
    {
        MapGeometry geometry;
        // Ids 7 and 8 come twice, at positions 0, 2 and 1, 3. The lookups give 0 and 1, so later
        // duplicates do not replace an entry in the index.
        geometry.ingest(geometryBytes({node(7, 1, 1), node(8, 2, 2), node(7, 3, 3), node(8, 4, 4)}));
        QCOMPARE(geometry.findId(7), std::optional<std::uint32_t>(0));
        QCOMPARE(geometry.findId(8), std::optional<std::uint32_t>(1));
        QCOMPARE(geometry.findNode(maptest::idText(7)), std::optional<std::uint32_t>(0));
    }

    // The value is turned into text and read as a hexadecimal id. The expected number is the
    // node's position in the table, not its id.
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
        // The number 10 becomes the text "10", which is 0x10 in hexadecimal, the id of the third
        // node.
        QTest::newRow("a number is read as its text") << QVariant(10) << 2;
    }
    void findNode()
    {
        QFETCH(QVariant, value);
        QFETCH(int, expected);
        MapGeometry geometry;
        geometry.ingest(geometryBytes({node(3, 0, 0), node(0xABCDEF0123456789ull, 1, 1), node(0x10, 2, 2)}));
        const auto found = geometry.findNode(value);
        // Checked first, so that the result is read only when there is one.
        QCOMPARE(found.has_value(), expected >= 0);
        if (found)
            QCOMPARE(int(*found), expected);
    }

    void idZeroFoundOnlyWhenANodeHasIt()
    {
        MapGeometry geometry;
        geometry.ingest(geometryBytes({node(5, 0, 0)}));
        // Text that cannot be read counts as id 0, and no node has that id here.
        QVERIFY(!geometry.findNode(QStringLiteral("garbage")));
        geometry.ingest(geometryBytes({node(5, 0, 0), node(0, 1, 1)}));
        // Now a node has id 0, and the same text leads to it. Callers that pass unreadable text
        // depend on id 0 being absent from the table.
        QCOMPARE(geometry.findNode(QStringLiteral("garbage")), std::optional<std::uint32_t>(1));
    }

    // A link counts if its target exists, and two nodes naming each other make one connection.
    // Each connection adds one to the degree at both ends, so in all rows the degrees add up to
    // twice the connections.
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
        // The link need not be returned, and which of the two ids is larger makes no difference.
        QTest::newRow("one-sided from the larger id") << geometryBytes({node(9, 0, 0, 4), node(4, 1, 0)})
                                                      << QList<quint32>{1, 1} << 1;
        // Link 77 has no node and is dropped, while the second link of the same node still counts.
        QTest::newRow("unknown link") << geometryBytes({node(1, 0, 0, 77, 2), node(2, 1, 0)})
                                      << QList<quint32>{1, 1} << 1;
        // Both ends are the same node, so one connection gives it degree 2.
        QTest::newRow("names itself") << geometryBytes({node(6, 0, 0, 6)}) << QList<quint32>{2} << 1;
        // Node 10 names two neighbours and node 13 names node 10. A node can thus reach degree 3
        // although a record has two link fields.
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
        MapGeometry geometry;
        geometry.ingest(bytes);
        QCOMPARE(QList<quint32>(geometry.degrees().begin(), geometry.degrees().end()), degrees);
        QCOMPARE(int(geometry.connections().size()), connections);
        // Every counted connection joins the two nodes that one of them names.
        for (const MapGeometry::Connection &c : geometry.connections()) {
            // from and to are positions in the node table. from is the node whose record holds the
            // link.
            const TrackNodeRecord &from = geometry.nodes()[c.from];
            const std::uint64_t to = geometry.nodes()[c.to].id;
            QVERIFY(from.linkA == to || from.linkB == to);
        }
    }

    void connectionsInNodeAndLinkOrder()
    {
        MapGeometry geometry;
        // Node 1 names 3 before 2, so the result keeps the order of the links and not that of the
        // ids: (0, 2), (0, 1), then (1, 2) from node 2.
        geometry.ingest(geometryBytes({node(1, 0, 0, 3, 2), node(2, 0, 0, 3), node(3, 0, 0)}));
        const auto &c = geometry.connections();
        QCOMPARE(int(c.size()), 3);
        QCOMPARE(std::pair(c[0].from, c[0].to), std::pair(0u, 2u));
        QCOMPARE(std::pair(c[1].from, c[1].to), std::pair(0u, 1u));
        QCOMPARE(std::pair(c[2].from, c[2].to), std::pair(1u, 2u));
    }
};

QTEST_APPLESS_MAIN(TestMapGeometry)
#include "tst_mapgeometry.moc"
