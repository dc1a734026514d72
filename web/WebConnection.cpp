/*
 * Carries one client socket through its phases. Bytes of the head go to the parser, and a whole
 * head goes to the server's answer(), which comes back through respond() or upgrade(). After
 * respond() the socket closes once its output has left; after upgrade() incoming bytes are read as
 * frames and states go out. A state is written only when no output waits; otherwise it is skipped
 * and marked missed, and onBytesWritten() asks the server for the newest one later. One timer
 * limits the head first and pending output afterwards.
 */
#include "WebConnection.h"

#include "WebServer.h"

#include <QTcpSocket>

namespace tarvo {

namespace {

const char *reasonPhrase(int status)
{
    switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 414: return "URI Too Long";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // A status without an entry, such as 500, still gets a well-formed status line; clients act on
    // the number.
    default: return "Error";
    }
}

// Reads are taken in pieces of this size at most, so no client grows a buffer beyond its bound.
constexpr qint64 kReadPiece = 4096;

} // namespace

WebConnection::WebConnection(WebServer &owner, QTcpSocket *socket) : server(owner), tcp(socket)
{
    tcp->setParent(this);
    // The kernel's buffer is the only read-ahead: a client that floods is read as fast as it is judged.
    tcp->setReadBufferSize(kReadPiece);
    deadline.setSingleShot(true);
    // respond() changes the phase and restarts the timer, so if the client does not take the 408
    // either, the next expiry aborts the socket.
    connect(&deadline, &QTimer::timeout, this, [this] {
        // Slow head, or a page that stopped reading: either way it is let go.
        if (current == Phase::Head)
            respond(408, "text/plain; charset=utf-8", QByteArray());
        else
            tcp->abort();
    });
    deadline.start(server.config.headTimeoutMs);
    lastSend.start();
    connect(tcp, &QTcpSocket::readyRead, this, &WebConnection::onReadyRead);
    connect(tcp, &QTcpSocket::bytesWritten, this, &WebConnection::onBytesWritten);
    // dropped() deletes this object with deleteLater(), so it is still alive when the socket's
    // signal returns here.
    connect(tcp, &QTcpSocket::disconnected, this, [this] { server.dropped(this); });
    // A failure may be reported here and by `disconnected` too; dropped() ignores a connection it
    // no longer lists, so the second report does nothing.
    connect(tcp, &QTcpSocket::errorOccurred, this, [this] {
        if (tcp->state() != QAbstractSocket::ConnectedState)
            server.dropped(this);
    });
}

void WebConnection::onReadyRead()
{
    while (tcp->bytesAvailable() > 0) {
        const QByteArray piece = tcp->read(kReadPiece);
        if (piece.isEmpty())
            break;
        switch (current) {
        case Phase::Head:
            switch (parser.feed(piece)) {
            case HttpRequestParser::State::NeedMore:
                break;
            case HttpRequestParser::State::Refused:
                respond(parser.status(), "text/plain; charset=utf-8", QByteArray());
                return;
            case HttpRequestParser::State::Complete:
                // A request head with bytes after it is a body or a pipelined request: neither is taken.
                if (!parser.rest().isEmpty()) {
                    respond(400, "text/plain; charset=utf-8", QByteArray());
                    return;
                }
                // answer() runs to its end before returning, so a phase still at Head means it
                // neither responded nor upgraded. After an upgrade the loop goes on, and the next
                // piece is read as frames.
                server.answer(this);
                if (current == Phase::Head)
                    respond(500, "text/plain; charset=utf-8", QByteArray());
                break;
            }
            break;
        case Phase::Answered:
        case Phase::Closing:
            break; // the answer is on its way; what comes now is dropped
        case Phase::Live: {
            frames.feed(piece);
            WebSocketFrames::Reader::Frame frame;
            // One piece may hold several frames, or only part of one; the reader keeps an
            // unfinished frame for the next piece.
            for (;;) {
                const auto state = frames.next(frame);
                if (state == WebSocketFrames::Reader::State::NeedMore)
                    break;
                if (state == WebSocketFrames::Reader::State::Refused) {
                    close(frames.closeCode());
                    return;
                }
                if (frame.opcode == WebSocketFrames::Close) {
                    close(1000);
                    return;
                }
                // A ping that arrives while output waits gets no pong, so a page that pings
                // without reading cannot pile up replies.
                if (frame.opcode == WebSocketFrames::Ping && canSend())
                    tcp->write(WebSocketFrames::frame(WebSocketFrames::Pong, frame.payload));
                // Data frames are read and dropped: the page has nothing to ask.
            }
            break;
        }
        }
    }
}

void WebConnection::respond(int status, const QByteArray &contentType, const QByteArray &body,
                            const QByteArray &extraHeaders, bool headOnly)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    // The body's full size is given even when `headOnly` leaves the body out: a HEAD answer states
    // the length a GET would have.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n"
            "Connection: close\r\n";
    // Each extra header must bring its own line end, because the blank line that ends the head
    // follows directly.
    head += extraHeaders;
    head += "\r\n";
    current = Phase::Answered;
    tcp->write(head);
    if (!headOnly)
        tcp->write(body);
    // This limits the whole answer, not each pause: onBytesWritten() does not restart it on
    // partial progress, and it runs on until the socket has closed.
    deadline.start(server.config.stallTimeoutMs);
    finish();
}

void WebConnection::upgrade(const QByteArray &acceptKey)
{
    current = Phase::Live;
    // A live page may stay silent for any time, so no limit runs until sendState() starts one. If
    // the 101 still waits when the server offers the first state, that state is marked missed and
    // follows from onBytesWritten().
    deadline.stop();
    tcp->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " + acceptKey + "\r\n\r\n");
}

bool WebConnection::canSend() const
{
    return current == Phase::Live && tcp->bytesToWrite() == 0;
}

bool WebConnection::sendState(const QByteArray &message, std::uint64_t seqSent)
{
    if (!canSend()) {
        // The message is not queued. By the time the output has left, a newer state may exist, and
        // the server picks what to send then.
        missed = true;
        return false;
    }
    tcp->write(WebSocketFrames::frame(WebSocketFrames::Binary, message));
    // sendTo() chooses by this number: a page at 7 when the server is at 8 can take the delta, one
    // at 5 needs the whole state.
    sentSeq = seqSent;
    missed = false;
    lastSend.restart();
    // The page must take it within the stall time.
    deadline.start(server.config.stallTimeoutMs);
    return true;
}

void WebConnection::close(std::uint16_t code)
{
    // Only a live peer understands frames; before the upgrade it expects HTTP, and in Closing the
    // close frame has already gone.
    if (current == Phase::Live)
        tcp->write(WebSocketFrames::closeFrame(code));
    current = Phase::Closing;
    deadline.start(server.config.stallTimeoutMs);
    finish();
}

void WebConnection::finish()
{
    // With nothing waiting, no bytesWritten signal would come to close the socket, so it is done
    // here; otherwise onBytesWritten() does it.
    if (tcp->bytesToWrite() == 0)
        tcp->disconnectFromHost();
}

void WebConnection::onBytesWritten()
{
    if (tcp->bytesToWrite() > 0)
        return;
    if (current == Phase::Answered || current == Phase::Closing) {
        tcp->disconnectFromHost();
        return;
    }
    if (current == Phase::Live) {
        // Stopped before sendTo(), since sendState() starts the timer anew for the next message;
        // the other order would cancel that limit.
        deadline.stop();
        if (missed)
            server.sendTo(this);
    }
}

} // namespace tarvo
