/*
 * Runs a web server on a second thread and mirrors its state for the thread that owns the view.
 * Requests go one way through a mutex-guarded mailbox, which is filled under lock and followed by
 * a queued wake-up; results come back as the server's signals and end in the change notification.
 * What the caller wants and what the server reports are held apart, so a start counts as running
 * only once the server confirms it.
 */
#include "WebView.h"

#include "QrImage.h"
#include "WebServer.h"

#include <QDateTime>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkInterface>

namespace tarvo {

namespace {

// The address another device of the local network reaches this one by: the first IPv4 address
// of an interface that is up and not the loopback.
QString networkHost()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.ip().isLoopback())
                return entry.ip().toString();
        }
    }
    return QStringLiteral("127.0.0.1");
}

} // namespace

WebView::WebView(WebSettings &settings, const WebServerConfig &bounds, QObject *parent)
    : QObject(parent), settings(settings), bounds(bounds)
{
    thread.setObjectName(QStringLiteral("web view"));
    // Created without a parent, because Qt refuses to move an object that has one to another
    // thread.
    server = new WebServer;
    server->setMailbox(&mailbox);
    server->moveToThread(&thread);
    connect(server, &WebServer::started, this, &WebView::onStarted);
    connect(server, &WebServer::failed, this, &WebView::onFailed);
    connect(server, &WebServer::clientsChanged, this, [this](int clients) {
        clientCount = clients;
        emit changed();
    });
    thread.start();
}

WebView::~WebView()
{
    // Blocks until the server's thread has run the call, so that thread's event loop must still be
    // turning; quitting it first would leave this waiting forever.
    QMetaObject::invokeMethod(server, "shutDown", Qt::BlockingQueuedConnection);
    while (!server->retired())
        QThread::yieldCurrentThread();
    thread.quit();
    thread.wait();
    delete server;
}

void WebView::post()
{
    // One wake-up serves several changes: three snapshots published before the server wakes leave
    // one queued call and the last snapshot.
    if (mailbox.posted)
        return;
    mailbox.posted = true;
    // By name, so that nothing of this thread's making is run on the other.
    QMetaObject::invokeMethod(server, "takeMail", Qt::QueuedConnection);
}

void WebView::publish(const LiveSnapshotPtr &snapshot)
{
    // Kept even while stopped, so that a later start has something to show at once.
    lastShown = snapshot;
    if (!wanted)
        return;
    QMutexLocker lock(&mailbox.mutex);
    mailbox.snapshot = snapshot;
    mailbox.acceptedMs = QDateTime::currentMSecsSinceEpoch();
    post();
}

void WebView::setPalette(const MapPalette &palette)
{
    QMutexLocker lock(&mailbox.mutex);
    mailbox.palette = palette;
    post();
}

void WebView::setRunning(bool run, bool remember)
{
    // Comes before the early return below: a server already started with `remember` false still
    // gets its setting saved by a second call with true.
    if (remember && settings.enabled() != run)
        settings.setEnabled(run);
    if (run == wanted)
        return;
    wanted = run;
    if (run) {
        restart();
    } else {
        {
            QMutexLocker lock(&mailbox.mutex);
            mailbox.stop = true;
            // Withdraws a start still waiting in the mailbox, which would otherwise be taken
            // together with the stop.
            mailbox.start.reset();
            mailbox.snapshot.reset();
            post();
        }
        listening = false;
        listenPort = 0;
        shownAddress.clear();
        qr.clear();
        clientCount = 0;
        problemText.clear();
        emit changed();
    }
}

void WebView::restart()
{
    WebServerConfig config = bounds;
    config.port = hasPortOverride ? portOverride : settings.port();
    config.network = settings.networkOpen();
    config.token = settings.token();
    // The smaller limit wins: a setting of 20 under a bound of 8 gives 8.
    config.maxClients = std::min(settings.maxClients(), bounds.maxClients);
    {
        QMutexLocker lock(&mailbox.mutex);
        mailbox.stop = false; // a start closes what listened first
        mailbox.start = config;
        post();
    }
    // Outside the block above, since publish() locks the same mutex itself.
    if (lastShown)
        publish(lastShown);
}

void WebView::setNetworkOpen(bool open)
{
    if (open == settings.networkOpen())
        return;
    settings.setNetworkOpen(open);
    emit changed();
    if (wanted)
        restart();
}

void WebView::renewToken()
{
    settings.renewToken();
    emit changed();
    if (wanted && settings.networkOpen())
        restart();
}

void WebView::onStarted(quint16 port)
{
    // The signal crosses threads through a queue, so it can arrive after a stop has already
    // cleared the state.
    if (!wanted)
        return;
    listening = true;
    listenPort = port;
    problemText.clear();
    if (settings.networkOpen()) {
        shownAddress = QStringLiteral("http://%1:%2/?t=%3").arg(networkHost()).arg(port).arg(QString::fromLatin1(settings.token()));
        qr = qrImageAddress(shownAddress);
    } else {
        shownAddress = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        qr.clear(); // another device cannot reach the loopback
    }
    emit changed();
    emit listeningAt(shownAddress);
}

void WebView::onFailed(const QString &reason)
{
    listening = false;
    listenPort = 0;
    shownAddress.clear();
    qr.clear();
    problemText = reason;
    emit changed();
}

} // namespace tarvo
