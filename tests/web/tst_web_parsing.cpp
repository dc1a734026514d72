// What the web view reads from clients, judged piece by piece: request heads and WebSocket frames,
// and the token's comparison.
#include "web/HttpRequest.h"
#include "web/WebServer.h"
#include "web/WebSocketFrames.h"

#include <QTest>

using tarvo::HttpRequestParser;
namespace frames = tarvo::WebSocketFrames;

namespace {

// A client frame: masked with a fixed mask, `length` written as the header would say it.
QByteArray clientFrame(quint8 first, const QByteArray &payload, bool masked = true)
{
    QByteArray out;
    out.append(char(first));
    // The top bit of the second header byte says whether a mask follows; the seven bits below it
    // hold the length.
    const char maskBit = masked ? char(0x80) : char(0);
    if (payload.size() < 126) {
        out.append(char(maskBit | char(payload.size())));
    } else {
        // 126 in the length bits announces a 16-bit length, high byte first: 300 masked bytes give
        // 0xfe 0x01 0x2c. The 64-bit form is not written here, so a payload may have at most 65535
        // bytes.
        out.append(char(maskBit | 126));
        out.append(char(payload.size() >> 8));
        out.append(char(payload.size() & 0xff));
    }
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    if (masked)
        out.append(mask, 4);
    // The four mask bytes repeat over the payload. "hi" becomes 0x7a 0x5d (0x68 ^ 0x12, 0x69 ^
    // 0x34), so a masked ping of it is 89 82 12 34 56 78 7a 5d.
    for (qsizetype i = 0; i < payload.size(); ++i)
        out.append(masked ? char(payload[i] ^ mask[i % 4]) : payload[i]);
    return out;
}

} // namespace

// Each slot with a _data partner runs once per row of that table. The reading tests feed their
// parser or reader directly, without a socket, so a verdict depends on the bytes and on how they
// are split.
class WebParsingTest : public QObject
{
    Q_OBJECT

private slots:
    // The path column is compared only for accepted heads, so refused rows leave it empty.
    void requestHeads_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("status"); // 0: accepted
        QTest::addColumn<QByteArray>("path");

        QTest::newRow("plain GET") << QByteArray("GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 0 << QByteArray("/app.js");
        QTest::newRow("query kept apart") << QByteArray("GET /?t=abc HTTP/1.1\r\nHost: x\r\n\r\n") << 0 << QByteArray("/");
        QTest::newRow("traversal is only a path") << QByteArray("GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n") << 0
                                                 << QByteArray("/../../etc/passwd");
        // This row and the next differ in version only: the Host header is required from HTTP/1.1
        // on.
        QTest::newRow("HTTP/1.0 without Host") << QByteArray("GET / HTTP/1.0\r\n\r\n") << 0 << QByteArray("/");
        QTest::newRow("HTTP/1.1 without Host") << QByteArray("GET / HTTP/1.1\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("POST") << QByteArray("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n") << 405 << QByteArray();
        // The five announced bytes never follow, so the refusal has to come from the head alone.
        QTest::newRow("GET with a body") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("GET chunked") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("bare LF") << QByteArray("GET / HTTP/1.1\nHost: x\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("folded header") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n y\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("absolute target") << QByteArray("GET http://x/ HTTP/1.1\r\nHost: x\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("other protocol") << QByteArray("GET / HTTP/2.0\r\nHost: x\r\n\r\n") << 505 << QByteArray();
        // The length is given because the bytes include a zero, at which a plain literal would be
        // cut short.
        QTest::newRow("not HTTP") << QByteArray("\x16\x03\x01\x02\x00\x01\r\n\r\n", 10) << 400 << QByteArray();
        QTest::newRow("control in a value") << QByteArray("GET / HTTP/1.1\r\nHost: x\x01y\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("overlong target") << "GET /" + QByteArray(3000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n" << 414 << QByteArray();
        QTest::newRow("overlong header") << "GET / HTTP/1.1\r\nHost: x\r\nX-A: " + QByteArray(9000, 'a') + "\r\n\r\n" << 431
                                         << QByteArray();
        // Sixty short headers and Host make 61 in a head of 557 bytes, far smaller than the
        // overlong header above, so it is their number that brings the 431.
        QByteArray many = "GET / HTTP/1.1\r\nHost: x\r\n";
        for (int i = 0; i < 60; ++i)
            many += "X-" + QByteArray::number(i) + ": 1\r\n";
        QTest::newRow("too many headers") << many + "\r\n" << 431 << QByteArray();
    }

    void requestHeads()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        QFETCH(QByteArray, path);
        // Whole, and byte by byte as a slow client sends it: the same verdict.
        for (const bool pieces : {false, true}) {
            // A new parser for each pass, since one keeps what it was fed and the verdict it
            // reached.
            HttpRequestParser parser;
            HttpRequestParser::State state = HttpRequestParser::State::NeedMore;
            if (pieces) {
                // Feeding stops at the first verdict, so a bad head may be refused before its last
                // byte.
                for (qsizetype i = 0; i < head.size() && state == HttpRequestParser::State::NeedMore; ++i)
                    state = parser.feed(head.mid(i, 1));
            } else {
                state = parser.feed(head);
            }
            if (status == 0) {
                QCOMPARE(state, HttpRequestParser::State::Complete);
                QCOMPARE(parser.request().path, path);
            } else {
                QCOMPARE(state, HttpRequestParser::State::Refused);
                QCOMPARE(parser.status(), status);
            }
        }
    }

    void headWithoutEndIsBounded()
    {
        // A head that never ends is refused once it passes the bound, not kept growing.
        HttpRequestParser parser;
        parser.feed("GET / HTTP/1.1\r\n");
        HttpRequestParser::State state = HttpRequestParser::State::NeedMore;
        int pieces = 0;
        // The count only keeps the test from running forever if no refusal comes; 10000 pieces
        // would be 110000 bytes.
        while (state == HttpRequestParser::State::NeedMore && pieces < 10000) {
            state = parser.feed("X-Slow: 1\r\n");
            ++pieces;
        }
        QCOMPARE(state, HttpRequestParser::State::Refused);
        QCOMPARE(parser.status(), 431);
        // Each piece is 11 bytes long, so the refusal may come at most one line after the bound is
        // passed. The request line's 16 bytes are left out of the sum.
        QVERIFY(pieces * 11 <= HttpRequestParser::kMaxHead + 11);
    }

    void queryAndHeaders()
    {
        HttpRequestParser parser;
        // One head covers several rules: %63 is the letter c, so t reads "abcd"; Connection holds
        // a comma-separated list; and the header names and values are written in another case than
        // the one asked for below.
        QCOMPARE(parser.feed("GET /ws?x=1&t=ab%63d&y HTTP/1.1\r\nHost: h\r\nConnection: keep-alive, Upgrade\r\n"
                             "UPGRADE: WebSocket\r\n\r\n"),
                 HttpRequestParser::State::Complete);
        const tarvo::HttpRequest &request = parser.request();
        QCOMPARE(request.queryValue("t"), QByteArray("abcd"));
        QCOMPARE(request.queryValue("y"), QByteArray(""));
        // A name the query lacks gives a null array, while y, present without a value, compares
        // equal to an empty one.
        QVERIFY(request.queryValue("z").isNull());
        QVERIFY(request.headerHasToken("connection", "upgrade"));
        QVERIFY(request.headerHasToken("upgrade", "websocket"));
        QVERIFY(!request.headerHasToken("connection", "close"));
    }

    void tokens_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<bool>("matches");
        // The near misses differ from this token in one byte or in length by one, so a comparison
        // that looked at only one end or at the shorter length would fail a row.
        const QByteArray token = "0123456789abcdef0123456789abcdef";
        QTest::newRow("same") << token << token << true;
        QTest::newRow("last byte") << QByteArray("0123456789abcdef0123456789abcdee") << token << false;
        QTest::newRow("first byte") << QByteArray("1123456789abcdef0123456789abcdef") << token << false;
        QTest::newRow("prefix") << token.left(31) << token << false;
        QTest::newRow("longer") << token + "0" << token << false;
        QTest::newRow("empty given") << QByteArray() << token << false;
        // Two empty values are equal as bytes and still must not match, or a server without a
        // token would accept a request that gives none.
        QTest::newRow("no token at all") << QByteArray() << QByteArray() << false;
    }

    void tokens()
    {
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, token);
        QFETCH(bool, matches);
        QCOMPARE(tarvo::WebServer::tokenMatches(given, token), matches);
    }

    void acceptKeyOfTheStandard()
    {
        // The key and its answer are the example pair of RFC 6455. A valid client key is the
        // base64 form of 16 bytes; the shortened one below stands for 15, and the last uses
        // characters outside the base64 alphabet.
        QCOMPARE(frames::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
        QVERIFY(frames::validClientKey("dGhlIHNhbXBsZSBub25jZQ=="));
        QVERIFY(!frames::validClientKey("dGhlIHNhbXBsZSBub25j"));
        QVERIFY(!frames::validClientKey("!!!!!!!!!!!!!!!!!!!!!!=="));
    }

    void clientFrames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("closeCode"); // 0: read
        QTest::addColumn<int>("opcode");
        QTest::addColumn<QByteArray>("payload");
        // In the first byte 0x80 marks a final fragment and the low four bits are the opcode, so
        // 0x89 is a whole ping and 0x81 a whole text.
        QTest::newRow("ping") << clientFrame(0x89, "hi") << 0 << int(frames::Ping) << QByteArray("hi");
        QTest::newRow("text") << clientFrame(0x81, QByteArray(300, 'x')) << 0 << int(frames::Text) << QByteArray(300, 'x');
        // The payload of a close frame begins with its code, high byte first: 0x03 0xe8 is 1000, a
        // normal closure.
        QTest::newRow("close") << clientFrame(0x88, QByteArray("\x03\xe8", 2)) << 0 << int(frames::Close) << QByteArray("\x03\xe8", 2);
        QTest::newRow("unmasked") << clientFrame(0x81, "hi", false) << 1002 << 0 << QByteArray();
        // 0xc1 is a final text frame with the 0x40 bit set as well, which is reserved for
        // extensions.
        QTest::newRow("reserved bits") << clientFrame(0xc1, "hi") << 1002 << 0 << QByteArray();
        QTest::newRow("unknown opcode") << clientFrame(0x83, "hi") << 1002 << 0 << QByteArray();
        // 0x09 is a ping without the final bit. Control frames may not be fragmented, nor carry
        // more than 125 bytes, which the next row checks.
        QTest::newRow("fragmented ping") << clientFrame(0x09, "hi") << 1002 << 0 << QByteArray();
        QTest::newRow("long ping") << clientFrame(0x89, QByteArray(200, 'p')) << 1002 << 0 << QByteArray();
        // The frame is well formed, so the code is 1009 (too big) and not 1002 (protocol error).
        // With the 300-byte text accepted above, the reader's limit lies between the two sizes.
        QTest::newRow("too large") << clientFrame(0x82, QByteArray(5000, 'z')) << 1009 << 0 << QByteArray();
        // A header announcing 2^63 bytes is refused from the header alone.
        QTest::newRow("huge announced") << QByteArray("\x82\xff\x7f\xff\xff\xff\xff\xff\xff\xff", 10) << 1009 << 0 << QByteArray();
    }

    void clientFrames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, closeCode);
        QFETCH(int, opcode);
        QFETCH(QByteArray, payload);
        frames::Reader reader;
        frames::Reader::Frame frame;
        // Byte by byte: nothing is read before the frame is whole, and a fault is found as early.
        frames::Reader::State state = frames::Reader::State::NeedMore;
        for (qsizetype i = 0; i < bytes.size() && state == frames::Reader::State::NeedMore; ++i) {
            reader.feed(bytes.mid(i, 1));
            // Asked after each byte, so the loop ends at the first byte that completes the frame
            // or shows the fault.
            state = reader.next(frame);
        }
        if (closeCode) {
            QCOMPARE(state, frames::Reader::State::Refused);
            QCOMPARE(int(reader.closeCode()), closeCode);
        } else {
            QCOMPARE(state, frames::Reader::State::FrameReady);
            QCOMPARE(int(frame.opcode), opcode);
            QCOMPARE(frame.payload, payload);
            // The frame was taken out of the reader: asking again must not return it twice.
            QCOMPARE(reader.next(frame), frames::Reader::State::NeedMore);
        }
    }

    // The rows stand on both sides of each change of length form: two header bytes up to 125, two
    // more for a 16-bit length, eight more from 65536 on. A payload of 65535 bytes thus makes a
    // frame of 65539.
    void serverFrames_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("header");
        QTest::newRow("small") << 125 << 2;
        QTest::newRow("16-bit length") << 126 << 4;
        QTest::newRow("16-bit top") << 65535 << 4;
        QTest::newRow("64-bit length") << 65536 << 10;
    }

    void serverFrames()
    {
        QFETCH(int, size);
        QFETCH(int, header);
        const QByteArray out = frames::frame(frames::Binary, QByteArray(size, 'a'));
        QCOMPARE(out.size(), size + header);
        // 0x82 is the final bit with the binary opcode, so even the largest payload goes out as
        // one fragment.
        QCOMPARE(quint8(out[0]), quint8(0x82));
        QVERIFY(!(quint8(out[1]) & 0x80)); // a server never masks
    }
};

QTEST_GUILESS_MAIN(WebParsingTest)
#include "tst_web_parsing.moc"
