// RailMap in a document: the module's own registration and the one made by main coexist, the
// properties are reachable from QML and a window shows the item.
#include "MapItem.h"
#include "MapTestData.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>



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
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tarvo.Map 1.0\n"
                          "Window { width: 201; height: 201; visible: true\n"
                          "  RailMap { objectName: \"map\"; anchors.fill: parent } }",
                          QUrl(QStringLiteral("qrc:/test/Window.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.create());
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        QVERIFY(window);
        auto *item = window->findChild<MapItem *>(QStringLiteral("map"));
        QVERIFY(item);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(item->size(), QSizeF(201, 201));
        QVariantMap map = maptest::liveMap({maptest::node(1, -1000, 0, 2), maptest::node(2, 1000, 0)});
        map.insert(QStringLiteral("trains"), QVariantList{maptest::train(5, 1)});
        QVERIFY(item->setProperty("snapshotData", map));
        QVERIFY(item->camera().fitted);
        // The base layer is drawn off the window's thread: the first frame asks for it.
        window->grabWindow();
        QTRY_VERIFY(!item->isBaseLayerPending());
        const QImage grabbed = window->grabWindow();
        QVERIFY(!grabbed.isNull());
        // The track runs across the middle of the window, the train sits at its left end.
        QCOMPARE(QColor(grabbed.pixel(100, 100)).name(), QStringLiteral("#a6b8ad"));
        QCOMPARE(QColor(grabbed.pixel(25, 100)).name(), QStringLiteral("#86d8c9"));
        QCOMPARE(QColor(grabbed.pixel(100, 20)).name(), QStringLiteral("#070b0a"));
        QCOMPARE(item->trainsAt(25, 100).size(), 1);
    }
};

QTEST_MAIN(TestRailMapQml)
#include "tst_railmapqml.moc"
