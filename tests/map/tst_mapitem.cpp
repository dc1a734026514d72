// The item as the documents see it: its interface, setters, ingestion, camera operations,
// invalidation and the train pick.
#include "MapItem.h"
#include "MapItemInspector.h"
#include "MapTestData.h"
#include "MapWindow.h"

#include <QImage>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

using tarvo::MapItem;
using tarvo::MapItemInspector;
using tarvo::inspect;

using maptest::geometryBytes;
using maptest::idText;
using maptest::liveMap;
using maptest::node;
using maptest::paintItem;
using maptest::train;

namespace {

// Nodes spanning x 0..1000 and y 0..500: fitted in 1050 x 590 at scale 1, centre (500, -250).
std::vector<tarvo::GeometryNode> rectangleNodes()
{
    // The fourth argument links each node to the next one, 1 to 2 to 3 to 4 and back to 1, so the
    // tracks form a closed rectangle. Track 1 therefore has two neighbours, which the track-length
    // arithmetic in mapWithoutGeometryFindsNothing relies on.
    return {node(1, 0, 0, 2), node(2, 1000, 0, 3), node(3, 1000, 500, 4), node(4, 0, 500, 1)};
}

// The order of the list is kept, so callers can compare a pick's ranking as well as its content.
// An entry without a name gives an empty string and still takes its place in the list.
QStringList trainNames(const QVariantList &trains)
{
    QStringList names;
    for (const QVariant &t : trains)
        names << t.toMap().value(QStringLiteral("name")).toString();
    return names;
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data fills the table
// for the test of the same name, which then runs once per row. The tests build their own MapItem,
// so no state passes from one to the next. Internal state is read through inspect(), and
// paintItem() stands in for the scene: it cleans the base layer and fills the hover areas that
// many tests look at afterwards.
class TestMapItem : public QObject
{
    Q_OBJECT

private slots:
    // A new item has to be usable before it has a size, a snapshot or a paint. The camera sits at
    // the origin at scale 1 and unfitted, which lets the first geometry fit it later. The base
    // layer starts dirty with no cached picture, so the first paint has to draw it.
    void defaults()
    {
        MapItem item;
        QVERIFY(item.antialiasing());
        QVERIFY(item.snapshotData().isEmpty());
        QCOMPARE(item.showCalculatedPath(), false);
        QCOMPARE(item.signalSize(), 20.0);
        QCOMPARE(item.camera().centerX, 0.0);
        QCOMPARE(item.camera().centerY, 0.0);
        QCOMPARE(item.camera().viewScale, 1.0);
        QVERIFY(!item.camera().fitted);
        QVERIFY(inspect(item).isBaseDirty());
        QVERIFY(inspect(item).cachedBaseLayer().isNull());
        QVERIFY(inspect(item).geometry().isEmpty());
        QVERIFY(inspect(item).hoverRegions().empty());
    }

    // Documents reach the item by name through the meta-object, so names, parameter types, return
    // types and declaration order are all pinned here. Adding, removing or moving a signal, an
    // invokable or a property makes this test fail until its lists are changed too.
    void metaObjectInterfaceInOrder()
    {
        const QMetaObject &meta = MapItem::staticMetaObject;
        QStringList methods;
        // Starting at methodOffset() skips what the base classes declare. moc numbers signals
        // before the other methods, which is why the ten signals lead the expected list, whatever
        // their place in the header.
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
            methods << QString::fromLatin1(meta.method(i).methodSignature());
        QCOMPARE(methods, (QStringList{"snapshotDataChanged()", "showCalculatedPathChanged()", "signalSizeChanged()",
                                       "staleChanged()", "staleSecondsChanged()", "followingChanged()",
                                       "mapPaletteChanged()", "showAllWaitsChanged()", "foundStationChanged()",
                                       "signalsLeftOutChanged()", "fit()",
                                       "moveView(double,double)", "zoomAt(double,double,double)",
                                       "zoomBy(double)", "focusTrain()", "centreTrain()",
                                       "bringTrackIntoView(QString,double)", "focusOnTrack(QString)",
                                       "focusOnArea(double,double,double)", "signalTextAt(double,double)",
                                       "trainsAt(double,double)"}));
        // A method signature carries no return type, so the two methods that return a value to the
        // documents are checked separately.
        QCOMPARE(meta.method(meta.indexOfMethod("signalTextAt(double,double)")).returnMetaType(),
                 QMetaType::fromType<QString>());
        QCOMPARE(meta.method(meta.indexOfMethod("trainsAt(double,double)")).returnMetaType(),
                 QMetaType::fromType<QVariantList>());
        QStringList properties;
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
            const QMetaProperty property = meta.property(i);
            properties << QString::fromLatin1(property.name()) + QLatin1Char(':') + property.typeName();
            QVERIFY(property.isFinal());
            // The stale marks and what the last picture left out are read-only; every property has
            // a signal of its own.
            const bool readOnly = property.name() == QByteArray("stale") || property.name() == QByteArray("staleSeconds")
                || property.name() == QByteArray("signalsLeftOut");
            QCOMPARE(property.isWritable(), !readOnly);
            // The notify signal must be the property's name followed by "Changed", so stale goes
            // with staleChanged. A property that borrowed another's signal would fail here.
            QCOMPARE(property.notifySignal().name(), QByteArray(property.name()) + "Changed");
        }
        QCOMPARE(properties, (QStringList{"snapshotData:QVariantMap", "showCalculatedPath:bool", "signalSize:double",
                                          "stale:bool", "staleSeconds:int", "following:bool", "mapPalette:int",
                                          "showAllWaits:bool", "foundStation:QString", "signalsLeftOut:bool"}));
    }

    // Finite values are clamped to 8..48, so 5 is stored as 8 and 100 as 48, while a value that is
    // not finite is refused and leaves the default of 20. The emitted column expects a signal when
    // the stored value changes: 5 does emit, because 20 becomes 8.
    void signalSize_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("emitted");
        QTest::newRow("within the range") << 30.0 << 30.0 << 1;
        QTest::newRow("below the range") << 5.0 << 8.0 << 1;
        QTest::newRow("above the range") << 100.0 << 48.0 << 1;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 20.0 << 0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 20.0 << 0;
        QTest::newRow("the stored value") << 20.0 << 20.0 << 0;
        QTest::newRow("lower bound") << 8.0 << 8.0 << 1;
        QTest::newRow("upper bound") << 48.0 << 48.0 << 1;
    }
    void signalSize()
    {
        QFETCH(double, value);
        QFETCH(double, stored);
        QFETCH(int, emitted);
        MapItem item;
        item.setSize(QSizeF(100, 100));
        // Painting first leaves the base layer clean, so the last check can tell that a new signal
        // size did not dirty it. Without this paint the item would still be dirty from its
        // construction.
        paintItem(item);
        QSignalSpy changed(&item, &MapItem::signalSizeChanged);
        item.setSignalSize(value);
        QCOMPARE(item.signalSize(), stored);
        QCOMPARE(changed.count(), emitted);
        QVERIFY(!inspect(item).isBaseDirty());
    }

    // The comparison with the old value has to come after the clamping. 100 is stored as 48 and
    // notified; 60 is then clamped to 48 as well, equals what is stored and stays silent.
    // Comparing the raw 60 with 48 would give a second, empty notification.
    void signalSizeClampedOnceThenUnchanged()
    {
        MapItem item;
        QSignalSpy changed(&item, &MapItem::signalSizeChanged);
        item.setSignalSize(100);
        item.setSignalSize(60);
        QCOMPARE(item.signalSize(), 48.0);
        QCOMPARE(changed.count(), 1);
    }

    void showCalculatedPath()
    {
        MapItem item;
        item.setSize(QSizeF(100, 100));
        paintItem(item);
        QSignalSpy changed(&item, &MapItem::showCalculatedPathChanged);
        // Writing the value already held must not notify. The same is checked again below with
        // true, so both states are covered.
        item.setShowCalculatedPath(false);
        QCOMPARE(changed.count(), 0);
        item.setShowCalculatedPath(true);
        QCOMPARE(item.showCalculatedPath(), true);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!inspect(item).isBaseDirty());
        item.setShowCalculatedPath(true);
        QCOMPARE(changed.count(), 1);
        item.setShowCalculatedPath(false);
        QCOMPARE(changed.count(), 2);
    }

    // Writing a map always notifies here, even the same map twice, but the costly parts must
    // survive: the parsed node table and the cached base layer. The counter therefore rises to 3
    // while the layer stays clean throughout.
    void sameMapTwiceRebuildsNothing()
    {
        MapItem item;
        item.setSize(QSizeF(1050, 590));
        const QVariantMap map = liveMap(rectangleNodes());
        QSignalSpy changed(&item, &MapItem::snapshotDataChanged);
        item.setSnapshotData(map);
        QCOMPARE(changed.count(), 1);
        paintItem(item);
        // A cache key changes when a picture is replaced or drawn on again, and the address of the
        // node table changes when the table is built anew. Keeping both values lets the end of the
        // test prove reuse, which comparing equal contents could not.
        const qint64 baseKey = inspect(item).cachedBaseLayer().cacheKey();
        const tarvo::GeometryNode *table = inspect(item).geometry().nodes().data();
        QVERIFY(!inspect(item).isBaseDirty());

        item.setSnapshotData(map);
        QCOMPARE(changed.count(), 2);
        QVERIFY(!inspect(item).isBaseDirty());
        // A new map whose geometry is an equal copy of the bytes changes nothing either.
        QVariantMap copy = map;
        const QByteArray bytes = map.value(QStringLiteral("mapGeometry")).toByteArray();
        // Building the array from a pointer and a length makes a deep copy, so the bytes are equal
        // but no longer shared. The item has to recognise the geometry by its content on this
        // path. A plain assignment would share the data and prove less.
        copy.insert(QStringLiteral("mapGeometry"), QByteArray(bytes.constData(), bytes.size()));
        // Another value changes along with the copied bytes, so the map as a whole differs. The
        // item must take in the new status and still keep its geometry.
        copy.insert(QStringLiteral("status"), QStringLiteral("autre"));
        item.setSnapshotData(copy);
        QCOMPARE(changed.count(), 3);
        QVERIFY(!inspect(item).isBaseDirty());
        QCOMPARE(item.snapshotData().value(QStringLiteral("status")).toString(), QStringLiteral("autre"));
        paintItem(item);
        QCOMPARE(inspect(item).cachedBaseLayer().cacheKey(), baseKey);
        QCOMPARE(inspect(item).geometry().nodes().data(), table);
    }

    // A snapshot whose geometry is the one shown (the same pointer) rebuilds nothing of it: the
    // base layer and its segment index stay; a geometry of another pointer is drawn anew, even
    // with the same nodes.
    void geometryFollowsItsPointer()
    {
        MapItem item;
        item.setSize(QSizeF(1050, 590));
        // Going through setSnapshot() hands over the shared snapshot itself. On this path the
        // geometry's pointer decides, unlike in sameMapTwiceRebuildsNothing, where equal bytes in
        // a new map are enough to keep what is shown.
        const tarvo::LiveSnapshotPtr first = tarvo::liveSnapshotFromMap(liveMap(rectangleNodes()));
        QSignalSpy changed(&item, &MapItem::snapshotDataChanged);
        item.setSnapshot(first);
        QVERIFY(item.camera().fitted);
        const QImage before = paintItem(item);
        const qint64 baseKey = inspect(item).cachedBaseLayer().cacheKey();
        QCOMPARE(inspect(item).baseLayerRenderer().indexBuilds(), 1u);

        // The next capture: other tables and header, the same geometry.
        auto next = std::make_shared<tarvo::LiveSnapshot>(*first);
        next->header.updated = QStringLiteral("12:00:01.000");
        // The trains are taken out of a second converted map, whose own geometry is dropped with
        // the temporary snapshot. next keeps the geometry pointer it got from first.
        next->trains = tarvo::liveSnapshotFromMap(
                           {{QStringLiteral("mapGeometry"), geometryBytes(rectangleNodes())},
                            {QStringLiteral("trains"), QVariantList{train(7, 1)}}})->trains;
        item.setSnapshot(next);
        QCOMPARE(changed.count(), 2);
        QVERIFY(!inspect(item).isBaseDirty());
        QCOMPARE(inspect(item).snapshot(), tarvo::LiveSnapshotPtr(next));
        paintItem(item);
        QCOMPARE(inspect(item).cachedBaseLayer().cacheKey(), baseKey);
        // Still one build: a change of trains and header must not cost a new segment index. After
        // the geometry below is replaced the counter goes to 2.
        QCOMPARE(inspect(item).baseLayerRenderer().indexBuilds(), 1u);

        // Equal nodes under another pointer: a new geometry.
        auto moved = std::make_shared<tarvo::LiveSnapshot>(*first);
        moved->geometry = tarvo::NetworkGeometry::fromBytes(geometryBytes(rectangleNodes()));
        item.setSnapshot(moved);
        QCOMPARE(changed.count(), 3);
        QVERIFY(inspect(item).isBaseDirty());
        // Comparing addresses shows that the item uses the snapshot's geometry directly and makes
        // no copy of its own.
        QCOMPARE(&inspect(item).geometry(), moved->geometry.get());
        // Equal nodes give the same pixels, yet the cache key below must differ. Together the two
        // checks tell a layer drawn anew from one that was merely kept.
        QCOMPARE(paintItem(item), before);
        QVERIFY(inspect(item).cachedBaseLayer().cacheKey() != baseKey);
        QCOMPARE(inspect(item).baseLayerRenderer().indexBuilds(), 2u);
    }

    // A table shared with the snapshot before is reused whole; a new table is compared signal by
    // signal; forgotten states are every signal shown anew, as a "?" box.
    void signalTablesFollowTheirPointers()
    {
        MapItem item;
        item.setSize(QSizeF(1050, 590));
        QVariantMap map = liveMap(rectangleNodes());
        QVariantList signalList;
        for (std::uint64_t i = 0; i < 4; ++i) {
            QVariantMap entry = maptest::signalEntry(0x50 + i, 1 + i);
            entry.insert(QStringLiteral("stateAvailable"), true);
            // All four signals start with a known state of 9, so later a changed state of 10 and a
            // forgotten one can be told apart by their hover texts.
            entry.insert(QStringLiteral("textureState"), 9);
            signalList << entry;
        }
        map.insert(QStringLiteral("mapSignals"), signalList);
        const tarvo::LiveSnapshotPtr first = tarvo::liveSnapshotFromMap(map);
        item.setSnapshot(first);
        paintItem(item);
        QCOMPARE(inspect(item).signalEntryCache().lastDecodedCount(), 4);
        const std::vector<tarvo::HitRegion> shownBefore = inspect(item).hoverRegions();

        auto same = std::make_shared<tarvo::LiveSnapshot>(*first);
        same->header.updated = QStringLiteral("later");
        item.setSnapshot(same);
        paintItem(item);
        QCOMPARE(inspect(item).signalEntryCache().lastDecodedCount(), 0);

        auto oneChanged = std::make_shared<tarvo::LiveSnapshot>(*first);
        // The table is shared and const, so the change is made in a copy that then goes into a new
        // pointer. Editing the shared table in place would also alter first, which the end of the
        // test shows again.
        std::vector<tarvo::LiveSignal> changedSignals = *first->signalTable;
        changedSignals[2].nativeState = 10;
        oneChanged->signalTable = std::make_shared<const std::vector<tarvo::LiveSignal>>(changedSignals);
        item.setSnapshot(oneChanged);
        paintItem(item);
        QCOMPARE(inspect(item).signalEntryCache().lastDecodedCount(), 1);
        // Finds the hover text of one signal by its id instead of by its position in the list. An
        // id that is not shown gives an empty string, which makes the comparison fail instead of
        // reading past the end.
        const auto textOf = [&item](std::uint64_t id) {
            for (const tarvo::HitRegion &region : inspect(item).hoverRegions())
                if (region.text.contains(idText(id)))
                    return region.text;
            return QString();
        };
        QCOMPARE(textOf(0x52), QStringLiteral("Sens unique %1 | État natif 10").arg(idText(0x52)));
        QCOMPARE(textOf(0x51), QStringLiteral("Sens unique %1 | État natif 9").arg(idText(0x51)));

        // Dropping the states makes all four entries differ from the ones decoded before, so all
        // four are decoded again. The item then also reports itself as stale.
        item.setSnapshot(tarvo::withStale(oneChanged));
        paintItem(item);
        QCOMPARE(inspect(item).signalEntryCache().lastDecodedCount(), 4);
        QCOMPARE(textOf(0x52), QStringLiteral("Sens unique %1 | État indisponible").arg(idText(0x52)));
        QVERIFY(item.isStale());

        // Back to the first table: its signals as they were.
        item.setSnapshot(first);
        paintItem(item);
        QCOMPARE(inspect(item).hoverRegions().size(), shownBefore.size());
        for (std::size_t i = 0; i < shownBefore.size(); ++i)
            QCOMPARE(inspect(item).hoverRegions()[i].text, shownBefore[i].text);
    }

    // snapshotData is derived from the snapshot held, so reading it and writing it back must be
    // lossless. Otherwise a document that copies the map would make the item rebuild its geometry.
    void snapshotDataIsAFaceOfTheSnapshot()
    {
        MapItem item;
        const tarvo::LiveSnapshotPtr snapshot = tarvo::liveSnapshotFromMap(liveMap(rectangleNodes()));
        item.setSnapshot(snapshot);
        QCOMPARE(inspect(item).snapshot(), snapshot);
        const QVariantMap face = item.snapshotData();
        QCOMPARE(face, tarvo::toLiveDataMap(*snapshot));
        QCOMPARE(face.value(QStringLiteral("mapGeometry")).toByteArray(), geometryBytes(rectangleNodes()));
        // Written back, the face shows the same: the geometry shown is kept.
        item.setSnapshotData(face);
        // The same address means that the bytes written back were recognised as the geometry
        // already shown. A freshly parsed geometry would be equal but live elsewhere.
        QCOMPARE(&inspect(item).geometry(), snapshot->geometry.get());
        QCOMPARE(item.snapshotData(), face);
        // No snapshot: an empty face, as before anything was written.
        item.setSnapshot(nullptr);
        QVERIFY(inspect(item).geometry().isEmpty());
        QVERIFY(!item.snapshotData().value(QStringLiteral("live")).toBool());
    }

    // The counterpart of sameMapTwiceRebuildsNothing: moving one node of four by 10 units is
    // enough to replace the geometry and dirty the layer.
    void newGeometryDirtiesTheBaseLayer()
    {
        MapItem item;
        item.setSize(QSizeF(1050, 590));
        item.setSnapshotData(liveMap(rectangleNodes()));
        paintItem(item);
        QVERIFY(!inspect(item).isBaseDirty());
        auto nodes = rectangleNodes();
        nodes[0].x = -10;
        item.setSnapshotData(liveMap(nodes));
        QVERIFY(inspect(item).isBaseDirty());
        QCOMPARE(inspect(item).geometry().nodes()[0].x, -10.0);
    }

    void firstGeometryIsFittedAtOnce()
    {
        MapItem item;
        item.setSize(QSizeF(1050, 590));
        // The item already has a size, so writing the map fits the view right away, before any
        // paint. Camera y runs against world y, so nodes at y 0 to 500 have their middle at -250.
        item.setSnapshotData(liveMap(rectangleNodes()));
        QVERIFY(item.camera().fitted);
        QCOMPARE(item.camera().viewScale, 1.0);
        QCOMPARE(item.camera().centerX, 500.0);
        QCOMPARE(item.camera().centerY, -250.0);
        // A later geometry is not fitted again.
        item.moveView(100, 0);
        item.setSnapshotData(liveMap({node(1, 5000, 5000)}));
        QCOMPARE(item.camera().centerX, 400.0);
    }

    // Without a width there is no scale to compute, so the camera stays unfitted and the fit
    // waits. The first resize then has to give the same view as firstGeometryIsFittedAtOnce, so
    // the order of size and data does not matter.
    void firstGeometryAtWidthZeroIsFittedOnTheFirstResize()
    {
        MapItem item;
        item.setSnapshotData(liveMap(rectangleNodes()));
        QVERIFY(!item.camera().fitted);
        QCOMPARE(item.camera().viewScale, 1.0);
        QCOMPARE(item.camera().centerX, 0.0);
        item.setSize(QSizeF(1050, 590));
        QVERIFY(item.camera().fitted);
        QCOMPARE(item.camera().viewScale, 1.0);
        QCOMPARE(item.camera().centerX, 500.0);
        QCOMPARE(item.camera().centerY, -250.0);
    }

    // A size without geometry has nothing to fit and must not set the fitted flag. If it did, the
    // first geometry to arrive would be left unfitted.
    void resizeBeforeGeometryFitsNothing()
    {
        MapItem item;
        item.setSize(QSizeF(400, 300));
        QVERIFY(!item.camera().fitted);
        QCOMPARE(item.camera().viewScale, 1.0);
    }

    void resizeAfterFitKeepsTheCameraAndRedraws()
    {
        MapItem item;
        item.setSize(QSizeF(1050, 590));
        item.setSnapshotData(liveMap(rectangleNodes()));
        paintItem(item);
        QVERIFY(!inspect(item).isBaseDirty());
        // One pixel more is enough: the cached layer has the item's size, so it must be drawn
        // again at 1051 wide. The camera keeps its centre and scale, because only an unfitted
        // camera is fitted by a resize.
        item.setSize(QSizeF(1051, 590));
        QVERIFY(inspect(item).isBaseDirty());
        QCOMPARE(item.camera().viewScale, 1.0);
        QCOMPARE(item.camera().centerX, 500.0);
        QCOMPARE(item.camera().centerY, -250.0);
        paintItem(item);
        QCOMPARE(inspect(item).cachedBaseLayer().size(), QSize(1051, 590));
        // A move without a resize redraws too.
        item.setPosition(QPointF(3, 4));
        QVERIFY(inspect(item).isBaseDirty());
    }

    // The fitted flag outlives the geometry, so a short loss of data does not throw away the zoom
    // the player chose. An explicit fit() still goes back to scale 1.
    void geometryGoneThenBackIsNotRefitted()
    {
        MapItem item;
        item.setSize(QSizeF(1050, 590));
        item.setSnapshotData(liveMap(rectangleNodes()));
        item.zoomAt(2, 0, 0);
        const double scale = item.camera().viewScale;
        item.setSnapshotData(QVariantMap{{QStringLiteral("live"), false}});
        QVERIFY(inspect(item).geometry().isEmpty());
        QVERIFY(item.camera().fitted);
        item.setSnapshotData(liveMap(rectangleNodes()));
        QCOMPARE(item.camera().viewScale, scale);
        item.fit();
        QCOMPARE(item.camera().viewScale, 1.0);
    }

    // The hover areas belong to the last painted picture. Camera changes and new data empty them
    // at once, so a tooltip cannot answer for a view that is gone, while a new signal size or path
    // setting keeps them until the next paint. The change column is the number used by the switch
    // in the test.
    void changesForgetTheHoverAreas_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("camera");  // a camera change: base layer dirty, no property notified
        QTest::addColumn<bool>("forgets"); // hover areas emptied until the next paint
        QTest::newRow("fit") << 0 << true << true;
        QTest::newRow("moveView") << 1 << true << true;
        QTest::newRow("zoomAt") << 2 << true << true;
        QTest::newRow("focusTrain") << 3 << true << true;
        QTest::newRow("resize") << 4 << true << true;
        QTest::newRow("data update") << 5 << false << true;
        QTest::newRow("signalSize") << 6 << false << false;
        QTest::newRow("showCalculatedPath") << 7 << false << false;
    }
    void changesForgetTheHoverAreas()
    {
        QFETCH(int, change);
        QFETCH(bool, camera);
        QFETCH(bool, forgets);
        MapItem item;
        item.setSize(QSizeF(1050, 590));
        QVariantMap map = liveMap(rectangleNodes());
        // focusTrain() needs a selected track that the geometry knows, or the row for it would
        // change nothing. Track 3 lies at the corner opposite track 1, which carries the one
        // signal.
        map.insert(QStringLiteral("selectedTrackId"), idText(3));
        map.insert(QStringLiteral("mapSignals"), QVariantList{maptest::signalEntry(0x51, 1)});
        item.setSnapshotData(map);
        paintItem(item);
        QVERIFY(!inspect(item).isBaseDirty());
        // Node 1 is drawn at (25, 545); its "?" box stands above it.
        QCOMPARE(int(inspect(item).hoverRegions().size()), 1);
        // At scale 1 node 1 is drawn at x 525 - 500 = 25 and y 295 + 250 = 545. The point asked
        // for lies 7 px above it, inside the box.
        const QString text = item.signalTextAt(25, 538);
        QVERIFY(text.contains(idText(0x51)));
        QSignalSpy dataChanged(&item, &MapItem::snapshotDataChanged);
        QSignalSpy sizeChanged(&item, &MapItem::signalSizeChanged);
        QSignalSpy pathChanged(&item, &MapItem::showCalculatedPathChanged);
        switch (change) {
        case 0: item.fit(); break;
        case 1: item.moveView(5, 5); break;
        case 2: item.zoomAt(1.3, 10, 10); break;
        case 3: item.focusTrain(); break;
        case 4: item.setSize(QSizeF(800, 600)); break;
        // Writing the same map again forgets the hover areas although nothing in it differs, and
        // it leaves the base layer clean. This row is the one where those two effects part.
        case 5: item.setSnapshotData(map); break;
        case 6: item.setSignalSize(30); break;
        case 7: item.setShowCalculatedPath(true); break;
        }
        QCOMPARE(inspect(item).isBaseDirty(), camera);
        // Each property signal is expected for its own change alone. A camera operation therefore
        // notifies none of the three.
        QCOMPARE(dataChanged.count(), change == 5 ? 1 : 0);
        QCOMPARE(sizeChanged.count(), change == 6 ? 1 : 0);
        QCOMPARE(pathChanged.count(), change == 7 ? 1 : 0);
        QCOMPARE(inspect(item).hoverRegions().empty(), forgets);
        QCOMPARE(item.signalTextAt(25, 538), forgets ? QString() : text);
        // The next paint describes the new view.
        paintItem(item);
        const QPointF anchor = item.camera().worldToScreen(inspect(item).geometry().nodes()[0], item.size());
        // A signal whose node is up to 64 px outside the item still gets a hover area. After
        // zoomAt(1.3, 10, 10) node 1 sits at y 10 + 535 * 1.3 = 705.5, beyond 590 + 64 = 654, so
        // none is expected. At 800 x 600 with the centre kept at 500 it sits at x 400 - 500 =
        // -100, beyond -64, so none is expected there either.
        const bool near = QRectF(-64, -64, item.width() + 128, item.height() + 128).contains(anchor);
        QCOMPARE(int(inspect(item).hoverRegions().size()), near ? 1 : 0);
    }

    // The scale depends on the item's size: 0.3 for 1200 x 900 and 0.05 for 90 x 90. The last
    // three rows cover a selection that is absent, empty or not in the geometry, where the camera
    // has to stay as it was.
    void focusTrain_data()
    {
        QTest::addColumn<QVariant>("selectedTrack");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<double>("scale");
        QTest::newRow("1200 x 900") << QVariant(idText(3)) << QSizeF(1200, 900) << true << 0.3;
        QTest::newRow("90 x 90") << QVariant(idText(3)) << QSizeF(90, 90) << true << 0.05;
        QTest::newRow("missing") << QVariant() << QSizeF(1200, 900) << false << 0.0;
        QTest::newRow("empty") << QVariant(QString()) << QSizeF(1200, 900) << false << 0.0;
        QTest::newRow("unknown") << QVariant(idText(99)) << QSizeF(1200, 900) << false << 0.0;
    }
    void focusTrain()
    {
        QFETCH(QVariant, selectedTrack);
        QFETCH(QSizeF, size);
        QFETCH(bool, moves);
        QFETCH(double, scale);
        MapItem item;
        item.setSize(size);
        QVariantMap map = liveMap(rectangleNodes());
        map.remove(QStringLiteral("selectedTrackId"));
        // An invalid variant stands for a missing key, so nothing is inserted after the removal
        // above. That differs from the row with an empty string, where the key exists.
        if (selectedTrack.isValid())
            map.insert(QStringLiteral("selectedTrackId"), selectedTrack);
        item.setSnapshotData(map);
        paintItem(item);
        const tarvo::MapCamera before = item.camera();
        item.focusTrain();
        if (moves) {
            // Track 3 lies at world (1000, 500), which is (1000, -500) for the camera because its
            // y axis is turned.
            QCOMPARE(item.camera().centerX, 1000.0);
            QCOMPARE(item.camera().centerY, -500.0);
            QCOMPARE(item.camera().viewScale, scale);
            QVERIFY(inspect(item).isBaseDirty());
        } else {
            QCOMPARE(item.camera().centerX, before.centerX);
            QCOMPARE(item.camera().centerY, before.centerY);
            QCOMPARE(item.camera().viewScale, before.viewScale);
            // A focus that finds no track must not cost a redraw either. The paint before it left
            // the layer clean, so this check has meaning.
            QVERIFY(!inspect(item).isBaseDirty());
        }
    }

    // While following, each new map centres the selected train's track, as soon as the map is in:
    // whoever hears of the map next already sees the train centred. The player's own moves are
    // not undone until the next map; without following, a new map leaves the camera alone.
    void followingCentresTheTrainAtEachMap()
    {
        MapItem item;
        item.setSize(QSizeF(1200, 900));
        QVariantMap map = liveMap(rectangleNodes());
        map.insert(QStringLiteral("selectedTrackId"), idText(3));
        item.setSnapshotData(map);
        const tarvo::MapCamera fitted = item.camera();
        QVERIFY(fitted.fitted);
        QSignalSpy followingChanged(&item, &MapItem::followingChanged);

        // A new map without following: the camera stays.
        item.setSnapshotData(map);
        QCOMPARE(item.camera().centerX, fitted.centerX);
        QCOMPARE(item.camera().viewScale, fitted.viewScale);

        // Set: centred at once.
        item.setFollowing(true);
        QVERIFY(item.isFollowing());
        QCOMPARE(followingChanged.count(), 1);
        QCOMPARE(item.camera().centerX, 1000.0);
        QCOMPARE(item.camera().centerY, -500.0);
        QCOMPARE(item.camera().viewScale, fitted.viewScale); // at the zoom shown
        item.setFollowing(true);
        QCOMPARE(followingChanged.count(), 1);

        // The train moves to track 1: centred there when the map says so.
        map.insert(QStringLiteral("selectedTrackId"), idText(1));
        tarvo::MapCamera seen;
        // The slot runs inside setSnapshotData(), while the signal is being emitted, and stores
        // the camera at that moment. The camera must therefore be centred before the signal goes
        // out. Checking it only after the call would not show the order.
        connect(&item, &MapItem::snapshotDataChanged, this, [&] { seen = item.camera(); });
        item.setSnapshotData(map);
        QCOMPARE(seen.centerX, 0.0);
        QCOMPARE(seen.centerY, 0.0);
        QCOMPARE(item.camera().centerX, 0.0);

        // A pan stands until the next map, which centres the train again.
        item.moveView(100, 0);
        // Track 1 is at x 0, so a pan of 100 px leaves the centre at minus 100 divided by the
        // scale in world units. The fitted scale still holds, because following never changed it.
        QCOMPARE(item.camera().centerX, -100 / fitted.viewScale);
        item.setSnapshotData(map);
        QCOMPARE(item.camera().centerX, 0.0);

        // Without a selected train there is nothing to centre: the camera stays.
        item.moveView(100, 0);
        map.insert(QStringLiteral("selectedTrackId"), QString());
        item.setSnapshotData(map);
        QCOMPARE(item.camera().centerX, -100 / fitted.viewScale);

        // Cleared: maps leave the camera alone again.
        item.setFollowing(false);
        QCOMPARE(followingChanged.count(), 2);
        // Selecting track 3 would bring the centre to 1000 if following were still on. It stays at
        // the panned position.
        map.insert(QStringLiteral("selectedTrackId"), idText(3));
        item.setSnapshotData(map);
        QCOMPARE(item.camera().centerX, -100 / fitted.viewScale);
    }

    // The keyboard's zoom keeps the item's centre in place.
    void zoomByKeepsTheCentre()
    {
        MapItem item;
        item.setSize(QSizeF(1050, 590));
        item.setSnapshotData(liveMap({node(1, 0, 0, 2), node(2, 1000, -500)}));
        paintItem(item);
        QVERIFY(!inspect(item).isBaseDirty());
        const tarvo::MapCamera fitted = item.camera();
        item.zoomBy(1.3);
        QCOMPARE(item.camera().centerX, fitted.centerX);
        QCOMPARE(item.camera().centerY, fitted.centerY);
        QCOMPARE(item.camera().viewScale, fitted.viewScale * 1.3);
        QVERIFY(inspect(item).isBaseDirty());
    }

    // The pick reaches 10 px, the limit included, measured as a straight distance and not per
    // axis. A point 6 and 8 px off is at exactly 10 and hits, while 7.08 px off on both axes is at
    // about 10.01 and misses, although each axis alone is well within 10.
    void trainsAtDistance_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("found");
        // The train's node is drawn at (100, 100).
        QTest::newRow("on the node") << QPointF(100, 100) << true;
        QTest::newRow("10 px right") << QPointF(110, 100) << true;
        QTest::newRow("10.01 px right") << QPointF(110.01, 100) << false;
        QTest::newRow("10 px up") << QPointF(100, 90) << true;
        QTest::newRow("10.01 px up") << QPointF(100, 89.99) << false;
        QTest::newRow("6, 8 diagonal") << QPointF(94, 108) << true;
        QTest::newRow("7.08, 7.08 diagonal") << QPointF(107.08, 107.08) << false;
    }
    void trainsAtDistance()
    {
        QFETCH(QPointF, point);
        QFETCH(bool, found);
        MapItem item;
        // A single node without links gives the track no length, so the train is drawn on the node
        // itself and the distances in the table can be counted from there.
        item.setSnapshotData(liveMap({node(1, 0, 0)})); // not fitted: no size yet
        item.setSize(QSizeF(200, 200));
        item.zoomAt(1.0 / item.camera().viewScale, 100, 100); // back to scale 1 about the node
        item.moveView(-item.camera().centerX, -item.camera().centerY);
        // The rows hold only if the node really is at the middle of the 200 x 200 item, so this is
        // checked before the pick.
        QCOMPARE(item.camera().worldToScreen(inspect(item).geometry().nodes()[0], item.size()), QPointF(100, 100));
        // Trains are added to the map the item gives back, so its geometry is the one shown and
        // the camera set up above stays.
        QVariantMap map = item.snapshotData();
        map.insert(QStringLiteral("trains"), QVariantList{train(7, 1)});
        item.setSnapshotData(map);
        QCOMPARE(item.trainsAt(point.x(), point.y()).size(), found ? 1 : 0);
    }

    // Trains are ranked by their distance from the point, and those that cannot be placed are left
    // out. From (200, 200), A and B are at 0 px, cinq at 5 and huit at 8. The input list starts
    // with huit, so keeping its order would fail.
    void trainsAtOrderAndFilter()
    {
        MapItem item;
        item.setSize(QSizeF(400, 400));
        // Scale 1, centre (0, 0): world (x, y) is drawn at (200 + x, 200 - y).
        QVariantMap map = liveMap({node(1, 0, 0), node(2, 5, 0), node(3, 0, 8), node(4, 30, 30)});
        item.setSnapshotData(map);
        item.zoomAt(1.0 / item.camera().viewScale, 200, 200);
        // A move by d pixels takes d divided by the scale off the centre, so moving by the centre
        // times the scale brings it to the origin. The zoom before it has set the scale to 1.
        item.moveView(item.camera().centerX * item.camera().viewScale,
                      item.camera().centerY * item.camera().viewScale);
        QCOMPARE(item.camera().viewScale, 1.0);
        QVERIFY(qAbs(item.camera().centerX) < 1e-9 && qAbs(item.camera().centerY) < 1e-9);
        map.insert(QStringLiteral("trains"),
                   QVariantList{train(10, 3, true, QStringLiteral("huit")), train(11, 1, true, QStringLiteral("A")),
                                train(12, 2, true, QStringLiteral("cinq")),
                                train(13, 1, false, QStringLiteral("non placé")),
                                train(14, 1, true, QStringLiteral("B")), train(15, 4, true, QStringLiteral("loin")),
                                train(16, 99, true, QStringLiteral("sans noeud")),
                                QVariantMap{{QStringLiteral("positioned"), true},
                                            {QStringLiteral("track"), QStringLiteral("pas un id")},
                                            {QStringLiteral("name"), QStringLiteral("illisible")}}});
        item.setSnapshotData(map);
        // Four entries drop out: one is not positioned, one lies 30 px off on both axes, one names
        // a track without a node and one has a track id that cannot be read. A and B share a track
        // and come in the order in which they were listed.
        const QVariantList found = item.trainsAt(200, 200);
        QCOMPARE(trainNames(found), (QStringList{"A", "B", "cinq", "huit"}));
        // Entries come back whole, as the item's live data map has them.
        QCOMPARE(found.first().toMap(), item.snapshotData().value(QStringLiteral("trains")).toList().at(1).toMap());
        QCOMPARE(found.first().toMap().value(QStringLiteral("id")).toString(), idText(11));
        // The nearest node is more than 10 px away from here, so the list is empty even though
        // trains are shown elsewhere.
        QVERIFY(item.trainsAt(260, 260).isEmpty());
    }

    // Trains and selection stay in the map while the geometry goes, so picking and focusing must
    // cope with tracks that have no node. The first pick succeeds, which shows that the later
    // empty result comes from the missing geometry.
    void mapWithoutGeometryFindsNothing()
    {
        MapItem item;
        item.setSize(QSizeF(1050, 590));
        QVariantMap map = liveMap(rectangleNodes());
        map.insert(QStringLiteral("trains"), QVariantList{train(1, 1), train(2, 2)});
        map.insert(QStringLiteral("selectedTrackId"), idText(1));
        item.setSnapshotData(map);
        // Track 1 reaches from halfway to track 2 (500 px right of its node) through its node to
        // halfway to track 4 (250 px up): half its 750 px lies 125 px right of its node.
        QCOMPARE(item.trainsAt(25 + 125, 545).size(), 1);
        map.remove(QStringLiteral("mapGeometry"));
        item.setSnapshotData(map);
        QVERIFY(inspect(item).geometry().isEmpty());
        QVERIFY(inspect(item).geometry().degrees().empty());
        QVERIFY(item.trainsAt(25 + 125, 545).isEmpty());
        // The lost geometry has to be painted away first, so that a clean layer at the end proves
        // that focusTrain() did nothing.
        paintItem(item);
        const tarvo::MapCamera before = item.camera();
        item.focusTrain();
        QCOMPARE(item.camera().centerX, before.centerX);
        QCOMPARE(item.camera().viewScale, before.viewScale);
        QVERIFY(!inspect(item).isBaseDirty());
    }

    // A map without the trains key must act like an empty list. The point asked for is the item's
    // middle, so a missed node cannot be the reason for the empty result.
    void trainsAtWithoutTrainsIsEmpty()
    {
        MapItem item;
        item.setSize(QSizeF(100, 100));
        QVariantMap map = liveMap({node(1, 0, 0)});
        map.remove(QStringLiteral("trains"));
        item.setSnapshotData(map);
        QVERIFY(item.trainsAt(50, 50).isEmpty());
    }

    // A repaint after a data update reuses the signals equal to those at their place before and
    // decodes the others:
    // the picture and the hover areas are those of an item that saw only the new map.
    void signalRepaintMatchesFreshItem_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("decoded"); // entries decoded again by the repaint
        QTest::newRow("nothing changed") << 0 << 0;
        QTest::newRow("one state and image") << 1 << 1;
        QTest::newRow("one signal moved to another track") << 2 << 1;
        QTest::newRow("one hangs below") << 3 << 1;
        QTest::newRow("last removed") << 4 << 0;
        QTest::newRow("one appended") << 5 << 1;
        QTest::newRow("first removed: all shift") << 6 << 3;
        QTest::newRow("geometry moved, same entries") << 7 << 4;
        QTest::newRow("entry equal, read anew") << 8 << 0;
    }
    void signalRepaintMatchesFreshItem()
    {
        QFETCH(int, change);
        QFETCH(int, decoded);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString imagePath = dir.filePath(QStringLiteral("aspect.png"));
        QImage aspect(40, 80, QImage::Format_ARGB32);
        aspect.fill(QColor(0x20, 0xc0, 0x40));
        QVERIFY(aspect.save(imagePath));

        std::vector<tarvo::GeometryNode> nodes = rectangleNodes();
        QVariantMap before = liveMap(nodes);
        QVariantList signalList;
        for (std::uint64_t i = 0; i < 4; ++i)
            signalList << maptest::signalEntry(0x50 + i, 1 + i);
        before.insert(QStringLiteral("mapSignals"), signalList);

        QVariantMap after = before;
        QVariantList changed = signalList; // shares every entry with the list before
        // Variant maps are values, so the entry is taken out, changed and put back. Writing to
        // changed detaches it from signalList, and the before map keeps its old entries.
        const auto edit = [&changed](qsizetype index, const QString &key, const QVariant &value) {
            QVariantMap entry = changed[index].toMap();
            entry.insert(key, value);
            changed[index] = entry;
        };
        switch (change) {
        case 1:
            edit(1, QStringLiteral("stateAvailable"), true);
            edit(1, QStringLiteral("texturePath"), imagePath);
            break;
        case 2: edit(2, QStringLiteral("track"), idText(1)); break;
        case 3: edit(0, QStringLiteral("direction"), -1); break;
        case 4: changed.removeLast(); break;
        case 5: changed << maptest::signalEntry(0x60, 3); break;
        case 6: changed.removeFirst(); break;
        case 7:
            nodes[0].x = 300;
            after.insert(QStringLiteral("mapGeometry"), geometryBytes(nodes));
            break;
        // The way through a std::map builds a new map with equal content that no longer shares its
        // data with the old one.
        case 8: changed[3] = QVariantMap(changed[3].toMap().toStdMap()); break;
        }
        after.insert(QStringLiteral("mapSignals"), changed);

        // The image is decoded in the background: painted again until it replaces the "?" box.
        const auto imageShown = [](const MapItem &item) {
            return std::any_of(inspect(item).hoverRegions().begin(), inspect(item).hoverRegions().end(), [](const tarvo::HitRegion &region) {
                return region.text.startsWith(QStringLiteral("Sens unique ") + idText(0x51)) && region.rect.height() == 26;
            });
        };
        // Only the row with an image has to wait. Each poll paints again and keeps that picture,
        // so the one returned is the one in which the image was seen. After 20 seconds a warning
        // is printed and the comparisons that follow decide.
        const auto paintShown = [&](MapItem &item) {
            QImage painted = paintItem(item);
            if (change == 1 && !QTest::qWaitFor([&] { return painted = paintItem(item), imageShown(item); }, 20000))
                qWarning("the image was not decoded");
            return painted;
        };

        MapItem updated;
        updated.setSize(QSizeF(1050, 590));
        updated.setSnapshotData(before);
        paintItem(updated);
        QCOMPARE(inspect(updated).signalEntryCache().lastDecodedCount(), 4);
        updated.setSnapshotData(after);
        paintItem(updated);
        // Read straight after the first repaint, since further paints in paintShown() would
        // replace the count with their own.
        QCOMPARE(inspect(updated).signalEntryCache().lastDecodedCount(), qsizetype(decoded));
        const QImage repainted = paintShown(updated);

        MapItem fresh;
        fresh.setSize(QSizeF(1050, 590));
        // The camera is handed over with its fitted flag, so the first map does not fit the fresh
        // item again and both items show the same view. Any difference in the pictures then comes
        // from the reused signals.
        fresh.setCamera(updated.camera());
        fresh.setSnapshotData(after);
        // A signal wrongly kept from the old map would show up here as differing pixels, or below
        // as another area or text. The order of the areas is compared too, since both lists are
        // walked by index.
        QCOMPARE(repainted, paintShown(fresh));
        QCOMPARE(inspect(updated).hoverRegions().size(), inspect(fresh).hoverRegions().size());
        for (std::size_t i = 0; i < inspect(fresh).hoverRegions().size(); ++i) {
            QCOMPARE(inspect(updated).hoverRegions()[i].rect, inspect(fresh).hoverRegions()[i].rect);
            QCOMPARE(inspect(updated).hoverRegions()[i].text, inspect(fresh).hoverRegions()[i].text);
        }
        if (change == 1) {
            const auto shown = std::find_if(inspect(fresh).hoverRegions().begin(), inspect(fresh).hoverRegions().end(),
                                            [](const tarvo::HitRegion &region) {
                                                return region.text.startsWith(QStringLiteral("Sens unique ") + idText(0x51));
                                            });
            // Checked before the iterator is used, because reading through end() would be
            // undefined.
            QVERIFY(shown != inspect(fresh).hoverRegions().end());
            QVERIFY(shown->text.endsWith(QStringLiteral("État natif 0")));
            // The image's 10 x 20 symbol, grown by 3 px for the hover area.
            QCOMPARE(shown->rect.size(), QSizeF(16, 26));
        }
    }
};

// The macro supplies main() with an application object and runs the slots above. The moc file is
// included after it because a class with Q_OBJECT that is declared in a .cpp file needs its
// generated code in the same translation unit.
QTEST_MAIN(TestMapItem)
#include "tst_mapitem.moc"
