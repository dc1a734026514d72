#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QString>
#include <QStringList>
#include <QUrl>

class QSslSocket;

// A minimal HTTPS/1.1 server on 127.0.0.1 for the updater's tests. It answers GET requests
// from a table of canned responses by path (404 for anything else), one request per
// connection, and can hold an answer back or send it in timed pieces.
class TestHttpsServer : public QObject
{
    Q_OBJECT

public:
    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray location; // Location header, for redirects
        int pieces = 1;      // the body goes out in this many parts...
        int pieceDelayMs = 0; // ...this far apart
        bool held = false;   // not answered before releaseHeld()
    };

    explicit TestHttpsServer(QObject *parent = nullptr);
    ~TestHttpsServer() override;

    bool start(const QString &certificatePath, const QString &keyPath);
    QString errorText() const { return error; }
    QUrl url(const QString &path) const;

    void setResponse(const QString &path, const Response &response);
    void reset(); // forgets responses, the request log and the counters

    QStringList requestedPaths() const { return requests; }
    int heldCount() const { return int(held.size()); }
    void releaseHeld();
    // Answers whose peer went away before every piece had been sent.
    int interruptedAnswers() const { return interrupted; }

signals:
    void requestReceived(const QString &path);

private:
    struct Exchange
    {
        QByteArray request;
        bool requestComplete = false;
        QList<QByteArray> piecesLeft;
        int pieceDelayMs = 0;
        bool answering = false;
    };

    void acceptConnections();
    void readRequest(QSslSocket *socket);
    void answer(QSslSocket *socket, const Response &response);
    void sendNextPiece(QSslSocket *socket);
    void forget(QSslSocket *socket);

    QSslServer server;
    QHash<QString, Response> responses;
    QHash<QSslSocket *, Exchange> exchanges;
    QList<QPair<QPointer<QSslSocket>, Response>> held;
    QStringList requests;
    int interrupted = 0;
    QString error;
};
