// On a screen at twice the pixel density, the painted item's base layer is drawn at the device's
// resolution, so tracks stay sharp.
#include "MapItem.h"
#include "MapItemInspector.h"
#include "MapTestData.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

using tarvo::MapItem;
using tarvo::MapItemInspector;
using tarvo::inspect;

class TestRailMapHighDensity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qmlRegisterType<MapItem>("Tarvo.Map", 1, 0, "RailMap"); }

    void baseLayerAtTheDeviceRatio()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tarvo.Map 1.0\n"
                          "Window { width: 201; height: 201; visible: true\n"
                          "  RailMap { objectName: \"map\"; anchors.fill: parent } }",
                          QUrl(QStringLiteral("qrc:/test/Window.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.create());
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->effectiveDevicePixelRatio(), 2.0);
        auto *item = window->findChild<MapItem *>(QStringLiteral("map"));
        QVERIFY(item);
        // A horizontal track on the boundary between two item rows (y = 100 at scale 0.05).
        item->setSnapshotData(maptest::liveMap({maptest::node(1, -1000, 10, 2), maptest::node(2, 1000, 10)}));
        tarvo::MapCamera camera;
        camera.viewScale = 0.05;
        camera.fitted = true;
        item->setCamera(camera);
        // The base layer is drawn off the window's thread: the first frame asks for it.
        window->grabWindow();
        QTRY_VERIFY(!inspect(*item).isBaseLayerPending());
        const QImage grabbed = window->grabWindow();
        QCOMPARE(grabbed.size(), QSize(402, 402));
        QCOMPARE(inspect(*item).cachedBaseLayer().size(), QSize(402, 402));
        QCOMPARE(inspect(*item).cachedBaseLayer().devicePixelRatio(), 2.0);
        // 2.6 device pixels wide: two rows of the full track colour, as an item-pixel layer
        // scaled up would not give.
        QCOMPARE(QColor(grabbed.pixel(100, 199)).name(), QStringLiteral("#a6b8ad"));
        QCOMPARE(QColor(grabbed.pixel(100, 200)).name(), QStringLiteral("#a6b8ad"));
        QCOMPARE(QColor(grabbed.pixel(100, 150)).name(), QStringLiteral("#070b0a"));
    }
};

int main(int argc, char *argv[])
{
    qputenv("QT_SCALE_FACTOR", "2");
    QGuiApplication app(argc, argv);
    TestRailMapHighDensity test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_railmaphidpi.moc"
