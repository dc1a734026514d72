// The base layer drawn off the window's thread: the finished picture is the one drawn in place,
// a newer view supersedes an older one, and the item or the worker may go while a drawing runs.
#include "BaseLayer.h"
#include "BaseLayerWorker.h"
#include "MapItem.h"
#include "MapItemInspector.h"
#include "MapTestData.h"
#include "MapWindow.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

#include <atomic>
#include <memory>

using tarvo::MapItem;
using tarvo::MapItemInspector;
using tarvo::inspect;

using maptest::cameraAt;
using maptest::generatedNetwork;
using maptest::geometryBytes;
using maptest::node;
using maptest::openWindow;
using maptest::WindowWithMap;
using tarvo::BaseLayer;
using tarvo::BaseLayerView;
using tarvo::BaseLayerWorker;
using tarvo::MapCamera;
using tarvo::NetworkGeometry;

namespace {

// Goes through the same bytes as a live map. The shared pointer lets a test compare against the
// very geometry the worker draws, and count its owners afterwards.
std::shared_ptr<const NetworkGeometry> geometryOf(const std::vector<tarvo::GeometryNode> &nodes)
{
    return NetworkGeometry::fromBytes(geometryBytes(nodes));
}

} // namespace

// The first tests drive a BaseLayerWorker directly through request(), finished and take(); the
// last two reach it through a RailMap in a real window. Wherever a picture is checked, the
// reference is BaseLayer::render called in place with the same view, and images must match
// exactly.
class TestBaseLayerWorker : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the other tests, because the QML in openWindow imports Tarvo.Map 1.0 and cannot
    // be created until the type is registered.
    void initTestCase() { qmlRegisterType<MapItem>("Tarvo.Map", 1, 0, "RailMap"); }

    void pictureEqualsTheDrawingInPlace_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("centerX");
        QTest::addColumn<double>("centerY");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("ratio");
        QTest::newRow("whole network") << 0.02 << 0.0 << 0.0 << QSize(400, 300) << 1.0;
        QTest::newRow("zoomed in, junction rings") << 0.4 << 120.0 << -40.0 << QSize(300, 200) << 1.0;
        QTest::newRow("dense screen") << 0.1 << -300.0 << 200.0 << QSize(200, 150) << 2.0;
    }
    void pictureEqualsTheDrawingInPlace()
    {
        QFETCH(double, scale);
        QFETCH(double, centerX);
        QFETCH(double, centerY);
        QFETCH(QSize, size);
        QFETCH(double, ratio);
        // Declared before the worker, so it outlives it: a finished signal sent while the worker
        // is being destroyed still finds a live counter.
        std::atomic<int> ready{0};
        BaseLayerWorker worker;
        // A direct connection runs the lambda in whichever thread emits, without waiting for an
        // event loop. That is why the counter is atomic and the lambda touches nothing else.
        QObject::connect(&worker, &BaseLayerWorker::finished, &worker, [&ready] { ++ready; },
                         Qt::DirectConnection);
        const auto geometry = geometryOf(generatedNetwork(6000, 3));
        const MapCamera camera = cameraAt(scale, centerX, centerY);
        // The returned generation identifies this request, and the picture must carry the same
        // one.
        const std::uint64_t generation = worker.request(BaseLayerView{geometry, camera, size, ratio});
        QTRY_COMPARE(ready.load(), 1);
        const auto picture = worker.take();
        QVERIFY(picture);
        QCOMPARE(picture->generation, generation);
        QVERIFY(picture->view.sameAs(BaseLayerView{geometry, camera, size, ratio}));
        QCOMPARE(picture->image, BaseLayer::render(*geometry, camera, size, ratio));
        // Taking hands the picture over, so a second take finds nothing.
        QVERIFY(!worker.take()); // once
        QVERIFY(!worker.busy());
    }

    void newerViewSupersedesTheOlder()
    {
        std::atomic<int> ready{0};
        BaseLayerWorker worker;
        QObject::connect(&worker, &BaseLayerWorker::finished, &worker, [&ready] { ++ready; },
                         Qt::DirectConnection);
        // Large enough that the first drawing is usually still running when the others come.
        const auto geometry = geometryOf(generatedNetwork(200000, 5));
        const QSize size(800, 600);
        // The three requests follow each other without a take in between, so neither older picture
        // can have been collected before the newest is asked for.
        worker.request(BaseLayerView{geometry, cameraAt(0.02, 0, 0), size, 1});
        worker.request(BaseLayerView{geometry, cameraAt(0.03, 100, 0), size, 1});
        const MapCamera newest = cameraAt(0.05, 200, -100);
        const std::uint64_t generation = worker.request(BaseLayerView{geometry, newest, size, 1});
        std::optional<BaseLayerWorker::Picture> picture;
        // Polls take() instead of waiting for one finished signal, since that signal may belong to
        // an older view that has been superseded.
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (auto taken = worker.take())
                    picture = std::move(taken);
                return picture.has_value();
            },
            60000));
        QCOMPARE(picture->generation, generation);
        QCOMPARE(picture->image, BaseLayer::render(*geometry, newest, size));
        // Whatever the timing, the two older views were stopped or thrown away, never handed over.
        QCOMPARE(worker.droppedCount(), std::uint64_t(2));
        // An older drawing may have finished before it was superseded, so the number of signals
        // depends on timing and only the minimum is certain.
        QVERIFY(ready.load() >= 1);
        QVERIFY(!worker.busy());
    }

    void pictureOfAnOlderViewIsNotHandedOver()
    {
        std::atomic<int> ready{0};
        BaseLayerWorker worker;
        QObject::connect(&worker, &BaseLayerWorker::finished, &worker, [&ready] { ++ready; },
                         Qt::DirectConnection);
        const auto geometry = geometryOf(generatedNetwork(2000, 9));
        worker.request(BaseLayerView{geometry, cameraAt(0.05, 0, 0), QSize(200, 200), 1});
        // Waits for the first picture to be finished and deliberately leaves it untaken.
        QTRY_COMPARE(ready.load(), 1);
        // Finished but not taken when a newer view is asked for: dropped.
        const std::uint64_t generation =
            worker.request(BaseLayerView{geometry, cameraAt(0.05, 50, 0), QSize(200, 200), 1});
        // The counter is cumulative: one signal from the first view and one from the second.
        QTRY_COMPARE(ready.load(), 2);
        const auto picture = worker.take();
        QVERIFY(picture);
        QCOMPARE(picture->generation, generation);
        QCOMPARE(picture->view.camera.centerX, 50.0);
    }

    void workerDestroyedWhileDrawing()
    {
        std::atomic<int> ready{0};
        // Kept outside the block so that its owners can be counted once the worker is gone.
        const auto geometry = geometryOf(generatedNetwork(200000, 11));
        {
            BaseLayerWorker worker;
            QObject::connect(&worker, &BaseLayerWorker::finished, &worker, [&ready] { ++ready; },
                             Qt::DirectConnection);
            worker.request(BaseLayerView{geometry, cameraAt(0.02, 0, 0), QSize(800, 600), 1});
            // Gives the drawing a moment to start. The checks below hold whether or not it has, or
            // has already ended.
            QTest::qWait(5);
        }
        // Read only after the destructor has returned. A signal before that is allowed; one during
        // the next 50 ms is not.
        const int afterDestruction = ready.load();
        QTest::qWait(50);
        QCOMPARE(ready.load(), afterDestruction);
        // The request's view held a share of the geometry, so a count of 1 shows that the worker
        // released it.
        QCOMPARE(geometry.use_count(), 1); // the worker kept nothing
    }

    void itemShowsTheFinishedLayerAfterPansAndZooms()
    {
        WindowWithMap shown;
        QVERIFY(openWindow(shown));
        MapItem *item = shown.item;
        item->setSnapshotData(maptest::liveMap(generatedNetwork(20000, 13)));
        QVERIFY(item->camera().fitted);
        // The grab must come first: until a paint has asked for the current view, nothing may be
        // pending and the wait would end at once on the old layer.
        const auto settled = [&] {
            shown.window->grabWindow(); // a frame: the paint asks for the current view
            return QTest::qWaitFor([&] { return !inspect(*item).isBaseLayerPending(); }, 30000);
        };
        QVERIFY(settled());
        const QSize size = item->size().toSize();
        QCOMPARE(inspect(*item).cachedBaseLayer(), BaseLayer::render(inspect(*item).geometry(), item->camera(), size));

        // Several gestures in a row, each painted before the previous drawing could finish.
        for (int step = 0; step < 6; ++step) {
            // Even steps pan and odd steps zoom by 1.7, about x = 60, 100 and 140. The grab after
            // each makes the item ask for that view, so requests pile up and only the last view
            // has to match.
            if (step % 2)
                item->zoomAt(1.7, 40 + step * 20, 60);
            else
                item->moveView(-37, 23);
            shown.window->grabWindow();
        }
        QVERIFY(settled());
        QCOMPARE(inspect(*item).cachedBaseLayer(), BaseLayer::render(inspect(*item).geometry(), item->camera(), size));
        QVERIFY(!inspect(*item).isBaseDirty());
    }

    void itemDestroyedDuringAJob()
    {
        // Built once, outside the loop, because 200,000 nodes are costly to generate.
        const QVariantMap map = maptest::liveMap(generatedNetwork(200000, 17));
        for (int round = 0; round < 3; ++round) {
            WindowWithMap shown;
            QVERIFY(openWindow(shown));
            shown.item->setSnapshotData(map);
            shown.window->grabWindow();
            // A second view is asked for while the first may still be drawing, so the item can
            // also go with a superseded request behind it.
            shown.item->moveView(10, 10);
            shown.window->grabWindow();
            // Waits 0, 3 and 6 ms in turn, so that destruction meets the drawing at different
            // stages.
            QTest::qWait(round * 3);
            // The window and item pointers in shown dangle from here on and must not be used.
            shown.root.reset(); // window and item go while the worker draws
        }
        // Events the worker posted to the items are gone with them.
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestBaseLayerWorker)
#include "tst_baselayerworker.moc"
