// Installation at exit, through a real application lifecycle: each case runs the probe
// application (an Updater inside a QCoreApplication) from a folder of its own, lets it
// download a shell-script "installer" from the local HTTPS server, then ends it.
#include "TestCertificate.h"
#include "TestHttpsServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Response = TestHttpsServer::Response;

namespace {

// Compared with whole lines of the probe's output, so it must match the updater's status text
// character for character, accents and middle dot included.
const QString kReady = QStringLiteral("Mise à jour prête · installation à la fermeture");
constexpr int kTimeoutMs = 30000;
// Last line of the test script. The rewrite case upper-cases it in place, which changes the bytes
// but neither the length nor what the shell runs.
const QByteArray kComment = "# test installer";

// One run of the probe from its own folder; always stopped, even when a check fails.
class ProbeRun
{
public:
    ProbeRun(const QString &folder, const QProcessEnvironment &environment, const QString &workingDirectory)
        : applicationDir(folder)
    {
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(workingDirectory);
        // A read may end in the middle of a line, or even of a UTF-8 character. Bytes stay in
        // `received` until their newline arrives and only then are decoded: "changed|1|Mi" waits
        // there until the rest of the line comes in.
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            received.append(process.readAllStandardOutput());
            qsizetype end;
            while ((end = received.indexOf('\n')) >= 0) {
                lines << QString::fromUtf8(received.left(end));
                received.remove(0, end + 1);
            }
        });
    }

    ~ProbeRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    bool start(const QStringList &arguments)
    {
        // The probe is copied so that its application folder is this run's own, the one expected
        // later in /DIR=. QFile::copy does not overwrite, so the folder must not already hold a
        // probe.
        const QString program = applicationDir + QLatin1String("/updater_probe");
        if (!QFile::copy(QStringLiteral(UPDATER_PROBE_PATH), program))
            return false;
        process.start(program, arguments);
        return process.waitForStarted(kTimeoutMs);
    }

    // The newline matters: the probe acts only on complete lines. The write is buffered and goes
    // out once the event loop runs.
    void send(const QByteArray &command) { process.write(command + '\n'); }

    bool hasLineStartingWith(const QString &prefix) const
    {
        for (const QString &line : lines) {
            if (line.startsWith(prefix))
                return true;
        }
        return false;
    }

    // Also true before start(), so it only means "has ended" after start() has returned true.
    bool finished() const { return process.state() == QProcess::NotRunning; }
    // A crash gives -1, which keeps it apart from a normal exit with 0 and from the 9 the probe
    // returns when its 60-second limit expires.
    int exitCode() const { return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1; }
    // Reading standard error empties it, so a second call returns the output lines without the
    // error text already handed out.
    QString transcript() { return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + process.readAllStandardError(); }

    QString applicationDir;
    QStringList lines;

private:
    QProcess process;
    QByteArray received;
};

} // namespace

class UpdaterExitTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void closingWhileReadyStartsInstaller_data();
    void closingWhileReadyStartsInstaller();
    void alteredInstallerIsNotStarted_data();
    void alteredInstallerIsNotStarted();
    void restartWithNothingReadyDoesNothing();

private:
    // Returns null when the folder or its configuration can't be created; callers check this
    // before using the run.
    std::unique_ptr<ProbeRun> newRun(bool configured);
    QString updatesFolder() const;
    QStringList installers() const;

    std::unique_ptr<QTemporaryDir> sandbox;
    TestCertificate certificate;
    TestHttpsServer server;
    QProcessEnvironment environment;
    // Written only by the test script, so its existence is the proof that the installer was
    // started.
    QString recordPath;
    QString workingDirectory;
    int runs = 0;
};

void UpdaterExitTest::initTestCase()
{
    sandbox = std::make_unique<QTemporaryDir>();
    QVERIFY(sandbox->isValid());
    const QString home = sandbox->filePath(QStringLiteral("home"));
    const QString data = sandbox->filePath(QStringLiteral("data"));
    workingDirectory = sandbox->filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(home));
    QVERIFY(QDir().mkpath(workingDirectory));
    // The probe's per-user folders, and ours when we look into them, stay in the sandbox.
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    // Both names must equal those set in the probe: they are part of the per-user data path, and
    // otherwise updatesFolder() would look in a different folder from the one the probe uses.
    QCoreApplication::setOrganizationName(QStringLiteral("TarvoTools"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvo TCO"));

    QVERIFY2(certificate.generate(sandbox->path()), qPrintable(certificate.errorText()));
    QVERIFY2(server.start(certificate.certificatePath(), certificate.keyPath()), qPrintable(server.errorText()));

    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    // The probe adds this certificate to its trusted ones, which lets it accept the local HTTPS
    // server.
    environment.insert(QStringLiteral("TARVO_TEST_CA"), certificate.certificatePath());
    recordPath = sandbox->filePath(QStringLiteral("installer-run.txt"));
}

void UpdaterExitTest::init()
{
    // Runs before each data row. A record left by an earlier row would pass for a started
    // installer, and an old download would upset the checks that exactly one file is present.
    QFile::remove(recordPath);
    QDir(sandbox->filePath(QStringLiteral("data"))).removeRecursively();
    server.reset();

    // The "installer" writes where it ran and its arguments, one per line, in one step.
    const QByteArray script = "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > '" + QFile::encodeName(recordPath)
        + ".part' && mv '" + QFile::encodeName(recordPath) + ".part' '" + QFile::encodeName(recordPath) + "'\n"
        + kComment + '\n';
    Response installer;
    installer.body = script;
    server.setResponse(QStringLiteral("/setup.exe"), installer);
    // Version 0.6.0 is above the 0.5.1 the probe gives itself. Hash and size are computed from the
    // very bytes served as /setup.exe, so a change to the script carries over to the manifest.
    const QJsonObject manifest{
        {QStringLiteral("schema"), 1},
        {QStringLiteral("product"), QStringLiteral("TarvoTco")},
        {QStringLiteral("platform"), QStringLiteral("windows-x64")},
        {QStringLiteral("version"), QStringLiteral("0.6.0")},
        {QStringLiteral("url"), server.url(QStringLiteral("/setup.exe")).toString()},
        {QStringLiteral("sha256"),
         QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex())},
        {QStringLiteral("size"), script.size()},
    };
    Response manifestAnswer;
    manifestAnswer.body = QJsonDocument(manifest).toJson();
    server.setResponse(QStringLiteral("/manifest.json"), manifestAnswer);
}

void UpdaterExitTest::cleanupTestCase()
{
    sandbox.reset();
}

std::unique_ptr<ProbeRun> UpdaterExitTest::newRun(bool configured)
{
    // The counter grows across all tests and rows (app-1, app-2, ...), so no run meets an earlier
    // run's probe or configuration.
    const QString folder = sandbox->filePath(QStringLiteral("app-%1").arg(++runs));
    if (!QDir().mkpath(folder))
        return {};
    if (configured) {
        // Closed at the end of this block, so the content is on disk before the caller can start
        // the probe.
        QFile configuration(folder + QLatin1String("/update.json"));
        if (!configuration.open(QIODevice::WriteOnly))
            return {};
        configuration.write(QJsonDocument(QJsonObject{{QStringLiteral("feed"),
                                                       server.url(QStringLiteral("/manifest.json")).toString()}})
                                .toJson());
    }
    return std::make_unique<ProbeRun>(folder, environment, workingDirectory);
}

QString UpdaterExitTest::updatesFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1String("/updates");
}

QStringList UpdaterExitTest::installers() const
{
    // Hidden files count too, so a size of 1 also rules out a dot-file left beside the installer.
    return QDir(updatesFolder()).entryList(QDir::Files | QDir::Hidden);
}

void UpdaterExitTest::closingWhileReadyStartsInstaller_data()
{
    // "ending" is handed to the probe as the value of --when-ready; "relaunch" tells whether
    // /RELAUNCH must close the argument list.
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("relaunch");

    QTest::newRow("window closed") << "quit" << false;
    QTest::newRow("restart button") << "restart" << true;
}

void UpdaterExitTest::closingWhileReadyStartsInstaller()
{
    QFETCH(QString, ending);
    QFETCH(bool, relaunch);

    const auto run = newRun(true);
    QVERIFY(run);
    QVERIFY(run->start({QStringLiteral("--check"), QStringLiteral("--when-ready"), ending}));
    QTRY_VERIFY_WITH_TIMEOUT(run->finished(), kTimeoutMs);
    QVERIFY2(run->exitCode() == 0, qPrintable(run->transcript()));
    QVERIFY2(run->lines.contains(QStringLiteral("changed|1|") + kReady), qPrintable(run->transcript()));

    // The installer is a separate process that may still be running after the probe has ended,
    // hence a second wait.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recordPath), 10000);
    QFile record(recordPath);
    QVERIFY(record.open(QIODevice::ReadOnly));
    QStringList recorded = QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'));
    // The record ends with a newline, so splitting "/work\n/NORESTART\n" gives "/work",
    // "/NORESTART" and an empty string. That last one is taken off here, and the folder printed by
    // pwd next, leaving just the arguments.
    QCOMPARE(recorded.takeLast(), QString());
    // Started from the application's own current directory.
    QCOMPARE(QFileInfo(recorded.takeFirst()).canonicalFilePath(), QFileInfo(workingDirectory).canonicalFilePath());
    // Compared as a whole list, so order, number and spelling of the arguments all count. The
    // folder is made canonical because the temporary path may contain symbolic links.
    QStringList expected{QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                         QStringLiteral("/NORESTART"),
                         QStringLiteral("/DIR=") + QFileInfo(run->applicationDir).canonicalFilePath()};
    if (relaunch)
        expected << QStringLiteral("/RELAUNCH");
    QCOMPARE(recorded, expected);
    QCOMPARE(installers().size(), 1);
}

void UpdaterExitTest::alteredInstallerIsNotStarted_data()
{
    QTest::addColumn<QString>("change");

    QTest::newRow("line appended") << "append";
    QTest::newRow("same size, other content") << "rewrite";
    QTest::newRow("removed") << "remove";
}

void UpdaterExitTest::alteredInstallerIsNotStarted()
{
    QFETCH(QString, change);

    const auto run = newRun(true);
    QVERIFY(run);
    QVERIFY(run->start({QStringLiteral("--check"), QStringLiteral("--when-ready"), QStringLiteral("wait")}));
    // Stops waiting if the probe ends early, so the next check fails at once with the transcript
    // instead of after the full timeout.
    QTRY_VERIFY_WITH_TIMEOUT(run->lines.contains(QStringLiteral("changed|1|") + kReady) || run->finished(),
                             kTimeoutMs);
    QVERIFY2(!run->finished(), qPrintable(run->transcript()));

    // Must come before first(), which needs a non-empty list.
    QCOMPARE(installers().size(), 1);
    const QString path = updatesFolder() + QLatin1Char('/') + installers().first();
    QFile installer(path);
    // Each change keeps a script that would still record its arguments if it ran.
    if (change == QLatin1String("append")) {
        QVERIFY(installer.open(QIODevice::Append));
        installer.write("# changed\n");
    } else if (change == QLatin1String("rewrite")) {
        // ReadWrite keeps the existing content, where WriteOnly would truncate it. The 16 bytes "#
        // test installer" become "# TEST INSTALLER", so the size still matches the manifest and
        // only the content differs.
        QVERIFY(installer.open(QIODevice::ReadWrite));
        QByteArray content = installer.readAll();
        const qsizetype comment = content.indexOf(kComment);
        QVERIFY(comment > 0);
        content.replace(comment, kComment.size(), kComment.toUpper());
        // readAll() left the position at the end; without going back, the write would append and
        // change the size.
        QVERIFY(installer.seek(0));
        QCOMPARE(installer.write(content), content.size());
    } else {
        QVERIFY(installer.remove());
    }
    // Flushes the change to disk before the probe is told to quit; otherwise it could still find
    // the original content.
    installer.close();

    run->send("quit");
    QTRY_VERIFY_WITH_TIMEOUT(run->finished(), kTimeoutMs);
    QVERIFY2(run->exitCode() == 0, qPrintable(run->transcript()));
    // Shows that the probe went through its normal shutdown, so a missing record isn't due to an
    // exit that skipped it.
    QVERIFY(run->lines.contains(QStringLiteral("aboutToQuit")));
    // A started installer writes its record within milliseconds; give it ample time.
    QTest::qWait(1500);
    QVERIFY(!QFile::exists(recordPath));
    if (change != QLatin1String("remove"))
        QVERIFY(QFile::exists(path)); // left where it was
}

void UpdaterExitTest::restartWithNothingReadyDoesNothing()
{
    const auto run = newRun(true);
    QVERIFY(run);
    // Without --check nothing is requested before restart() is called, so no installer can be
    // ready.
    QVERIFY(run->start({QStringLiteral("--restart-at-once")}));
    QTRY_VERIFY_WITH_TIMEOUT(run->finished(), kTimeoutMs);
    QVERIFY2(run->exitCode() == 0, qPrintable(run->transcript()));
    // No status change, no quit: the probe reaches its own exit a second later.
    const QStringList expected{QStringLiteral("initial|0|TCO 0.5.1"), QStringLiteral("after-restart|0|TCO 0.5.1"),
                               QStringLiteral("alive|0|TCO 0.5.1"), QStringLiteral("aboutToQuit"),
                               QStringLiteral("exit|0")};
    // The exact match also proves absence: a "changed" line would be one too many, and a quit
    // caused by restart() would lose the "alive" line, printed one second later.
    QCOMPARE(run->lines, expected);
    QVERIFY(server.requestedPaths().isEmpty());
    QVERIFY(!QFile::exists(recordPath));
}

QTEST_GUILESS_MAIN(UpdaterExitTest)
#include "tst_updater_exit.moc"
