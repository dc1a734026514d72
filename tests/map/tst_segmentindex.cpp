// The grid of connections: a query lists every connection whose box touches the area, in order.
#include "MapTestData.h"
#include "SegmentIndex.h"

#include <QRandomGenerator>
#include <QtTest>

#include <limits>

using maptest::geometryBytes;
using maptest::node;
using tarvo::MapGeometry;
using tarvo::SegmentIndex;

namespace {

// Connections whose bounding box touches the area, the plain way.
std::vector<std::uint32_t> touching(const MapGeometry &geometry, const QRectF &area)
{
    std::vector<std::uint32_t> result;
    const auto &nodes = geometry.nodes();
    for (std::uint32_t i = 0; i < geometry.connections().size(); ++i) {
        const auto &c = geometry.connections()[i];
        const TrackNodeRecord &a = nodes[c.from];
        const TrackNodeRecord &b = nodes[c.to];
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
        std::vector<TrackNodeRecord> nodes;
        for (int i = 0; i < 4000; ++i) {
            const double x = random.bounded(10000.0), y = random.bounded(6000.0);
            // Mostly short connections, some long ones across the grid.
            const std::uint64_t link = random.bounded(20) == 0 ? 1 + random.bounded(4000) : std::uint64_t(i);
            nodes.push_back(node(1 + i, x, y, link));
        }
        MapGeometry geometry;
        geometry.ingest(geometryBytes(nodes));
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
        MapGeometry geometry;
        std::vector<TrackNodeRecord> nodes;
        for (int i = 0; i < 400; ++i)
            nodes.push_back(node(1 + i, i * 10.0, (i % 20) * 10.0, 2 + i));
        geometry.ingest(geometryBytes(nodes));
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
        std::vector<TrackNodeRecord> nodes;
        for (int i = 0; i < 400; ++i)
            nodes.push_back(node(1 + i, i * 10.0, (i % 20) * 10.0, 2 + i));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        nodes.push_back(node(1000, nan, nan, 1000));
        MapGeometry geometry;
        geometry.ingest(geometryBytes(nodes));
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

    void emptyGeometryIsNeverNarrowed()
    {
        MapGeometry geometry;
        SegmentIndex index;
        index.build(geometry);
        std::vector<std::uint32_t> found;
        QVERIFY(!index.query(QRectF(0, 0, 1, 1), found));
    }
};

QTEST_APPLESS_MAIN(TestSegmentIndex)
#include "tst_segmentindex.moc"
