// RailMap in a document: the module's own registration and the one made by main coexist, the
// properties are reachable from QML and a window shows the item.
#include "MapItem.h"
#include "MapItemInspector.h"
#include "MapTestData.h"
#include "MapWindow.h"
#include "images/ImageLoader.h"
#include "faces/LoaderImageProvider.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

using tarvo::MapItem;
using tarvo::MapItemInspector;
using tarvo::inspect;



class TestRailMapQml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        // As main does, before any engine exists.
        qmlRegisterType<MapItem>("Tarvo.Map", 1, 0, "RailMap");
    }

    void createdFromADocument()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tarvo.Map 1.0\n"
                          "RailMap { width: 300; height: 200; showCalculatedPath: true; signalSize: 100 }",
                          QUrl(QStringLiteral("qrc:/test/Panel.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.create());
        auto *item = qobject_cast<MapItem *>(object.get());
        QVERIFY(item);
        QCOMPARE(item->showCalculatedPath(), true);
        QCOMPARE(item->signalSize(), 48.0);
        QCOMPARE(item->size(), QSizeF(300, 200));
    }

    void shownInAWindow()
    {
        maptest::WindowWithMap shown;
        QVERIFY(maptest::openWindow(shown, QSize(201, 201)));
        MapItem *item = shown.item;
        QCOMPARE(item->size(), QSizeF(201, 201));
        QVariantMap map = maptest::liveMap({maptest::node(1, -1000, 0, 2), maptest::node(2, 1000, 0)});
        // At the end of its track that has no connection: its node.
        map.insert(QStringLiteral("trains"), QVariantList{maptest::train(5, 1, true, {}, 1.0)});
        QVERIFY(item->setProperty("snapshotData", map));
        QVERIFY(item->camera().fitted);
        // The base layer and the live layers are drawn off the window's thread: the first frame asks for them.
        const QImage grabbed = maptest::settledFrame(shown);
        QVERIFY(!grabbed.isNull());
        // The track runs across the middle of the window, the train sits at its left end.
        QCOMPARE(QColor(grabbed.pixel(100, 100)).name(), QStringLiteral("#a6b8ad"));
        QCOMPARE(QColor(grabbed.pixel(25, 100)).name(), QStringLiteral("#86d8c9"));
        QCOMPARE(QColor(grabbed.pixel(100, 20)).name(), QStringLiteral("#070b0a"));
        QCOMPARE(item->trainsAt(25, 100).size(), 1);
    }

    // A signal's image is read in the background: the window first shows the "?" box, then the
    // item repaints by itself once the image is there. Where the engine serves the documents'
    // images through the program's loader, the map reads through that same loader.
    void signalImageArrivesByItself_data()
    {
        QTest::addColumn<bool>("programLoader");
        QTest::newRow("the item's own loader") << false;
        QTest::newRow("the program's loader") << true;
    }
    void signalImageArrivesByItself()
    {
        QFETCH(bool, programLoader);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("state.png"));
        QImage picture(40, 80, QImage::Format_ARGB32);
        picture.fill(QColor(0xff, 0x00, 0xff));
        QVERIFY(picture.save(path));

        tarvo::ImageLoader program(QSize(192, 192));
        maptest::WindowWithMap shown;
        if (programLoader)
            shown.engine.addImageProvider(QStringLiteral("texture"), new tarvo::LoaderImageProvider(program));
        QVERIFY(maptest::openWindow(shown, QSize(201, 201)));
        QQuickWindow *window = shown.window;
        MapItem *item = shown.item;
        QVariantMap map = maptest::liveMap({maptest::node(1, -1000, 0, 2), maptest::node(2, 1000, 0)});
        map.insert(QStringLiteral("mapSignals"),
                   QVariantList{QVariantMap{{QStringLiteral("id"), maptest::idText(9)},
                                            {QStringLiteral("track"), maptest::idText(2)},
                                            {QStringLiteral("kind"), QStringLiteral("Principal")},
                                            {QStringLiteral("stateAvailable"), true},
                                            {QStringLiteral("texturePath"), path},
                                            {QStringLiteral("direction"), 1}}});
        QVERIFY(item->setProperty("snapshotData", map));
        // Node 2 is at (176, 100): the box stands above it, then the 10 x 20 image. The first
        // picture of the live layers asked for the image: it shows the box.
        window->grabWindow();
        QVERIFY(QTest::qWaitFor([&] { return !inspect(*item).restPicture().isEmpty(); }, 20000));
        const QImage first = window->grabWindow();
        QVERIFY(QColor(first.pixel(173, 87)).name() != QStringLiteral("#ff00ff"));
        QCOMPARE(QColor(first.pixel(172, 95)).name(), QStringLiteral("#242a28"));
        QTRY_COMPARE_WITH_TIMEOUT(QColor(window->grabWindow().pixel(173, 87)).name(), QStringLiteral("#ff00ff"), 20000);
        QCOMPARE(program.cached(path).status,
                 programLoader ? tarvo::ImageLoader::Status::Ready : tarvo::ImageLoader::Status::Pending);
        QCOMPARE(program.decodeCount(), programLoader ? 1 : 0);
    }
};

QTEST_MAIN(TestRailMapQml)
#include "tst_railmapqml.moc"
