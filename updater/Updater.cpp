/*
 * Drives an update from the periodic manifest request to the installer started at exit. check()
 * fetches the manifest, handleManifestReply() validates it and passes it to startDownload(), and
 * finishDownload() commits the verified file and records its path and digest for installOnExit().
 * The busy flag allows one transfer at a time, and a non-empty installerPath marks an installer as
 * ready and stops further checks. Replies arrive through signals, so nothing here blocks on the
 * network. A failed check or download ends in a status text, and the next timer tick starts over.
 */
#include "Updater.h"

#include "InstallerDownload.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <limits>
#include <memory>

namespace tarvo {

namespace {

constexpr qint64 kConfigurationLimit = 65535;
constexpr qint64 kManifestLimit = 65536;
constexpr int kCheckIntervalMs = 21600000;
constexpr int kFirstCheckDelayMs = 3000;

// The installer folder and the installer itself belong to the user alone: whoever could
// write there could swap the program that runs at exit.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

QString managedText() { return QStringLiteral("Mises à jour gérées par KVL Hub"); }
QString notConfiguredText() { return QStringLiteral("Mises à jour : serveur non configuré"); }
QString idleText() { return QStringLiteral("TCO %1").arg(QCoreApplication::applicationVersion()); }
QString searchingText() { return QStringLiteral("Recherche de mise à jour…"); }
QString unavailableText() { return QStringLiteral("Serveur de mises à jour indisponible"); }
QString invalidManifestText() { return QStringLiteral("Manifest de mise à jour invalide"); }
QString upToDateText() { return QStringLiteral("TCO et SDK à jour"); }
QString incompatibleText() { return QStringLiteral("Mise à jour incompatible ou invalide"); }
QString notPreparedText() { return QStringLiteral("Impossible de préparer la mise à jour"); }
QString downloadingText() { return QStringLiteral("Téléchargement du TCO et du SDK…"); }
QString rejectedText() { return QStringLiteral("Mise à jour rejetée : téléchargement incomplet ou empreinte incorrecte"); }
QString readyText() { return QStringLiteral("Mise à jour prête · installation à la fermeture"); }

QUrl readFeedUrl(const QString &path)
{
    // Opening a named pipe waits for a writer, which would stall the start-up: only a
    // regular file (or a link to one) is read.
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.isSequential() || file.size() > kConfigurationLimit)
        return {};
    // Bounded read: the size reported above is not trusted for special files.
    const QByteArray content = file.read(kConfigurationLimit + 1);
    // One byte more than the limit was requested, so a result of 65536 bytes proves the content is
    // too long, while 65535 still passes.
    if (content.size() > kConfigurationLimit)
        return {};
    return feedUrlFromConfiguration(content);
}

// Creates the folder for this user only, and narrows it back to the user if it already
// exists with wider rights; a folder we cannot narrow (not ours) is not used.
bool prepareUpdatesFolder(const QString &folder)
{
    const QDir dir;
    if (!dir.mkpath(QFileInfo(folder).absolutePath()))
        return false;
    if (!QFileInfo::exists(folder))
        dir.mkdir(folder, kOwnerOnly);
    return QFileInfo(folder).isDir() && QFile::setPermissions(folder, kOwnerOnly);
}

} // namespace

Updater::Updater(QObject *parent)
    : QObject(parent)
{
    const QString applicationDir = QCoreApplication::applicationDirPath();
    // With this file present the updater stays passive: no timer runs, no exit handler is
    // connected and feedUrl stays empty, so even an explicit check() sends no request.
    if (QFileInfo::exists(applicationDir + QLatin1String("/.kvl-project.json"))) {
        setStatus(managedText());
        return;
    }

    feedUrl = readFeedUrl(applicationDir + QLatin1String("/update.json"));
    setStatus(isAllowedUrl(feedUrl) ? idleText() : notConfiguredText());

    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &Updater::installOnExit);
    auto *periodicCheck = new QTimer(this);
    connect(periodicCheck, &QTimer::timeout, this, &Updater::check);
    periodicCheck->start(kCheckIntervalMs);
    QTimer::singleShot(kFirstCheckDelayMs, Qt::CoarseTimer, this, &Updater::check);
}

Updater::~Updater()
{
    // Transfers still in flight are deleted with the network manager after this body has
    // run; make sure none of their notifications reaches a half-destroyed updater.
    const auto replies = network.findChildren<QNetworkReply *>();
    // The manager is the parent of its replies, which is how they are found. It is declared before
    // the updater's strings and flags and so destroyed after them, when a late handler would touch
    // dead members.
    for (QNetworkReply *reply : replies)
        reply->disconnect(this);
}

QString Updater::statusText() const
{
    return status;
}

bool Updater::ready() const
{
    return !installerPath.isEmpty();
}

// Starts a request with two time limits: the transfer timeout covers silence, and the timer below
// covers the whole duration. Redirects may change host but not drop from https to http, so callers
// check reply->url() again at the end.
QNetworkReply *Updater::get(const QUrl &url, qint64 deadlineMs)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(limits.silenceMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = network.get(request);

    // An abort finishes the reply with an error, which its handler reports like a timeout.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    // QTimer takes an int of milliseconds, so a larger qint64 deadline is capped instead of
    // wrapping to a negative value.
    deadline->start(int(std::clamp<qint64>(deadlineMs, 0, std::numeric_limits<int>::max())));
    return reply;
}

qint64 Updater::installerDeadlineMs(qint64 announcedSize) const
{
    const qint64 rate = std::max<qint64>(limits.installerBytesPerSecond, 1);
    // Multiplying first keeps fractions of a second. With the default limits, 3276800 bytes give
    // 120000 + 100000 = 220000 ms.
    return limits.installerBaseDeadlineMs + announcedSize * 1000 / rate;
}

// Both properties share the changed signal, so whatever ready() depends on must be updated before
// this call.
void Updater::setStatus(const QString &text)
{
    status = text;
    emit changed();
}

void Updater::check()
{
    if (busy || !installerPath.isEmpty())
        return;
    if (!isAllowedUrl(feedUrl)) {
        setStatus(notConfiguredText());
        return;
    }

    busy = true;
    setStatus(searchingText());

    QNetworkReply *reply = get(feedUrl, limits.manifestDeadlineMs);
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QIODevice::readyRead, this, [reply, body] {
        body->append(reply->readAll());
        // Stops an oversized answer early; abort() leads to the finished handler, which reports
        // the error.
        if (body->size() > kManifestLimit)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body] {
        if (reply->isOpen()) // an aborted reply is already closed
            body->append(reply->readAll());
        handleManifestReply(reply, *body);
    });
}

void Updater::handleManifestReply(QNetworkReply *reply, const QByteArray &body)
{
    // The size is tested again because the last read in the finished handler can push the body
    // past the limit without an abort.
    if (reply->error() != QNetworkReply::NoError || body.size() > kManifestLimit) {
        // This runs inside the reply's own signal, so deletion is deferred to the event loop.
        reply->deleteLater();
        busy = false;
        setStatus(unavailableText());
        return;
    }

    const bool answeredFromAllowedAddress = isAllowedUrl(reply->url());
    reply->deleteLater();
    // Cleared before the manifest is examined: the returns below then leave the updater free, and
    // startDownload() sets it again once its file is ready.
    busy = false;
    if (!answeredFromAllowedAddress) {
        setStatus(unavailableText());
        return;
    }

    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        setStatus(invalidManifestText());
        return;
    }

    const QJsonObject object = document.object();
    const QString runningVersion = QCoreApplication::applicationVersion();
    UpdateManifest manifest;
    if (validateManifest(object, runningVersion, manifest)) {
        startDownload(manifest);
        return;
    }
    // An announced version equal to the running one also fails validation, so it is told apart
    // here. Running 2.3.0, an announced 2.3.0 shows as up to date and 2.2.0 as incompatible.
    setStatus(object.value(QLatin1String("version")).toString() == runningVersion ? upToDateText()
                                                                                   : incompatibleText());
}

void Updater::startDownload(const UpdateManifest &manifest)
{
    const QString dataLocation = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString folder = dataLocation + QLatin1String("/updates");
    if (dataLocation.isEmpty() || !prepareUpdatesFolder(folder)) {
        setStatus(notPreparedText());
        return;
    }

    auto download = std::make_shared<InstallerDownload>(manifest);
    download->targetPath = folder + QLatin1String("/setup-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
        + QLatin1String(".exe");
    download->file.setFileName(download->targetPath);
    // Owner-only from the first byte on; the permissions survive the commit's rename, and
    // the owner's execute right is what lets the installer be started on POSIX systems.
    if (!download->file.open(QIODevice::WriteOnly) || !download->file.setPermissions(kOwnerOnly)) {
        // Returning drops the last reference to download, and QSaveFile then discards its
        // temporary file.
        setStatus(notPreparedText());
        return;
    }

    busy = true;
    setStatus(downloadingText());

    QNetworkReply *reply = get(download->manifest.url, installerDeadlineMs(download->manifest.size));
    connect(reply, &QIODevice::readyRead, this, [reply, download] {
        // A refused chunk, too long or not fully written, ends the transfer; finishDownload() then
        // takes its error branch and discards the file.
        if (!download->takeChunk(reply->readAll()))
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, download] { finishDownload(reply, *download); });
}

void Updater::finishDownload(QNetworkReply *reply, InstallerDownload &download)
{
    if (reply->error() != QNetworkReply::NoError) {
        reply->deleteLater();
        busy = false;
        download.discard();
        setStatus(rejectedText());
        return;
    }

    // Bytes may still be buffered after the last readyRead. They must be counted and hashed before
    // matchesAnnouncement() compares the totals; an empty read changes nothing.
    const bool lastChunkTaken = download.takeChunk(reply->readAll());
    const bool accepted = lastChunkTaken
        && isAllowedUrl(reply->url())
        && download.matchesAnnouncement();
    reply->deleteLater();
    busy = false;

    // commit() comes last, so the final name appears only for a file that passed the checks.
    if (accepted && download.file.commit()) {
        installerPath = download.targetPath;
        installerSha256 = download.manifest.sha256;
        setStatus(readyText());
        return;
    }
    download.discard();
    setStatus(rejectedText());
}

void Updater::restart()
{
    if (installerPath.isEmpty())
        return;
    // Must precede quit(), whose aboutToQuit signal runs installOnExit(), where the flag is read.
    relaunch = true;
    QCoreApplication::quit();
}

void Updater::installOnExit()
{
    if (installerPath.isEmpty())
        return;

    // The file may have been replaced since it was verified: check it once more.
    QFile installer(installerPath);
    if (!installer.open(QIODevice::ReadOnly))
        return;
    QCryptographicHash digest(QCryptographicHash::Sha256);
    if (!digest.addData(&installer))
        return;
    if (digest.result().toHex() != installerSha256)
        return;
    installer.close();

    QStringList arguments{QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                          QStringLiteral("/NORESTART"),
                          QStringLiteral("/DIR=") + QCoreApplication::applicationDirPath()};
    if (relaunch)
        arguments << QStringLiteral("/RELAUNCH");
    // Detached, the installer outlives this process. Arguments passed as a list keep a folder path
    // with spaces in one piece.
    QProcess::startDetached(installerPath, arguments, QString());
}

} // namespace tarvo
