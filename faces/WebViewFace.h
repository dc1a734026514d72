// The web view as the documents see it, known to them as WebViewStatus: whether the server runs,
// the address to type and its QR code, how many pages read, and the window's switches for it.
// Without a web view attached (a test of the documents) it reads as stopped and its switches do
// nothing.
#pragma once

#include "web/WebView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace tarvo {

class WebViewFace : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(WebViewStatus)
    QML_SINGLETON
    Q_PROPERTY(bool available READ available NOTIFY changed FINAL)
    Q_PROPERTY(bool running READ running NOTIFY changed FINAL)
    Q_PROPERTY(bool networkOpen READ networkOpen NOTIFY changed FINAL)
    Q_PROPERTY(QString address READ address NOTIFY changed FINAL)
    Q_PROPERTY(QString qrCode READ qrCode NOTIFY changed FINAL)
    Q_PROPERTY(int clients READ clients NOTIFY changed FINAL)
    Q_PROPERTY(QString problem READ problem NOTIFY changed FINAL)

public:
    explicit WebViewFace(QObject *parent = nullptr);

    // The program's web view, which outlives the documents' engine.
    static void attach(WebView *view);
    static WebViewFace *create(QQmlEngine *, QJSEngine *);

    bool available() const { return view != nullptr; }
    bool running() const { return view && view->running(); }
    bool networkOpen() const { return view && view->networkOpen(); }
    QString address() const { return view ? view->address() : QString(); }
    QString qrCode() const { return view ? view->qrCode() : QString(); }
    int clients() const { return view ? view->clients() : 0; }
    QString problem() const { return view ? view->problem() : QString(); }

    Q_INVOKABLE void setRunning(bool run);
    Q_INVOKABLE void setNetworkOpen(bool open);
    Q_INVOKABLE void renewToken();
    // The page draws in the window's palette (a MapPalette::Kind).
    Q_INVOKABLE void setPaletteKind(int kind);

signals:
    void changed();

private:
    QPointer<WebView> view;
};

} // namespace tarvo
