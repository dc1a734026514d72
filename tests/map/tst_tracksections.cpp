// Where a track lies on the map and what the live layers draw along it: the extent of a track
// from its links, the lit sections of its usage, the train at its fraction with the mark of its
// direction, the line to what holds a waiting train, and the hit tests on what was drawn.
#include "LiveLayers.h"
#include "MapItem.h"
#include "MapItemInspector.h"
#include "MapTestData.h"
#include "TrackExtents.h"
#include "TrainMarks.h"
#include "live/LiveSnapshotMap.h"
#include "tests/support/NationalNetwork.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <limits>

using maptest::cameraAt;
using maptest::idText;
using maptest::liveMap;
using maptest::node;
using maptest::train;
using tarvo::LiveLayers;
using tarvo::MapItem;
using tarvo::TrackExtents;
using tarvo::inspect;

Q_DECLARE_METATYPE(std::vector<tarvo::GeometryNode>)

namespace {

// In a 401 x 201 item with centre (0, 0) at scale 1, world (x, y) is drawn at (200.5 + x, 100.5 - y).
const QSize kItemSize(401, 201);

QPointF onScreen(QPointF world)
{
    return {200.5 + world.x(), 100.5 - world.y()};
}

QImage paintItem(MapItem &item)
{
    QImage image(item.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.paint(&painter);
    return image;
}

bool isColour(QRgb pixel, const QColor &colour, int tolerance = 24)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance
        && qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

QRgb pixelAt(const QImage &image, QPointF p)
{
    return image.pixel(int(std::floor(p.x())), int(std::floor(p.y())));
}

// A line of three tracks: 1 at x 0 naming 2, 2 at x 100 naming 1 and 3, 3 at x 300 naming 2.
std::vector<tarvo::GeometryNode> line()
{
    return {node(1, 0, 0, 2), node(2, 100, 0, 1, 3), node(3, 300, 0, 2)};
}

std::shared_ptr<tarvo::LiveSnapshot> snapshotOf(const QVariantMap &map)
{
    return std::make_shared<tarvo::LiveSnapshot>(*tarvo::liveSnapshotFromMap(map));
}

QVariantMap usagePart(std::uint64_t trainId, std::uint64_t track, double begin, double end)
{
    QVariantMap entry = maptest::usage(trainId, track);
    entry.insert(QStringLiteral("begin"), begin);
    entry.insert(QStringLiteral("end"), end);
    return entry;
}

} // namespace

class TestTrackSections : public QObject
{
    Q_OBJECT

private slots:
    void extentsFromLinks_data()
    {
        QTest::addColumn<std::vector<tarvo::GeometryNode>>("nodes");
        QTest::addColumn<int>("track"); // position in nodes
        QTest::addColumn<QPointF>("a");
        QTest::addColumn<QPointF>("b");
        QTest::newRow("within a line") << line() << 1 << QPointF(50, 0) << QPointF(200, 0);
        QTest::newRow("end of line") << line() << 2 << QPointF(200, 0) << QPointF(300, 0);
        QTest::newRow("start of line") << line() << 0 << QPointF(50, 0) << QPointF(0, 0);
        QTest::newRow("named only by its neighbour")
            << std::vector{node(4, 0, 100), node(5, 0, 300, 4)} << 0 << QPointF(0, 200) << QPointF(0, 100);
        QTest::newRow("missing link: the track stops at its node")
            << std::vector{node(6, 500, 0, 777, 7), node(7, 600, 0)} << 0 << QPointF(500, 0) << QPointF(550, 0);
        QTest::newRow("junction: its own two links")
            << std::vector{node(10, 0, 0, 11, 12), node(11, -100, 0), node(12, 100, 0), node(13, 0, 100, 10)} << 0
            << QPointF(-50, 0) << QPointF(50, 0);
        QTest::newRow("a third track naming the junction")
            << std::vector{node(10, 0, 0, 11, 12), node(11, -100, 0), node(12, 100, 0), node(13, 0, 100, 10)} << 3
            << QPointF(0, 50) << QPointF(0, 100);
        QTest::newRow("naming itself") << std::vector{node(20, 5, 5, 20)} << 0 << QPointF(5, 5) << QPointF(5, 5);
        QTest::newRow("a neighbour at no finite place")
            << std::vector{node(30, 0, 0, 31), node(31, std::numeric_limits<double>::quiet_NaN(), 0)} << 0
            << QPointF(0, 0) << QPointF(0, 0);
    }
    void extentsFromLinks()
    {
        QFETCH(std::vector<tarvo::GeometryNode>, nodes);
        QFETCH(int, track);
        QFETCH(QPointF, a);
        QFETCH(QPointF, b);
        const tarvo::NetworkGeometry geometry(nodes);
        const std::vector<TrackExtents::Extent> extents = TrackExtents::build(geometry);
        QCOMPARE(extents.size(), nodes.size());
        const TrackExtents::Extent &extent = extents[std::size_t(track)];
        QCOMPARE(extent.a, a);
        QCOMPARE(extent.node, QPointF(nodes[std::size_t(track)].x, nodes[std::size_t(track)].y));
        QCOMPARE(extent.b, b);
    }

    void placeAlongABentTrack_data()
    {
        // From (-50, 0) to the node at the origin, then up to (0, 100): 150 long, the node at 1/3.
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QPointF>("along");
        QTest::newRow("0") << 0.0 << QPointF(-50, 0) << QPointF(1, 0);
        QTest::newRow("0.2") << 0.2 << QPointF(-20, 0) << QPointF(1, 0);
        QTest::newRow("1/3: the node") << 1.0 / 3 << QPointF(0, 0) << QPointF(1, 0);
        QTest::newRow("0.5") << 0.5 << QPointF(0, 25) << QPointF(0, 1);
        QTest::newRow("1") << 1.0 << QPointF(0, 100) << QPointF(0, 1);
        QTest::newRow("beyond 1") << 7.0 << QPointF(0, 100) << QPointF(0, 1);
        QTest::newRow("below 0") << -3.0 << QPointF(-50, 0) << QPointF(1, 0);
        QTest::newRow("no number") << std::numeric_limits<double>::quiet_NaN() << QPointF(0, 0) << QPointF(1, 0);
    }
    void placeAlongABentTrack()
    {
        QFETCH(double, fraction);
        QFETCH(QPointF, at);
        QFETCH(QPointF, along);
        const TrackExtents::Extent extent{QPointF(-50, 0), QPointF(0, 0), QPointF(0, 100)};
        const TrackExtents::Place place = TrackExtents::placeAt(extent, fraction);
        QVERIFY2(QLineF(place.at, at).length() < 1e-9, qPrintable(QStringLiteral("%1, %2").arg(place.at.x()).arg(place.at.y())));
        QVERIFY(QLineF(place.along, along).length() < 1e-9);

        // A part across the node bends with the track; one on one side is straight.
        QPointF points[3];
        QCOMPARE(TrackExtents::partBetween(extent, 0.5, 0.2, points), 3);
        QCOMPARE(points[0], QPointF(-20, 0));
        QCOMPARE(points[1], QPointF(0, 0));
        QCOMPARE(points[2], QPointF(0, 25));
        QCOMPARE(TrackExtents::partBetween(extent, 0.5, 1, points), 2);
        QCOMPARE(points[1], QPointF(0, 100));
    }

    // However many records name a track, it is lit once: the same pixels as one record.
    void aLitSectionPerTrack()
    {
        QVariantMap one = liveMap(line());
        one.insert(QStringLiteral("occupationsAvailable"), true);
        one.insert(QStringLiteral("mapOccupations"), QVariantList{maptest::usage(5, 2)});
        QVariantMap thousand = one;
        QVariantList records;
        for (int i = 0; i < 1000; ++i)
            records.append(maptest::usage(5 + i % 7, 2));
        thousand.insert(QStringLiteral("mapOccupations"), records);
        MapItem item;
        item.setSize(QSizeF(kItemSize));
        item.setSnapshotData(one);
        item.setCamera(cameraAt(1));
        const QImage once = paintItem(item);
        item.setSnapshotData(thousand);
        QCOMPARE(paintItem(item), once);

        // Track 2 lit from halfway to track 1 to halfway to track 3, nothing beyond.
        const QColor red = LiveLayers::kOccupation;
        for (const double x : {55.0, 100.0, 150.0, 195.0})
            QVERIFY2(isColour(pixelAt(once, onScreen({x, 0})), red), qPrintable(QString::number(x)));
        for (const double x : {-10.0, 40.0, 210.0, 290.0})
            QVERIFY2(!isColour(pixelAt(once, onScreen({x, 0})), red, 80), qPrintable(QString::number(x)));
    }

    void aRecordsPartIsLit_data()
    {
        QTest::addColumn<double>("begin");
        QTest::addColumn<double>("end");
        QTest::addColumn<QList<double>>("lit");   // world x on the line
        QTest::addColumn<QList<double>>("unlit");
        // Track 2: fraction 0 at x 50, 1/3 at its node (x 100), 1 at x 200.
        QTest::newRow("first half") << 0.0 << 0.5 << QList<double>{55, 100, 120} << QList<double>{140, 190};
        QTest::newRow("last part") << 0.6 << 1.0 << QList<double>{150, 190} << QList<double>{60, 100, 130};
        QTest::newRow("no part: all of it") << 0.7 << 0.7 << QList<double>{55, 100, 190} << QList<double>{};
        QTest::newRow("beyond the track: all of it") << -1.0 << 2.0 << QList<double>{55, 100, 190} << QList<double>{};
    }
    void aRecordsPartIsLit()
    {
        QFETCH(double, begin);
        QFETCH(double, end);
        QFETCH(QList<double>, lit);
        QFETCH(QList<double>, unlit);
        QVariantMap map = liveMap(line());
        map.insert(QStringLiteral("occupationsAvailable"), true);
        map.insert(QStringLiteral("mapOccupations"), QVariantList{usagePart(5, 2, begin, end)});
        MapItem item;
        item.setSize(QSizeF(kItemSize));
        item.setSnapshotData(map);
        item.setCamera(cameraAt(1));
        const QImage image = paintItem(item);
        for (const double x : lit)
            QVERIFY2(isColour(pixelAt(image, onScreen({x, 0})), LiveLayers::kOccupation), qPrintable(QString::number(x)));
        for (const double x : unlit)
            QVERIFY2(!isColour(pixelAt(image, onScreen({x, 0})), LiveLayers::kOccupation, 80),
                     qPrintable(QString::number(x)));
    }

    void theTrainAtItsFraction_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("direction");
        QTest::addColumn<double>("worldX"); // on track 2 of the line: x 50 + 150 * fraction
        QTest::newRow("0.1 forwards") << 0.1 << 1 << 65.0;
        QTest::newRow("0.1 backwards") << 0.1 << -1 << 65.0;
        QTest::newRow("0.8 forwards") << 0.8 << 1 << 170.0;
        QTest::newRow("0.8 backwards") << 0.8 << -1 << 170.0;
        QTest::newRow("0.5, direction unknown") << 0.5 << 0 << 125.0;
    }
    // A train is drawn, and picked, at its place along its track, its nose towards where it runs.
    void theTrainAtItsFraction()
    {
        QFETCH(double, fraction);
        QFETCH(int, direction);
        QFETCH(double, worldX);
        QVariantMap entry = train(42, 2, true, QStringLiteral("TER 8650"), fraction);
        entry.insert(QStringLiteral("direction"), direction);
        QVariantMap map = liveMap(line());
        map.insert(QStringLiteral("trains"), QVariantList{entry});
        MapItem item;
        item.setSize(QSizeF(kItemSize));
        item.setSnapshotData(map);
        item.setCamera(cameraAt(1));
        const QImage image = paintItem(item);
        const QPointF at = onScreen({worldX, 0});
        const QColor body = LiveLayers::kTrain;
        QVERIFY(isColour(pixelAt(image, at), body, 8));
        // Not at the node (x 100), unless that is its place.
        if (std::abs(worldX - 100) > 20)
            QVERIFY(!isColour(pixelAt(image, onScreen({100, 0})), body, 12));
        // Along the track its body reaches about 6 px each way; across it, 3 px. Near the front
        // corner the nose has narrowed (a square end without a direction); the back stays square.
        const double ahead = direction < 0 ? -1 : 1;
        const QPointF frontCorner = at + QPointF(ahead * 4.5, -1.8);
        const QPointF backCorner = at + QPointF(-ahead * 4.5, -1.8);
        QVERIFY(isColour(pixelAt(image, backCorner), body, 12));
        QCOMPARE(isColour(pixelAt(image, frontCorner), body, 12), direction == 0);

        QCOMPARE(item.trainsAt(at.x(), at.y()).size(), 1);
        QCOMPARE(item.trainsAt(at.x() + 9, at.y()).size(), 1);
        QVERIFY(item.trainsAt(at.x() + 11, at.y()).isEmpty());
    }

    // The pointer over a lit section names the trains holding it, as drawn; beside it, nothing.
    void hoverOverALitSectionNamesItsTrains()
    {
        QVariantMap map = liveMap(line());
        map.insert(QStringLiteral("trains"), QVariantList{train(5, 1, true, QStringLiteral("TER 1"), 0.1),
                                                          train(6, 1, true, QStringLiteral("IC 2"), 0.1)});
        map.insert(QStringLiteral("occupationsAvailable"), true);
        map.insert(QStringLiteral("mapOccupations"),
                   QVariantList{maptest::usage(5, 2), maptest::usage(6, 2), maptest::usage(5, 2),
                                usagePart(7, 3, 0.9, 1.0)});
        map.insert(QStringLiteral("reservationsAvailable"), true);
        map.insert(QStringLiteral("mapReservations"), QVariantList{maptest::usage(5, 3)});
        MapItem item;
        item.setSize(QSizeF(kItemSize));
        item.setSnapshotData(map);
        item.setCamera(cameraAt(1));
        // Nothing before the view is painted, as for every hover text.
        QCOMPARE(item.signalTextAt(onScreen({150, 0}).x(), onScreen({150, 0}).y()), QString());
        paintItem(item);
        const auto textAt = [&](QPointF world) {
            const QPointF p = onScreen(world);
            return item.signalTextAt(p.x(), p.y());
        };
        QCOMPARE(textAt({150, 0}), QStringLiteral("Occupée par TER 1, IC 2"));
        QCOMPARE(textAt({150, 4}), QStringLiteral("Occupée par TER 1, IC 2"));
        QCOMPARE(textAt({150, 12}), QString());
        // Track 3: reserved by TER 1 all along, occupied by an unknown train at its end only.
        QCOMPARE(textAt({220, 0}), QStringLiteral("Réservée par TER 1"));
        QCOMPARE(textAt({297, 0}), QStringLiteral("Occupée par %1\nRéservée par TER 1").arg(idText(7)));
        // Stale usage is not drawn, and names nothing.
        map.insert(QStringLiteral("usageStale"), true);
        item.setSnapshotData(map);
        paintItem(item);
        QCOMPARE(textAt({150, 0}), QString());
    }

    void theLineToWhatHoldsAWaitingTrain_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("allWaits");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("the selected train's") << true << false << true;
        QTest::newRow("another train's, not asked for") << false << false << false;
        QTest::newRow("another train's, all asked for") << false << true << true;
    }
    void theLineToWhatHoldsAWaitingTrain()
    {
        QFETCH(bool, selected);
        QFETCH(bool, allWaits);
        QFETCH(bool, drawn);
        // Train 5 on track 1 waits for train 6 on track 3 (far apart on the line); train 8
        // waits before a signal on track 3.
        QVariantMap map = liveMap({node(1, 0, 0, 2), node(2, 100, 0, 1, 3), node(3, 300, 0, 2), node(4, 0, 60)});
        map.insert(QStringLiteral("trains"), QVariantList{train(5, 1, true, QStringLiteral("A"), 0.5),
                                                          train(6, 3, true, QStringLiteral("B"), 0.5),
                                                          train(8, 4, true, QStringLiteral("C"), 0.5)});
        map.insert(QStringLiteral("selectedTrainId"), selected ? idText(5) : QString());
        QVariantMap signal = maptest::signalEntry(0x99, 3);
        signal.insert(QStringLiteral("fraction"), 1.0);
        map.insert(QStringLiteral("mapSignals"), QVariantList{signal});
        auto snapshot = snapshotOf(map);
        tarvo::TrainWait byTrain;
        byTrain.train = 5;
        byTrain.cause = tarvo::WaitCause::TrackOccupied;
        byTrain.blockerTrain = 6;
        tarvo::TrainWait bySignal;
        bySignal.train = 8;
        bySignal.cause = tarvo::WaitCause::AtSignal;
        bySignal.blockerSignal = 0x99;
        snapshot->waits = std::make_shared<const std::vector<tarvo::TrainWait>>(std::vector{byTrain, bySignal});
        MapItem item;
        item.setSize(QSizeF(kItemSize));
        item.setSnapshot(snapshot);
        item.setCamera(cameraAt(1));
        item.setShowAllWaits(allWaits);
        const QImage image = paintItem(item);
        const QColor line = tarvo::MapPalette::standard().blocker;
        // Between A (x 25) and B (x 250), along y 0, away from both marks.
        int onLine = 0;
        for (int x = 60; x < 200; ++x)
            onLine += isColour(pixelAt(image, onScreen({double(x), 0})), line, 30) ? 1 : 0;
        QCOMPARE(onLine > 40, drawn);
        // C (at its node, x 0, y 60) to the signal at the end of track 3 (x 300, y 0).
        int toSignal = 0;
        for (int x = 60; x < 240; ++x)
            toSignal += isColour(pixelAt(image, onScreen({double(x), 60 - 0.2 * x})), line, 30) ? 1 : 0;
        QCOMPARE(toSignal > 40, allWaits);
    }

    // Two thousand trains on a whole network fitted to the window, every track lit under them:
    // each train is a mark of its own on the picture, in a colour nothing else has.
    void everyTrainIsAMarkOfItsOwn()
    {
        const tarvo::LiveSnapshotPtr grid = tarvo::fixtures::trainGrid(50, 40);
        MapItem item;
        item.setSize(QSizeF(1440, 900));
        item.setSnapshot(grid);
        QVERIFY(item.camera().viewScale < 0.025);
        const QImage image = paintItem(item);
        const QColor train = LiveLayers::kTrain;
        // Marks as 4-connected areas of the train's colour.
        std::vector<int> seen(std::size_t(image.width()) * std::size_t(image.height()), 0);
        const auto isTrain = [&](int x, int y) { return isColour(image.pixel(x, y), train, 10); };
        int marks = 0;
        std::vector<QPoint> stack;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                if (seen[std::size_t(y) * image.width() + x] || !isTrain(x, y))
                    continue;
                ++marks;
                stack.assign(1, QPoint(x, y));
                seen[std::size_t(y) * image.width() + x] = 1;
                while (!stack.empty()) {
                    const QPoint p = stack.back();
                    stack.pop_back();
                    for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                        const QPoint q = p + d;
                        if (!image.rect().contains(q) || seen[std::size_t(q.y()) * image.width() + q.x()] || !isTrain(q.x(), q.y()))
                            continue;
                        seen[std::size_t(q.y()) * image.width() + q.x()] = 1;
                        stack.push_back(q);
                    }
                }
            }
        // The selected train is drawn in its own colour.
        QCOMPARE(marks, int(grid->trains->size()) - 1);
        QVERIFY(isColour(pixelAt(image, item.camera().worldToScreen(0, 0, item.size())), LiveLayers::kSelectedTrain, 10));
    }

    void marksShrinkInACrowd_data()
    {
        QTest::addColumn<int>("trains");
        QTest::addColumn<double>("area");
        QTest::addColumn<double>("size");
        QTest::newRow("none") << 0 << 1e6 << 1.0;
        QTest::newRow("2,000 in 1440 x 900") << 2000 << 1440.0 * 900 << 1.0;
        QTest::newRow("each 18 px square") << 100 << 100 * 18.0 * 18 << 0.75;
        QTest::newRow("2,000 in a small window's map") << 2000 << 755.0 * 240 << 0.5;
        QTest::newRow("no area") << 10 << 0.0 << 1.0;
    }
    void marksShrinkInACrowd()
    {
        QFETCH(int, trains);
        QFETCH(double, area);
        QFETCH(double, size);
        QCOMPARE(tarvo::TrainMarks::sizeFor(std::size_t(trains), area), size);
    }
};

QTEST_MAIN(TestTrackSections)
#include "tst_tracksections.moc"
