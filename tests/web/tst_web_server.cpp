// The web server as clients meet it over real sockets: who may read, what is refused, and that no
// client, slow, silent, hostile or one of a thousand, holds up the others.
#include "web/WebSettings.h"
#include "web/WebSocketFrames.h"
#include "web/WebView.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>
#include <vector>

using namespace tarvo;
namespace frames = tarvo::WebSocketFrames;

namespace {

// A network of `nodes` in a row (one geometry per size, shared as the reader shares it) and as many
// signals as asked, with texts that do not compress: enough bytes to fill a socket.
LiveSnapshotPtr networkSnapshot(int nodes, int signalCount, double shift)
{
    // Kept for the whole run, so two snapshots with the same node count carry the very same
    // geometry pointer, as they would in a live session. A different count gets its own entry in
    // the map.
    static std::map<int, NetworkGeometryPtr> geometries;
    NetworkGeometryPtr &shared = geometries[nodes];
    if (!shared) {
        std::vector<GeometryNode> geometry;
        // Node i is numbered i + 1, which leaves 0 free to mean "no neighbour" at either end.
        // Three nodes give {1, 0, 2}, {2, 1, 3} and {3, 2, 0}, placed at 0, 10 and 20.
        for (int i = 0; i < nodes; ++i)
            geometry.push_back({std::uint64_t(i + 1), i > 0 ? std::uint64_t(i) : 0,
                                i + 1 < nodes ? std::uint64_t(i + 2) : 0, i * 10.0, 0.0});
        shared = std::make_shared<const NetworkGeometry>(std::move(geometry));
    }
    auto snapshot = std::make_shared<LiveSnapshot>();
    snapshot->geometry = shared;
    snapshot->header.live = true;
    snapshot->header.status = QStringLiteral("Connecté · PID 1");
    auto trains = std::make_shared<std::vector<TrainEntry>>();
    TrainEntry train;
    train.id = 77;
    train.name = QStringLiteral("TER 1");
    train.positioned = true;
    train.track = 1;
    train.node = 0;
    // The caller's `shift` is the train's place along its node, so publishing the same sizes with
    // another shift moves the train.
    train.fraction = shift;
    trains->push_back(train);
    snapshot->trains = trains;
    snapshot->header.trainCount = 1;
    auto signalTable = std::make_shared<std::vector<LiveSignal>>();
    for (int i = 0; i < signalCount; ++i) {
        LiveSignal signal;
        signal.id = std::uint64_t(1000 + i);
        // Signals are dealt round the nodes: 60000 signals on 2000 nodes put 30 on each. `nodes`
        // must not be 0 when signals are asked for, because of the remainder.
        signal.node = std::uint32_t(i % nodes);
        signal.stateAvailable = true;
        signal.nativeState = int(shift * 100) + i;
        // Drawn afresh on every call, so two snapshots of equal size differ in practically every
        // signal. At up to 13 characters each, 60000 signals bring roughly 780 kB of text to one
        // state.
        signal.specificState = QString::number(QRandomGenerator::global()->generate64(), 36);
        signalTable->push_back(signal);
    }
    snapshot->signalTable = signalTable;
    return snapshot;
}

// One raw exchange: what the server answered before it closed.
struct Exchange {
    QByteArray answer;
    bool closed = false;
};

// Sends the request and gathers bytes until the server closes or waitMs has passed. The waits
// block without running this thread's event loop, so the server has to be served by another
// thread. A failed connection gives an empty answer with `closed` false, which no test can take
// for a reply.
Exchange exchange(quint16 port, const QByteArray &request, const QHostAddress &to = QHostAddress::LocalHost, int waitMs = 10000)
{
    QTcpSocket socket;
    socket.connectToHost(to, port);
    Exchange result;
    if (!socket.waitForConnected(waitMs))
        return result;
    socket.write(request);
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < waitMs) {
        // Also pushes out the request that write() left in Qt's buffer. Waiting in steps of 200 ms
        // lets the loop look at the state and the clock again, so it may overrun waitMs by one
        // step.
        socket.waitForReadyRead(200);
        result.answer += socket.readAll();
    }
    // Bytes that arrived together with the close are still in the socket's buffer after the loop
    // ends.
    result.answer += socket.readAll();
    result.closed = socket.state() != QAbstractSocket::ConnectedState;
    return result;
}

// "HTTP/1.1 " is nine characters long, so "HTTP/1.1 404 ..." yields 404. An empty or foreign
// answer yields 0, which equals no expected status.
int statusOf(const QByteArray &answer)
{
    if (!answer.startsWith("HTTP/1.1 "))
        return 0;
    return answer.mid(9, 3).toInt();
}

QByteArray get(const QByteArray &target, const QByteArray &host = "127.0.0.1")
{
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

// The key is the sample from the WebSocket standard, whose accept value is known in advance.
// pageGetsWholeStateThenDeltas compares against that value, so the two change together. No Origin
// is sent here.
QByteArray upgradeRequest(const QByteArray &target = "/ws")
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// A live page's socket: upgraded, and reading the frames it gets.
class PageClient
{
public:
    // Returns true only for a 101 answer. On a refusal `head` still holds the answer's head, so a
    // test can read the status from it afterwards.
    bool open(quint16 port, const QByteArray &target = "/ws")
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(10000))
            return false;
        socket.write(upgradeRequest(target));
        QElapsedTimer clock;
        clock.start();
        while (!buffer.contains("\r\n\r\n") && clock.elapsed() < 10000 && socket.state() == QAbstractSocket::ConnectedState) {
            socket.waitForReadyRead(200);
            buffer += socket.readAll();
        }
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        head = buffer.left(end);
        // Frames may arrive in the same read as the head. They stay in `buffer`, where nextFrame
        // looks before it waits on the socket.
        buffer.remove(0, end + 4);
        return head.startsWith("HTTP/1.1 101");
    }
    // The next whole server frame's opcode and payload; -1 when none came in time or it closed.
    int nextFrame(QByteArray &payload, int waitMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (buffer.size() >= 2) {
                // The low seven bits hold the length up to 125; 126 announces two further length
                // bytes and 127 eight, both high byte first. With 126, the bytes 0x01 0x00 mean a
                // payload of 256 bytes behind a header of 4. No mask key is looked for, as server
                // frames carry none.
                quint64 length = quint8(buffer[1]) & 0x7f;
                int header = 2;
                if (length == 126 && buffer.size() >= 4) {
                    length = (quint64(quint8(buffer[2])) << 8) | quint8(buffer[3]);
                    header = 4;
                } else if (length == 127 && buffer.size() >= 10) {
                    length = 0;
                    for (int i = 0; i < 8; ++i)
                        length = (length << 8) | quint8(buffer[2 + i]);
                    header = 10;
                } else if (length >= 126) {
                    // The extended length has not wholly arrived: -1 skips the extraction below
                    // until more bytes are read.
                    header = -1;
                }
                if (header > 0 && quint64(buffer.size()) >= header + length) {
                    const int opcode = quint8(buffer[0]) & 0x0f;
                    payload = buffer.mid(header, qsizetype(length));
                    buffer.remove(0, header + qsizetype(length));
                    return opcode;
                }
            }
            // Checked only after the buffer, so whole frames received before a close are still
            // handed out one by one.
            if (clock.elapsed() > waitMs || socket.state() != QAbstractSocket::ConnectedState)
                return -1;
            socket.waitForReadyRead(100);
            buffer += socket.readAll();
        }
    }
    // The next state message's JSON text (inflated), skipping the "alive" ones.
    QByteArray nextState(int waitMs = 10000)
    {
        QByteArray payload;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < waitMs) {
            // Any other opcode, a Close included, ends the wait with an empty result, as does a
            // timeout. Callers therefore test for emptiness or for the expected beginning.
            if (nextFrame(payload, waitMs) != frames::Binary)
                return QByteArray();
            // The first payload byte tells the form of the rest: 1 for compressed JSON, otherwise
            // the text as it stands.
            QByteArray json = payload.mid(1);
            if (payload.startsWith(char(1))) {
                // qUncompress expects the uncompressed size in front of the data as four bytes,
                // high byte first, and the frame does not carry it. The 64 MiB put here, 67108864,
                // is written as the bytes 4, 0, 0, 0.
                QByteArray sized(4, 0);
                const quint32 guess = 64u << 20;
                sized[0] = char(guess >> 24);
                sized[1] = char((guess >> 16) & 0xff);
                sized[2] = char((guess >> 8) & 0xff);
                sized[3] = char(guess & 0xff);
                json = qUncompress(sized + payload.mid(1));
            }
            if (!json.contains("\"t\":\"alive\""))
                return json;
        }
        return QByteArray();
    }
    QTcpSocket socket;
    QByteArray head;
    QByteArray buffer;
};

} // namespace

// Each test builds its own settings file, server and clients, so none depends on another having
// run. The rows of one data-driven test do share a file name, and so find what earlier rows saved
// in it. The files go when `folder` is destroyed with this object.
class WebServerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;

    // The view is built on a reference to these settings, so they must outlive it. The tests
    // declare them before the view, which is then destroyed first.
    std::unique_ptr<WebSettings> settingsIn(const QString &name)
    {
        return std::make_unique<WebSettings>(folder.filePath(name));
    }

    // A view listening on a free port with short bounds; `ready` is false when it did not start.
    std::unique_ptr<WebView> startedView(WebSettings &settings, const WebServerConfig &bounds, bool &ready)
    {
        auto view = std::make_unique<WebView>(settings, bounds);
        // Port 0 lets the system pick a free one, so runs side by side do not collide. The tests
        // must ask view->port() for the number.
        view->overridePort(0);
        // The spy has to exist before the start. wait() counts only signals that arrive while it
        // runs, so this relies on listeningAt being delivered through the event loop and not from
        // within setRunning.
        QSignalSpy listening(view.get(), &WebView::listeningAt);
        view->setRunning(true, false);
        ready = listening.wait(10000) && view->port() != 0;
        return view;
    }

    // The timeouts are short enough for a test to sit through, and the limits small enough to
    // reach with a few clients. maxClients bounds the live pages, as pagesBeyondTheLimitAreRefused
    // shows.
    static WebServerConfig shortBounds()
    {
        WebServerConfig bounds;
        bounds.headTimeoutMs = 400;
        bounds.stallTimeoutMs = 1500;
        bounds.maxClients = 4;
        bounds.maxConnections = 32;
        return bounds;
    }

private slots:
    void loopbackAnswers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("page") << get("/") << 200;
        QTest::newRow("script") << get("/app.js") << 200;
        QTest::newRow("geometry") << get("/geometry") << 200;
        QTest::newRow("localhost by name") << get("/", "localhost:1") << 403; // another port: not ours
        QTest::newRow("another site's name") << get("/", "evil.example") << 403;
        // Paths that climb out of the served pages get the same 404 as unknown ones, whether the
        // dots are written plainly, percent-encoded or as a Qt resource path.
        QTest::newRow("traversal") << get("/../../../../etc/passwd") << 404;
        QTest::newRow("encoded traversal") << get("/%2e%2e/%2e%2e/etc/passwd") << 404;
        QTest::newRow("resource path") << get("/:/tarvo/web/app.js") << 404;
        QTest::newRow("body on a GET") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\n\r\nabcd") << 400;
        // A second request sent behind the first is refused as a whole: the first one is not
        // answered with 200.
        QTest::newRow("bytes after the head") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET / HTTP/1.1\r\n") << 400;
        QTest::newRow("overlong URL") << get("/" + QByteArray(5000, 'a')) << 414;
        QTest::newRow("overlong header") << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + QByteArray(20000, 'c') + "\r\n\r\n" << 431;
        // Content-Length is 0 here, so the refusal comes from the method and not from an announced
        // body.
        QTest::newRow("PUT") << QByteArray("PUT / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n") << 405;
        QTest::newRow("stream without upgrade") << get("/ws") << 426;
        // A complete and valid upgrade except for its Origin, so that header alone must cause the
        // 403.
        QTest::newRow("stream from another site")
            << QByteArray("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
            << 403;
    }

    void loopbackAnswers()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        auto settings = settingsIn(QStringLiteral("loopback.conf"));
        bool ready = false;
        auto view = startedView(*settings, shortBounds(), ready);
        QVERIFY(ready);
        view->publish(networkSnapshot(10, 5, 0.1));
        const Exchange answer = exchange(view->port(), request);
        QCOMPARE(statusOf(answer.answer), status);
        // Were the connection left open, exchange() would run to its full ten seconds and report
        // `closed` as false.
        QVERIFY2(answer.closed, "every answer closes its connection");
        if (status == 403 || status == 404)
            QVERIFY(answer.answer.endsWith("\r\n\r\n")); // nothing else: no body
    }

    void loopbackOnlyIsBoundToLoopback()
    {
        auto settings = settingsIn(QStringLiteral("bound.conf"));
        bool ready = false;
        auto view = startedView(*settings, shortBounds(), ready);
        QVERIFY(ready);
        QCOMPARE(statusOf(exchange(view->port(), get("/")).answer), 200);
        // An IPv6 address stands in brackets in a Host header. This also checks that the server
        // listens on both loopback families.
        QCOMPARE(statusOf(exchange(view->port(), get("/", "[::1]"), QHostAddress::LocalHostIPv6).answer), 200);
        // Another interface of this machine: nothing listens there.
        const auto addresses = QNetworkInterface::allAddresses();
        int tried = 0;
        for (const QHostAddress &address : addresses) {
            if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            QTcpSocket socket;
            socket.connectToHost(address, view->port());
            // A refused connection fails at once; where packets are dropped silently, the three
            // seconds bound the wait for each address.
            QVERIFY2(!socket.waitForConnected(3000), qPrintable(address.toString()));
            ++tried;
        }
        if (tried == 0)
            qInfo("no interface besides the loopback here: only the loopback was tried");
    }

    void networkNeedsTheToken_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("withToken"); // append the right token
        QTest::addColumn<int>("status");
        QTest::newRow("no token") << QByteArray("/") << false << 403;
        // A row with withToken false sends its target exactly as written. With true, the real
        // token is appended, so such a target has to end in "=".
        QTest::newRow("wrong token") << QByteArray("/?t=00000000000000000000000000000000") << false << 403;
        QTest::newRow("empty token") << QByteArray("/?t=") << false << 403;
        QTest::newRow("token as another key") << QByteArray("/?x=") << true << 403;
        QTest::newRow("script without token") << QByteArray("/app.js") << false << 403;
        QTest::newRow("geometry without token") << QByteArray("/geometry") << false << 403;
        QTest::newRow("stream without token") << QByteArray("/ws") << false << 403;
        // With the right token the path decides again, hence 404 and not 403.
        QTest::newRow("missing page with token") << QByteArray("/nothing?t=") << true << 404;
        QTest::newRow("page with token") << QByteArray("/?t=") << true << 200;
        QTest::newRow("geometry with token") << QByteArray("/geometry?t=") << true << 200;
    }

    void networkNeedsTheToken()
    {
        QFETCH(QByteArray, target);
        QFETCH(bool, withToken);
        QFETCH(int, status);
        auto settings = settingsIn(QStringLiteral("network.conf"));
        settings->setNetworkOpen(true);
        QCOMPARE(settings->token().size(), 32);
        bool ready = false;
        auto view = startedView(*settings, shortBounds(), ready);
        QVERIFY(ready);
        QVERIFY(view->address().contains(QString::fromLatin1(settings->token())));
        // The Host is an address reserved for documentation. The rows with the token still expect
        // 200, so in network mode the token decides and not the Host. "/ws" goes out as a real
        // upgrade, which shows the 403 comes from the lacking token and not from a lacking
        // upgrade.
        const QByteArray request = target.endsWith("/ws") ? upgradeRequest(target) : get(target + (withToken ? settings->token() : QByteArray()), "192.0.2.1");
        QCOMPARE(statusOf(exchange(view->port(), request).answer), status);

        // From another interface of this machine, when it has one: the same rule.
        for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
            if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            QCOMPARE(statusOf(exchange(view->port(), request, address).answer), status);
            break;
        }
    }

    void renewedTokenRetiresTheOld()
    {
        auto settings = settingsIn(QStringLiteral("renew.conf"));
        settings->setNetworkOpen(true);
        const QByteArray old = settings->token();
        bool ready = false;
        auto view = startedView(*settings, shortBounds(), ready);
        QVERIFY(ready);
        // A second spy, as the one in startedView is gone. Waiting for the new announcement makes
        // sure the requests below meet the server with its new token, and view->port() is asked
        // again each time.
        QSignalSpy listening(view.get(), &WebView::listeningAt);
        view->renewToken();
        QVERIFY(listening.wait(10000));
        QVERIFY(settings->token() != old);
        QCOMPARE(statusOf(exchange(view->port(), get("/?t=" + old)).answer), 403);
        QCOMPARE(statusOf(exchange(view->port(), get("/?t=" + settings->token())).answer), 200);
        // Kept: the same token is read again by the next start.
        QCOMPARE(WebSettings(folder.filePath(QStringLiteral("renew.conf"))).token(), settings->token());
    }

    void slowLorisIsLetGoAndBlocksNobody()
    {
        auto settings = settingsIn(QStringLiteral("slow.conf"));
        bool ready = false;
        auto view = startedView(*settings, shortBounds(), ready);
        QVERIFY(ready);
        QTcpSocket slow;
        slow.connectToHost(QHostAddress::LocalHost, view->port());
        QVERIFY(slow.waitForConnected(5000));
        // The last header line is never finished, so the blank line that ends a head never comes
        // and only the 400 ms head timeout can end this connection.
        slow.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: ");
        // write() only fills Qt's buffer, and exchange() below runs no event loop that would send
        // it. Without the flush the server would see a silent client instead of half a head.
        slow.flush();
        // Meanwhile another client is served.
        QCOMPARE(statusOf(exchange(view->port(), get("/")).answer), 200);
        // Early enough although time has passed: `slow` notices the close only once this thread's
        // event loop runs, which happens inside wait().
        QSignalSpy gone(&slow, &QTcpSocket::disconnected);
        QVERIFY(gone.wait(10000));
        QVERIFY(slow.readAll().startsWith("HTTP/1.1 408"));
    }

    void pageGetsWholeStateThenDeltas()
    {
        auto settings = settingsIn(QStringLiteral("stream.conf"));
        bool ready = false;
        auto view = startedView(*settings, shortBounds(), ready);
        QVERIFY(ready);
        view->publish(networkSnapshot(10, 5, 0.1));
        PageClient page;
        QVERIFY(page.open(view->port()));
        QVERIFY(page.head.contains("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
        const QByteArray first = page.nextState();
        QVERIFY2(first.startsWith("{\"t\":\"full\""), first.left(80).constData());
        QVERIFY(first.contains("\"TER 1\""));
        view->publish(networkSnapshot(10, 5, 0.2));
        const QByteArray second = page.nextState();
        QVERIFY2(second.startsWith("{\"t\":\"delta\""), second.left(80).constData());
        // The train's fraction of 0.2 appears as 2000, a scale of 10000.
        QVERIFY(second.contains("\"tm\":[0,0,2000,0]"));
    }

    void hostileFramesCloseOnlyTheirPage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The first byte sets the reserved bits and an undefined opcode, 15. The explicit sizes in
        // these rows matter because a plain C string would end at the first zero byte.
        QTest::newRow("garbage") << QByteArray("\xff\xff\xff\xff garbage garbage", 20);
        // A final text frame of two bytes with the mask bit clear; the standard demands masking
        // from clients.
        QTest::newRow("unmasked text") << QByteArray("\x81\x02hi", 4);
        // A masked binary frame that announces 0x100000000 bytes, 4 GiB, and then stops after its
        // mask key. The server has to refuse it on the announced length alone, as no payload
        // follows.
        QTest::newRow("huge frame") << QByteArray("\x82\xff\x00\x00\x00\x01\x00\x00\x00\x00\x01\x02\x03\x04", 14);
    }

    void hostileFramesCloseOnlyTheirPage()
    {
        QFETCH(QByteArray, bytes);
        auto settings = settingsIn(QStringLiteral("hostile.conf"));
        bool ready = false;
        auto view = startedView(*settings, shortBounds(), ready);
        QVERIFY(ready);
        view->publish(networkSnapshot(10, 5, 0.1));
        PageClient hostile, good;
        QVERIFY(hostile.open(view->port()));
        QVERIFY(good.open(view->port()));
        QVERIFY(!hostile.nextState().isEmpty());
        QVERIFY(!good.nextState().isEmpty());
        // The bytes leave when nextFrame below waits on the socket.
        hostile.socket.write(bytes);
        QByteArray payload;
        int opcode = 0;
        // States sent before the server judged the bad bytes may still be queued ahead of the
        // Close frame.
        while ((opcode = hostile.nextFrame(payload)) == frames::Binary) {
        }
        QCOMPARE(opcode, int(frames::Close));
        // The close code is two bytes, high byte first: 0x03 0xEA is 1002, a protocol error. The
        // codes below it, 1000 and 1001, mean an ordinary end.
        QVERIFY(payload.size() == 2 && (quint8(payload[0]) << 8 | quint8(payload[1])) >= 1002);
        QSignalSpy gone(&hostile.socket, &QTcpSocket::disconnected);
        // The socket may have closed while nextFrame was waiting, before the spy existed, so the
        // state is checked first.
        QVERIFY(hostile.socket.state() != QAbstractSocket::ConnectedState || gone.wait(10000));
        view->publish(networkSnapshot(10, 5, 0.3));
        // A delta and not a full state: the good page's stream went on where it was.
        QVERIFY(good.nextState().startsWith("{\"t\":\"delta\""));
    }

    void pageThatNeverReadsIsClosedOthersKeepTheirPace()
    {
        auto settings = settingsIn(QStringLiteral("silent.conf"));
        bool ready = false;
        auto view = startedView(*settings, shortBounds(), ready);
        QVERIFY(ready);
        // Large states, so that the silent page's socket fills.
        view->publish(networkSnapshot(2000, 60000, 0.1));
        PageClient silent, reader;
        QVERIFY(silent.open(view->port()));
        silent.socket.setReadBufferSize(1); // Qt then stops reading from the kernel
        QVERIFY(reader.open(view->port()));
        // Both pages must be counted first, or the loop below would end before its first round.
        QTRY_COMPARE_WITH_TIMEOUT(view->clients(), 2, 10000);
        // The server lets the silent page go (its socket stops reading, so it is told on the server's side).
        int states = 0;
        // Each round queues another large state for the silent page, while the reader has to
        // receive one before the next is published. The loop ends as soon as the server drops a
        // page; 200 rounds only bound it.
        for (int round = 1; round <= 200 && view->clients() == 2; ++round) {
            view->publish(networkSnapshot(2000, 60000, round / 1000.0));
            if (!reader.nextState(10000).isEmpty())
                ++states;
        }
        QTRY_COMPARE_WITH_TIMEOUT(view->clients(), 1, 10000);
        QVERIFY(states >= 1);
        // The page that reads goes on.
        view->publish(networkSnapshot(2000, 60000, 0.9));
        QVERIFY(!reader.nextState(10000).isEmpty());
    }

    void pagesBeyondTheLimitAreRefused()
    {
        auto settings = settingsIn(QStringLiteral("limit.conf"));
        bool ready = false;
        WebServerConfig bounds = shortBounds();
        auto view = startedView(*settings, bounds, ready);
        QVERIFY(ready);
        view->publish(networkSnapshot(10, 5, 0.1));
        std::vector<std::unique_ptr<PageClient>> pages;
        for (int i = 0; i < bounds.maxClients; ++i) {
            pages.push_back(std::make_unique<PageClient>());
            QVERIFY(pages.back()->open(view->port()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(view->clients(), bounds.maxClients, 10000);
        PageClient extra;
        // open() fails on any answer but 101; the head it kept shows that this one was a 503.
        QVERIFY(!extra.open(view->port()));
        QVERIFY(extra.head.startsWith("HTTP/1.1 503"));
        // Destroying the client closes its socket. The server learns of it a little later, so the
        // count is awaited before another page tries the freed place.
        pages.pop_back();
        QTRY_COMPARE_WITH_TIMEOUT(view->clients(), bounds.maxClients - 1, 10000);
        PageClient again;
        QVERIFY(again.open(view->port()));
    }

    void thousandConnectionsAtOnce()
    {
        auto settings = settingsIn(QStringLiteral("thousand.conf"));
        bool ready = false;
        auto view = startedView(*settings, shortBounds(), ready);
        QVERIFY(ready);
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 1000; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            // Returns without waiting for the connection, and nothing is ever sent on these
            // sockets. At 1000 they go far beyond the 32 of maxConnections.
            sockets.back()->connectToHost(QHostAddress::LocalHost, view->port());
        }
        // Served while the thousand hang on: none of them holds up a request.
        QCOMPARE(statusOf(exchange(view->port(), get("/"), QHostAddress::LocalHost, 15000).answer), 200);
        // Each is refused or closed within the head's time: none is kept.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(sockets.cbegin(), sockets.cend(), [](const auto &socket) {
                                     return socket->state() == QAbstractSocket::UnconnectedState;
                                 }),
                                 30000);
        QCOMPARE(statusOf(exchange(view->port(), get("/")).answer), 200);
    }

    void settingsAreClampedAndTokensChecked()
    {
        const QString path = folder.filePath(QStringLiteral("clamped.conf"));
        {
            // The inner block matters: the QSettings destructor writes the file out before
            // WebSettings reads it.
            QSettings file(path, QSettings::NativeFormat);
            file.setValue(QStringLiteral("web/port"), 80);
            file.setValue(QStringLiteral("web/maxClients"), 100000);
            file.setValue(QStringLiteral("web/network"), true);
            file.setValue(QStringLiteral("web/token"), QStringLiteral("short"));
        }
        WebSettings settings(path);
        // Values out of range are moved to the nearest bound instead of being dropped for a
        // default: 80 becomes 1024.
        QCOMPARE(int(settings.port()), 1024);
        QCOMPARE(settings.maxClients(), WebSettings::kMaxClientsLimit);
        QVERIFY(settings.networkOpen());
        // Open with an unusable token would be open to anybody: a new one was made.
        QCOMPARE(settings.token().size(), 32);
        QVERIFY(settings.token() != "short");
        QVERIFY(!settings.enabled());
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(WebServerTest)
#include "tst_web_server.moc"
