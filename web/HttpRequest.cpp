/*
 * Turns the bytes of one HTTP/1.x request into method, path, query and headers, or into a refusal
 * status. feed() collects bytes until the blank line that ends the head and gives up early when
 * the target or the head outgrows its bound; parseHead() then checks the whole head and fills
 * `parsed`. Refused is final, while after Complete further bytes are only stored behind the head.
 * The lookups compare names as given, so they need header names in lower case, the form
 * parseHead() stores.
 */
#include "HttpRequest.h"

namespace tarvo {

namespace {

bool isTokenChar(char c)
{
    // RFC 9110 tchar
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
    case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

// Visible characters of a request target; a space, a control or a byte above 0x7e is refused.
bool isTargetChar(char c)
{
    return c > 0x20 && c < 0x7f;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One pass, so "%2541" becomes "%41" and is not decoded again. An incomplete or invalid escape
// such as "%4" or "%zz" stays as it is, and "+" becomes a space.
QByteArray percentDecoded(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.append(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else if (c == '+') {
            out.append(' ');
        } else {
            out.append(c);
        }
    }
    return out;
}

} // namespace

// A null result means the header is absent, an empty one that it was sent without a value;
// parseHead() relies on the difference. The first of several equal names wins.
QByteArray HttpRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers)
        if (key == name)
            return value.isNull() ? QByteArray("") : value;
    return QByteArray();
}

// Keys are compared undecoded and the first match wins: "a=1&a=2" gives "1" for "a". A key without
// "=" gives an empty value that is not null.
QByteArray HttpRequest::queryValue(QByteArrayView name) const
{
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArrayView key = equals < 0 ? QByteArrayView(pair) : QByteArrayView(pair).first(equals);
        if (key == name)
            return equals < 0 ? QByteArray("") : percentDecoded(QByteArrayView(pair).sliced(equals + 1));
    }
    return QByteArray();
}

bool HttpRequest::headerHasToken(QByteArrayView name, QByteArrayView token) const
{
    // Goes on through repeated headers and comma lists, so "Connection: keep-alive, Upgrade"
    // contains "upgrade".
    for (const auto &[key, value] : headers) {
        if (key != name)
            continue;
        for (const QByteArray &part : value.split(',')) {
            if (QByteArrayView(part).trimmed().compare(token, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

HttpRequestParser::State HttpRequestParser::refuse(int status)
{
    refusal = status;
    current = State::Refused;
    buffer.clear();
    return current;
}

HttpRequestParser::State HttpRequestParser::feed(QByteArrayView bytes)
{
    if (current == State::Refused)
        return current;
    if (current == State::Complete) {
        // What follows the head, for rest(): bounded like the head.
        if (buffer.size() - headEnd + bytes.size() > kMaxHead)
            return refuse(400);
        buffer.append(bytes);
        return current;
    }
    // Whatever arrives in one piece, no more than the head's bound (and the piece) is kept.
    buffer.append(bytes);
    // Only the first line decides a too long target: refuse it with its own status early.
    const qsizetype firstLine = buffer.indexOf('\n');
    // The 32 extra bytes leave room for the method, the spaces and the version around the target.
    // parseHead() applies the exact limit.
    if ((firstLine < 0 && buffer.size() > kMaxTarget + 32) || firstLine > kMaxTarget + 32)
        return refuse(414);
    // Starts three bytes before the part already searched, since the end mark may be split:
    // "\r\n\r" in one piece and "\n" in the next.
    const qsizetype end = buffer.indexOf("\r\n\r\n", std::max<qsizetype>(scanned - 3, 0));
    if (end < 0) {
        scanned = buffer.size();
        if (buffer.size() > kMaxHead)
            return refuse(431);
        return current;
    }
    headEnd = end + 4;
    // A head that arrives complete in one piece never passed the size check above.
    if (headEnd > kMaxHead)
        return refuse(431);
    return parseHead();
}

HttpRequestParser::State HttpRequestParser::parseHead()
{
    // The closing blank line is cut off, so the last line has no LF; that is why the loop demands
    // a CR only where an LF was found.
    const QByteArrayView head = QByteArrayView(buffer).first(headEnd - 4);
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = head.indexOf('\n', start);
        const qsizetype stop = lf < 0 ? head.size() : lf;
        QByteArrayView line = head.sliced(start, stop - start);
        if (!line.endsWith('\r') && lf >= 0)
            return refuse(400); // a bare LF
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains('\r'))
            return refuse(400);
        lines.append(line);
        if (lf < 0)
            break;
        start = lf + 1;
    }

    // Request line: method SP target SP version, exactly.
    const QByteArrayView requestLine = lines.first();
    const qsizetype space1 = requestLine.indexOf(' ');
    const qsizetype space2 = space1 < 0 ? -1 : requestLine.indexOf(' ', space1 + 1);
    // Exactly two spaces, the first not at the start: "GET  / HTTP/1.1" has a third one and is
    // refused.
    if (space1 <= 0 || space2 < 0 || requestLine.indexOf(' ', space2 + 1) >= 0)
        return refuse(400);
    const QByteArrayView method = requestLine.first(space1);
    const QByteArrayView target = requestLine.sliced(space1 + 1, space2 - space1 - 1);
    const QByteArrayView version = requestLine.sliced(space2 + 1);
    for (char c : method)
        if (!isTokenChar(c))
            return refuse(400);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return version.startsWith("HTTP/") ? refuse(505) : refuse(400);
    if (target.size() > kMaxTarget)
        return refuse(414);
    if (target.isEmpty() || target[0] != '/')
        return refuse(400); // origin form only: no proxy requests, no "*"
    for (char c : target)
        if (!isTargetChar(c))
            return refuse(400);
    if (lines.size() - 1 > kMaxHeaders)
        return refuse(431);

    // Filled before the header lines are checked, so after a refusal `parsed` may hold part of a
    // request.
    parsed.method = method.toByteArray();
    const qsizetype question = target.indexOf('?');
    // Kept as sent: "/%2e%2e" is not decoded into dots.
    parsed.path = (question < 0 ? target : target.first(question)).toByteArray();
    parsed.query = question < 0 ? QByteArray() : target.sliced(question + 1).toByteArray();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (line.isEmpty() || line[0] == ' ' || line[0] == '\t')
            return refuse(400); // obsolete line folding
        const qsizetype colon = line.indexOf(':');
        // Refuses a missing colon and an empty name alike. A space before the colon fails the
        // token check below.
        if (colon <= 0)
            return refuse(400);
        const QByteArrayView name = line.first(colon);
        for (char c : name)
            if (!isTokenChar(c))
                return refuse(400);
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        for (char c : value)
            if ((c < 0x20 && c != '\t') || c == 0x7f)
                return refuse(400);
        parsed.headers.append({name.toByteArray().toLower(), value.toByteArray()});
    }
    if (parsed.method != "GET" && parsed.method != "HEAD")
        return refuse(405);
    // A read-only server takes no body: a GET that announces one is refused rather than skipped.
    const QByteArray length = parsed.header("content-length");
    // An empty Content-Length is not null and differs from "0", so it is refused too.
    if ((!length.isNull() && length != "0") || !parsed.header("transfer-encoding").isNull())
        return refuse(400);
    if (version == "HTTP/1.1" && parsed.header("host").isNull())
        return refuse(400);
    current = State::Complete;
    return current;
}

} // namespace tarvo
