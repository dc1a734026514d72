// The grid of connections: a query lists every connection whose box touches the area, in order.
#include "MapTestData.h"
#include "SegmentIndex.h"

#include <QRandomGenerator>
#include <QtTest>

#include <limits>

using maptest::geometryBytes;
using maptest::node;
using tarvo::NetworkGeometry;
using tarvo::SegmentIndex;

namespace {

// Connections whose bounding box touches the area, the plain way.
std::vector<std::uint32_t> touching(const NetworkGeometry &geometry, const QRectF &area)
{
    std::vector<std::uint32_t> result;
    const auto &nodes = geometry.nodes();
    for (std::uint32_t i = 0; i < geometry.connections().size(); ++i) {
        const auto &c = geometry.connections()[i];
        const tarvo::GeometryNode &a = nodes[c.from];
        const tarvo::GeometryNode &b = nodes[c.to];
        if (std::max(a.x, b.x) >= area.left() && std::min(a.x, b.x) <= area.right()
            && std::max(a.y, b.y) >= area.top() && std::min(a.y, b.y) <= area.bottom())
            result.push_back(i);
    }
    return result;
}

} // namespace

class TestSegmentIndex : public QObject
{
    Q_OBJECT

private slots:
    void queriesFindEveryTouchingConnection()
    {
        QRandomGenerator random(21);
        std::vector<tarvo::GeometryNode> nodes;
        for (int i = 0; i < 4000; ++i) {
            const double x = random.bounded(10000.0), y = random.bounded(6000.0);
            // Mostly short connections, some long ones across the grid.
            const std::uint64_t link = random.bounded(20) == 0 ? 1 + random.bounded(4000) : std::uint64_t(i);
            nodes.push_back(node(1 + i, x, y, link));
        }
        const tarvo::NetworkGeometry geometry = *tarvo::NetworkGeometry::fromBytes(geometryBytes(nodes));
        SegmentIndex index;
        index.build(geometry);
        std::vector<std::uint32_t> found;
        int narrowed = 0;
        for (int q = 0; q < 300; ++q) {
            const double w = random.bounded(2500.0), h = random.bounded(1500.0);
            const QRectF area(random.bounded(12000.0) - 1000, random.bounded(8000.0) - 1000, w, h);
            if (!index.query(area, found)) {
                QVERIFY(found.empty());
                continue;
            }
            ++narrowed;
            QVERIFY(std::is_sorted(found.begin(), found.end()));
            QVERIFY(std::adjacent_find(found.begin(), found.end()) == found.end());
            // Everything that touches is listed (more may be).
            const std::vector<std::uint32_t> expected = touching(geometry, area);
            QVERIFY(std::includes(found.begin(), found.end(), expected.begin(), expected.end()));
        }
        QVERIFY(narrowed > 200);
    }

    void largeAreasAreLeftToAPlainPass()
    {
        std::vector<tarvo::GeometryNode> nodes;
        for (int i = 0; i < 400; ++i)
            nodes.push_back(node(1 + i, i * 10.0, (i % 20) * 10.0, 2 + i));
        const NetworkGeometry geometry = *NetworkGeometry::fromBytes(geometryBytes(nodes));
        SegmentIndex index;
        index.build(geometry);
        std::vector<std::uint32_t> found{7};
        QVERIFY(!index.query(QRectF(-100, -100, 5000, 500), found));
        QVERIFY(found.empty());
        // Beyond the network: narrowed to nothing.
        QVERIFY(index.query(QRectF(10000, 10000, 10, 10), found));
        QVERIFY(found.empty());
    }

    void connectionWithoutPositionInsideFiniteBounds()
    {
        // A node whose coordinates are NaN, linked to itself beside ordinary ones: min and max
        // pass over NaN, so the bounds stay finite while one connection has no position.
        std::vector<tarvo::GeometryNode> nodes;
        for (int i = 0; i < 400; ++i)
            nodes.push_back(node(1 + i, i * 10.0, (i % 20) * 10.0, 2 + i));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        nodes.push_back(node(1000, nan, nan, 1000));
        const tarvo::NetworkGeometry geometry = *tarvo::NetworkGeometry::fromBytes(geometryBytes(nodes));
        QCOMPARE(geometry.connections().size(), std::size_t(400));
        SegmentIndex index;
        index.build(geometry);
        const QRectF area(95, 95, 20, 10);
        std::vector<std::uint32_t> found;
        QVERIFY(index.query(area, found));
        const std::vector<std::uint32_t> expected = touching(geometry, area);
        QVERIFY(!expected.empty());
        QVERIFY(std::includes(found.begin(), found.end(), expected.begin(), expected.end()));
    }

    // Geometries whose connections span the network: each would be listed in hundreds of cells.
    void memoryLinearInConnections_data()
    {
        QTest::addColumn<int>("shape");
        QTest::newRow("zigzag") << 0;
        QTest::newRow("star around a far node") << 1;
        QTest::newRow("one id on many nodes") << 2;
    }
    void memoryLinearInConnections()
    {
        QFETCH(int, shape);
        QRandomGenerator random(5);
        std::vector<tarvo::GeometryNode> nodes;
        const int count = 60000;
        for (int i = 0; i < count; ++i) {
            switch (shape) {
            case 0: // left and right edge in turn, each linked to the next
                nodes.push_back(node(1 + i, (i % 2) * 100000.0, i * 1.0, 2 + i));
                break;
            case 1: // a dense patch, every node also linked to node 1 far away
                nodes.push_back(i == 0 ? node(1, 1e6, 1e6) : node(1 + i, random.bounded(1000.0), random.bounded(1000.0), 1, i));
                break;
            default: // every node carries id 7 and links to 7: each connects to the first one
                nodes.push_back(node(7, random.bounded(50000.0), random.bounded(50000.0), 7));
                break;
            }
        }
        const tarvo::NetworkGeometry geometry = *tarvo::NetworkGeometry::fromBytes(geometryBytes(nodes));
        const std::size_t connections = geometry.connections().size();
        QVERIFY(connections >= std::size_t(count) - 1);
        SegmentIndex index;
        index.build(geometry);
        QVERIFY(index.entryCount() <= SegmentIndex::kMaxCellsPerConnection * connections);
        QVERIFY(index.longConnectionCount() > 0);
        // Long connections are still found, in order.
        std::vector<std::uint32_t> found;
        for (const QRectF &area : {QRectF(40000, 100, 500, 300), QRectF(200, 200, 30, 30), QRectF(999990, 999990, 20, 20)}) {
            if (!index.query(area, found))
                continue;
            QVERIFY(std::is_sorted(found.begin(), found.end()));
            QVERIFY(std::adjacent_find(found.begin(), found.end()) == found.end());
            const std::vector<std::uint32_t> expected = touching(geometry, area);
            QVERIFY(std::includes(found.begin(), found.end(), expected.begin(), expected.end()));
        }
    }

    void millionNodesOfOneId()
    {
        // One id on a million nodes: a million connections to the first of them.
        std::vector<tarvo::GeometryNode> nodes;
        nodes.reserve(1000000);
        QRandomGenerator random(8);
        for (int i = 0; i < 1000000; ++i)
            nodes.push_back(node(42, random.bounded(100000.0), random.bounded(100000.0), 42));
        const tarvo::NetworkGeometry geometry = *tarvo::NetworkGeometry::fromBytes(geometryBytes(nodes));
        SegmentIndex index;
        index.build(geometry);
        const std::size_t connections = geometry.connections().size();
        QVERIFY(connections >= 999999);
        QVERIFY(index.entryCount() + index.longConnectionCount() <= SegmentIndex::kMaxCellsPerConnection * connections);
    }

    void coordinatesAtTheEndsOfTheRange()
    {
        // Finite positions whose differences overflow: the grid still has finite cells.
        const double far = std::numeric_limits<double>::max();
        std::vector<tarvo::GeometryNode> nodes;
        for (int i = 0; i < 400; ++i)
            nodes.push_back(node(1 + i, i * 10.0, (i % 20) * 10.0, 2 + i));
        nodes.push_back(node(1000, -far, -far, 1001));
        nodes.push_back(node(1001, far, far));
        const tarvo::NetworkGeometry geometry = *tarvo::NetworkGeometry::fromBytes(geometryBytes(nodes));
        SegmentIndex index;
        index.build(geometry);
        std::vector<std::uint32_t> found;
        const QRectF area(95, 95, 20, 10);
        QVERIFY(index.query(area, found));
        const std::vector<std::uint32_t> expected = touching(geometry, area);
        QVERIFY(!expected.empty());
        QVERIFY(std::includes(found.begin(), found.end(), expected.begin(), expected.end()));
    }

    void emptyGeometryIsNeverNarrowed()
    {
        const NetworkGeometry &geometry = *NetworkGeometry::empty();
        SegmentIndex index;
        index.build(geometry);
        std::vector<std::uint32_t> found;
        QVERIFY(!index.query(QRectF(0, 0, 1, 1), found));
    }
};

QTEST_APPLESS_MAIN(TestSegmentIndex)
#include "tst_segmentindex.moc"
