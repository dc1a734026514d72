// The web view as the window sees it: started and stopped from the window's thread, fed the
// snapshot the window shows, and telling whether it runs, where, and to how many pages. The
// server and the encoding of the state live on a thread of their own; handing a snapshot over
// never waits for it, and only the newest snapshot not yet taken is kept.
#pragma once

#include "WebMailbox.h"
#include "WebServerConfig.h"
#include "WebSettings.h"
#include "live/LiveSnapshot.h"
#include "map/MapPalette.h"

#include <QObject>
#include <QString>
#include <QThread>

namespace tarvo {

class WebServer;

class WebView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY changed FINAL)
    Q_PROPERTY(bool networkOpen READ networkOpen NOTIFY changed FINAL)
    Q_PROPERTY(QString address READ address NOTIFY changed FINAL)
    Q_PROPERTY(QString qrCode READ qrCode NOTIFY changed FINAL)
    Q_PROPERTY(int clients READ clients NOTIFY changed FINAL)
    Q_PROPERTY(QString problem READ problem NOTIFY changed FINAL)

public:
    // `settings` outlives the view; `bounds` gives the limits and timeouts (tests shorten them).
    explicit WebView(WebSettings &settings, const WebServerConfig &bounds = WebServerConfig(),
                     QObject *parent = nullptr);
    ~WebView() override;

    bool running() const { return listening; }
    bool networkOpen() const { return settings.networkOpen(); }
    // The address to type, with the token when open to the network; empty while stopped.
    QString address() const { return shownAddress; }
    QString qrCode() const { return qr; }
    int clients() const { return clientCount; }
    QString problem() const { return problemText; }
    quint16 port() const { return listenPort; }

    // Listens on `port` instead of the settings' one (0: any free port), from the next start.
    void overridePort(quint16 port) { portOverride = port; hasPortOverride = true; }

    // Hands the newest snapshot over; returns at once.
    void publish(const LiveSnapshotPtr &snapshot);
    void setPalette(const MapPalette &palette);

    // Starts or stops the server, remembered in the settings when `remember`.
    Q_INVOKABLE void setRunning(bool run, bool remember = true);
    Q_INVOKABLE void setNetworkOpen(bool open);
    Q_INVOKABLE void renewToken();

signals:
    void changed();
    // The server listens at `address` (printed by the program as "WEB <address>").
    void listeningAt(const QString &address);

private:
    void restart();
    void onStarted(quint16 port);
    void onFailed(const QString &reason);
    // Wakes the server's thread to take the mailbox, unless a wake is on its way. Called locked.
    void post();

    WebSettings &settings;
    WebServerConfig bounds;
    QThread thread;
    WebServer *server = nullptr; // lives on `thread`

    WebMailbox mailbox;
    LiveSnapshotPtr lastShown; // what a restarted server begins with

    quint16 portOverride = 0;
    bool hasPortOverride = false;
    bool wanted = false;
    bool listening = false;
    quint16 listenPort = 0;
    QString shownAddress;
    QString qr;
    int clientCount = 0;
    QString problemText;
};

} // namespace tarvo
