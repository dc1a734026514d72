#include "TestCertificate.h"
#include "TestHttpsServer.h"
#include "updater/UpdateManifest.h"
#include "updater/Updater.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using tarvo::Updater;
using tarvo::UpdateManifest;
using tarvo::isAllowedUrl;
using tarvo::validateManifest;

using Response = TestHttpsServer::Response;

namespace {

const QString kManaged = QStringLiteral("Mises à jour gérées par KVL Hub");
const QString kNotConfigured = QStringLiteral("Mises à jour : serveur non configuré");
const QString kSearching = QStringLiteral("Recherche de mise à jour…");
const QString kUnavailable = QStringLiteral("Serveur de mises à jour indisponible");
const QString kInvalid = QStringLiteral("Manifest de mise à jour invalide");
const QString kUpToDate = QStringLiteral("TCO et SDK à jour");
const QString kIncompatible = QStringLiteral("Mise à jour incompatible ou invalide");
const QString kNotPrepared = QStringLiteral("Impossible de préparer la mise à jour");
const QString kDownloading = QStringLiteral("Téléchargement du TCO et du SDK…");
const QString kRejected = QStringLiteral("Mise à jour rejetée : téléchargement incomplet ou empreinte incorrecte");
const QString kReady = QStringLiteral("Mise à jour prête · installation à la fermeture");

const QString kManifestPath = QStringLiteral("/manifest.json");
const QString kMovedPath = QStringLiteral("/moved.json");
const QString kInstallerPath = QStringLiteral("/setup.exe");

constexpr int kSettleTimeoutMs = 20000;

// Records every status the updater announces, read through its meta-object the way the
// window reads it.
class StatusLog
{
public:
    explicit StatusLog(Updater &updater)
        : target(updater)
    {
        connection = QObject::connect(&updater, &Updater::changed, [this] {
            statuses << target.property("status").toString();
        });
    }
    ~StatusLog() { QObject::disconnect(connection); }

    // Nothing in flight any more: the last text is a result.
    bool settled() const
    {
        return !statuses.isEmpty() && statuses.last() != kSearching && statuses.last() != kDownloading;
    }

    QStringList statuses;

private:
    Updater &target;
    QMetaObject::Connection connection;
};

QByteArray padTo(QByteArray json, qsizetype size)
{
    json.append(QByteArray(size - json.size(), ' '));
    return json;
}

QByteArray deterministicBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = char(seed >> 24);
    }
    return bytes;
}

bool isOwnerOnly(const QFileInfo &info)
{
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    return (info.permissions() & others) == 0;
}

// An updater whose transfers are bounded by the given limits instead of the real ones.
class LimitedUpdater : public Updater
{
public:
    LimitedUpdater(int silenceMs, int manifestDeadlineMs, int installerBaseDeadlineMs,
                   qint64 installerBytesPerSecond)
    {
        limits.silenceMs = silenceMs;
        limits.manifestDeadlineMs = manifestDeadlineMs;
        limits.installerBaseDeadlineMs = installerBaseDeadlineMs;
        limits.installerBytesPerSecond = installerBytesPerSecond;
    }

    static TransferLimits realLimits() { return {}; }
};

} // namespace

class UpdaterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void urlPolicy_data();
    void urlPolicy();
    void manifestRecord_data();
    void manifestRecord();
    void configuration_data();
    void configuration();
    void managedInstallationStaysPassive();
    void firstCheckThreeSecondsAfterStart();
    void checkOutcome_data();
    void checkOutcome();
    void checkDoesNothingWhileBusyOrReady();
    void downloadOutcome_data();
    void downloadOutcome();
    void unpreparedFolderLetsLaterCheckStartAgain();
    void twoUpdatesLeaveTwoInstallers();
    void widerFolderIsNarrowedToOwner();
    void destroyedWhileDownloadingLeavesNoFile();
    void nonRegularConfigurationIsNotConfigured_data();
    void nonRegularConfigurationIsNotConfigured();
    void realTransferLimits();
    void silentTransferEnds_data();
    void silentTransferEnds();
    void drippingTransferEndsAtItsDeadline_data();
    void drippingTransferEndsAtItsDeadline();

private:
    QString besideExecutable(const QString &name) const;
    void writeBesideExecutable(const QString &name, const QByteArray &content) const;
    void removeFilesBesideExecutable() const;
    QByteArray configurationFor(const QString &feed) const;
    QJsonObject manifest(const QJsonObject &changes = {}, const QStringList &removed = {}) const;
    QByteArray manifestBody(const QJsonObject &changes = {}, const QStringList &removed = {}) const;
    QString updatesFolder() const;
    QStringList updatesFolderEntries() const;
    void serveUpdate(const QByteArray &installerBody);

    std::unique_ptr<QTemporaryDir> sandbox;
    TestCertificate certificate;
    TestHttpsServer server;
    QByteArray installer;
    QByteArray installerSha256;
};

void UpdaterTest::initTestCase()
{
    sandbox = std::make_unique<QTemporaryDir>();
    QVERIFY(sandbox->isValid());
    // Keep every per-user location inside the sandbox.
    QVERIFY(QDir().mkpath(sandbox->filePath(QStringLiteral("home"))));
    qputenv("HOME", QFile::encodeName(sandbox->filePath(QStringLiteral("home"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(sandbox->filePath(QStringLiteral("data"))));

    QCoreApplication::setOrganizationName(QStringLiteral("TarvoTools"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvo TCO"));
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                .startsWith(sandbox->filePath(QStringLiteral("data"))));

    QVERIFY2(certificate.generate(sandbox->path()), qPrintable(certificate.errorText()));
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    QVERIFY(trusting.addCaCertificates(certificate.certificatePath()));
    QSslConfiguration::setDefaultConfiguration(trusting);
    QVERIFY2(server.start(certificate.certificatePath(), certificate.keyPath()), qPrintable(server.errorText()));

    // Large enough to arrive in several network chunks.
    installer = deterministicBytes(300000, 7);
    installerSha256 = QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex();
}

void UpdaterTest::init()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("0.5.1"));
    removeFilesBesideExecutable();
    const QString data = sandbox->filePath(QStringLiteral("data"));
    QFile::remove(data); // a test may have left a plain file in its place
    QDir(data).removeRecursively();
    QVERIFY(QDir().mkpath(data));
    server.reset();
    writeBesideExecutable(QStringLiteral("update.json"), configurationFor(server.url(kManifestPath).toString()));
}

void UpdaterTest::cleanup()
{
    removeFilesBesideExecutable();
}

void UpdaterTest::cleanupTestCase()
{
    removeFilesBesideExecutable();
    sandbox.reset();
}

QString UpdaterTest::besideExecutable(const QString &name) const
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

void UpdaterTest::writeBesideExecutable(const QString &name, const QByteArray &content) const
{
    QFile file(besideExecutable(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

void UpdaterTest::removeFilesBesideExecutable() const
{
    QFile::remove(besideExecutable(QStringLiteral("update.json")));
    QDir().rmdir(besideExecutable(QStringLiteral("update.json")));
    QFile::remove(besideExecutable(QStringLiteral(".kvl-project.json")));
}

QByteArray UpdaterTest::configurationFor(const QString &feed) const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("feed"), feed}}).toJson(QJsonDocument::Compact);
}

QJsonObject UpdaterTest::manifest(const QJsonObject &changes, const QStringList &removed) const
{
    QJsonObject object{
        {QStringLiteral("schema"), 1},
        {QStringLiteral("product"), QStringLiteral("TarvoTco")},
        {QStringLiteral("platform"), QStringLiteral("windows-x64")},
        {QStringLiteral("version"), QStringLiteral("0.6.0")},
        {QStringLiteral("url"), server.url(kInstallerPath).toString()},
        {QStringLiteral("sha256"), QString::fromLatin1(installerSha256)},
        {QStringLiteral("size"), installer.size()},
    };
    for (auto it = changes.begin(); it != changes.end(); ++it)
        object.insert(it.key(), it.value());
    for (const QString &key : removed)
        object.remove(key);
    return object;
}

QByteArray UpdaterTest::manifestBody(const QJsonObject &changes, const QStringList &removed) const
{
    return QJsonDocument(manifest(changes, removed)).toJson(QJsonDocument::Compact);
}

QString UpdaterTest::updatesFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1String("/updates");
}

QStringList UpdaterTest::updatesFolderEntries() const
{
    return QDir(updatesFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void UpdaterTest::serveUpdate(const QByteArray &installerBody)
{
    Response manifestResponse;
    manifestResponse.body = manifestBody();
    server.setResponse(kManifestPath, manifestResponse);
    Response installerResponse;
    installerResponse.body = installerBody;
    server.setResponse(kInstallerPath, installerResponse);
}

void UpdaterTest::urlPolicy_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("https with host") << "https://updates.example.org/tco/manifest.json" << true;
    QTest::newRow("https with address and port") << "https://127.0.0.1:8443/m.json" << true;
    QTest::newRow("https with IPv6 address") << "https://[::1]/m.json" << true;
    QTest::newRow("scheme in capitals") << "HTTPS://updates.example.org/" << true;
    QTest::newRow("http") << "http://updates.example.org/m.json" << false;
    QTest::newRow("ftp") << "ftp://updates.example.org/m.json" << false;
    QTest::newRow("no scheme") << "//updates.example.org/m.json" << false;
    QTest::newRow("user name") << "https://someone@updates.example.org/m.json" << false;
    QTest::newRow("password only") << "https://:secret@updates.example.org/m.json" << false;
    QTest::newRow("user and password") << "https://someone:secret@updates.example.org/m.json" << false;
    QTest::newRow("empty host") << "https:///m.json" << false;
    QTest::newRow("no authority") << "https:m.json" << false;
    QTest::newRow("empty") << "" << false;
}

void UpdaterTest::urlPolicy()
{
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    QCOMPARE(isAllowedUrl(QUrl(address, QUrl::TolerantMode)), allowed);
}

void UpdaterTest::manifestRecord_data()
{
    QTest::addColumn<QJsonValue>("size");
    QTest::addColumn<qint64>("recordedSize");
    QTest::addColumn<bool>("valid");

    QTest::newRow("whole size") << QJsonValue(300000) << qint64(300000) << true;
    QTest::newRow("largest size") << QJsonValue(536870912) << qint64(536870912) << true;
    QTest::newRow("one byte over the cap") << QJsonValue(536870913) << qint64(0) << false;
    QTest::newRow("fraction") << QJsonValue(1000.5) << qint64(1000) << false;
    QTest::newRow("below one byte") << QJsonValue(0.5) << qint64(0) << false;
    QTest::newRow("zero") << QJsonValue(0) << qint64(0) << false;
    QTest::newRow("negative") << QJsonValue(-5) << qint64(0) << false;
    QTest::newRow("text") << QJsonValue(QStringLiteral("300000")) << qint64(0) << false;
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << qint64(0) << false;
}

void UpdaterTest::manifestRecord()
{
    QFETCH(QJsonValue, size);
    QFETCH(qint64, recordedSize);
    QFETCH(bool, valid);

    QJsonObject object = manifest({{QStringLiteral("sha256"), QString::fromLatin1(installerSha256.toUpper())},
                                   {QStringLiteral("url"), QStringLiteral("https://updates.example.org/a b.exe")}});
    if (size.isUndefined())
        object.remove(QStringLiteral("size"));
    else
        object.insert(QStringLiteral("size"), size);
    UpdateManifest record;
    record.size = 99; // stale values must not survive
    record.version = QStringLiteral("stale");
    QCOMPARE(validateManifest(object, QStringLiteral("0.5.1"), record), valid);
    QCOMPARE(record.size, recordedSize);
    QCOMPARE(record.version, QStringLiteral("0.6.0"));
    QCOMPARE(record.sha256, installerSha256);
    QCOMPARE(record.url, QUrl(QStringLiteral("https://updates.example.org/a%20b.exe")));
}

void UpdaterTest::configuration_data()
{
    QTest::addColumn<bool>("withConfiguration");
    QTest::addColumn<QByteArray>("configuration");
    QTest::addColumn<bool>("withMarker");
    QTest::addColumn<QString>("statusAtStart");
    QTest::addColumn<QString>("statusOnCheck");

    const QString feed = server.url(kManifestPath).toString();
    const QString idle = QStringLiteral("TCO 0.5.1");
    const QByteArray good = configurationFor(feed);
    const auto feedOf = [this](const QString &address) { return configurationFor(address); };

    QTest::newRow("no update.json") << false << QByteArray() << false << kNotConfigured << kNotConfigured;
    QTest::newRow("65535 bytes") << true << padTo(good, 65535) << false << idle << kSearching;
    QTest::newRow("65536 bytes") << true << padTo(good, 65536) << false << kNotConfigured << kNotConfigured;
    QTest::newRow("scheme in capitals")
        << true << feedOf(QString(feed).replace(QLatin1String("https"), QLatin1String("HTTPS"))) << false << idle
        << kSearching;
    QTest::newRow("http feed") << true << feedOf(QString(feed).replace(QLatin1String("https"), QLatin1String("http")))
                               << false << kNotConfigured << kNotConfigured;
    QTest::newRow("feed with user name")
        << true << feedOf(QString(feed).replace(QLatin1String("://"), QLatin1String("://someone@"))) << false
        << kNotConfigured << kNotConfigured;
    QTest::newRow("feed with password")
        << true << feedOf(QString(feed).replace(QLatin1String("://"), QLatin1String("://:secret@"))) << false
        << kNotConfigured << kNotConfigured;
    QTest::newRow("feed without host") << true << feedOf(QStringLiteral("https:///manifest.json")) << false
                                       << kNotConfigured << kNotConfigured;
    QTest::newRow("feed not text") << true << QByteArray(R"({"feed": 443})") << false << kNotConfigured
                                   << kNotConfigured;
    QTest::newRow("no feed") << true << QByteArray(R"({"server": "x"})") << false << kNotConfigured
                             << kNotConfigured;
    QTest::newRow("not JSON") << true << QByteArray("feed=" + feed.toUtf8()) << false << kNotConfigured
                              << kNotConfigured;
    QTest::newRow("array") << true << QByteArray("[\"" + feed.toUtf8() + "\"]") << false << kNotConfigured
                           << kNotConfigured;
    QTest::newRow("marker beside a good configuration") << true << good << true << kManaged << kNotConfigured;
    QTest::newRow("marker alone") << false << QByteArray() << true << kManaged << kNotConfigured;
}

void UpdaterTest::configuration()
{
    QFETCH(bool, withConfiguration);
    QFETCH(QByteArray, configuration);
    QFETCH(bool, withMarker);
    QFETCH(QString, statusAtStart);
    QFETCH(QString, statusOnCheck);

    removeFilesBesideExecutable();
    if (withConfiguration)
        writeBesideExecutable(QStringLiteral("update.json"), configuration);
    if (withMarker)
        writeBesideExecutable(QStringLiteral(".kvl-project.json"), "{}");
    Response upToDate;
    upToDate.body = manifestBody({{QStringLiteral("version"), QStringLiteral("0.5.1")}});
    server.setResponse(kManifestPath, upToDate);

    Updater updater;
    QCOMPARE(updater.property("status").toString(), statusAtStart);
    QCOMPARE(updater.property("ready").toBool(), false);

    StatusLog log(updater);
    updater.check();
    QCOMPARE(log.statuses, QStringList{statusOnCheck});
    if (statusOnCheck == kSearching) {
        QTRY_VERIFY_WITH_TIMEOUT(log.settled(), kSettleTimeoutMs);
        QCOMPARE(log.statuses, (QStringList{kSearching, kUpToDate}));
        QCOMPARE(server.requestedPaths(), QStringList{kManifestPath});
    } else {
        // Same text again on every further check, and still nothing asked of the network.
        updater.check();
        QCOMPARE(log.statuses, (QStringList{statusOnCheck, statusOnCheck}));
        QTest::qWait(100);
        QVERIFY(server.requestedPaths().isEmpty());
    }
}

void UpdaterTest::managedInstallationStaysPassive()
{
    writeBesideExecutable(QStringLiteral(".kvl-project.json"), QByteArray());
    serveUpdate(installer);

    Updater updater;
    QCOMPARE(updater.property("status").toString(), kManaged);
    const auto timers = updater.findChildren<QTimer *>();
    for (const QTimer *timer : timers)
        QVERIFY(!timer->isActive());
    StatusLog log(updater);

    QTest::qWait(3600); // past the first automatic check of a configured updater
    QVERIFY(log.statuses.isEmpty());
    QVERIFY(server.requestedPaths().isEmpty());

    updater.check();
    QCOMPARE(log.statuses, QStringList{kNotConfigured});
    QTest::qWait(100);
    QVERIFY(server.requestedPaths().isEmpty());
}

void UpdaterTest::firstCheckThreeSecondsAfterStart()
{
    Response upToDate;
    upToDate.body = manifestBody({{QStringLiteral("version"), QStringLiteral("0.5.1")}});
    server.setResponse(kManifestPath, upToDate);

    QElapsedTimer clock;
    clock.start();
    Updater updater;
    StatusLog log(updater);
    qint64 firstChangeMs = -1;
    connect(&updater, &Updater::changed, this, [&] {
        if (firstChangeMs < 0)
            firstChangeMs = clock.elapsed();
    });
    QCOMPARE(updater.property("status").toString(), QStringLiteral("TCO 0.5.1"));

    QTRY_VERIFY_WITH_TIMEOUT(log.settled(), 10000);
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(firstChangeMs >= 2850, qPrintable(QString::number(firstChangeMs)));
    QCOMPARE(log.statuses, (QStringList{kSearching, kUpToDate}));
    QCOMPARE(server.requestedPaths(), QStringList{kManifestPath});

    // The six-hourly check stays armed after the first one.
    int periodic = 0;
    const auto timers = updater.findChildren<QTimer *>();
    for (const QTimer *timer : timers) {
        if (timer->isActive() && !timer->isSingleShot() && timer->interval() == 21600000)
            ++periodic;
    }
    QCOMPARE(periodic, 1);
}

void UpdaterTest::checkOutcome_data()
{
    QTest::addColumn<QString>("runningVersion");
    QTest::addColumn<QString>("feed");         // empty: the test server's manifest
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<QString>("redirectTo");   // non-empty: the manifest path redirects here
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<bool>("cutShort");

    const QString v = QStringLiteral("version");
    const QString size = QStringLiteral("size");
    const QString sha = QStringLiteral("sha256");
    const QString url = QStringLiteral("url");
    const QStringList found{kSearching, kUpToDate};
    const QStringList refused{kSearching, kIncompatible};
    const QStringList unavailable{kSearching, kUnavailable};
    const QStringList installed{kSearching, kDownloading, kReady};
    const QStringList manifestOnly{kManifestPath};
    const QStringList both{kManifestPath, kInstallerPath};
    const QString none;
    const QString r = QStringLiteral("0.5.1");
    const QByteArray same = manifestBody({{v, r}});
    const auto row = [&](const char *name, const QString &running, const QByteArray &body, const QStringList &statuses,
                         const QStringList &requests) {
        QTest::newRow(name) << running << none << body << 200 << 1 << none << statuses << requests << false;
    };

    row("same version", r, same, found, manifestOnly);
    row("same version, schema 2", r, manifestBody({{v, r}, {QStringLiteral("schema"), 2}}), found, manifestOnly);
    row("older version", r, manifestBody({{v, QStringLiteral("0.5.0")}}), refused, manifestOnly);
    row("same version written with a leading zero", r, manifestBody({{v, QStringLiteral("0.05.1")}}), refused,
        manifestOnly);
    row("newer version", r, manifestBody(), installed, both);
    row("0.10.0 is newer than 0.9.9", QStringLiteral("0.9.9"), manifestBody({{v, QStringLiteral("0.10.0")}}),
        installed, both);
    row("four groups", r, manifestBody({{v, QStringLiteral("0.6.0.1")}}), refused, manifestOnly);
    row("five digits", r, manifestBody({{v, QStringLiteral("0.60000.0")}}), refused, manifestOnly);
    row("trailing newline", r, manifestBody({{v, QStringLiteral("0.6.0\n")}}), refused, manifestOnly);
    row("version as number", r, manifestBody({{v, 1}}), refused, manifestOnly);
    row("upper-case digest", r, manifestBody({{sha, QString::fromLatin1(installerSha256.toUpper())}}), installed,
        both);
    row("digest one digit short", r, manifestBody({{sha, QString::fromLatin1(installerSha256.left(63))}}), refused,
        manifestOnly);
    row("digest not hexadecimal", r,
        manifestBody({{sha, QString::fromLatin1(installerSha256.left(63) + 'g')}}), refused, manifestOnly);
    // Accepted, so the download starts; the server then sends far fewer bytes.
    row("size 536870912", r, manifestBody({{size, 536870912}}), QStringList{kSearching, kDownloading, kRejected},
        both);
    row("size 536870913", r, manifestBody({{size, 536870913}}), refused, manifestOnly);
    row("size 0", r, manifestBody({{size, 0}}), refused, manifestOnly);
    row("size -5", r, manifestBody({{size, -5}}), refused, manifestOnly);
    row("size 1000.5", r, manifestBody({{size, 1000.5}}), refused, manifestOnly);
    row("size as text", r, manifestBody({{size, QString::number(installer.size())}}), refused, manifestOnly);
    row("size missing", r, manifestBody({}, {size}), refused, manifestOnly);
    row("schema missing", r, manifestBody({}, {QStringLiteral("schema")}), refused, manifestOnly);
    row("schema 2", r, manifestBody({{QStringLiteral("schema"), 2}}), refused, manifestOnly);
    row("product in other case", r, manifestBody({{QStringLiteral("product"), QStringLiteral("tarvotco")}}), refused,
        manifestOnly);
    row("other platform", r, manifestBody({{QStringLiteral("platform"), QStringLiteral("windows-x86")}}), refused,
        manifestOnly);
    row("installer over http", r,
        manifestBody({{url, server.url(kInstallerPath).toString().replace(QLatin1String("https"),
                                                                        QLatin1String("http"))}}),
        refused, manifestOnly);
    row("installer address with user name", r,
        manifestBody({{url, server.url(kInstallerPath).toString().replace(QLatin1String("://"),
                                                                        QLatin1String("://someone@"))}}),
        refused, manifestOnly);
    row("relative installer address", r, manifestBody({{url, kInstallerPath}}), refused, manifestOnly);
    row("array", r, "[" + same + "]", QStringList{kSearching, kInvalid}, manifestOnly);
    row("not JSON", r, "version=0.6.0", QStringList{kSearching, kInvalid}, manifestOnly);
    row("empty body", r, QByteArray(), QStringList{kSearching, kInvalid}, manifestOnly);
    row("65536 bytes", r, padTo(same, 65536), found, manifestOnly);
    row("65537 bytes", r, padTo(same, 65537), unavailable, manifestOnly);

    QTest::newRow("65536 bytes in pieces") << r << none << padTo(same, 65536) << 200 << 16 << none << found
                                           << manifestOnly << false;
    QTest::newRow("65537 bytes in pieces") << r << none << padTo(same, 65537) << 200 << 16 << none << unavailable
                                           << manifestOnly << false;
    // The transfer is cut off once the limit is passed, long before the server is done.
    QTest::newRow("a megabyte in pieces") << r << none << padTo(same, 1 << 20) << 200 << 64 << none << unavailable
                                          << manifestOnly << true;
    QTest::newRow("not found") << r << none << same << 404 << 1 << none << unavailable << manifestOnly << false;
    QTest::newRow("redirect within https") << r << none << same << 200 << 1 << server.url(kMovedPath).toString()
                                           << found << QStringList{kManifestPath, kMovedPath} << false;
    QTest::newRow("redirect to http")
        << r << none << same << 200 << 1
        << server.url(kMovedPath).toString().replace(QLatin1String("https"), QLatin1String("http")) << unavailable
        << manifestOnly << false;
    QTest::newRow("redirect to an address with a user name")
        << r << none << same << 200 << 1
        << server.url(kMovedPath).toString().replace(QLatin1String("://"), QLatin1String("://someone@"))
        << unavailable << QStringList{kManifestPath, kMovedPath} << false;

    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const QString downFeed = QStringLiteral("https://127.0.0.1:%1/manifest.json").arg(closed.serverPort());
    closed.close();
    QTest::newRow("server down") << r << downFeed << same << 200 << 1 << none << unavailable << QStringList()
                                 << false;
}

void UpdaterTest::checkOutcome()
{
    QFETCH(QString, runningVersion);
    QFETCH(QString, feed);
    QFETCH(QByteArray, body);
    QFETCH(int, httpStatus);
    QFETCH(int, pieces);
    QFETCH(QString, redirectTo);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, requests);
    QFETCH(bool, cutShort);

    QCoreApplication::setApplicationVersion(runningVersion);
    if (!feed.isEmpty())
        writeBesideExecutable(QStringLiteral("update.json"), configurationFor(feed));

    Response answer;
    answer.status = httpStatus;
    answer.body = body;
    answer.pieces = pieces;
    answer.pieceDelayMs = pieces > 1 ? 10 : 0;
    if (redirectTo.isEmpty()) {
        server.setResponse(kManifestPath, answer);
    } else {
        Response redirect;
        redirect.status = 302;
        redirect.location = redirectTo.toUtf8();
        server.setResponse(kManifestPath, redirect);
        server.setResponse(kMovedPath, answer);
    }
    Response installerAnswer;
    installerAnswer.body = installer;
    server.setResponse(kInstallerPath, installerAnswer);

    Updater updater;
    QCOMPARE(updater.property("status").toString(), QStringLiteral("TCO ") + runningVersion);
    StatusLog log(updater);
    updater.check();
    QTRY_VERIFY_WITH_TIMEOUT(log.settled(), kSettleTimeoutMs);
    QCOMPARE(log.statuses, statuses);
    QCOMPARE(updater.property("ready").toBool(), statuses.last() == kReady);
    QCOMPARE(server.requestedPaths(), requests);
    if (cutShort)
        QTRY_COMPARE_WITH_TIMEOUT(server.interruptedAnswers(), 1, 5000);
}

void UpdaterTest::checkDoesNothingWhileBusyOrReady()
{
    Response manifestAnswer;
    manifestAnswer.body = manifestBody();
    manifestAnswer.held = true;
    server.setResponse(kManifestPath, manifestAnswer);
    Response installerAnswer;
    installerAnswer.body = installer;
    installerAnswer.held = true;
    server.setResponse(kInstallerPath, installerAnswer);

    Updater updater;
    StatusLog log(updater);
    QSignalSpy changes(&updater, &Updater::changed);

    updater.check();
    QCOMPARE(log.statuses, QStringList{kSearching});
    QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 1, kSettleTimeoutMs);
    updater.check(); // checking
    QCOMPARE(changes.count(), 1);

    server.releaseHeld();
    QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 1, kSettleTimeoutMs);
    QCOMPARE(log.statuses, (QStringList{kSearching, kDownloading}));
    updater.check(); // downloading
    QCOMPARE(changes.count(), 2);

    server.releaseHeld();
    QTRY_VERIFY_WITH_TIMEOUT(log.settled(), kSettleTimeoutMs);
    QCOMPARE(log.statuses, (QStringList{kSearching, kDownloading, kReady}));
    QVERIFY(updater.property("ready").toBool());
    updater.check(); // ready
    updater.check();
    QCOMPARE(changes.count(), 3);
    QCOMPARE(updater.property("status").toString(), kReady);
    QTest::qWait(100);
    QCOMPARE(server.requestedPaths(), (QStringList{kManifestPath, kInstallerPath}));
}

void UpdaterTest::downloadOutcome_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<QString>("redirectTo"); // non-empty: the installer path redirects here
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("cutShort");

    const QString none;
    QByteArray altered = installer;
    altered[altered.size() / 2] = char(altered.at(altered.size() / 2) ^ 0x01);

    QTest::newRow("exact bytes") << installer << 200 << 1 << none << true << false;
    QTest::newRow("exact bytes in pieces") << installer << 200 << 20 << none << true << false;
    QTest::newRow("one byte too many") << installer + 'x' << 200 << 1 << none << false << false;
    QTest::newRow("one byte too many at the end of a slow transfer")
        << installer + 'x' << 200 << 20 << none << false << false;
    QTest::newRow("far too many bytes") << installer + deterministicBytes(4 << 20, 3) << 200 << 64 << none << false
                                        << true;
    QTest::newRow("one byte short") << installer.left(installer.size() - 1) << 200 << 1 << none << false << false;
    QTest::newRow("right size, other content") << altered << 200 << 1 << none << false << false;
    QTest::newRow("not found") << installer << 404 << 1 << none << false << false;
    QTest::newRow("redirect within https") << installer << 200 << 1 << server.url(kMovedPath).toString() << true
                                           << false;
    QTest::newRow("redirect to http")
        << installer << 200 << 1
        << server.url(kMovedPath).toString().replace(QLatin1String("https"), QLatin1String("http")) << false
        << false;
    QTest::newRow("redirect to an address with a user name")
        << installer << 200 << 1
        << server.url(kMovedPath).toString().replace(QLatin1String("://"), QLatin1String("://someone@")) << false
        << false;
}

void UpdaterTest::downloadOutcome()
{
    QFETCH(QByteArray, body);
    QFETCH(int, httpStatus);
    QFETCH(int, pieces);
    QFETCH(QString, redirectTo);
    QFETCH(bool, accepted);
    QFETCH(bool, cutShort);

    Response manifestAnswer;
    manifestAnswer.body = manifestBody();
    server.setResponse(kManifestPath, manifestAnswer);
    Response answer;
    answer.status = httpStatus;
    answer.body = body;
    answer.pieces = pieces;
    answer.pieceDelayMs = pieces > 1 ? 15 : 0;
    if (redirectTo.isEmpty()) {
        server.setResponse(kInstallerPath, answer);
    } else {
        Response redirect;
        redirect.status = 302;
        redirect.location = redirectTo.toUtf8();
        server.setResponse(kInstallerPath, redirect);
        server.setResponse(kMovedPath, answer);
    }

    Updater updater;
    StatusLog log(updater);
    updater.check();
    QTRY_VERIFY_WITH_TIMEOUT(log.settled(), kSettleTimeoutMs);
    QCOMPARE(log.statuses, (QStringList{kSearching, kDownloading, accepted ? kReady : kRejected}));
    QCOMPARE(updater.property("ready").toBool(), accepted);
    if (cutShort)
        QTRY_COMPARE_WITH_TIMEOUT(server.interruptedAnswers(), 1, 5000);

    const QStringList entries = updatesFolderEntries();
    QVERIFY(isOwnerOnly(QFileInfo(updatesFolder())));
    if (!accepted) {
        QVERIFY2(entries.isEmpty(), qPrintable(entries.join(QLatin1Char(' '))));
        return;
    }
    QCOMPARE(entries.size(), 1);
    static const QRegularExpression name(QStringLiteral(
        "\\Asetup-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.exe\\z"));
    QVERIFY2(name.match(entries.first()).hasMatch(), qPrintable(entries.first()));
    const QFileInfo kept(updatesFolder() + QLatin1Char('/') + entries.first());
    QVERIFY(isOwnerOnly(kept));
    QVERIFY(kept.permissions().testFlag(QFile::ExeOwner));
    QFile file(kept.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), installer);
}

void UpdaterTest::unpreparedFolderLetsLaterCheckStartAgain()
{
    serveUpdate(installer);
    // A plain file where the organisation's folder should be: the folder cannot be made.
    const QString blocker = QFileInfo(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).path();
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    Updater updater;
    StatusLog log(updater);
    updater.check();
    QTRY_VERIFY_WITH_TIMEOUT(log.settled(), kSettleTimeoutMs);
    QCOMPARE(log.statuses, (QStringList{kSearching, kNotPrepared}));
    QVERIFY(!updater.property("ready").toBool());

    updater.check();
    QCOMPARE(log.statuses.size(), 3);
    QCOMPARE(log.statuses.last(), kSearching);
    QTRY_VERIFY_WITH_TIMEOUT(log.settled(), kSettleTimeoutMs);
    QCOMPARE(log.statuses.last(), kNotPrepared);
    QCOMPARE(server.requestedPaths(), (QStringList{kManifestPath, kManifestPath}));

    QVERIFY(QFile::remove(blocker));
    updater.check();
    QTRY_VERIFY_WITH_TIMEOUT(log.settled(), kSettleTimeoutMs);
    QCOMPARE(log.statuses.mid(4), (QStringList{kSearching, kDownloading, kReady}));
    QCOMPARE(updatesFolderEntries().size(), 1);
}

void UpdaterTest::twoUpdatesLeaveTwoInstallers()
{
    serveUpdate(installer);
    for (int run = 1; run <= 2; ++run) {
        Updater updater;
        StatusLog log(updater);
        updater.check();
        QTRY_VERIFY_WITH_TIMEOUT(log.settled(), kSettleTimeoutMs);
        QCOMPARE(log.statuses.last(), kReady);
        QCOMPARE(updatesFolderEntries().size(), run);
    }
    const QStringList entries = updatesFolderEntries();
    QVERIFY(entries.at(0) != entries.at(1));
    for (const QString &entry : entries) {
        QFile file(updatesFolder() + QLatin1Char('/') + entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), installer);
    }
}

void UpdaterTest::widerFolderIsNarrowedToOwner()
{
    serveUpdate(installer);
    QVERIFY(QDir().mkpath(updatesFolder()));
    QVERIFY(QFile::setPermissions(updatesFolder(), QFile::Permissions(0x7777)));
    QVERIFY(!isOwnerOnly(QFileInfo(updatesFolder())));

    Updater updater;
    StatusLog log(updater);
    updater.check();
    QTRY_VERIFY_WITH_TIMEOUT(log.settled(), kSettleTimeoutMs);
    QCOMPARE(log.statuses.last(), kReady);
    QVERIFY(isOwnerOnly(QFileInfo(updatesFolder())));
}

void UpdaterTest::destroyedWhileDownloadingLeavesNoFile()
{
    Response manifestAnswer;
    manifestAnswer.body = manifestBody();
    server.setResponse(kManifestPath, manifestAnswer);
    Response slow;
    slow.body = installer;
    slow.pieces = 10;
    slow.pieceDelayMs = 300;
    server.setResponse(kInstallerPath, slow);

    {
        Updater updater;
        StatusLog log(updater);
        updater.check();
        QTRY_COMPARE_WITH_TIMEOUT(log.statuses.size(), 2, kSettleTimeoutMs);
        QCOMPARE(log.statuses.last(), kDownloading);
        QTRY_COMPARE_WITH_TIMEOUT(server.requestedPaths().size(), 2, kSettleTimeoutMs);
        QTest::qWait(200); // some bytes are on disk by now
    }
    // The transfer dies with the updater, and its unfinished file with it.
    QVERIFY2(updatesFolderEntries().isEmpty(), qPrintable(updatesFolderEntries().join(QLatin1Char(' '))));
}

void UpdaterTest::nonRegularConfigurationIsNotConfigured_data()
{
    QTest::addColumn<bool>("namedPipe"); // else a directory
    QTest::newRow("named pipe") << true;
    QTest::newRow("directory") << false;
}

void UpdaterTest::nonRegularConfigurationIsNotConfigured()
{
    QFETCH(bool, namedPipe);
    removeFilesBesideExecutable();
    const QString path = besideExecutable(QStringLiteral("update.json"));
    const QByteArray nativePath = QFile::encodeName(path);
    if (namedPipe)
        QCOMPARE(::mkfifo(nativePath.constData(), 0600), 0);
    else
        QVERIFY(QDir().mkdir(path));

    // An updater that opens the pipe waits for a writer: one turns up after a while with a
    // usable configuration, so that the fault shows as a wrong status instead of a hung test.
    std::atomic<bool> constructed{false};
    const QByteArray rescue = configurationFor(server.url(kManifestPath).toString());
    std::thread writer([&] {
        for (int i = 0; i < 50 && !constructed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (constructed || !namedPipe)
            return;
        const int fd = ::open(nativePath.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, rescue.constData(), size_t(rescue.size()));
            ::close(fd);
        }
    });

    QElapsedTimer clock;
    clock.start();
    QString status;
    {
        Updater updater;
        status = updater.property("status").toString();
    }
    constructed = true;
    writer.join();
    QCOMPARE(status, kNotConfigured);
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
}

void UpdaterTest::realTransferLimits()
{
    const auto limits = LimitedUpdater::realLimits();
    QCOMPARE(limits.silenceMs, 30000);
    QCOMPARE(limits.manifestDeadlineMs, 120000);
    QCOMPARE(limits.installerBaseDeadlineMs, 120000);
    QCOMPARE(limits.installerBytesPerSecond, qint64(32768));
}

void UpdaterTest::silentTransferEnds_data()
{
    QTest::addColumn<QString>("silentPath");
    QTest::addColumn<int>("pieces"); // 0: not even the head is sent
    QTest::addColumn<QStringList>("statuses");

    QTest::newRow("manifest never answered") << kManifestPath << 0 << QStringList{kSearching, kUnavailable};
    QTest::newRow("manifest silent after its first part") << kManifestPath << 2
                                                          << QStringList{kSearching, kUnavailable};
    QTest::newRow("installer never answered") << kInstallerPath << 0
                                              << QStringList{kSearching, kDownloading, kRejected};
    QTest::newRow("installer silent after its first part") << kInstallerPath << 2
                                                           << QStringList{kSearching, kDownloading, kRejected};
}

void UpdaterTest::silentTransferEnds()
{
    QFETCH(QString, silentPath);
    QFETCH(int, pieces);
    QFETCH(QStringList, statuses);

    serveUpdate(installer);
    Response silent;
    silent.body = silentPath == kManifestPath ? manifestBody() : installer;
    if (pieces == 0) {
        silent.held = true;
    } else {
        silent.pieces = pieces;
        silent.pieceDelayMs = 600000;
    }
    server.setResponse(silentPath, silent);

    // Only the silence limit is short: the overall deadlines are far beyond the test's wait.
    LimitedUpdater updater(500, 600000, 600000, 1);
    StatusLog log(updater);
    QElapsedTimer clock;
    clock.start();
    updater.check();
    QTRY_VERIFY_WITH_TIMEOUT(log.settled(), 10000);
    QCOMPARE(log.statuses, statuses);
    QVERIFY2(clock.elapsed() >= 450, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(updatesFolderEntries().isEmpty());
    // The client hung up on an answer that had begun.
    if (pieces > 0)
        QTRY_COMPARE_WITH_TIMEOUT(server.interruptedAnswers(), 1, 5000);
}

void UpdaterTest::drippingTransferEndsAtItsDeadline_data()
{
    QTest::addColumn<QString>("drippingPath");
    QTest::addColumn<int>("manifestDeadlineMs");
    QTest::addColumn<int>("installerBaseDeadlineMs");
    QTest::addColumn<qint64>("installerBytesPerSecond");
    QTest::addColumn<QStringList>("statuses");

    const int far = 600000;
    QTest::newRow("manifest past its deadline") << kManifestPath << 1000 << far << qint64(1)
                                                << QStringList{kSearching, kUnavailable};
    // 2000 bytes over about two seconds: half a second is too short for them...
    QTest::newRow("installer past its deadline") << kInstallerPath << far << 500 << qint64(1000000000)
                                                 << QStringList{kSearching, kDownloading, kRejected};
    // ...but the deadline grows by a second per 500 announced bytes, to four and a half.
    QTest::newRow("installer within the time its size allows") << kInstallerPath << far << 500 << qint64(500)
                                                               << QStringList{kSearching, kDownloading, kReady};
}

void UpdaterTest::drippingTransferEndsAtItsDeadline()
{
    QFETCH(QString, drippingPath);
    QFETCH(int, manifestDeadlineMs);
    QFETCH(int, installerBaseDeadlineMs);
    QFETCH(qint64, installerBytesPerSecond);
    QFETCH(QStringList, statuses);

    const QByteArray small = deterministicBytes(2000, 11);
    const QJsonObject announceSmall{
        {QStringLiteral("sha256"),
         QString::fromLatin1(QCryptographicHash::hash(small, QCryptographicHash::Sha256).toHex())},
        {QStringLiteral("size"), small.size()}};
    Response manifestAnswer;
    manifestAnswer.body = manifestBody(announceSmall);
    Response installerAnswer;
    installerAnswer.body = small;
    // Far more often than the silence limit, so that only a deadline can end the transfer.
    Response &dripping = drippingPath == kManifestPath ? manifestAnswer : installerAnswer;
    dripping.pieces = 20;
    dripping.pieceDelayMs = 100;
    if (drippingPath == kManifestPath)
        dripping.pieceDelayMs = 1000; // twenty seconds in all
    server.setResponse(kManifestPath, manifestAnswer);
    server.setResponse(kInstallerPath, installerAnswer);

    LimitedUpdater updater(5000, manifestDeadlineMs, installerBaseDeadlineMs, installerBytesPerSecond);
    StatusLog log(updater);
    updater.check();
    QTRY_VERIFY_WITH_TIMEOUT(log.settled(), 10000);
    QCOMPARE(log.statuses, statuses);
    if (statuses.last() == kReady) {
        QCOMPARE(updatesFolderEntries().size(), 1);
    } else {
        QVERIFY(updatesFolderEntries().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(server.interruptedAnswers(), 1, 5000);
    }
}

QTEST_GUILESS_MAIN(UpdaterTest)
#include "tst_updater.moc"
