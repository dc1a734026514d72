// The web view's element in the window's status row, on a real web view: its switch starts and
// stops the server, and it shows the address and the pages reading it.
#include "WebViewFace.h"
#include "web/WebSettings.h"
#include "web/WebView.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Takes one server through its whole life in a single ordered test, where each step starts from
// the state the last one left. The view and its settings are attached to WebViewFace before the
// element is built from QML source, and its parts are then found by object name. A flip of the
// switch travels through the element to the view, and the results come back through the event
// loop, so the checks wait for a signal or poll the text.
Q_IMPORT_QML_PLUGIN(TarvoTcoPlugin)

class WebBadgeTest : public QObject
{
    Q_OBJECT

    static QString textOf(QObject *root, const char *name)
    {
        // A missing element yields "(none)", so a wrong object name shows in the failed comparison
        // instead of dereferencing null.
        QObject *item = root->findChild<QObject *>(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("(none)");
    }

private slots:
    void showsTheServerAndItsPages()
    {
        QTemporaryDir folder;
        tarvo::WebSettings settings(folder.filePath(QStringLiteral("web.conf")));
        tarvo::WebView view(settings);
        view.overridePort(0);
        tarvo::WebViewFace::attach(&view);
        // Locals are destroyed in reverse order: the element and engine go first, then this guard
        // detaches the view, and only then is the view itself destroyed.
        auto detach = qScopeGuard([] { tarvo::WebViewFace::attach(nullptr); });

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import TarvoTco\nWebViewBadge {}\n", QUrl());
        std::unique_ptr<QObject> badge(component.create());
        QVERIFY2(badge, qPrintable(component.errorString()));
        QVERIFY(badge->property("visible").toBool());
        QObject *toggle = badge->findChild<QObject *>(QStringLiteral("webViewSwitch"));
        QVERIFY(toggle);
        QCOMPARE(toggle->property("text").toString(), QStringLiteral("Vue web"));
        QVERIFY(!toggle->property("checked").toBool());

        // The switch as the player flips it: the server listens and the row says where.
        QSignalSpy listening(&view, &tarvo::WebView::listeningAt);
        // In Qt Quick Controls toggle() changes checked without emitting toggled, which stands for
        // a user's action, so the signal is invoked by hand.
        QMetaObject::invokeMethod(toggle, "toggle");
        QMetaObject::invokeMethod(toggle, "toggled");
        // wait() counts only signals that arrive while it runs, so listeningAt has to come from
        // the event loop after the calls above have returned.
        QVERIFY(listening.wait(10000));
        QVERIFY(toggle->property("checked").toBool());
        const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(view.port());
        QTRY_COMPARE_WITH_TIMEOUT(textOf(badge.get(), "webViewAddress"), address + QStringLiteral(" · 0 clients"), 10000);
        QVERIFY(settings.enabled()); // the player's choice is kept

        QTcpSocket page;
        page.connectToHost(QStringLiteral("127.0.0.1"), view.port());
        QVERIFY(page.waitForConnected(10000));
        page.write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(textOf(badge.get(), "webViewAddress"), address + QStringLiteral(" · 1 client"), 10000);
        // No close frame is sent, so the count has to fall on the loss of the connection alone.
        page.abort();
        QTRY_COMPARE_WITH_TIMEOUT(textOf(badge.get(), "webViewAddress"), address + QStringLiteral(" · 0 clients"), 10000);

        // Open to the network: the address carries the token, and a QR code shows it when built with one.
        QMetaObject::invokeMethod(&view, [&view] { view.setNetworkOpen(true); });
        QVERIFY(listening.wait(10000));
        QVERIFY(textOf(badge.get(), "webViewAddressField").endsWith(QStringLiteral("/?t=") + QString::fromLatin1(settings.token())));
#ifdef TARVO_HAVE_QRENCODE
        QVERIFY(view.qrCode().startsWith(QStringLiteral("data:image/png;base64,")));
#endif

        QMetaObject::invokeMethod(toggle, "toggle");
        QMetaObject::invokeMethod(toggle, "toggled");
        QTRY_VERIFY_WITH_TIMEOUT(!view.running(), 10000);
        QVERIFY(!settings.enabled());
        QTcpSocket refused;
        // The port is cut from the address kept at the first start: with port 5000, the section
        // after the second colon is "5000/", and its part before the slash is 5000.
        refused.connectToHost(QStringLiteral("127.0.0.1"), quint16(address.section(QLatin1Char(':'), 2).section(QLatin1Char('/'), 0, 0).toUInt()));
        QVERIFY(!refused.waitForConnected(3000));
    }
};

QTEST_MAIN(WebBadgeTest)
#include "tst_web_badge.moc"
