// A window (320 x 240 unless told) holding one RailMap that fills it, for the tests of what the item does in a
// window (the base layer and the live layers drawn off the window's thread, the pictures of a pan).
#pragma once

#include "MapItem.h"
#include "MapItemInspector.h"

#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace maptest {

struct WindowWithMap {
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow *window = nullptr;
    tarvo::MapItem *item = nullptr;
};

// RailMap must be registered ("Tarvo.Map" 1.0) before.
inline bool openWindow(WindowWithMap &shown, QSize size = QSize(320, 240))
{
    shown.engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&shown.engine);
    component.setData(QStringLiteral("import QtQuick\nimport Tarvo.Map 1.0\n"
                                     "Window { width: %1; height: %2; visible: true\n"
                                     "  RailMap { objectName: \"map\"; anchors.fill: parent } }")
                          .arg(size.width())
                          .arg(size.height())
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/test/Window.qml")));
    shown.root.reset(component.create());
    shown.window = qobject_cast<QQuickWindow *>(shown.root.get());
    if (!shown.window || !QTest::qWaitForWindowExposed(shown.window))
        return false;
    shown.item = shown.window->findChild<tarvo::MapItem *>(QStringLiteral("map"));
    return shown.item != nullptr;
}

// The item painted in place into an image of its size, without a window, as a tool paints it.
inline QImage paintItem(tarvo::MapItem &item)
{
    QImage image(item.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.paint(&painter);
    return image;
}

// A frame of the window once the base layer and the live layers' picture of its view and data
// are drawn and shown.
inline QImage settledFrame(WindowWithMap &shown)
{
    shown.window->grabWindow(); // the paint asks for the current view
    if (!QTest::qWaitFor([&] { return !inspect(*shown.item).isBaseLayerPending() && !inspect(*shown.item).isLivePicturePending(); },
                         30000))
        qWarning("the map's pictures were not drawn");
    return shown.window->grabWindow();
}

} // namespace maptest
