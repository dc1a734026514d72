// The web view's server, living on a thread of its own: the page and its script from the
// executable's resources, the geometry, and the live state over WebSocket. It only reads: no
// request reaches the game, the window or the settings. Every client is bounded (head size and
// time, frames, unsent bytes) and gets the newest state only: a page that reads slowly skips
// updates and gets the whole state when it is ready again.
#pragma once

#include "WebMailbox.h"
#include "WebServerConfig.h"
#include "live/LiveSnapshot.h"
#include "map/MapPalette.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>

class QThread;
class QTcpServer;
class QTcpSocket;

namespace tarvo {

class WebConnection;

class WebServer : public QObject
{
    Q_OBJECT

public:
    explicit WebServer(QObject *parent = nullptr);
    ~WebServer() override;

    // Whether `given` is the token, in time that does not depend on where they differ.
    static bool tokenMatches(const QByteArray &given, const QByteArray &token);

    // What the window handed over (`mailbox` outlives the server).
    void setMailbox(WebMailbox *mailbox) { mail = mailbox; }
    // Takes the mailbox's contents on the server's thread; invoked queued by name.
    Q_INVOKABLE void takeMail();

    // On the server's thread.
    // Listens as `config` says, closing what listened before; emits `started` or `failed`.
    void start(const tarvo::WebServerConfig &config);
    Q_INVOKABLE void stop();
    // Stops and moves back to the thread it was made on, which destroys it then. `retired` says,
    // with an order the thread checker sees, that all this thread did with it is done.
    Q_INVOKABLE void shutDown();
    bool retired() const { return isRetired.load(std::memory_order_acquire); }
    // Takes the newest snapshot (the window hands it in) and sends it on.
    // `acceptedMs`: when the window took it (ms since the epoch).
    void publish(const tarvo::LiveSnapshotPtr &snapshot, qint64 acceptedMs = 0);
    void setPalette(const tarvo::MapPalette &palette);

signals:
    void started(quint16 port);
    void failed(const QString &reason);
    void stopped();
    // Pages connected now.
    void clientsChanged(int clients);

private:
    friend class WebConnection;

    void onNewConnection(QTcpServer *server);
    void dropped(WebConnection *connection);
    void sendTo(WebConnection *connection);
    void onAliveTick();

    // What the connection's request asked for, answered; false to close it.
    void answer(WebConnection *connection);
    QByteArray geometryBody();
    QByteArray fullMessage();
    QByteArray compressed(const QByteArray &json) const;
    int liveClients() const { return clientCount; }

    WebMailbox *mail = nullptr;
    QThread *owner; // the thread it was made on
    std::atomic<bool> isRetired{false};
    WebServerConfig config;
    QList<QTcpServer *> listeners;
    QList<WebConnection *> connections;
    int clientCount = 0;
    MapPalette palette = MapPalette::standard();
    QTimer aliveTimer{this}; // a child, so that it moves to the server's thread with it

    // The newest state: its number, the snapshot, and what was made of it for the pages.
    std::uint64_t seq = 0;
    qint64 latestAcceptedMs = 0;
    LiveSnapshotPtr latest;
    LiveSnapshotPtr encodedBase; // the snapshot the last delta was made from, or null
    QByteArray deltaMessage;     // seq's delta from seq - 1, empty when none was made
    QByteArray fullCache;        // seq's whole state, made when a page needs it
    std::uint64_t fullSeq = 0;
    QByteArray geometryCache;
    std::uint64_t geometryRevision = ~0ull;
};

} // namespace tarvo
