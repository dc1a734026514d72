// The live layers' picture that the frames of a pan show moved: when it serves, what it shows
// equals a picture drawn anew for the moved camera, and once the pan is at rest the window shows
// what an item that never panned draws.
#include "BaseLayer.h"
#include "LivePicture.h"
#include "MapItem.h"
#include "MapItemInspector.h"
#include "MapTestData.h"
#include "MapWindow.h"

#include <QPainter>
#include <QtTest>

using tarvo::MapItem;
using tarvo::MapItemInspector;
using tarvo::inspect;

using maptest::cameraAt;
using maptest::idText;
using maptest::node;
using maptest::openWindow;
using maptest::settledFrame;
using maptest::WindowWithMap;
using maptest::busyMap;
using tarvo::HitRegion;
using tarvo::LivePicture;
using tarvo::MapCamera;

namespace {

// A window whose pans stay under way however slowly the machine runs the test.
bool openPanningWindow(WindowWithMap &shown)
{
    if (!openWindow(shown))
        return false;
    shown.item->setShowCalculatedPath(true);
    MapItemInspector::setPanRestInterval(*shown.item, 600000);
    return true;
}

// At this scale the grid is 200 x 150 pixels around the centre, no train but the selected one
// is labelled and nothing comes near the picture's edges: what is drawn does not depend on
// where the view lies.
MapCamera busyCamera()
{
    return cameraAt(0.02, 4750, -3500);
}

} // namespace

class TestLivePicture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qmlRegisterType<MapItem>("Tarvo.Map", 1, 0, "RailMap"); }

    void offsetFor_data()
    {
        QTest::addColumn<double>("panX");
        QTest::addColumn<double>("panY");
        QTest::addColumn<int>("change"); // 0 none, 1 scale, 2 generation, 3 size, 4 ratio
        QTest::addColumn<bool>("serves");
        QTest::newRow("same view") << 0.0 << 0.0 << 0 << true;
        QTest::newRow("whole pixels") << 7.0 << -3.0 << 0 << true;
        QTest::newRow("as far as the margin") << -128.0 << 128.0 << 0 << true;
        QTest::newRow("beyond the margin") << 129.0 << 0.0 << 0 << false;
        QTest::newRow("part of a pixel") << 2.5 << 0.0 << 0 << false;
        QTest::newRow("other scale") << 0.0 << 0.0 << 1 << false;
        QTest::newRow("other data") << 0.0 << 0.0 << 2 << false;
        QTest::newRow("other size") << 0.0 << 0.0 << 3 << false;
        QTest::newRow("other pixel ratio") << 0.0 << 0.0 << 4 << false;
    }
    void offsetFor()
    {
        QFETCH(double, panX);
        QFETCH(double, panY);
        QFETCH(int, change);
        QFETCH(bool, serves);
        const LivePicture::View drawn{cameraAt(0.0173, 1234.5, -987.25), QSize(300, 200), 1, 7};
        LivePicture picture;
        QVERIFY(!picture.offsetFor(drawn));
        picture.redraw(drawn, [](QPainter &, QSizeF, std::vector<HitRegion> &, std::vector<QRectF> &) {});
        QVERIFY(!picture.isEmpty());

        LivePicture::View asked = drawn;
        asked.camera.moveView(panX, panY);
        switch (change) {
        case 1: asked.camera.viewScale *= 1.0001; break;
        case 2: ++asked.generation; break;
        case 3: asked.itemSize = QSize(301, 200); break;
        case 4: asked.devicePixelRatio = 2; break;
        }
        const std::optional<QPoint> offset = picture.offsetFor(asked);
        QCOMPARE(offset.has_value(), serves);
        if (serves)
            QCOMPARE(*offset, QPoint(int(panX), int(panY)));
        picture.clear();
        QVERIFY(!picture.offsetFor(drawn));
    }

    // The picture reaches beyond the item, and its hover areas and label boxes follow a pan.
    void pictureCoversTheMarginAndMovesItsAreas()
    {
        const LivePicture::View drawn{cameraAt(1), QSize(100, 80), 2, 1};
        LivePicture picture;
        QSizeF drawnSize;
        picture.redraw(drawn, [&](QPainter &painter, QSizeF size, std::vector<HitRegion> &regions,
                                  std::vector<QRectF> &labels) {
            drawnSize = size;
            painter.fillRect(QRectF(0, 0, 10, 10), Qt::red); // beyond the item's top-left corner
            regions.push_back({QRectF(LivePicture::kMargin + 5, LivePicture::kMargin + 6, 4, 4), QStringLiteral("a")});
            labels.push_back(QRectF(LivePicture::kMargin, LivePicture::kMargin, 20, 10));
        });
        QCOMPARE(drawnSize, QSizeF(100 + 2 * LivePicture::kMargin, 80 + 2 * LivePicture::kMargin));
        QCOMPARE(picture.image().size(), QSize(2 * (100 + 2 * LivePicture::kMargin), 2 * (80 + 2 * LivePicture::kMargin)));
        QCOMPARE(picture.image().pixel(0, 0), qRgb(255, 0, 0));

        QImage target(QSize(200, 160), QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(2);
        target.fill(Qt::transparent);
        std::vector<HitRegion> regions;
        std::vector<QRectF> labels;
        {
            QPainter painter(&target);
            picture.paint(painter, QPoint(LivePicture::kMargin - 3, LivePicture::kMargin - 4), regions, labels);
        }
        // The red square, drawn 128 + 3 pixels up and left of the item, moved into view.
        QCOMPARE(target.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(target.pixel(2 * 7 - 1, 2 * 6 - 1), qRgb(255, 0, 0));
        QCOMPARE(target.pixel(2 * 7, 0), QRgb(0));
        QCOMPARE(target.pixel(0, 2 * 6), QRgb(0));
        QCOMPARE(regions.size(), std::size_t(1));
        QCOMPARE(regions[0].rect, QRectF(5 + LivePicture::kMargin - 3, 6 + LivePicture::kMargin - 4, 4, 4));
        QCOMPARE(regions[0].text, QStringLiteral("a"));
        QCOMPARE(labels, std::vector<QRectF>{QRectF(LivePicture::kMargin - 3, LivePicture::kMargin - 4, 20, 10)});
    }

    // Frames of a pan by whole pixels reuse the picture drawn when it began; moved, it equals the
    // picture that the moved camera gets drawn anew.
    void movedPictureEqualsOneDrawnAnew_data()
    {
        QTest::addColumn<QList<QPointF>>("pans");
        QTest::newRow("one step") << QList<QPointF>{{7, -3}};
        QTest::newRow("steps both ways") << QList<QPointF>{{4, 2}, {4, 2}, {-30, 11}, {1, 0}};
        QTest::newRow("to the margin") << QList<QPointF>{{100, -100}, {28, -28}};
    }
    void movedPictureEqualsOneDrawnAnew()
    {
        QFETCH(QList<QPointF>, pans);
        WindowWithMap panned;
        QVERIFY(openPanningWindow(panned));
        panned.item->setSnapshotData(busyMap());
        panned.item->setCamera(busyCamera());
        settledFrame(panned);
        QVERIFY(!inspect(*panned.item).isPanning());
        QVERIFY(inspect(*panned.item).livePicture().isEmpty()); // at rest, drawn in place
        panned.item->moveView(0, 0);
        settledFrame(panned);
        QCOMPARE(inspect(*panned.item).livePicture().redrawCount(), std::uint64_t(1));
        const QImage start = inspect(*panned.item).livePicture().image();
        QPoint moved;
        for (const QPointF &pan : pans) {
            panned.item->moveView(pan.x(), pan.y());
            moved += pan.toPoint();
            panned.window->grabWindow();
        }
        const QImage panFrame = settledFrame(panned);
        QVERIFY(inspect(*panned.item).isPanning());
        QCOMPARE(inspect(*panned.item).livePicture().redrawCount(), std::uint64_t(1)); // reused by every frame

        WindowWithMap fresh;
        QVERIFY(openPanningWindow(fresh));
        fresh.item->setSnapshotData(busyMap());
        fresh.item->setCamera(panned.item->camera());
        fresh.item->moveView(0, 0);
        // The frames agree, the first showing its picture moved, the other its own.
        QCOMPARE(panFrame, settledFrame(fresh));
        QCOMPARE(inspect(*fresh.item).livePicture().redrawCount(), std::uint64_t(1));
        const QImage anew = inspect(*fresh.item).livePicture().image();
        QCOMPARE(anew.size(), start.size());
        // Where both pictures reach: a point at p in the first is at p + moved in the second.
        const QRect both = QRect(QPoint(0, 0), start.size()) & QRect(QPoint(0, 0), start.size()).translated(-moved);
        QVERIFY(both.width() > 300 && both.height() > 200);
        QCOMPARE(start.copy(both), anew.copy(both.translated(moved)));
        // The hover areas moved with it: each of the moved item's is one of the fresh item's.
        QVERIFY(!inspect(*panned.item).hoverRegions().empty());
        QCOMPARE(inspect(*panned.item).hoverRegions().size(), inspect(*fresh.item).hoverRegions().size());
        for (std::size_t i = 0; i < inspect(*fresh.item).hoverRegions().size(); ++i) {
            QCOMPARE(inspect(*panned.item).hoverRegions()[i].rect, inspect(*fresh.item).hoverRegions()[i].rect);
            QCOMPARE(inspect(*panned.item).hoverRegions()[i].text, inspect(*fresh.item).hoverRegions()[i].text);
        }
    }

    // New data during a pan is drawn at once, into a new picture.
    void dataDuringAPanIsDrawnAnew()
    {
        WindowWithMap panned;
        QVERIFY(openPanningWindow(panned));
        panned.item->setSnapshotData(busyMap());
        panned.item->setCamera(busyCamera());
        settledFrame(panned);
        panned.item->moveView(5, 5);
        settledFrame(panned);
        panned.item->setSnapshotData(busyMap(1)); // every train one node further
        panned.item->moveView(5, 5);
        settledFrame(panned);
        QCOMPARE(inspect(*panned.item).livePicture().redrawCount(), std::uint64_t(2));

        WindowWithMap fresh;
        QVERIFY(openPanningWindow(fresh));
        fresh.item->setSnapshotData(busyMap(1));
        fresh.item->setCamera(panned.item->camera());
        fresh.item->moveView(0, 0);
        settledFrame(fresh);
        QCOMPARE(inspect(*panned.item).livePicture().image(), inspect(*fresh.item).livePicture().image());
    }

    // A pan at rest is drawn in place: the window shows what an item that never panned shows.
    void panAtRestEqualsAnItemThatNeverPanned()
    {
        WindowWithMap panned;
        QVERIFY(openPanningWindow(panned));
        panned.item->setSnapshotData(busyMap());
        panned.item->setCamera(busyCamera());
        settledFrame(panned);
        for (int step = 0; step < 5; ++step) {
            panned.item->moveView(9, -4); // ends far beyond the picture's margin
            settledFrame(panned);
            panned.item->moveView(-31, -27);
            settledFrame(panned);
        }
        QVERIFY(inspect(*panned.item).livePicture().redrawCount() > 1);
        MapItemInspector::restPan(*panned.item);
        QVERIFY(!inspect(*panned.item).isPanning());
        const QImage atRest = settledFrame(panned);
        QVERIFY(inspect(*panned.item).livePicture().isEmpty());

        WindowWithMap fresh;
        QVERIFY(openPanningWindow(fresh));
        fresh.item->setSnapshotData(busyMap());
        fresh.item->setCamera(panned.item->camera());
        QCOMPARE(atRest, settledFrame(fresh));
        QCOMPARE(inspect(*panned.item).labelBoxes(), inspect(*fresh.item).labelBoxes());
    }

    // A base layer that takes longer to draw than a frame is finished during a pan, not stopped
    // by every frame; once at rest, the current view's is drawn.
    void panLetsTheBaseLayerFinish()
    {
        WindowWithMap panned;
        QVERIFY(openPanningWindow(panned));
        panned.item->setSnapshotData(maptest::liveMap(maptest::generatedNetwork(200000, 19)));
        panned.window->grabWindow();
        const std::uint64_t droppedBefore = inspect(*panned.item).droppedBaseLayers(); // the views of the start
        for (int step = 0; step < 8; ++step) {
            panned.item->moveView(3, -2);
            panned.window->grabWindow();
            QTest::qWait(1);
        }
        QCOMPARE(inspect(*panned.item).droppedBaseLayers(), droppedBefore);
        MapItemInspector::restPan(*panned.item);
        settledFrame(panned);
        QCOMPARE(inspect(*panned.item).cachedBaseLayer(),
                 tarvo::BaseLayer::render(inspect(*panned.item).geometry(), panned.item->camera(), panned.item->size().toSize()));
    }

    // The pan comes to rest by itself once the camera stands still.
    void panComesToRestByItself()
    {
        WindowWithMap panned;
        QVERIFY(openPanningWindow(panned));
        panned.item->setSnapshotData(busyMap());
        panned.item->moveView(3, 3);
        settledFrame(panned);
        QVERIFY(!inspect(*panned.item).livePicture().isEmpty());
        MapItemInspector::setPanRestInterval(*panned.item, 50); // starts the pan's timer again
        QTRY_VERIFY(!inspect(*panned.item).isPanning());
        QVERIFY(inspect(*panned.item).livePicture().isEmpty());
    }

    // Any other camera change ends the pan.
    void zoomEndsThePan()
    {
        WindowWithMap panned;
        QVERIFY(openPanningWindow(panned));
        panned.item->setSnapshotData(busyMap());
        panned.item->moveView(3, 3);
        panned.window->grabWindow();
        QVERIFY(inspect(*panned.item).isPanning());
        panned.item->zoomAt(1.5, 100, 100);
        QVERIFY(!inspect(*panned.item).isPanning());
        QVERIFY(inspect(*panned.item).livePicture().isEmpty());
    }
};

QTEST_MAIN(TestLivePicture)
#include "tst_livepicture.moc"
