// The SDK gate's modal error window, driven in-process on the offscreen platform.
#include "app/SdkErrorWindow.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtTest>

#include <functional>

using tarvo::SdkErrorWindow;

namespace {

QQuickWindow *visibleErrorWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        // A window can be visible before the platform has exposed it. Waiting for both keeps the
        // watcher from reading or clicking a window that is not on screen yet.
        if (window->objectName() == QLatin1String(SdkErrorWindow::windowObjectName) && window->isVisible()
            && window->isExposed())
            return qobject_cast<QQuickWindow *>(window);
    }
    return nullptr;
}

// Watches for the error window while SdkErrorWindow::exec blocks, records what it showed and
// hands it to `dismiss`. A window still open after the deadline is closed so the test ends.
class WindowWatcher : public QObject
{
public:
    // Must be constructed before SdkErrorWindow::exec: the timers started here fire inside the
    // event loop that exec runs, the one place where code can act while the test function is
    // blocked.
    explicit WindowWatcher(std::function<void(QQuickWindow *)> dismiss) : dismiss(std::move(dismiss))
    {
        connect(&poll, &QTimer::timeout, this, [this] { check(); });
        poll.start(10);
        deadline.setSingleShot(true);
        // Closing the window makes exec return, so a test whose dismissal did nothing fails on
        // timedOut after 15 s and does not hang.
        connect(&deadline, &QTimer::timeout, this, [this] {
            timedOut = true;
            if (QQuickWindow *window = visibleErrorWindow())
                window->close();
        });
        deadline.start(15000);
    }

    QList<QQuickWindow *> seen;
    QString title;
    QString text;
    int lineCount = 0;
    qreal labelWidth = 0;
    int windowWidth = 0;
    Qt::WindowModality modality = Qt::NonModal;
    bool timedOut = false;

private:
    void check()
    {
        QQuickWindow *window = visibleErrorWindow();
        // The same window may still be there at the next 10 ms poll and must not be dismissed
        // twice. The QPointer turns null when that window is destroyed; from then on another
        // window would be recorded and make seen larger than 1.
        if (!window || seen.contains(window) || !handled.isNull())
            return;
        seen << window;
        handled = window;
        // All values are copied out before dismiss runs, since the window may no longer exist when
        // the test function gets to check them.
        title = window->title();
        modality = window->modality();
        windowWidth = window->width();
        if (const QQuickItem *label = window->findChild<QQuickItem *>(QStringLiteral("reasonText"))) {
            text = label->property("text").toString();
            lineCount = label->property("lineCount").toInt();
            labelWidth = label->width();
        }
        dismiss(window);
    }

    std::function<void(QQuickWindow *)> dismiss;
    QTimer poll;
    QTimer deadline;
    QPointer<QQuickWindow> handled;
};

// The checks below return from this helper alone, not from the blocked test. Without a button the
// window stays open until the watcher's deadline closes it and sets timedOut.
void clickOk(QQuickWindow *window)
{
    auto *button = window->findChild<QQuickItem *>(QStringLiteral("okButton"));
    QVERIFY(button);
    QCOMPARE(button->property("text").toString(), QStringLiteral("OK"));
    // The click goes to the window at the button's centre in scene coordinates, so it passes
    // through the window's own event delivery and does not merely invoke the button.
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Long enough to need several lines; showsReasonUntilOk compares with it to know when wrapping
// must have happened.
const QString kLongReason = QStringLiteral(
    "SDK absent ou impossible à charger : Cannot load library /opt/tarvo/un/chemin/assez/long/pour/"
    "obliger/le/texte/à/passer/à/la/ligne/libKorvelSDK.so: (cannot open shared object file: No such file "
    "or directory)");

} // namespace

class SdkErrorWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void showsReasonUntilOk_data();
    void showsReasonUntilOk();
    void closingTheWindowReturns();
    void escapeDismisses();
    void leavesTheApplicationAsItWas();
};

void SdkErrorWindowTest::showsReasonUntilOk_data()
{
    QTest::addColumn<QString>("reason");
    QTest::newRow("absent") << kLongReason;
    QTest::newRow("incompatible") << QStringLiteral(
        "SDK incompatible : ce TCO nécessite KorvelSDK 0.7.x (pont 2). Réinstallez le paquet depuis KVL Hub.");
    QTest::newRow("incomplete") << QStringLiteral("SDK incomplet : TarvoInternal_CopyTracks");
}

void SdkErrorWindowTest::showsReasonUntilOk()
{
    QFETCH(QString, reason);
    // Dismissal waits for the window to appear, so exec below returns once the watcher has clicked
    // OK.
    WindowWatcher watcher(clickOk);
    SdkErrorWindow::exec(reason);

    QVERIFY(!watcher.timedOut);
    QCOMPARE(watcher.seen.size(), 1);
    // The literal fixes the wording, and the next line fixes that the window takes its title from
    // caption().
    QCOMPARE(watcher.title, QStringLiteral("Tarvo TCO — SDK incompatible"));
    QCOMPARE(watcher.title, SdkErrorWindow::caption());
    QCOMPARE(watcher.text, reason);
    QCOMPARE(watcher.modality, Qt::ApplicationModal);
    // A label wider than its window would cut the text off; together with the line count this
    // shows that a long reason wraps.
    QVERIFY(watcher.labelWidth <= watcher.windowWidth);
    if (reason == kLongReason)
        QVERIFY2(watcher.lineCount > 1, "a long reason wraps inside the window");
    // exec must leave no window on screen, not merely return.
    QVERIFY(!visibleErrorWindow());
}

void SdkErrorWindowTest::closingTheWindowReturns()
{
    // Closing the window without its button must end exec as well, otherwise start-up would hang
    // with nothing on screen.
    WindowWatcher watcher([](QQuickWindow *window) { window->close(); });
    SdkErrorWindow::exec(QStringLiteral("SDK incomplet : TarvoInternal_StatusString"));
    QVERIFY(!watcher.timedOut);
    QCOMPARE(watcher.seen.size(), 1);
}

void SdkErrorWindowTest::escapeDismisses()
{
    WindowWatcher watcher([](QQuickWindow *window) { QTest::keyClick(window, Qt::Key_Escape); });
    SdkErrorWindow::exec(QStringLiteral("SDK incomplet : TarvoInternal_StatusString"));
    QVERIFY(!watcher.timedOut);
    QCOMPARE(watcher.seen.size(), 1);
}

// Closing the error window must not stop the application's own event loop nor change its settings.
void SdkErrorWindowTest::leavesTheApplicationAsItWas()
{
    // The setting under which closing the last window may end the application. It is set
    // explicitly so that the final check can tell whether exec left it changed.
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QEventLoop outer;
    bool outerQuitEarly = false;
    // Fires once outer is running, so the error window's loop is nested inside a live application
    // loop.
    QTimer::singleShot(0, &outer, [&] {
        WindowWatcher watcher(clickOk);
        SdkErrorWindow::exec(QStringLiteral("SDK incomplet : TarvoInternal_CopyTracks"));
        // Started after exec has returned, so outer ends with 7 if nothing stopped it before. A
        // quit caused by the closed window would end it first, with another code.
        QTimer::singleShot(200, &outer, [&] { outer.exit(7); });
    });
    // Looks at outer 150 ms after the start. The exit with 7 cannot be due by then, because its
    // 200 ms begin only when the error window has gone.
    QTimer::singleShot(150, &outer, [&] { outerQuitEarly = !outer.isRunning(); });
    const int code = outer.exec();
    QCOMPARE(code, 7);
    QVERIFY(!outerQuitEarly);
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
}

// The variant that creates a QGuiApplication, which a Quick window needs.
QTEST_MAIN(SdkErrorWindowTest)
#include "tst_sdkerrorwindow.moc"
