#include "WebServer.h"

#include "WebConnection.h"
#include "WebStateEncoder.h"

#include <QFile>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace tarvo {

namespace {

Q_LOGGING_CATEGORY(lcWeb, "tarvo.web")

// Messages of at least this size travel compressed (first byte 1), smaller ones as they are (0).
constexpr qsizetype kCompressFrom = 1024;

struct Resource {
    const char *path;
    const char *file;
    const char *type;
};

const Resource kResources[] = {
    {"/", ":/tarvo/web/index.html", "text/html; charset=utf-8"},
    {"/index.html", ":/tarvo/web/index.html", "text/html; charset=utf-8"},
    {"/app.js", ":/tarvo/web/app.js", "text/javascript; charset=utf-8"},
    {"/app.css", ":/tarvo/web/app.css", "text/css; charset=utf-8"},
};

const QByteArray kSecurityHeaders = "Content-Security-Policy: default-src 'self'; connect-src 'self'; "
                                    "img-src 'self' data:; frame-ancestors 'none'\r\n"
                                    "X-Frame-Options: DENY\r\n";

// The Host a loopback-only server answers: anything else is a page of another site reaching it
// through a name that points here.
bool loopbackHost(const QByteArray &host, quint16 port)
{
    const QByteArray suffix = ':' + QByteArray::number(port);
    for (const char *name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (host == name || host == QByteArray(name) + suffix)
            return true;
    }
    return false;
}

} // namespace

WebServer::WebServer(QObject *parent) : QObject(parent), owner(QThread::currentThread())
{
    connect(&aliveTimer, &QTimer::timeout, this, &WebServer::onAliveTick);
}

WebServer::~WebServer()
{
    stop();
}

bool WebServer::tokenMatches(const QByteArray &given, const QByteArray &token)
{
    if (token.isEmpty())
        return false;
    // Every byte of the token is looked at, whatever is given.
    unsigned char difference = given.size() == token.size() ? 0 : 1;
    for (qsizetype i = 0; i < token.size(); ++i) {
        const char g = i < given.size() ? given[i] : 0;
        difference |= static_cast<unsigned char>(g ^ token[i]);
    }
    return difference == 0;
}

void WebServer::start(const WebServerConfig &wanted)
{
    stop();
    config = wanted;
    if (config.network && config.token.size() < 16) {
        emit failed(QStringLiteral("Vue web : jeton absent, ouverture au réseau refusée"));
        return;
    }
    QList<QHostAddress> addresses;
    if (config.network)
        addresses = {QHostAddress(QHostAddress::Any)};
    else
        addresses = {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    quint16 port = config.port;
    for (const QHostAddress &address : addresses) {
        auto *server = new QTcpServer(this);
        server->setMaxPendingConnections(config.maxConnections);
        // A burst of connections waits in the kernel to be taken and judged, rather than having
        // its handshakes dropped and retried by the clients for tens of seconds.
        server->setListenBacklogSize(1024);
        if (!server->listen(address, port)) {
            // A machine without IPv6 still listens on 127.0.0.1.
            if (address == QHostAddress(QHostAddress::LocalHostIPv6) && !listeners.isEmpty()) {
                qCInfo(lcWeb).noquote() << "web view: ::1 unavailable:" << server->errorString();
                delete server;
                continue;
            }
            const QString reason = server->errorString();
            delete server;
            stop();
            emit failed(QStringLiteral("Vue web : écoute impossible sur le port %1 (%2)").arg(port).arg(reason));
            return;
        }
        port = server->serverPort();
        connect(server, &QTcpServer::newConnection, this, [this, server] { onNewConnection(server); });
        listeners.append(server);
    }
    aliveTimer.start(config.aliveIntervalMs);
    emit started(port);
}

void WebServer::takeMail()
{
    if (!mail)
        return;
    bool stopping = false;
    std::optional<WebServerConfig> starting;
    std::optional<MapPalette> chosen;
    LiveSnapshotPtr snapshot;
    qint64 acceptedMs = 0;
    {
        QMutexLocker lock(&mail->mutex);
        mail->posted = false;
        stopping = std::exchange(mail->stop, false);
        starting = std::exchange(mail->start, std::nullopt);
        chosen = std::exchange(mail->palette, std::nullopt);
        snapshot = std::move(mail->snapshot);
        mail->snapshot.reset();
        acceptedMs = mail->acceptedMs;
    }
    if (stopping)
        stop();
    if (chosen)
        setPalette(*chosen);
    if (starting)
        start(*starting);
    if (snapshot)
        publish(snapshot, acceptedMs);
}

void WebServer::shutDown()
{
    stop();
    moveToThread(owner);
    isRetired.store(true, std::memory_order_release);
}

void WebServer::stop()
{
    aliveTimer.stop();
    const bool wasListening = !listeners.isEmpty();
    qDeleteAll(listeners);
    listeners.clear();
    const QList<WebConnection *> open = connections;
    connections.clear();
    // Never called from a connection's own handlers: each can go at once.
    for (WebConnection *connection : open) {
        connection->socket()->abort();
        delete connection;
    }
    if (clientCount != 0) {
        clientCount = 0;
        emit clientsChanged(0);
    }
    if (wasListening)
        emit stopped();
}

void WebServer::setPalette(const MapPalette &chosen)
{
    palette = chosen;
    fullCache.clear(); // the next whole state carries it
}

void WebServer::onNewConnection(QTcpServer *server)
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        if (connections.size() >= config.maxConnections) {
            // At the bound the oldest socket still without a whole request makes room: a flood of
            // silent sockets cannot keep a real client out. Without one, the new socket goes.
            const auto oldest = std::find_if(connections.cbegin(), connections.cend(), [](WebConnection *open) {
                return open->phase() == WebConnection::Phase::Head;
            });
            if (oldest == connections.cend()) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            WebConnection *evicted = *oldest;
            connections.erase(oldest);
            evicted->socket()->abort();
            evicted->deleteLater();
        }
        auto *connection = new WebConnection(*this, socket);
        connection->setParent(this);
        connections.append(connection);
    }
}

void WebServer::dropped(WebConnection *connection)
{
    if (!connections.removeOne(connection))
        return;
    if (connection->property("client").toBool()) {
        --clientCount;
        emit clientsChanged(clientCount);
    }
    connection->deleteLater();
}

void WebServer::answer(WebConnection *connection)
{
    const HttpRequest &request = connection->request();
    const bool head = request.method == "HEAD";
    // Who may read: with the network open, the token on every request; on the loopback, only
    // this machine's own names (a page of another site cannot reach it by one of its names).
    if (config.network) {
        if (!tokenMatches(request.queryValue("t"), config.token)) {
            connection->respond(403, QByteArray(), QByteArray());
            return;
        }
    } else if (!loopbackHost(request.header("host"), connection->socket()->localPort())) {
        connection->respond(403, QByteArray(), QByteArray());
        return;
    }

    if (request.path == "/ws") {
        // Only the page itself opens the stream: another site's page sends its own origin.
        const QByteArray origin = request.header("origin");
        if (!origin.isNull() && origin != "http://" + request.header("host")) {
            connection->respond(403, QByteArray(), QByteArray());
            return;
        }
        const QByteArray key = request.header("sec-websocket-key");
        if (head || !request.headerHasToken("upgrade", "websocket") || !request.headerHasToken("connection", "upgrade")
            || request.header("sec-websocket-version") != "13" || !WebSocketFrames::validClientKey(key)) {
            connection->respond(426, "text/plain; charset=utf-8", QByteArray(), "Sec-WebSocket-Version: 13\r\n");
            return;
        }
        if (clientCount >= config.maxClients) {
            connection->respond(503, "text/plain; charset=utf-8", QByteArray(), "Retry-After: 5\r\n");
            return;
        }
        connection->upgrade(WebSocketFrames::acceptKey(key));
        connection->setProperty("client", true);
        ++clientCount;
        emit clientsChanged(clientCount);
        if (latest)
            sendTo(connection);
        return;
    }
    if (request.path == "/geometry") {
        const QByteArray body = geometryBody();
        connection->respond(200, "application/octet-stream", body,
                            "Content-Encoding: deflate\r\nX-Geometry: "
                                + QByteArray::number(geometryRevision) + "\r\n",
                            head);
        return;
    }
    for (const Resource &resource : kResources) {
        if (request.path != resource.path)
            continue;
        QFile file(QString::fromLatin1(resource.file));
        if (!file.open(QIODevice::ReadOnly)) {
            connection->respond(404, QByteArray(), QByteArray());
            return;
        }
        connection->respond(200, resource.type, file.readAll(), kSecurityHeaders, head);
        return;
    }
    connection->respond(404, "text/plain; charset=utf-8", QByteArray());
}

QByteArray WebServer::compressed(const QByteArray &json) const
{
    if (json.size() < kCompressFrom)
        return char(0) + json;
    // qCompress writes the length first, then a zlib stream, which the page inflates.
    QByteArray packed = qCompress(json, 4);
    packed[3] = char(1);
    return packed.sliced(3);
}

QByteArray WebServer::geometryBody()
{
    const NetworkGeometryPtr &geometry = latest ? latest->geometry : NetworkGeometry::empty();
    if (geometryRevision != geometry->revision() || geometryCache.isEmpty()) {
        geometryRevision = geometry->revision();
        geometryCache = qCompress(WebStateEncoder::geometry(*geometry), 6).sliced(4);
    }
    return geometryCache;
}

QByteArray WebServer::fullMessage()
{
    if (fullSeq != seq || fullCache.isEmpty()) {
        fullSeq = seq;
        fullCache = compressed(WebStateEncoder::full(latest ? *latest : *makeStatusSnapshot(QString()), seq, palette, latestAcceptedMs));
    }
    return fullCache;
}

void WebServer::publish(const LiveSnapshotPtr &snapshot, qint64 acceptedMs)
{
    if (!snapshot)
        return;
    ++seq;
    latestAcceptedMs = acceptedMs;
    const LiveSnapshotPtr before = latest;
    latest = snapshot;
    deltaMessage.clear();
    fullCache.clear();
    if (clientCount == 0) {
        encodedBase.reset(); // nobody to tell: the next page starts from a whole state
        return;
    }
    // A delta only when it can be read against what the pages drew: the same nodes.
    if (before && before->geometry == snapshot->geometry)
        deltaMessage = compressed(WebStateEncoder::delta(*before, *snapshot, seq, acceptedMs));
    encodedBase = snapshot;
    for (WebConnection *connection : std::as_const(connections)) {
        if (connection->phase() == WebConnection::Phase::Live)
            sendTo(connection);
    }
}

void WebServer::sendTo(WebConnection *connection)
{
    if (!latest || connection->phase() != WebConnection::Phase::Live)
        return;
    if (connection->sentSeq == seq) {
        connection->missed = false;
        return;
    }
    if (!connection->canSend()) {
        connection->missed = true; // sent when what waits has left
        return;
    }
    if (connection->sentSeq == seq - 1 && connection->sentSeq != 0 && !deltaMessage.isEmpty())
        connection->sendState(deltaMessage, seq);
    else
        connection->sendState(fullMessage(), seq);
}

void WebServer::onAliveTick()
{
    QByteArray message;
    for (WebConnection *connection : std::as_const(connections)) {
        if (connection->phase() != WebConnection::Phase::Live || connection->sinceLastSend() < config.aliveIntervalMs)
            continue;
        if (!connection->canSend())
            continue;
        if (connection->sentSeq != seq) {
            sendTo(connection);
            continue;
        }
        if (message.isEmpty())
            message = compressed(WebStateEncoder::alive(seq));
        connection->sendState(message, seq);
    }
}

} // namespace tarvo
