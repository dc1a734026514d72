#pragma once

#include "UpdateManifest.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkReply;

namespace tarvo {

struct InstallerDownload;

// Keeps the application up to date from the server named in "update.json" beside the
// executable: checks a manifest shortly after start-up and every six hours, downloads and
// verifies the installer it announces, and runs it silently once the application ends.
class Updater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString status READ statusText NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)

public:
    explicit Updater(QObject *parent = nullptr);
    ~Updater() override;

    QString statusText() const;
    bool ready() const;

    Q_INVOKABLE void check();
    Q_INVOKABLE void restart();

signals:
    void changed();

protected:
    // How long one transfer may last. Silence ends it; so does its overall deadline, which
    // keeps a server that drips a byte now and then from holding the updater busy for ever.
    struct TransferLimits
    {
        int silenceMs = 30000;
        int manifestDeadlineMs = 120000;
        // The installer's deadline grows with its announced size: this long, plus one second
        // per `installerBytesPerSecond` announced bytes.
        int installerBaseDeadlineMs = 120000;
        qint64 installerBytesPerSecond = 32768;
    };
    TransferLimits limits;

private:
    QNetworkReply *get(const QUrl &url, qint64 deadlineMs);
    qint64 installerDeadlineMs(qint64 announcedSize) const;
    void setStatus(const QString &text);
    void handleManifestReply(QNetworkReply *reply, const QByteArray &body);
    void startDownload(const UpdateManifest &manifest);
    void finishDownload(QNetworkReply *reply, InstallerDownload &download);
    void installOnExit();

    QNetworkAccessManager network;
    QUrl feedUrl;
    QString status;
    QString installerPath;
    QByteArray installerSha256;
    bool busy = false;
    bool relaunch = false;
};

} // namespace tarvo
