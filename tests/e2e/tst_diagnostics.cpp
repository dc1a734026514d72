// The unattended verification switches, end to end: the real TarvoTco attaches to a real
// stand-in game and must report what it saw and the right verdict.
#include "history/RecordingReader.h"
#include "standin/support/StandinGameProcess.h"
#include "tests/support/OtherGames.h"
#include "tests/support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kBinDir = QStringLiteral(TARVO_BIN_DIR);

using testsupport::reportedFigure;
using TcoRun = testsupport::ProgramRun;

// The report comes 8 s after start-up; anything much later is a hang.
TcoRun runTco(const QStringList &arguments)
{
    // The rule lets info messages of every logging category through, so that Qt does not filter
    // them out before a test searches standard error for them.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=true"));
    return testsupport::runProgram(kBinDir + QStringLiteral("/TarvoTco"), arguments, environment);
}

// One parsed LIVE line. The availability flags stand beside the counts because a count of 0 alone
// would not tell an empty table from an absent one.
struct LiveLine {
    int frame;
    int reserved;
    bool reservationsAvailable;
    int occupied;
    bool occupationsAvailable;
};

// Picks the LIVE lines out of the whole output, in the order printed. "LIVE 3 signal_states=12
// capture_ms=4 reserved=2 available=1 occupied=5 available=0" becomes {3, 2, true, 5, false}; the
// signal states and the capture time must be there but are not kept.
QList<LiveLine> liveLines(const QString &output)
{
    // Anchored at both ends: a line with a field added, dropped or reordered does not match and is
    // passed over without an error. A change to the printed format must therefore be made here
    // too.
    static const QRegularExpression pattern(QStringLiteral(
        "^LIVE (\\d+) signal_states=\\d+ capture_ms=\\d+ reserved=(\\d+) available=([01]) occupied=(\\d+) "
        "available=([01])$"));
    QList<LiveLine> lines;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch())
            lines.append({match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3) == QLatin1String("1"),
                          match.captured(4).toInt(), match.captured(5) == QLatin1String("1")});
    }
    return lines;
}


} // namespace

// Each test runs TarvoTco to its end and judges it from outside, by its exit code (0 for a pass, 2
// for a failed check), the figures on standard output and the messages on standard error. Where a
// game is needed, the order is fixed: startGame(), then the skip macro, which is handed that
// game's PID, then the run. The game lasts for one test or data row, the scratch folder for the
// whole class.
class DiagnosticsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<standin::StandinGameProcess> game;
    // Shared by all tests and data rows, so files left by one are still there for the next; names
    // that must not meet have to differ.
    QTemporaryDir scratch;

    // Starts the game with the common arguments followed by the test's own options, and stores it
    // in the member that ourGames() reads.
    void startGame(const QStringList &options)
    {
        game = std::make_unique<standin::StandinGameProcess>();
        QString error;
        QStringList arguments{QStringLiteral("--preset"), QStringLiteral("demo"), QStringLiteral("--exit-with-parent"),
                              QStringLiteral("--texture-dir"), scratch.filePath(QStringLiteral("textures"))};
        arguments += options;
        QVERIFY2(game->start(kBinDir + QStringLiteral("/TarvoRails.exe"), arguments, 20000, error), qPrintable(error));
    }

    // The program finds the game by its name: ours must be the only one (or, without one of
    // ours, there must be none).
    QList<std::uint32_t> ourGames() const
    {
        // The pointer is null until startGame() has run and again after cleanup(), which gives the
        // empty list for the test that wants no game at all.
        return game ? QList<std::uint32_t>{game->pid()} : QList<std::uint32_t>{};
    }

private slots:
    // If this fails, Qt Test runs none of the tests, so they can use the folder's path without
    // checking it.
    void initTestCase() { QVERIFY(scratch.isValid()); }

    // Qt Test calls this after every test and every data row, failed or skipped ones included, so
    // no row inherits the game of the one before.
    void cleanup() { game.reset(); }

    void verifyLiveReportsLiveFramesAndPasses()
    {
        startGame({});
        SKIP_BESIDE_OTHER_GAMES(ourGames(), 5000);
        const TcoRun run = runTco({QStringLiteral("--verify-live")});
        QCOMPARE(run.exitCode, 0);
        const QList<LiveLine> lines = liveLines(run.standardOutput);
        QVERIFY2(lines.size() >= 2, qPrintable(run.standardOutput));
        for (int i = 0; i < lines.size(); ++i) {
            // Frames are numbered from 1 without a gap: the line at index 0 must say 1, the next
            // 2. A lost or repeated line would break the sequence.
            QCOMPARE(lines[i].frame, i + 1);
            QVERIFY(lines[i].reservationsAvailable);
            QVERIFY(lines[i].occupationsAvailable);
        }
        QVERIFY(lines.last().occupied > 0);
        QVERIFY(reportedFigure(run.standardOutput, QStringLiteral("frames")) >= 2);
        // Equal figures mean that every frame counted had its usage tables; with one table absent
        // the usage figure stays at 0, as absentUsageTablesFailTheCheck shows.
        QCOMPARE(reportedFigure(run.standardOutput, QStringLiteral("usage_frames")),
                 reportedFigure(run.standardOutput, QStringLiteral("frames")));
        // Two frames could show the same picture twice; two distinct positions show that something
        // moved between them.
        QVERIFY(reportedFigure(run.standardOutput, QStringLiteral("distinct_positions")) >= 2);
        // Blinking was not asked for in this run, so no phase is reported.
        QCOMPARE(reportedFigure(run.standardOutput, QStringLiteral("phases")), 0);
        QVERIFY(run.standardError.contains(QStringLiteral("SDK snapshot:")));
    }

    void verifyLiveWithoutAGameOnlyWaitsAndFails()
    {
        SKIP_BESIDE_OTHER_GAMES(ourGames(), 5000);
        const TcoRun run = runTco({QStringLiteral("--verify-live")});
        QCOMPARE(run.exitCode, 2);
        QVERIFY(liveLines(run.standardOutput).isEmpty());
        QCOMPARE(reportedFigure(run.standardOutput, QStringLiteral("frames")), 0);
        QVERIFY(run.standardError.contains(QStringLiteral("WAIT")));
        QVERIFY(run.standardError.contains(QStringLiteral("Aucun jeu unique détecté")));
    }

    // A recording asked for must be written: a name already taken stays untouched, a disk that
    // fills stops the recording with its cause; live goes on, and the check fails either way.
    void aRecordingAskedForMustBeWritten_data()
    {
        // An empty "said" means that no message is looked for. The "target" value picks the branch
        // in the test and is also part of the file's name.
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("a new file") << "new" << 0 << QString();
        QTest::newRow("an existing file") << "existing" << 2
                                          << "Enregistrement impossible : le fichier existe déjà";
        QTest::newRow("no file after the switch") << "none" << 2 << "Enregistrement impossible : aucun fichier indiqué";
        QTest::newRow("a disk that fills") << "full" << 2 << "Enregistrement interrompu : disque plein";
    }

    void aRecordingAskedForMustBeWritten()
    {
        QFETCH(QString, target);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        startGame({});
        SKIP_BESIDE_OTHER_GAMES(ourGames(), 5000);
        // One name per row, such as asked-new.tvrec, so the "new" row does not find a file written
        // by another. In the "none" row the path is built but never passed on.
        const QString path = scratch.filePath(QStringLiteral("asked-%1.tvrec").arg(target));
        const QByteArray kept("a file of the player's");
        TcoRun run;
        if (target == QLatin1String("full")) {
            // A disk of 160 KiB, mounted for this run alone; the file is copied out at the end.
            const QString disk = scratch.filePath(QStringLiteral("disk"));
            // The directory has to exist before the script can mount anything on it.
            QVERIFY(QDir().mkpath(disk));
            // $1 is the mount point and $2 the place for the copy; after "shift 2", "$@" is the
            // program with its switches, and --record is added to it. The program's exit code is
            // saved before cp, which would otherwise replace it. The copy is made inside the
            // script because the mount is gone once the namespace ends. Code 77 is kept for a
            // mount that failed.
            const QString script = QStringLiteral("mount -t tmpfs -o size=160k tarvo-test \"$1\" || exit 77; d=$1 out=$2; "
                                                  "shift 2; \"$@\" --record \"$d/r.tvrec\"; code=$?; "
                                                  "cp \"$d/r.tvrec\" \"$out\"; exit $code");
            QProcessEnvironment environment;
            environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=true"));
            // With -m the mount is seen only by this shell and its children. The second "sh" fills
            // $0, so that disk becomes $1 and path $2.
            run = testsupport::runProgram(QStringLiteral("unshare"),
                                          {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                                           QStringLiteral("sh"), disk, path, kBinDir + QStringLiteral("/TarvoTco"),
                                           QStringLiteral("--verify-live")},
                                          environment);
            // unshare itself refuses where no mount namespace can be made (a chroot whose root is no
            // mount point, a container without the right): it says so on its own line.
            if (run.exitCode == 77 || run.standardError.startsWith(QStringLiteral("unshare:"))
                || run.standardError.contains(QStringLiteral("\nunshare:")))
                QSKIP("no file system can be mounted here");
        } else {
            if (target == QLatin1String("existing")) {
                // The file is closed, and so flushed, at the end of this block, before the program
                // starts.
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(kept);
            }
            QStringList arguments{QStringLiteral("--verify-live"), QStringLiteral("--record")};
            // In the "none" row --record stays the last argument, with nothing after it.
            if (target != QLatin1String("none"))
                arguments << path;
            run = runTco(arguments);
        }
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.describe()));
        // Live all along.
        QVERIFY2(reportedFigure(run.standardOutput, QStringLiteral("frames")) >= 2, qPrintable(run.describe()));
        if (!said.isEmpty())
            QVERIFY2(run.standardError.contains(said), qPrintable(run.standardError));
        if (target == QLatin1String("existing")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), kept);
        }
        if (target == QLatin1String("new") || target == QLatin1String("full")) {
            // What was written replays whole.
            const tarvo::RecordingContents contents = tarvo::readRecording(path);
            // This holds for the full disk too: a recording cut short must still read back without
            // a problem, with at least one frame.
            QCOMPARE(contents.problem, QString());
            QVERIFY(!contents.frames.empty());
        }
    }

    void aScreenshotSwitchWithoutAPathFails()
    {
        startGame({});
        SKIP_BESIDE_OTHER_GAMES(ourGames(), 5000);
        const TcoRun run = runTco({QStringLiteral("--verify-live"), QStringLiteral("--screenshot")});
        QCOMPARE(run.exitCode, 2);
        // Frames did arrive, so the exit code 2 comes from the switch without its path and not
        // from a failed attachment.
        QVERIFY(reportedFigure(run.standardOutput, QStringLiteral("frames")) >= 2);
    }

    void absentUsageTablesFailTheCheck_data()
    {
        QTest::addColumn<QString>("option");
        // Says whether reservations should be available; occupations are expected to be the
        // opposite, since each row removes just one of the two tables.
        QTest::addColumn<bool>("reservations");
        QTest::newRow("no reservations") << "--no-reservations" << false;
        QTest::newRow("no occupations") << "--no-occupations" << true;
    }
    void absentUsageTablesFailTheCheck()
    {
        QFETCH(QString, option);
        QFETCH(bool, reservations);
        startGame({option});
        SKIP_BESIDE_OTHER_GAMES(ourGames(), 5000);
        const TcoRun run = runTco({QStringLiteral("--verify-live")});
        QCOMPARE(run.exitCode, 2);
        const QList<LiveLine> lines = liveLines(run.standardOutput);
        QVERIFY(lines.size() >= 2);
        QCOMPARE(lines.last().reservationsAvailable, reservations);
        QCOMPARE(lines.last().occupationsAvailable, !reservations);
        // One missing table is enough for a frame not to count as a usage frame.
        QCOMPARE(reportedFigure(run.standardOutput, QStringLiteral("usage_frames")), 0);
    }

    void verifyTexturesDecodesTheGameImagesAndSavesTheWindow()
    {
        startGame({});
        SKIP_BESIDE_OTHER_GAMES(ourGames(), 5000);
        const QString shot = scratch.filePath(QStringLiteral("shot.png"));
        const TcoRun run = runTco({QStringLiteral("--verify-textures"), QStringLiteral("--screenshot"), shot});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(reportedFigure(run.standardOutput, QStringLiteral("texture_frames")) >= 2);
        QVERIFY(reportedFigure(run.standardOutput, QStringLiteral("decoded_textures")) > 0);
        QVERIFY(!run.standardError.contains(QStringLiteral("Texture decode failed")));
        const QImage image(shot, "PNG");
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(1440, 900));
    }

    void aTextureThatDoesNotDecodeFailsTheCheck()
    {
        startGame({QStringLiteral("--corrupt-texture")});
        SKIP_BESIDE_OTHER_GAMES(ourGames(), 5000);
        const TcoRun run = runTco({QStringLiteral("--verify-textures")});
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.standardError.contains(QStringLiteral("Texture decode failed")));
        // The other images are still decoded: one bad texture fails the check without stopping the
        // rest.
        QVERIFY(reportedFigure(run.standardOutput, QStringLiteral("decoded_textures")) > 0);
    }

    void blinkingSignalsGiveBothPhaseImages_data()
    {
        QTest::addColumn<QStringList>("gameOptions");
        QTest::addColumn<int>("phases");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("blinking") << QStringList() << 2 << 0;
        QTest::newRow("stuck in phase 9") << QStringList{"--blink-stuck"} << 1 << 2;
    }
    void blinkingSignalsGiveBothPhaseImages()
    {
        QFETCH(QStringList, gameOptions);
        QFETCH(int, phases);
        QFETCH(int, exitCode);
        startGame(gameOptions);
        SKIP_BESIDE_OTHER_GAMES(ourGames(), 5000);
        // A folder of its own for each row: in the shared one, the phase 10 image of the
        // "blinking" row would still be there for the "stuck" row, which expects none.
        QTemporaryDir output;
        const QString shot = output.filePath(QStringLiteral("p.png"));
        const TcoRun run = runTco(
            {QStringLiteral("--verify-blink"), QStringLiteral("--verify-live"), QStringLiteral("--screenshot"), shot});
        QCOMPARE(reportedFigure(run.standardOutput, QStringLiteral("phases")), phases);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY(!QImage(shot + QStringLiteral(".phase9.png")).isNull());
        // Checked in both directions: with 2 phases the image must exist, with 1 it must not.
        QCOMPARE(!QImage(shot + QStringLiteral(".phase10.png")).isNull(), phases == 2);
        QVERIFY(!QImage(shot).isNull());
    }
};

// No GUI application is needed here: the window belongs to the TarvoTco process, and QImage reads
// files without one.
QTEST_GUILESS_MAIN(DiagnosticsTest)
#include "tst_diagnostics.moc"
