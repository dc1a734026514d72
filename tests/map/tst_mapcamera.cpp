// The camera: world to screen, fit, pan, zoom about a point, focus, and their limits.
#include "MapCamera.h"
#include "MapTestData.h"

#include <QtTest>

#include <cmath>
#include <limits>

using maptest::node;
using tarvo::MapCamera;

namespace {

bool close(double a, double b, double tolerance = 1e-9)
{
    return std::abs(a - b) <= tolerance * std::max({1.0, std::abs(a), std::abs(b)});
}

} // namespace

// Qt Test calls the private slots by itself; a slot whose name ends in `_data` fills the table for
// the slot named before the suffix, which then runs once for each row. Every test builds its own
// camera, so nothing carries over from one to the next.
class TestMapCamera : public QObject
{
    Q_OBJECT

private slots:
    // All rows use an item of 200 x 100, whose middle is (100, 50). The camera's centre holds the
    // negated world y, so screen y is 50 + (-y - centerY) * scale: in the "scaled" row world (10,
    // -5) at scale 2 lands on 100 + 20 = 120 and 50 + 10 = 60.
    void worldToScreen_data()
    {
        QTest::addColumn<double>("centerX");
        QTest::addColumn<double>("centerY");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("world");
        QTest::addColumn<QPointF>("screen");
        QTest::newRow("origin at the centre") << 0.0 << 0.0 << 1.0 << QPointF(0, 0) << QPointF(100, 50);
        QTest::newRow("y grows upwards") << 0.0 << 0.0 << 1.0 << QPointF(0, 10) << QPointF(100, 40);
        QTest::newRow("scaled") << 0.0 << 0.0 << 2.0 << QPointF(10, -5) << QPointF(120, 60);
        QTest::newRow("centre is negated y") << 500.0 << -250.0 << 1.0 << QPointF(500, 250) << QPointF(100, 50);
        QTest::newRow("off screen") << 0.0 << 0.0 << 0.5 << QPointF(-1000, 1000) << QPointF(-400, -450);
    }
    void worldToScreen()
    {
        QFETCH(double, centerX);
        QFETCH(double, centerY);
        QFETCH(double, scale);
        QFETCH(QPointF, world);
        QFETCH(QPointF, screen);
        MapCamera camera;
        camera.centerX = centerX;
        camera.centerY = centerY;
        camera.viewScale = scale;
        QCOMPARE(camera.worldToScreen(world.x(), world.y(), QSizeF(200, 100)), screen);
        // The overload taking a node has to give the same point as the one taking coordinates.
        QCOMPARE(camera.worldToScreen(node(1, world.x(), world.y()), QSizeF(200, 100)), screen);
    }

    // The expected scale is the smaller of (width - 50) / extent in x and (height - 90) / extent
    // in y, where an extent of one unit or less counts as one. The expected centre is the middle
    // of the nodes' bounding box, with y negated.
    void fit_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("centerX");
        QTest::addColumn<double>("centerY");
        QTest::addColumn<double>("scale");
        QTest::newRow("single node: smaller of h-90 and w-50")
            << QList<QPointF>{{30, 40}} << QSizeF(400, 300) << 30.0 << -40.0 << 210.0;
        QTest::newRow("single node, wide item") << QList<QPointF>{{30, 40}} << QSizeF(100, 300) << 30.0 << -40.0
                                                << 50.0;
        // Width and height agree here: 1000 / 1000 and 500 / 500 are both 1. The third node lies
        // inside the box and must not pull the centre towards it, as an average of the positions
        // would.
        QTest::newRow("0..1000 x 0..500 in 1050 x 590")
            << QList<QPointF>{{0, 0}, {1000, 500}, {400, 100}} << QSizeF(1050, 590) << 500.0 << -250.0 << 1.0;
        QTest::newRow("width limits") << QList<QPointF>{{0, 0}, {1000, 10}} << QSizeF(1050, 590) << 500.0 << -5.0
                                      << 1.0;
        QTest::newRow("height limits") << QList<QPointF>{{0, 0}, {10, 250}} << QSizeF(1050, 590) << 5.0 << -125.0
                                       << 2.0;
        QTest::newRow("extent of one unit is not divided by")
            << QList<QPointF>{{0, 0}, {1, 1}} << QSizeF(300, 200) << 0.5 << -0.5 << 110.0;
        // Width gives 250 / 2 = 125. The height has no extent, so its 310 pixels are divided by
        // one and do not limit the scale.
        QTest::newRow("extent just above one unit is divided by")
            << QList<QPointF>{{0, 0}, {2, 0}} << QSizeF(300, 400) << 1.0 << 0.0 << 125.0;
        // Of 80 pixels in height, taking off 90 leaves -10. The scale must not become negative,
        // which would mirror the map, so it ends at the smallest one.
        QTest::newRow("item smaller than the margin") << QList<QPointF>{{0, 0}, {100, 100}} << QSizeF(300, 80)
                                                      << 50.0 << -50.0 << MapCamera::kMinScale;
        QTest::newRow("no upper limit") << QList<QPointF>{{0, 0}, {2, 2}} << QSizeF(1050, 590) << 1.0 << -1.0
                                        << 250.0;
    }
    void fit()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(QSizeF, size);
        QFETCH(double, centerX);
        QFETCH(double, centerY);
        QFETCH(double, scale);
        std::vector<tarvo::GeometryNode> nodes;
        for (const QPointF &p : points)
            nodes.push_back(node(nodes.size() + 1, p.x(), p.y()));
        // The camera starts with its defaults, so `fitted` and the three values below can only
        // come from the call to fit.
        MapCamera camera;
        QVERIFY(camera.fit(nodes, size));
        QVERIFY(camera.fitted);
        QCOMPARE(camera.centerX, centerX);
        QCOMPARE(camera.centerY, centerY);
        QVERIFY2(close(camera.viewScale, scale), qPrintable(QString::number(camera.viewScale)));
    }

    // A fit needs at least one node and an item of at least one pixel each way. 0.99 lies just
    // under that bound.
    void fitDoesNothing_data()
    {
        QTest::addColumn<bool>("withNodes");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("no nodes") << false << QSizeF(400, 300);
        QTest::newRow("zero width") << true << QSizeF(0, 300);
        QTest::newRow("below one pixel high") << true << QSizeF(400, 0.99);
    }
    void fitDoesNothing()
    {
        QFETCH(bool, withNodes);
        QFETCH(QSizeF, size);
        std::vector<tarvo::GeometryNode> nodes;
        if (withNodes)
            nodes = {node(1, 10, 10), node(2, 500, 800)};
        MapCamera camera;
        // Distinct values that no default would give, so that even a partial write by a refused
        // fit shows up below.
        camera.centerX = 3;
        camera.centerY = 4;
        camera.viewScale = 5;
        QVERIFY(!camera.fit(nodes, size));
        QVERIFY(!camera.fitted);
        QCOMPARE(camera.centerX, 3.0);
        QCOMPARE(camera.centerY, 4.0);
        QCOMPARE(camera.viewScale, 5.0);
    }

    // The game's geometry is outside input: a node without a finite position must not make
    // the camera NaN (the whole map would vanish until the next fit).
    void fitIgnoresNodesWithoutFinitePosition()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // The box must come from nodes 1 and 3 alone: 0..1000 by 0..500, hence centre (500, -250)
        // and scale 1 in 1050 x 590. A node is dropped whole when one of its coordinates is not
        // finite.
        std::vector<tarvo::GeometryNode> nodes = {node(1, 0, 0), node(2, nan, 5), node(3, 1000, 500),
                                              node(4, 7, inf)};
        MapCamera camera;
        QVERIFY(camera.fit(nodes, QSizeF(1050, 590)));
        QCOMPARE(camera.centerX, 500.0);
        QCOMPARE(camera.centerY, -250.0);
        QVERIFY(close(camera.viewScale, 1.0));

        // With no placeable node left, fit behaves as it does for an empty list: it returns false
        // and leaves the scale alone.
        MapCamera unplaced;
        unplaced.viewScale = 5;
        QVERIFY(!unplaced.fit({node(1, nan, 0), node(2, 0, -inf)}, QSizeF(400, 300)));
        QVERIFY(!unplaced.fitted);
        QCOMPARE(unplaced.viewScale, 5.0);
    }

    // Finite coordinates near the ends of the range: the sum and the extent overflow a double.
    void fitAtTheEndsOfTheRange_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // The extent is 2e308, above the largest double of about 1.8e308, so a plain high - low
        // would be infinite and the scale zero.
        QTest::newRow("1e308") << -1e308 << 1e308;
        QTest::newRow("1.7e308") << -1.7e308 << 1.7e308;
        QTest::newRow("largest") << -std::numeric_limits<double>::max() << std::numeric_limits<double>::max();
        QTest::newRow("one side") << 1e307 << 1.7e308;
    }
    void fitAtTheEndsOfTheRange()
    {
        QFETCH(double, low);
        QFETCH(double, high);
        const QSizeF size(1400, 800);
        // The node at the origin also takes part in the box. In the "one side" row the box
        // therefore runs from 0 to 1.7e308, not from 1e307.
        const std::vector<tarvo::GeometryNode> nodes = {node(1, low, low), node(2, high, high), node(3, 0, 0)};
        MapCamera camera;
        QVERIFY(camera.fit(nodes, size));
        QVERIFY(std::isfinite(camera.centerX) && std::isfinite(camera.centerY));
        QVERIFY(camera.viewScale > 0 && std::isfinite(camera.viewScale));
        // Every node on screen, inside the margins.
        for (const tarvo::GeometryNode &n : nodes) {
            const QPointF p = camera.worldToScreen(n, size);
            // Fit leaves 25 pixels free on the left and right and 45 at the top and bottom, half
            // of the 50 and 90 it takes off. The check allows one pixel less, for rounding at
            // these magnitudes.
            QVERIFY2(p.x() >= 24 && p.x() <= size.width() - 24 && p.y() >= 44 && p.y() <= size.height() - 44,
                     qPrintable(QStringLiteral("%1, %2").arg(p.x()).arg(p.y())));
        }

        // Gestures far beyond keep the camera a number; a new fit brings everything back.
        const MapCamera fitted = camera;
        // In the 1e308 row the scale is about 3.6e-306, so a single drag of 1e9 pixels is a world
        // distance no double can hold. Without a limit the centre would be infinite after the
        // first step.
        for (int i = 0; i < 2000; ++i)
            camera.moveView(1e9, -1e9);
        // Unlimited, 200 steps of 0.001 would multiply the scale by 1e-600, which underflows to
        // zero; the next division by the scale would then spoil the centre.
        for (int i = 0; i < 200; ++i)
            camera.zoomAt(0.001, 0, 0, size);
        for (int i = 0; i < 200; ++i)
            camera.zoomAt(1000, 1e9, -1e9, size);
        QVERIFY(std::isfinite(camera.centerX) && std::isfinite(camera.centerY) && std::isfinite(camera.viewScale));
        QVERIFY(camera.viewScale > 0);
        // Fit depends on the nodes and the size only, so the gestures before it must leave no
        // trace in the result.
        QVERIFY(camera.fit(nodes, size));
        QCOMPARE(camera.centerX, fitted.centerX);
        QCOMPARE(camera.centerY, fitted.centerY);
        QCOMPARE(camera.viewScale, fitted.viewScale);
    }

    void worldToScreenDoesNotOverflowForFiniteValues()
    {
        MapCamera camera;
        camera.centerX = -1.7e308;
        camera.centerY = -1.7e308;
        camera.viewScale = 1e-300;
        // World minus centre is 3.4e308 and overflows, although the offset on screen is only 3.4e8
        // pixels. The scale has to be applied before the difference is taken.
        const QPointF p = camera.worldToScreen(1.7e308, -1.7e308, QSizeF(200, 100));
        QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
        QVERIFY(close(p.x(), 100 + 3.4e8) && close(p.y(), 50 + 3.4e8));
    }

    void zoomOutStopsAtTheSmallerOfTheLimitAndTheFit()
    {
        const QSizeF size(1400, 800);
        MapCamera camera;
        // The extent of 2e12 in 1350 usable pixels gives a scale of 6.75e-10. Were the usual lower
        // limit enforced here, zooming out would jump inwards and push the nodes off the screen.
        QVERIFY(camera.fit({node(1, -1e12, 0), node(2, 1e12, 0)}, size));
        QVERIFY(camera.viewScale < MapCamera::kMinScale);
        const double fittedScale = camera.viewScale;
        camera.zoomAt(0.5, 700, 400, size);
        QCOMPARE(camera.viewScale, fittedScale);
        // An ordinary network keeps the ordinary limit.
        QVERIFY(camera.fit({node(1, 0, 0), node(2, 1000, 0)}, size));
        for (int i = 0; i < 100; ++i)
            camera.zoomAt(0.1, 700, 400, size);
        QCOMPARE(camera.viewScale, MapCamera::kMinScale);
    }

    void focusOnNodeWithoutFinitePositionDoesNothing()
    {
        MapCamera camera;
        camera.centerX = 3;
        camera.viewScale = 2;
        // Only x is NaN, but the focus must be refused as a whole, before the centre or the scale
        // is written.
        QVERIFY(!camera.focusOn(node(1, std::numeric_limits<double>::quiet_NaN(), 0), QSizeF(1200, 900)));
        QCOMPARE(camera.centerX, 3.0);
        QCOMPARE(camera.viewScale, 2.0);
        QVERIFY(std::isfinite(camera.centerY));
    }

    void zoomKeepsThePointUnderThePointer_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<QPointF>("pointer");
        QTest::newRow("in at the centre") << 1.3 << QPointF(400, 300);
        QTest::newRow("in at the top left corner") << 1.3 << QPointF(0, 0);
        QTest::newRow("out at the bottom right corner") << 1 / 1.3 << QPointF(800, 600);
        QTest::newRow("double at a point") << 2.0 << QPointF(123.5, 456.25);
        // Here and in the next two rows the scale is cut by a limit. The centre must be moved by
        // the scale really reached, not by the factor asked for; a factor of zero would otherwise
        // lead to a division by zero.
        QTest::newRow("cut by the largest scale") << 1000.0 << QPointF(10, 590);
        QTest::newRow("cut by the smallest scale") << 1e-12 << QPointF(700, 20);
        QTest::newRow("factor zero") << 0.0 << QPointF(650, 100);
    }
    void zoomKeepsThePointUnderThePointer()
    {
        QFETCH(double, factor);
        QFETCH(QPointF, pointer);
        const QSizeF size(800, 600);
        MapCamera camera;
        camera.centerX = 1200;
        camera.centerY = -300;
        camera.viewScale = 0.5;
        // The world point under the pointer before the zoom.
        const double worldX = camera.centerX + (pointer.x() - size.width() / 2) / camera.viewScale;
        const double worldY = -(camera.centerY + (pointer.y() - size.height() / 2) / camera.viewScale);
        const double expectedScale = std::clamp(0.5 * factor, MapCamera::kMinScale, MapCamera::kMaxZoomScale);
        camera.zoomAt(factor, pointer.x(), pointer.y(), size);
        QVERIFY(close(camera.viewScale, expectedScale));
        const QPointF after = camera.worldToScreen(worldX, worldY, size);
        QVERIFY2(std::abs(after.x() - pointer.x()) < 1e-6 && std::abs(after.y() - pointer.y()) < 1e-6,
                 qPrintable(QStringLiteral("%1,%2").arg(after.x()).arg(after.y())));
    }

    void zoomAtTheCentreKeepsTheCentre()
    {
        MapCamera camera;
        camera.centerX = 10;
        camera.centerY = 20;
        camera.viewScale = 2;
        // (400, 300) is the middle of the item, so the pointer's distance from the centre is zero
        // and no shift of the centre may result.
        camera.zoomAt(1.3, 400, 300, QSizeF(800, 600));
        QCOMPARE(camera.centerX, 10.0);
        QCOMPARE(camera.centerY, 20.0);
        QCOMPARE(camera.viewScale, 2.6);
    }

    void zoomLimits()
    {
        MapCamera camera;
        // The pointer is off centre, so each step that changes the scale shifts the centre too.
        // The 400 steps back outnumber the 200 in, enough to reach the lower limit as well.
        for (int i = 0; i < 200; ++i)
            camera.zoomAt(1.3, 10, 10, QSizeF(100, 100));
        QCOMPARE(camera.viewScale, MapCamera::kMaxZoomScale);
        for (int i = 0; i < 400; ++i)
            camera.zoomAt(1 / 1.3, 90, 10, QSizeF(100, 100));
        QCOMPARE(camera.viewScale, MapCamera::kMinScale);
        QVERIFY(std::isfinite(camera.centerX) && std::isfinite(camera.centerY));
    }

    // A network smaller than a world unit fits far above the usual limit: zooming in from there
    // must not drop the scale back to that limit.
    void zoomingInAfterAFitAboveTheLimitNeverZoomsOut()
    {
        MapCamera camera;
        // Both extents are below one unit and count as one, so the scale is the smaller of 750 and
        // 510.
        QVERIFY(camera.fit({node(1, 0, 0), node(2, 0.5, 0.25)}, QSizeF(800, 600)));
        const double fitted = camera.viewScale;
        QVERIFY(fitted > MapCamera::kMaxZoomScale);
        // The ceiling is the larger of the usual limit and the fitted scale. It must outlast a
        // zoom out: from 510 the scale falls to about 392, and the factor 1.69, which would give
        // 663, stops at 510 again.
        camera.zoomAt(1.3, 400, 300, QSizeF(800, 600));
        QCOMPARE(camera.viewScale, fitted);
        camera.zoomAt(1 / 1.3, 400, 300, QSizeF(800, 600));
        QCOMPARE(camera.viewScale, fitted / 1.3);
        camera.zoomAt(1.3 * 1.3, 400, 300, QSizeF(800, 600));
        QCOMPARE(camera.viewScale, fitted);

        // A network that fits below the limit keeps the limit.
        QVERIFY(camera.fit({node(1, 0, 0), node(2, 5000, 2000)}, QSizeF(800, 600)));
        for (int i = 0; i < 200; ++i)
            camera.zoomAt(1.3, 10, 10, QSizeF(800, 600));
        QCOMPARE(camera.viewScale, MapCamera::kMaxZoomScale);
    }

    void zoomIgnoresAFactorThatIsNotANumber()
    {
        MapCamera camera;
        camera.viewScale = 0.25;
        // Clamping alone would not catch this, since every comparison with NaN is false and
        // std::clamp hands the NaN back.
        camera.zoomAt(std::numeric_limits<double>::quiet_NaN(), 5, 5, QSizeF(100, 100));
        QCOMPARE(camera.viewScale, 0.25);
        QCOMPARE(camera.centerX, 0.0);
        QCOMPARE(camera.centerY, 0.0);
    }

    // Dragging the content to one side moves the centre to the other, by the offset divided by the
    // scale: 10 pixels are 5 units at scale 2 and 20 units at scale 0.5.
    void moveView_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<QPointF>("centre");
        QTest::newRow("right at scale 2") << 2.0 << QPointF(10, 0) << QPointF(-5, 0);
        QTest::newRow("down at scale 0.5") << 0.5 << QPointF(0, 10) << QPointF(0, -20);
        QTest::newRow("left and up") << 1.0 << QPointF(-3, -4) << QPointF(3, 4);
    }
    void moveView()
    {
        QFETCH(double, scale);
        QFETCH(QPointF, offset);
        QFETCH(QPointF, centre);
        MapCamera camera;
        camera.viewScale = scale;
        const QPointF before = camera.worldToScreen(7, 9, QSizeF(300, 200));
        camera.moveView(offset.x(), offset.y());
        QCOMPARE(QPointF(camera.centerX, camera.centerY), centre);
        // The content follows the pointer.
        QCOMPARE(camera.worldToScreen(7, 9, QSizeF(300, 200)), before + offset);
    }

    // The rows agree with the smaller side divided by 3000, but no less than 0.05: 900 / 3000 =
    // 0.3 whichever side is the shorter, while 90 / 3000 = 0.03 is raised to 0.05.
    void focus_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("scale");
        QTest::newRow("1200 x 900") << QSizeF(1200, 900) << 0.3;
        QTest::newRow("900 x 1200") << QSizeF(900, 1200) << 0.3;
        QTest::newRow("90 x 90") << QSizeF(90, 90) << 0.05;
        QTest::newRow("3000 x 6000") << QSizeF(3000, 6000) << 1.0;
    }
    void focus()
    {
        QFETCH(QSizeF, size);
        QFETCH(double, scale);
        MapCamera camera;
        QVERIFY(camera.focusOn(node(1, 250, 125), size));
        QCOMPARE(camera.centerX, 250.0);
        QCOMPARE(camera.centerY, -125.0);
        QVERIFY(close(camera.viewScale, scale));
        // Centring on one node does not count as a fit, so the flag stays as it was.
        QVERIFY(!camera.fitted);
    }
};

// No application object is created, which is enough for a camera that only calculates. A test
// needing an item or the event loop would not work under this main.
QTEST_APPLESS_MAIN(TestMapCamera)
#include "tst_mapcamera.moc"
