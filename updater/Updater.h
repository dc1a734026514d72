#pragma once

#include "UpdateManifest.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkReply;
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

private:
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
