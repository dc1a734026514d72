// One HTTP/1.1 request head as a client sends it, read with bounds on every part: the server
// reads nothing else from a client but WebSocket frames (WebSocketFrames.h). A request the
// parser refuses names the status to answer with before the connection closes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

namespace tarvo {

struct HttpRequest
{
    QByteArray method;
    QByteArray path;  // before '?', still percent-encoded
    QByteArray query; // after '?', without it
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case, values trimmed

    // The first header of that (lower-case) name, null when absent.
    QByteArray header(QByteArrayView name) const;
    // The query's value of `name` ("t=…&x=…"), percent-decoded; null when absent.
    QByteArray queryValue(QByteArrayView name) const;
    // A header's comma-separated list holds `token` (case-insensitive): "Connection: keep-alive, Upgrade".
    bool headerHasToken(QByteArrayView name, QByteArrayView token) const;
};

class HttpRequestParser
{
public:
    static constexpr qsizetype kMaxTarget = 2048;
    static constexpr qsizetype kMaxHead = 8192;
    static constexpr int kMaxHeaders = 40;

    enum class State { NeedMore, Complete, Refused };

    // Feeds bytes as they arrive; returns Complete once the head is whole (the bytes after it are
    // left in `rest()`), Refused with `status()` set at the first fault.
    State feed(QByteArrayView bytes);
    State state() const { return current; }
    // The status of a refusal: 400, 405, 414, 431, 501, 505.
    int status() const { return refusal; }
    const HttpRequest &request() const { return parsed; }
    QByteArray rest() const { return buffer.mid(headEnd); }

private:
    State refuse(int status);
    State parseHead();

    QByteArray buffer;
    qsizetype scanned = 0; // where the search for the blank line resumes
    qsizetype headEnd = 0;
    State current = State::NeedMore;
    int refusal = 0;
    HttpRequest parsed;
};

} // namespace tarvo
