#include "TestHttpsServer.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <utility>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Status";
    }
}

} // namespace

TestHttpsServer::TestHttpsServer(QObject *parent)
    : QObject(parent)
{
    connect(&server, &QTcpServer::pendingConnectionAvailable, this, &TestHttpsServer::acceptConnections);
}

TestHttpsServer::~TestHttpsServer()
{
    // The sockets are children of the server; stop listening to them before they go.
    const auto sockets = exchanges.keys();
    for (QSslSocket *socket : sockets)
        socket->disconnect(this);
}

bool TestHttpsServer::start(const QString &certificatePath, const QString &keyPath)
{
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the key");
        return false;
    }
    const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificatePath, QSsl::Pem);
    if (key.isNull() || chain.isEmpty()) {
        error = QStringLiteral("bad key or certificate");
        return false;
    }

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(chain.first());
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(configuration);
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        error = server.errorString();
        return false;
    }
    return true;
}

QUrl TestHttpsServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
}

void TestHttpsServer::setResponse(const QString &path, const Response &response)
{
    responses.insert(path, response);
}

void TestHttpsServer::reset()
{
    responses.clear();
    requests.clear();
    held.clear();
    interrupted = 0;
}

void TestHttpsServer::releaseHeld()
{
    const auto waiting = std::exchange(held, {});
    for (const auto &[socket, response] : waiting) {
        if (socket)
            answer(socket, response);
    }
}

void TestHttpsServer::acceptConnections()
{
    while (QTcpSocket *pending = server.nextPendingConnection()) {
        auto *socket = qobject_cast<QSslSocket *>(pending);
        if (!socket) {
            pending->deleteLater();
            continue;
        }
        exchanges.insert(socket, Exchange());
        connect(socket, &QIODevice::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { forget(socket); });
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void TestHttpsServer::readRequest(QSslSocket *socket)
{
    auto found = exchanges.find(socket);
    if (found == exchanges.end() || found->requestComplete)
        return;
    found->request.append(socket->readAll());
    if (!found->request.contains("\r\n\r\n"))
        return;
    found->requestComplete = true;

    const QList<QByteArray> requestLine = found->request.left(found->request.indexOf("\r\n")).split(' ');
    QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine.at(1)) : QString();
    path = path.left(path.indexOf(QLatin1Char('?')));
    requests << path;
    emit requestReceived(path);

    Response response;
    if (responses.contains(path)) {
        response = responses.value(path);
    } else {
        response.status = 404;
        response.body = "not found";
    }
    if (response.held) {
        held.append({QPointer<QSslSocket>(socket), response});
        return;
    }
    answer(socket, response);
}

void TestHttpsServer::answer(QSslSocket *socket, const Response &response)
{
    auto found = exchanges.find(socket);
    if (found == exchanges.end())
        return;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
        + "\r\nContent-Length: " + QByteArray::number(response.body.size())
        + "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (!response.location.isEmpty())
        head += "Location: " + response.location + "\r\n";
    head += "\r\n";

    const int pieces = qMax(1, response.pieces);
    const qsizetype pieceSize = (response.body.size() + pieces - 1) / pieces;
    found->piecesLeft = {head};
    for (qsizetype offset = 0; offset < response.body.size(); offset += pieceSize)
        found->piecesLeft << response.body.mid(offset, pieceSize);
    // The head travels with the first part of the body.
    if (found->piecesLeft.size() > 1)
        found->piecesLeft[0] += found->piecesLeft.takeAt(1);
    found->pieceDelayMs = response.pieceDelayMs;
    found->answering = true;
    sendNextPiece(socket);
}

void TestHttpsServer::sendNextPiece(QSslSocket *socket)
{
    auto found = exchanges.find(socket);
    if (found == exchanges.end() || found->piecesLeft.isEmpty())
        return;
    socket->write(found->piecesLeft.takeFirst());
    if (found->piecesLeft.isEmpty()) {
        socket->disconnectFromHost();
        return;
    }
    QTimer::singleShot(found->pieceDelayMs, socket, [this, socket] { sendNextPiece(socket); });
}

void TestHttpsServer::forget(QSslSocket *socket)
{
    const auto found = exchanges.find(socket);
    if (found == exchanges.end())
        return;
    if (found->answering && !found->piecesLeft.isEmpty())
        ++interrupted;
    exchanges.erase(found);
    socket->deleteLater();
}
