/*
 * Shows one error text and blocks until it is dismissed, before the application has a window or a
 * running event loop. On Windows a system message box does all of it. Elsewhere exec builds a
 * window from the embedded document and waits in an event loop of its own, which needs an existing
 * QGuiApplication. Both branches take their title from caption.
 */
#include "SdkErrorWindow.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#else
#include <QByteArray>
#include <QDebug>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#endif

namespace tarvo {

QString SdkErrorWindow::caption()
{
    return QStringLiteral("Tarvo TCO — SDK incompatible");
}

#if defined(Q_OS_WIN)

void SdkErrorWindow::exec(const QString &reason)
{
    // The casts hold because wchar_t is 16 bits wide on Windows and utf16() ends its text with a
    // null. The temporary caption lives until the call returns, that is, until the box is closed.
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(reason.utf16()),
                reinterpret_cast<const wchar_t *>(caption().utf16()), MB_ICONERROR | MB_OK);
}

#else

namespace {

// The program has no widgets: the error window is a small Qt Quick window of its own,
// built before any engine of the application exists.
constexpr char kDocument[] = R"(
import QtQuick
import QtQuick.Controls.Basic

Window {
    id: window
    objectName: "sdkErrorWindow"
    required property string reason

    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    width: 460
    height: content.implicitHeight + 40
    minimumWidth: 320
    minimumHeight: height
    color: "#ffffff"

    Column {
        id: content
        x: 20
        y: 20
        width: window.width - 40
        spacing: 18

        Row {
            width: parent.width
            spacing: 14

            Rectangle {
                id: errorMark
                width: 32
                height: 32
                radius: 16
                color: "#c62828"

                Label {
                    anchors.centerIn: parent
                    text: "!"
                    color: "#ffffff"
                    font.bold: true
                    font.pixelSize: 20
                }
            }

            Label {
                objectName: "reasonText"
                width: parent.width - errorMark.width - parent.spacing
                anchors.verticalCenter: lineCount > 1 ? undefined : errorMark.verticalCenter
                wrapMode: Text.Wrap
                text: window.reason
            }
        }

        Button {
            objectName: "okButton"
            anchors.right: parent.right
            width: 96
            text: "OK"
            focus: true
            onClicked: window.close()
            Keys.onReturnPressed: window.close()
            Keys.onEnterPressed: window.close()
            Keys.onEscapePressed: window.close()
        }
    }
}
)";

} // namespace

// Engine, component and root are declared in this order so that they go in reverse: the window is
// destroyed while its engine still exists.
void SdkErrorWindow::exec(const QString &reason)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QByteArray(kDocument), QUrl());
    // The document declares reason as required, so creation fails if it is not given here. The
    // created object belongs to the caller, hence the unique_ptr.
    const std::unique_ptr<QObject> root(component.createWithInitialProperties({
        {QStringLiteral("title"), caption()},
        {QStringLiteral("reason"), reason},
    }));
    // The cast gives null both when creation failed and when the root is no window, so one test
    // covers the two. The function then returns without having shown anything, and the quit
    // setting is still untouched.
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        qWarning().noquote() << "SDK error window unavailable:" << component.errorString();
        return;
    }

    // Closing this window must end only the local loop, never the application's.
    const bool quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);

    QEventLoop loop;
    // Hiding is what ends the wait, whichever button, key or window control caused it. With the
    // loop as context the connection ends with it, so the later destruction of the window cannot
    // call into a dead loop.
    QObject::connect(window, &QWindow::visibleChanged, &loop, [&loop](bool visible) {
        if (!visible)
            loop.quit();
    });
    window->show();
    // A quit sent before exec has no effect. If the window did not become visible, entering the
    // loop would wait for a change that may never come.
    if (window->isVisible())
        loop.exec();

    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed);
}

#endif

} // namespace tarvo
