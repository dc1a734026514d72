// The live layers drawn off the window's thread: once everything has settled, the window shows
// the very pixels, hover areas and label boxes of the item painted in place; the worker hands
// over only the picture of its newest request; an item or a worker that goes while a picture is
// being drawn leaves cleanly.
#include "BaseLayer.h"
#include "LivePictureWorker.h"
#include "LiveScene.h"
#include "MapItem.h"
#include "MapItemInspector.h"
#include "MapTestData.h"
#include "MapWindow.h"

#include <QPainter>
#include <QtTest>

#include <atomic>
#include <memory>

using maptest::busyMap;
using maptest::cameraAt;
using maptest::paintItem;
using maptest::settledFrame;
using maptest::WindowWithMap;
using tarvo::HitRegion;
using tarvo::LivePicture;
using tarvo::LivePictureWorker;
using tarvo::MapCamera;
using tarvo::MapItem;
using tarvo::MapItemInspector;
using tarvo::inspect;

namespace {

constexpr QSize kItemSize(320, 240);

// The grid of busyMap in the middle of the item, close enough for the other trains' labels.
MapCamera busyCamera(double scale = 0.02)
{
    return cameraAt(scale, 4750, -3500);
}

// A live map whose live layers take a while to draw: a large network with thousands of trains
// and occupied tracks.
QVariantMap heavyMap()
{
    const std::vector<tarvo::GeometryNode> nodes = maptest::generatedNetwork(100000, 29);
    QVariantMap map = maptest::liveMap(nodes);
    QVariantList trains, occupations;
    for (std::uint64_t t = 0; t < 2000; ++t)
        trains << maptest::train(5000000 + t, 1000 + t * 47);
    for (std::uint64_t o = 0; o < 30000; ++o)
        occupations << maptest::usage(5000000 + o % 2000, 1000 + o * 3);
    map.insert(QStringLiteral("trains"), trains);
    map.insert(QStringLiteral("mapOccupations"), occupations);
    map.insert(QStringLiteral("occupationsAvailable"), true);
    return map;
}

tarvo::LiveSnapshotPtr snapshotOf(const QVariantMap &map)
{
    return tarvo::liveSnapshotFromMap(map);
}

// Counts the worker's `finished` signals, as they are emitted on its thread.
struct FinishedCount {
    explicit FinishedCount(LivePictureWorker &worker)
    {
        QObject::connect(&worker, &LivePictureWorker::finished, &worker, [this] { ++count; }, Qt::DirectConnection);
    }
    std::atomic<int> count{0};
};

void compareAreas(const std::vector<HitRegion> &actual, const std::vector<HitRegion> &expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(actual[i].rect, expected[i].rect);
        QCOMPARE(actual[i].text, expected[i].text);
    }
}

} // namespace

class TestLivePictureWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qmlRegisterType<MapItem>("Tarvo.Map", 1, 0, "RailMap"); }

    // What the window shows once settled, after each kind of change, is what the item painted in
    // place shows for the same data and camera.
    void settledFrameEqualsThePaintInPlace_data()
    {
        QTest::addColumn<int>("change"); // 0 none, 1 data, 2 zoom, 3 pan at rest, 4 stale, 5 options
        QTest::newRow("first data") << 0;
        QTest::newRow("new data") << 1;
        QTest::newRow("zoomed in") << 2;
        QTest::newRow("panned, at rest") << 3;
        QTest::newRow("stale overlays") << 4;
        QTest::newRow("path hidden, larger signals") << 5;
    }
    void settledFrameEqualsThePaintInPlace()
    {
        QFETCH(int, change);
        WindowWithMap shown;
        QVERIFY(maptest::openWindow(shown, kItemSize));
        MapItem &item = *shown.item;
        MapItemInspector::setPanRestInterval(item, 600000);
        item.setShowCalculatedPath(true);
        item.setSnapshotData(busyMap());
        item.setCamera(busyCamera());
        settledFrame(shown);
        QVariantMap data = busyMap();
        switch (change) {
        case 1: data = busyMap(3); break;
        case 2: item.zoomAt(2.5, 100, 70); break;
        case 3:
            for (int step = 0; step < 4; ++step) {
                item.moveView(-37, 21);
                shown.window->grabWindow();
            }
            MapItemInspector::restPan(item);
            break;
        case 4: data.insert(QStringLiteral("usageStale"), true); break;
        case 5:
            item.setShowCalculatedPath(false);
            item.setSignalSize(40);
            break;
        }
        item.setSnapshotData(data);
        const QImage frame = settledFrame(shown);
        QVERIFY(!inspect(item).restPicture().isEmpty());
        QVERIFY(!inspect(item).hoverRegions().empty());

        MapItem inPlace;
        inPlace.setSize(QSizeF(kItemSize));
        inPlace.setShowCalculatedPath(item.showCalculatedPath());
        inPlace.setSignalSize(item.signalSize());
        inPlace.setSnapshotData(data);
        inPlace.setCamera(item.camera());
        const QImage painted = paintItem(inPlace);
        QCOMPARE(frame.convertToFormat(QImage::Format_RGB32), painted.convertToFormat(QImage::Format_RGB32));
        compareAreas(inspect(item).hoverRegions(), inspect(inPlace).hoverRegions());
        QCOMPARE(inspect(item).labelBoxes(), inspect(inPlace).labelBoxes());
    }

    // The worker's picture, with and without a base layer under it, is the one the scene draws
    // for the same request on the calling thread.
    void pictureEqualsOneDrawnHere_data()
    {
        QTest::addColumn<bool>("overBase");
        QTest::newRow("with the pan's margin") << false;
        QTest::newRow("over the base layer") << true;
    }
    void pictureEqualsOneDrawnHere()
    {
        QFETCH(bool, overBase);
        tarvo::ImageLoader images(QSize(192, 192));
        LivePictureWorker worker(images);
        FinishedCount finished(worker);
        const QVariantMap data = busyMap();
        const tarvo::LiveInputs inputs{snapshotOf(data), true, 20};
        const LivePicture::View view{busyCamera(0.05), kItemSize, 1, 1, overBase ? 1u : 0u};
        const QImage base = overBase ? tarvo::BaseLayer::render(*inputs.snapshot->geometry, view.camera, kItemSize) : QImage();
        worker.request({view, inputs, base});
        QTRY_COMPARE_WITH_TIMEOUT(finished.count.load(), 1, 30000);
        std::optional<LivePictureWorker::Result> result = worker.take();
        QVERIFY(result);
        QVERIFY(!worker.take());
        QVERIFY(!worker.busy());

        tarvo::LiveScene scene;
        tarvo::TextureCache textures(images);
        LivePicture here;
        const LivePicture::Draw draw = [&](QPainter &painter, QSizeF size, std::vector<HitRegion> &regions,
                                           std::vector<QRectF> &labels) {
            QVERIFY(scene.paint(painter, inputs, view.camera, size, 1, textures, regions, labels));
        };
        if (overBase)
            here.redrawOver(view, base, draw);
        else
            here.redraw(view, draw);
        QCOMPARE(result->picture.image(), here.image());
        QCOMPARE(result->picture.margin(), overBase ? 0 : LivePicture::kMargin);
        QVERIFY(result->picture.offsetFor(view));
        // The hover areas and label boxes come with the picture, in the item's coordinates.
        std::vector<HitRegion> workerAreas, hereAreas;
        std::vector<QRectF> workerLabels, hereLabels;
        QImage target(kItemSize, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&target);
        result->picture.paint(painter, QPoint(0, 0), workerAreas, workerLabels);
        here.paint(painter, QPoint(0, 0), hereAreas, hereLabels);
        QVERIFY(!hereAreas.empty());
        compareAreas(workerAreas, hereAreas);
        QCOMPARE(workerLabels, hereLabels);
    }

    // A request made while an older one waits, is drawn or is finished but not taken leaves only
    // the newer picture to take; the older is dropped, once.
    void olderRequestIsDropped_data()
    {
        QTest::addColumn<bool>("olderFinished");
        QTest::newRow("older still under way") << false;
        QTest::newRow("older finished, not taken") << true;
    }
    void olderRequestIsDropped()
    {
        QFETCH(bool, olderFinished);
        tarvo::ImageLoader images(QSize(192, 192));
        LivePictureWorker worker(images);
        FinishedCount finished(worker);
        const QVariantMap heavy = heavyMap();
        const tarvo::LiveInputs inputs{snapshotOf(heavy), false, 20};
        const LivePicture::View older{cameraAt(0.05, 0, 0), kItemSize, 1, 7, 0};
        LivePicture::View newer = older;
        newer.generation = 8;
        newer.camera.moveView(15, 0);
        const std::uint64_t first = worker.request({older, inputs, QImage()});
        if (olderFinished) {
            QTRY_COMPARE_WITH_TIMEOUT(finished.count.load(), 1, 30000);
            QVERIFY(worker.busy()); // its picture waits to be taken
        }
        const std::uint64_t second = worker.request({newer, inputs, QImage()});
        QVERIFY(second > first);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count.load(), olderFinished ? 2 : 1, 30000);
        std::optional<LivePictureWorker::Result> result = worker.take();
        QVERIFY(result);
        QCOMPARE(result->picture.view()->generation, newer.generation);
        QCOMPARE(result->picture.view()->camera.centerX, newer.camera.centerX);
        QCOMPARE(worker.droppedCount(), std::uint64_t(1));
        QVERIFY(!worker.take());
        QVERIFY(!worker.busy());
        QTest::qWait(20);
        QCOMPARE(finished.count.load(), olderFinished ? 2 : 1); // nothing more comes
    }

    // A worker destroyed while it draws stops, and says nothing afterwards.
    void workerDestroyedWhileDrawing()
    {
        tarvo::ImageLoader images(QSize(192, 192));
        const tarvo::LiveInputs inputs{snapshotOf(heavyMap()), false, 20};
        std::atomic<int> ready{0};
        for (int round = 0; round < 3; ++round) {
            auto worker = std::make_unique<LivePictureWorker>(images);
            connect(worker.get(), &LivePictureWorker::finished, worker.get(), [&ready] { ++ready; },
                    Qt::DirectConnection);
            worker->request({LivePicture::View{cameraAt(0.05), kItemSize, 1, 1, 0}, inputs, QImage()});
            QTest::qWait(round * 3);
            worker.reset();
        }
        const int afterDestruction = ready.load();
        QTest::qWait(50);
        QCOMPARE(ready.load(), afterDestruction);
        // The workers kept nothing of their requests.
        QCOMPARE(inputs.snapshot.use_count(), 1);
        QCOMPARE(inputs.snapshot->geometry.use_count(), 1);
        QCOMPARE(inputs.snapshot->trains.use_count(), 1);
        QCOMPARE(inputs.snapshot->occupations.use_count(), 1);
    }

    // An item, and its window, that go while the live layers are being drawn leave cleanly.
    void itemDestroyedDuringAJob()
    {
        QVariantMap heavy = heavyMap();
        for (int round = 0; round < 3; ++round) {
            WindowWithMap shown;
            QVERIFY(maptest::openWindow(shown, kItemSize));
            shown.item->setSnapshotData(heavy);
            shown.window->grabWindow();
            shown.item->moveView(10, 10);
            shown.window->grabWindow();
            QTest::qWait(round * 3);
            shown.root.reset(); // window and item go while the workers draw
        }
        // Events the workers posted to the items are gone with them, and so is every copy of the data.
        QCoreApplication::processEvents();
        QVERIFY(heavy.isDetached());
    }

    // Data arriving faster than the live layers are drawn: the pictures in between are dropped
    // and the window ends on the newest data.
    void quickUpdatesEndOnTheNewest()
    {
        WindowWithMap shown;
        QVERIFY(maptest::openWindow(shown, kItemSize));
        MapItem &item = *shown.item;
        item.setCamera(busyCamera());
        for (int shift = 0; shift < 6; ++shift) {
            item.setSnapshotData(busyMap(shift));
            shown.window->grabWindow();
        }
        const QImage frame = settledFrame(shown);

        MapItem inPlace;
        inPlace.setSize(QSizeF(kItemSize));
        inPlace.setSnapshotData(busyMap(5));
        inPlace.setCamera(item.camera());
        QCOMPARE(frame.convertToFormat(QImage::Format_RGB32), paintItem(inPlace).convertToFormat(QImage::Format_RGB32));
    }
};

QTEST_MAIN(TestLivePictureWorker)
#include "tst_livepictureworker.moc"
