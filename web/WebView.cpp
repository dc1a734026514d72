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
    server = new WebServer;
    server->moveToThread(&thread);
    connect(&thread, &QThread::finished, server, &QObject::deleteLater);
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
    QMetaObject::invokeMethod(server, &WebServer::stop, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

void WebView::publish(const LiveSnapshotPtr &snapshot)
{
    lastShown = snapshot;
    if (!wanted)
        return;
    QMutexLocker lock(&handoff);
    waiting = snapshot;
    waitingSinceMs = QDateTime::currentMSecsSinceEpoch();
    if (posted)
        return; // the take on its way will find this one
    posted = true;
    QMetaObject::invokeMethod(server, [this] { takeNewest(); }, Qt::QueuedConnection);
}

void WebView::takeNewest()
{
    LiveSnapshotPtr snapshot;
    qint64 acceptedMs = 0;
    {
        QMutexLocker lock(&handoff);
        snapshot = std::move(waiting);
        waiting.reset();
        acceptedMs = waitingSinceMs;
        posted = false;
    }
    server->publish(snapshot, acceptedMs);
}

void WebView::setPalette(const MapPalette &palette)
{
    QMetaObject::invokeMethod(server, [server = server, palette] { server->setPalette(palette); }, Qt::QueuedConnection);
}

void WebView::setRunning(bool run, bool remember)
{
    if (remember && settings.enabled() != run)
        settings.setEnabled(run);
    if (run == wanted)
        return;
    wanted = run;
    if (run) {
        restart();
    } else {
        QMetaObject::invokeMethod(server, &WebServer::stop, Qt::QueuedConnection);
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
    config.maxClients = std::min(settings.maxClients(), bounds.maxClients);
    QMetaObject::invokeMethod(server, [server = server, config] { server->start(config); }, Qt::QueuedConnection);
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
