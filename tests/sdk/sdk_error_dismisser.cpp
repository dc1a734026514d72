// Preloaded into TarvoTco by the tests (LD_PRELOAD): once the SDK error window has drawn itself,
// reports its caption and text on standard error and presses its OK button, so that the real
// program runs unattended through its gate. Never linked into the program.
//
// Line on stderr:   SdkErrorWindow shown: <caption> | <reason>
#include "app/SdkErrorWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

using tarvo::SdkErrorWindow;

namespace {

void reportAndDismiss(QQuickWindow *window)
{
    const QObject *label = window->findChild<QObject *>(QStringLiteral("reasonText"));
    const QString text = label ? label->property("text").toString() : QString();
    std::fprintf(stderr, "SdkErrorWindow shown: %s | %s\n", window->title().toUtf8().constData(),
                 text.toUtf8().constData());
    std::fflush(stderr);
    if (QObject *button = window->findChild<QObject *>(QStringLiteral("okButton")))
        QMetaObject::invokeMethod(button, "clicked");
}

// Looks for the error window while the gate's modal loop runs; each window is handled once.
class Dismisser : public QObject
{
public:
    explicit Dismisser(QObject *parent) : QObject(parent)
    {
        connect(&poll, &QTimer::timeout, this, &Dismisser::look);
        poll.start(10);
    }

private:
    void look()
    {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return;
        const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
        for (QWindow *candidate : windows) {
            auto *window = qobject_cast<QQuickWindow *>(candidate);
            if (!window || window == handled || !window->isExposed()
                || window->objectName() != QLatin1String(SdkErrorWindow::windowObjectName))
                continue;
            handled = window;
            // After a frame has been drawn, so that what is reported is what a person would see.
            connect(
                window, &QQuickWindow::frameSwapped, this, [window] { reportAndDismiss(window); },
                static_cast<Qt::ConnectionType>(Qt::SingleShotConnection | Qt::QueuedConnection));
            window->update();
        }
    }

    QTimer poll;
    QPointer<QQuickWindow> handled;
};

void installDismisser()
{
    new Dismisser(QCoreApplication::instance()); // goes with the application
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installDismisser)
