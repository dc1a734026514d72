// The live connection as a person watching the window sees it: data soon after start, an error
// text soon after the game dies, and live data again once a game runs again.
#include "standin/support/StandinGameProcess.h"
#include "tests/support/OtherGames.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kBinDir = QStringLiteral(TARVO_BIN_DIR);

// The bounds below say that nothing waits on an idle sleep or a timer it need not; sanitizer
// builds run everything several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 4;
#else
constexpr int kSlowdown = 1;
#endif

// Everything the TCO writes, read as it comes.
class TcoOutput
{
public:
    explicit TcoOutput(QProcess &process) : process(process) {}

    // Waits for the first line from `from` on that matches; returns its index or -1.
    qsizetype waitForLine(const QRegularExpression &pattern, int timeoutMs, qsizetype from = 0)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            for (qsizetype i = from; i < lines.size(); ++i)
                if (pattern.match(lines[i]).hasMatch())
                    return i;
            from = lines.size();
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0)
                return -1;
            process.waitForReadyRead(int(qMin<qint64>(left, 100)));
            pending += process.readAll();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                lines.append(QString::fromUtf8(pending.left(end)));
                pending.remove(0, end + 1);
            }
        }
    }

    QStringList lines;

private:
    QProcess &process;
    QByteArray pending;
};

} // namespace

class LiveConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void followsTheGameThroughACrashAndARestart()
    {
        QTemporaryDir textures;
        const QStringList gameArguments{QStringLiteral("--preset"), QStringLiteral("demo"),
                                        QStringLiteral("--exit-with-parent"), QStringLiteral("--texture-dir"),
                                        textures.path()};
        QString error;
        standin::StandinGameProcess first;
        QVERIFY2(first.start(kBinDir + QStringLiteral("/TarvoRails.exe"), gameArguments, 20000, error),
                 qPrintable(error));
        // The program finds the game by its name, here as a person would start it.
        SKIP_BESIDE_OTHER_GAMES(QList<std::uint32_t>{first.pid()}, 5000);

        QProcess tco;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=true"));
        tco.setProcessEnvironment(environment);
        tco.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer sinceStart;
        sinceStart.start();
        tco.start(kBinDir + QStringLiteral("/TarvoTco"), {QStringLiteral("--verify-live")});
        QVERIFY(tco.waitForStarted(10000));
        auto stopTco = qScopeGuard([&tco] {
            if (tco.state() != QProcess::NotRunning) {
                tco.kill();
                tco.waitForFinished(5000);
            }
        });
        TcoOutput output(tco);

        // The first snapshot, with the preset's counts, comes within a second of start.
        const qsizetype snapshot = output.waitForLine(
            QRegularExpression(QStringLiteral("^SDK snapshot: QVariant\\(int, 60\\) QVariant\\(int, 2000\\) "
                                              "QVariant\\(int, 800\\)$")),
            5000 * kSlowdown);
        QVERIFY2(snapshot >= 0, qPrintable(output.lines.join(QLatin1Char('\n'))));
        qInfo("first snapshot %lld ms after start", sinceStart.elapsed());
        QVERIFY2(sinceStart.elapsed() <= 1000 * kSlowdown, qPrintable(QString::number(sinceStart.elapsed())));
        QVERIFY(output.waitForLine(QRegularExpression(QStringLiteral("^LIVE 2 ")), 3000 * kSlowdown) >= 0);

        // The game dies: the reader's error text follows within two seconds.
        first.kill();
        QElapsedTimer sinceKill;
        sinceKill.start();
        const qsizetype failure = output.waitForLine(
            QRegularExpression(QStringLiteral("^WAIT QVariant\\(QString, \"(?!Connexion)")), 3000 * kSlowdown,
            output.lines.size());
        QVERIFY2(failure >= 0, qPrintable(output.lines.join(QLatin1Char('\n'))));
        qInfo("error text %lld ms after the game died", sinceKill.elapsed());
        QVERIFY2(sinceKill.elapsed() <= 2000 * kSlowdown, qPrintable(QString::number(sinceKill.elapsed())));

        // A game that runs again is found and shown live again without anybody's help.
        standin::StandinGameProcess second;
        QVERIFY2(second.start(kBinDir + QStringLiteral("/TarvoRails.exe"), gameArguments, 20000, error),
                 qPrintable(error));
        const qsizetype live =
            output.waitForLine(QRegularExpression(QStringLiteral("^LIVE \\d+ ")), 4000 * kSlowdown, failure);
        QVERIFY2(live >= 0, qPrintable(output.lines.join(QLatin1Char('\n'))));
        QVERIFY(output.lines[live].contains(QStringLiteral("available=1")));

        QVERIFY(tco.waitForFinished(20000));
        QCOMPARE(tco.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(LiveConnectionTest)
#include "tst_liveconnection.moc"
