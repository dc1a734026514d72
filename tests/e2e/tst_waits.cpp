// Why trains wait, end to end: the real TarvoTco attached to a stand-in game whose trains are made
// to deadlock reports, live, one deadlock alert naming exactly the trains of the cycle.
#include "standin/support/StandinGameProcess.h"
#include "tests/support/OtherGames.h"
#include "tests/support/ProgramRun.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kBinDir = QStringLiteral(TARVO_BIN_DIR);

// One parsed WAITS line. `deadlocked` is the count the line itself gives and `deadlocks` comes
// from its alerts, so the two can be checked against each other.
struct WaitsLine {
    int frame = 0;
    int waiting = 0;
    int deadlocked = 0;
    QList<QSet<QString>> deadlocks; // the trains of each deadlock alert
};

// Keeps the order of the output and passes over every line that is not a WAITS line. A line with
// frame 7, waiting=3, deadlock=2 and alerts=deadlock:12,15 becomes {7, 3, 2, [{12, 15}]}.
QList<WaitsLine> waitsLines(const QString &output)
{
    // Only four fields are captured: frame, waiting, deadlock and alerts. The other counts must be
    // there for the line to match, but are not kept.
    static const QRegularExpression line(QStringLiteral(
        "^WAITS (\\d+) waiting=(\\d+) platform=\\d+ signal=\\d+ occupied=\\d+ reserved=\\d+ deadlock=(\\d+) "
        "unexplained=\\d+ alerts=(.*)$"));
    QList<WaitsLine> lines;
    for (const QString &text : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        WaitsLine parsed{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), {}};
        // An empty alerts field yields no parts, hence no deadlock entry.
        for (const QString &alert : match.captured(4).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (alert.startsWith(QLatin1String("deadlock:"))) {
                // 9 is the length of "deadlock:". The ids go into a set because their order
                // carries no meaning here.
                const QStringList ids = alert.mid(9).split(QLatin1Char(','));
                parsed.deadlocks.append(QSet<QString>(ids.cbegin(), ids.cend()));
            }
        }
        lines.append(parsed);
    }
    return lines;
}

} // namespace

class WaitsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;

private slots:
    // A failure here keeps Qt Test from running the test below, which needs the directory for its
    // textures.
    void initTestCase() { QVERIFY(scratch.isValid()); }

    void deadlockSwitchRaisesOneAlertNamingTheCycle()
    {
        standin::StandinGameProcess game;
        QString error;
        QVERIFY2(game.start(kBinDir + QStringLiteral("/TarvoRails.exe"),
                            {QStringLiteral("--preset"), QStringLiteral("demo"), QStringLiteral("--deadlock"),
                             QStringLiteral("--exit-with-parent"), QStringLiteral("--texture-dir"),
                             scratch.filePath(QStringLiteral("textures"))},
                            20000, error),
                 qPrintable(error));
        SKIP_BESIDE_OTHER_GAMES(QList<std::uint32_t>{game.pid()}, 5000);
        // The expected trains come from the game's own output. Multiline lets ^ and $ match around
        // that one line among others.
        const QRegularExpressionMatch printed =
            QRegularExpression(QStringLiteral("^TarvoRails.exe deadlock trains=(\\S+)$"), QRegularExpression::MultilineOption)
                .match(game.standardOutput());
        QVERIFY2(printed.hasMatch(), qPrintable(game.standardOutput()));
        const QStringList members = printed.captured(1).split(QLatin1Char(','));
        const QSet<QString> cycle(members.cbegin(), members.cend());
        // Counted on the set, so one id printed twice does not pass for a cycle.
        QVERIFY(cycle.size() >= 2);

        QProcessEnvironment environment;
        const testsupport::ProgramRun run =
            testsupport::runProgram(kBinDir + QStringLiteral("/TarvoTco"), {QStringLiteral("--verify-live")}, environment);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        const QList<WaitsLine> lines = waitsLines(run.standardOutput);
        QVERIFY2(lines.size() >= 2, qPrintable(run.standardOutput));
        // Once the trains stand, every update names the cycle, once, and nothing else as a
        // deadlock: the cycle never resolves.
        bool seen = false;
        for (const WaitsLine &line : lines) {
            // Stays true from the first deadlock on: alert counts of 0, 0, 1, 1 pass, while 0, 1,
            // 0 fails at the third line.
            seen = seen || !line.deadlocks.isEmpty();
            if (!seen)
                continue;
            QVERIFY2(line.deadlocks.size() == 1, qPrintable(run.standardOutput));
            QCOMPARE(line.deadlocks.front(), cycle);
            QCOMPARE(line.deadlocked, int(cycle.size()));
            QVERIFY(line.waiting >= line.deadlocked);
        }
        // Without any deadlock the loop checks nothing, so `seen` has to be tested here.
        QVERIFY2(seen && lines.last().deadlocks.size() == 1, qPrintable(run.standardOutput));
    }
};

QTEST_GUILESS_MAIN(WaitsTest)
#include "tst_waits.moc"
