// One socket of the web server, from its first byte: a bounded request head, answered once and
// closed, or the upgrade to WebSocket, after which it receives the state and may only send
// control frames.
#pragma once

#include "HttpRequest.h"
#include "WebSocketFrames.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>

class QTcpSocket;

namespace tarvo {

class WebServer;

class WebConnection : public QObject
{
    Q_OBJECT

public:
    // Takes `socket` (its parent becomes this connection).
    WebConnection(WebServer &server, QTcpSocket *socket);

    enum class Phase { Head, Answered, Live, Closing };

    QTcpSocket *socket() const { return tcp; }
    Phase phase() const { return current; }
    const HttpRequest &request() const { return parser.request(); }

    // A response, then the connection closes once it is written.
    void respond(int status, const QByteArray &contentType, const QByteArray &body,
                 const QByteArray &extraHeaders = QByteArray(), bool headOnly = false);
    // Answers the upgrade and becomes a live page.
    void upgrade(const QByteArray &acceptKey);
    // Sends one state message when nothing of the previous one waits; false when it waits.
    bool sendState(const QByteArray &message, std::uint64_t seq);
    bool canSend() const;
    void close(std::uint16_t code);

    std::uint64_t sentSeq = 0;   // the state the page holds
    bool missed = false;         // an update was skipped while the previous one was being written
    qint64 sinceLastSend() const { return lastSend.elapsed(); }

private:
    void onReadyRead();
    void onBytesWritten();
    void finish(); // closes the socket once what is written has left

    WebServer &server;
    QTcpSocket *tcp;
    HttpRequestParser parser;
    WebSocketFrames::Reader frames;
    Phase current = Phase::Head;
    QTimer deadline;           // the head's, then the write stall's
    QElapsedTimer lastSend;
};

} // namespace tarvo
