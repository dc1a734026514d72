// The real executable as a process: switches, exit codes and timing of the unattended modes.
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

namespace {

struct RunResult {
    bool finished = false;
    int exitCode = -1;
    qint64 elapsedMs = 0;
    QByteArray output;
};

RunResult runTco(const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(TARVO_BIN_DIR "/TarvoTco"), arguments);
    RunResult result;
    if (!process.waitForStarted(5000))
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    result.elapsedMs = clock.elapsed();
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    } else {
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    result.output = process.readAll();
    return result;
}

} // namespace

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    // On Windows the executable belongs to the GUI subsystem, so starting it opens no console.
    void builtForTheWindowsGuiSubsystem()
    {
        QCOMPARE(TARVO_GUI_SUBSYSTEM, 1);
    }

    void smokeQuitsWithZeroAfterThreeAndAHalfSeconds_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("alone") << QStringList{"--smoke"};
        QTest::newRow("among unknown arguments") << QStringList{"--frobnicate", "--smoke", "x"};
        QTest::newRow("before the 8 s report") << QStringList{"--smoke", "--verify-live"};
    }
    void smokeQuitsWithZeroAfterThreeAndAHalfSeconds()
    {
        QFETCH(QStringList, arguments);
        const RunResult result = runTco(arguments, 20000);
        QVERIFY2(result.finished, result.output.constData());
        QCOMPARE(result.exitCode, 0);
        // A coarse timer may fire up to 5 % early. How long start-up and shutdown take depends on
        // the build and the machine; that the quit comes before the 8 s report is what matters.
        QVERIFY2(result.elapsedMs >= 3300, QByteArray::number(result.elapsedMs));
        QVERIFY(!result.output.contains("VERIFY frames="));
    }

    void switchesAreMatchedWholeAndCaseSensitive_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::newRow("upper case") << "--SMOKE";
        QTest::newRow("mixed case") << "--Smoke";
        QTest::newRow("with a value") << "--smoke=1";
        QTest::newRow("prefix") << "--smok";
    }
    void switchesAreMatchedWholeAndCaseSensitive()
    {
        QFETCH(QString, argument);
        const RunResult result = runTco({argument}, 6000);
        QVERIFY2(!result.finished, result.output.constData());
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
