// The real TarvoTco against a stand-in library gone hostile (KORVEL_HOSTILE, standin/README.md):
// each run must end with a verdict, without a crash, and say what happened.
#include "standin/support/StandinGameProcess.h"
#include "tests/images/ImageFiles.h"
#include "tests/support/OtherGames.h"
#include "tests/support/ProgramRun.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kBinDir = QStringLiteral(TARVO_BIN_DIR);

using testsupport::reportedFigure;
using TcoRun = testsupport::ProgramRun;

// The report comes 8 s after start-up; a program that has not ended a minute later hangs.
TcoRun runTco(const QStringList &arguments, const QString &hostile, const QString &faults = QString())
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=true"));
    environment.insert(QStringLiteral("KORVEL_HOSTILE"), hostile);
    if (!faults.isEmpty())
        environment.insert(QStringLiteral("KORVEL_FAULT"), faults);
    return testsupport::runProgram(kBinDir + QStringLiteral("/TarvoTco"), arguments, environment);
}

} // namespace

class HostileGameTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<standin::StandinGameProcess> game;
    QTemporaryDir scratch;

    void startGame()
    {
        game = std::make_unique<standin::StandinGameProcess>();
        QString error;
        const QStringList arguments{QStringLiteral("--preset"), QStringLiteral("demo"),
                                    QStringLiteral("--exit-with-parent"), QStringLiteral("--texture-dir"),
                                    scratch.filePath(QStringLiteral("textures"))};
        QVERIFY2(game->start(kBinDir + QStringLiteral("/TarvoRails.exe"), arguments, 20000, error), qPrintable(error));
    }

    QList<std::uint32_t> ourGames() const
    {
        return game ? QList<std::uint32_t>{game->pid()} : QList<std::uint32_t>{};
    }

private slots:
    void initTestCase() { QVERIFY(scratch.isValid()); }
    void cleanup() { game.reset(); }

    // Image files no game should name: the check ends with its verdict and says which failed.
    void hostileImageFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("a gigabyte declaring a gigabyte of text") << "bomb";
    }
    void hostileImageFiles()
    {
        QFETCH(QString, kind);
        const QString path = scratch.filePath(kind + QStringLiteral(".png"));
        if (!QFile::exists(path)) {
            if (kind == QLatin1String("fifo")) {
                QVERIFY(imagefiles::makeFifo(path));
            } else {
                // A header, then a text chunk declaring 1e9 bytes, in a sparse gigabyte.
                QVERIFY(imagefiles::write(path, imagefiles::pngWithHugeTextChunk()));
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(1LL << 30));
            }
        }
        startGame();
        SKIP_BESIDE_OTHER_GAMES(ourGames(), 5000);
        const TcoRun run = runTco({QStringLiteral("--verify-textures")}, QStringLiteral("texture=") + path);
        QVERIFY2(run.finished, qPrintable(run.describe()));
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(reportedFigure(run.standardOutput, QStringLiteral("frames")) >= 2, qPrintable(run.describe()));
        // Read once for the whole program: not on every map, nor once more by the map item.
        QCOMPARE(run.standardError.count(QStringLiteral("Texture decode failed")), 1);
    }

    // Tables far beyond any network: refused, the status names the table, nothing is drawn.
    void tablesOverTheBudgetAreRefused_data()
    {
        QTest::addColumn<QString>("hostile");
        QTest::addColumn<QString>("status");
        QTest::newRow("2,000,000 signals") << "count=CopySignals:2000000"
                                           << "Capture refusée : table des signaux trop grande";
        QTest::newRow("1,000,000 trains on one track") << "count=CopyTrains:1000000:onetrack"
                                                       << "Capture refusée : table des trains trop grande";
        QTest::newRow("3,000,000 texture records") << "count=CopySignalTextures:3000000"
                                                   << "Capture refusée : table des images des signaux trop grande";
        QTest::newRow("1,000,000 reservations and occupations")
            << "count=CopyTrackReservations:1000000,count=CopyTrackOccupations:1000000"
            << "Capture refusée : table des réservations trop grande";
        QTest::newRow("texture records under their count, over the bytes") << "count=CopySignalTextures:250000"
                                                                          << "Capture refusée : trop volumineuse";
    }
    void tablesOverTheBudgetAreRefused()
    {
        QFETCH(QString, hostile);
        QFETCH(QString, status);
        startGame();
        SKIP_BESIDE_OTHER_GAMES(ourGames(), 5000);
        const TcoRun run = runTco({QStringLiteral("--verify-live")}, hostile);
        QVERIFY2(run.finished, qPrintable(run.describe()));
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(reportedFigure(run.standardOutput, QStringLiteral("frames")), 0);
        QVERIFY2(run.standardError.contains(status), qPrintable(run.describe()));
    }

    // Many records below the budget: the window keeps up (maps keep coming) and passes.
    void manyRecordsBelowTheBudget_data()
    {
        QTest::addColumn<QString>("hostile");
        QTest::newRow("50,000 trains on one track") << "count=CopyTrains:50000:onetrack";
    }
    void manyRecordsBelowTheBudget()
    {
        QFETCH(QString, hostile);
        startGame();
        SKIP_BESIDE_OTHER_GAMES(ourGames(), 5000);
        const TcoRun run = runTco({QStringLiteral("--verify-live")}, hostile);
        QVERIFY2(run.finished, qPrintable(run.describe()));
        QCOMPARE(run.exitCode, 0);
        QVERIFY(reportedFigure(run.standardOutput, QStringLiteral("frames")) >= 2);
    }

    // Texts no game should send: the run passes, and the library's own text stays in the log.
    void hostileTextsAreShownSafely()
    {
        startGame();
        SKIP_BESIDE_OTHER_GAMES(ourGames(), 5000);
        const TcoRun run = runTco({QStringLiteral("--verify-live")},
                                  QStringLiteral("text=combining,statustext=rlo,speed=inf"),
                                  QStringLiteral("CaptureSnapshot:2:6"));
        QVERIFY2(run.finished, qPrintable(run.describe()));
        QCOMPARE(run.exitCode, 0);
        // The status row: French, naming the operation and the code (the game still runs).
        QVERIFY2(run.standardError.contains(QStringLiteral("Le jeu ne répond plus : il tourne encore mais ne met plus son état à jour (CaptureSnapshot, code 6)")),
                 qPrintable(run.describe()));
        // The log: the library's text whole, its override written out.
        QVERIFY2(run.standardError.contains(QStringLiteral("\\u{202e}The operation failed")), qPrintable(run.describe()));
    }

    void emptyStatusTextsGetAFrenchFallback()
    {
        startGame();
        SKIP_BESIDE_OTHER_GAMES(ourGames(), 5000);
        const TcoRun run = runTco({QStringLiteral("--verify-live")}, QStringLiteral("statustext=empty"),
                                  QStringLiteral("CaptureSnapshot:2:42"));
        QVERIFY2(run.finished, qPrintable(run.describe()));
        QVERIFY2(run.standardError.contains(QStringLiteral("Erreur inconnue du SDK (CaptureSnapshot, code 42)")),
                 qPrintable(run.describe()));
    }

    // A library call that never returns: the program still ends once its window closes (here at
    // the smoke test's quit, 3.5 s after start-up).
    void aHungCallDoesNotKeepTheProgramAlive()
    {
        startGame();
        SKIP_BESIDE_OTHER_GAMES(ourGames(), 5000);
        const TcoRun run = runTco({QStringLiteral("--smoke")}, QStringLiteral("hang=CaptureSnapshot@3"));
        QVERIFY2(run.finished, qPrintable(run.describe()));
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.standardError.contains(QStringLiteral("left to the system")), qPrintable(run.describe()));
    }
};

QTEST_GUILESS_MAIN(HostileGameTest)
#include "tst_hostile.moc"
