// The real TarvoTco replaying a recording: from a folder without the SDK library and without any
// game, the diagnostic switches judge the recorded moments; a damaged file is said so, in French.
#include "HostileRecordings.h"
#include "MovingNetwork.h"
#include "history/HistoryStore.h"
#include "history/RecordingWriter.h"
#include "conversion/LiveDataBuilder.h"
#include "tests/support/ProgramRun.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

using TcoRun = testsupport::ProgramRun;

TcoRun runTco(const QString &program, const QStringList &arguments)
{
    return testsupport::runProgram(program, arguments);
}

// Sixty captures of the moving network, a quarter of a second apart, recorded; with `images`,
// every signal names its image there.
void record(const QString &path, const QString &images = QString())
{
    // The writer is declared after the store, so it is destroyed first; the listener below holds a
    // reference to it and must be detached before this function ends.
    tarvo::HistoryStore store;
    tarvo::RecordingWriter writer;
    QString error;
    // QVERIFY2 returns only from this helper. A failed start marks the test as failed, but the
    // calling test still goes on to its next line.
    QVERIFY2(writer.start(path, error), qPrintable(error));
    store.setListener([&writer](const tarvo::HistoryFramePtr &frame) { writer.enqueue(frame); });
    // A fixed start time keeps the recording independent of the clock. Step 0 falls on it and step
    // 59 lands 59 * 250 = 14750 ms later.
    const qint64 start = 1765000000000;
    // Without an images folder the second argument is false and the path is empty, so the default
    // call records signals that have no image.
    for (int step = 0; step < 60; ++step)
        store.append(movingNetworkAt(step, !images.isEmpty(), QFile::encodeName(images).toStdString()),
                     start + step * 250, 5, 4242, QStringLiteral("12:00:00.000"));
    // Detach before stopping, so that no frame reaches a writer that is being closed. The callers
    // read, cut or replay the file as soon as this returns.
    store.setListener(nullptr);
    writer.stop();
}

} // namespace

// One instance serves the whole run, so the tests share the folder and the copied program. Their
// recordings must keep distinct names there. The hostile rows use a temporary folder of their own
// instead.
class ReplayTest : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    QString program; // TarvoTco copied alone into a folder: no SDK library beside it

private slots:
    // Qt Test runs this once before the other slots, and a failure here keeps them from running.
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        program = folder.filePath(QStringLiteral("TarvoTco"));
        QVERIFY(QFile::copy(QStringLiteral(TARVO_PROGRAM), program));
        // Guards the premise of the tests: if the library ever sat beside the copy, the replays
        // would no longer show that the program does without it.
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("libKorvelSDK.so"))));
    }

    void replayIsVerifiedWithoutGameOrLibrary()
    {
        const QString path = folder.filePath(QStringLiteral("run.tvrec"));
        record(path);
        const QString shot = folder.filePath(QStringLiteral("replay.png"));
        const TcoRun run = runTco(program, {QStringLiteral("--replay"), path, QStringLiteral("--verify-textures"),
                                            QStringLiteral("--verify-map"), QStringLiteral("--screenshot"), shot});
        // Textures: the recording's signals have no image, so the texture verdict fails (2), but
        // every recorded moment was judged as a live one.
        static const QRegularExpression live(QStringLiteral(
            "^LIVE \\d+ signal_states=\\d+ capture_ms=5 reserved=\\d+ available=[01] occupied=5 available=1$"));
        // The output is split first because ^ and $ must frame one line, not the whole text. The
        // capture_ms=5 in the pattern equals the 5 that record() passes to append, so change both
        // together. Sixty moments are recorded and twenty matching lines are enough, so the test
        // does not depend on each moment being reported.
        int lines = 0;
        for (const QString &line : run.standardOutput.split(QLatin1Char('\n')))
            lines += live.match(line).hasMatch() ? 1 : 0;
        QVERIFY2(lines >= 20, qPrintable(run.standardOutput + run.standardError));
        QVERIFY2(run.standardOutput.contains(QStringLiteral("VERIFY frames=")), qPrintable(run.standardOutput));
        // QImage is null when the file is missing or cannot be decoded, so this checks both that
        // the screenshot was written and that it is a readable picture.
        QVERIFY(!QImage(shot).isNull());

        // The same recording with the live verdict alone must succeed, as the missing images no
        // longer count.
        const TcoRun verified = runTco(program, {QStringLiteral("--replay"), path, QStringLiteral("--verify-live")});
        QVERIFY2(verified.exitCode == 0, qPrintable(verified.standardOutput + verified.standardError));
    }

    // A replay shows the images the recording carries, and reads none from the paths it names:
    // gone since, they still show; there since, they are not read.
    void aReplayShowsTheRecordedImagesOnly_data()
    {
        // The flag also ends up in the file names: true gives images-1 and images-1.tvrec, false
        // gives images-0 and images-0.tvrec, so the two rows cannot see each other's images.
        QTest::addColumn<bool>("presentWhenRecorded");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("carried, gone since") << true << 0;
        QTest::newRow("not carried, there since") << false << 2;
    }

    void aReplayShowsTheRecordedImagesOnly()
    {
        QFETCH(bool, presentWhenRecorded);
        QFETCH(int, exitCode);
        const QString images = folder.filePath(QStringLiteral("images-%1").arg(presentWhenRecorded));
        QVERIFY(QDir().mkpath(images));
        // Writes signal-0.png to signal-3.png, with hues 0, 80, 160 and 240 so that the four
        // images differ. The count of four is what decoded_textures is compared with below.
        const auto makeImages = [&images] {
            for (int aspect = 0; aspect < 4; ++aspect) {
                QImage image(8, 8, QImage::Format_RGB32);
                image.fill(QColor::fromHsv(aspect * 80, 200, 200));
                QVERIFY(image.save(images + QStringLiteral("/signal-%1.png").arg(aspect)));
            }
        };
        // The order matters: images must exist before record() to be carried, and must be removed
        // or created only after it, so that the disk and the recording disagree when the replay
        // starts.
        if (presentWhenRecorded)
            makeImages();
        const QString path = folder.filePath(QStringLiteral("images-%1.tvrec").arg(presentWhenRecorded));
        record(path, images);
        if (presentWhenRecorded)
            QVERIFY(QDir(images).removeRecursively());
        else
            makeImages();
        const TcoRun run = runTco(program, {QStringLiteral("--replay"), path, QStringLiteral("--verify-textures")});
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.describe()));
        const int decoded = testsupport::reportedFigure(run.standardOutput, QStringLiteral("decoded_textures"));
        // All or nothing: four means each carried image was decoded, and zero means the files now
        // on disk were left alone.
        QVERIFY2(presentWhenRecorded ? decoded == 4 : decoded == 0, qPrintable(run.standardOutput));
    }

    void damagedReplayIsSaidAndDoesNotCrash()
    {
        const QString path = folder.filePath(QStringLiteral("cut.tvrec"));
        record(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Halving the size keeps the beginning intact and drops the end, which leaves whole
        // moments before the cut.
        QVERIFY(file.resize(file.size() / 2));
        file.close();
        // What is readable replays and the report still sees live moments, but a damaged file
        // does not pass.
        const TcoRun cut = runTco(program, {QStringLiteral("--replay"), path, QStringLiteral("--verify-live")});
        QVERIFY2(cut.finished && cut.exitCode == 2, qPrintable(cut.describe()));
        QVERIFY2(testsupport::reportedFigure(cut.standardOutput, QStringLiteral("frames")) > 1, qPrintable(cut.describe()));
        QVERIFY2(cut.standardError.contains(QStringLiteral("Enregistrement tronqué à l’octet")), qPrintable(cut.describe()));

        const QString junk = folder.filePath(QStringLiteral("junk.tvrec"));
        QFile other(junk);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("not a recording at all");
        other.close();
        // Nothing to replay: no live moment, the verdict fails, the program ends normally.
        const TcoRun refused = runTco(program, {QStringLiteral("--replay"), junk, QStringLiteral("--verify-live")});
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.standardError.contains(QStringLiteral("Ce fichier n’est pas un enregistrement de Tarvo TCO")),
                 qPrintable(refused.standardError));
    }

    void hostileReplaysEndWithAVerdict_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("said");
        // The eight moments asked for here are the "8 moments lisibles avant" in the expected
        // messages.
        const hostile::Sound sound = hostile::soundRecording(8);
        // 48,000,000 for 2,000,000 tracks makes 24 for each. The offset 7804 depends on what
        // precedes the table, so a change to the sound recording or to the format moves it.
        QTest::newRow("two million tracks")
            << "bomb.tvrec" << hostile::bomb(sound, tarvo::HistoryTable::Tracks, 48'000'000)
            << "Enregistrement refusé à l’octet 7804 : table des voies trop grande (2 000 000 enregistrements, au "
               "plus 1 000 000) · 8 moments lisibles avant";
        QByteArray chain;
        QBuffer buffer(&chain);
        buffer.open(QIODevice::WriteOnly);
        // Seventy patches exceed the limit of 64, and the message names 65 because the refusal
        // comes at the first version too many.
        hostile::patchChain(sound, buffer, tarvo::HistoryTable::Tracks, 2400, 70);
        QTest::newRow("seventy patches") << "chain.tvrec" << chain
                                         << "chaîne de versions de la table des voies trop longue (65 versions, au plus 64)";
        // Within a capture's limits, more than a replay may decode besides the history.
        QTest::newRow("nine tables at their largest")
            << "largest.tvrec"
            << hostile::largeMoment(sound, {tarvo::HistoryTable::Trains, tarvo::HistoryTable::TrainServices,
                                            tarvo::HistoryTable::TrainDetails, tarvo::HistoryTable::Tracks,
                                            tarvo::HistoryTable::Stations, tarvo::HistoryTable::Platforms,
                                            tarvo::HistoryTable::SignalRecords, tarvo::HistoryTable::TrackNodes,
                                            tarvo::HistoryTable::SignalStates})
            << "moment trop volumineux pour la mémoire de l’historique (490 Mo une fois décodé, au plus 128 Mo) · 8 "
               "moments lisibles avant";
        QTest::newRow("an unreadable moment") << "undecodable.tvrec" << hostile::undecodableMoment(sound, 20)
                                              << "Ce moment de l’historique est illisible";
        // In this row and the next, the name selects what the test creates, and the bytes stay
        // empty because they are not used.
        QTest::newRow("named pipe without writer") << "fifo" << QByteArray()
                                                   << "Impossible d’ouvrir l’enregistrement : ce n’est pas un fichier ordinaire";
        QTest::newRow("folder") << "folder" << QByteArray() << "Impossible d’ouvrir l’enregistrement : c’est un dossier";
    }

    void hostileReplaysEndWithAVerdict()
    {
        // Each ends on its own, fails the verdict and says why in French.
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (name == QLatin1String("fifo")) {
            // Opening a pipe for reading normally blocks until a writer appears. None ever does
            // here, so the program has to recognise the pipe without waiting on it.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (name == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        const TcoRun run = runTco(program, {QStringLiteral("--replay"), path, QStringLiteral("--verify-live")});
        QVERIFY2(run.finished && run.exitCode == 2, qPrintable(run.describe()));
        // The report line is expected even when nothing could be opened, as with the pipe and the
        // folder.
        QVERIFY2(run.standardOutput.contains(QStringLiteral("VERIFY frames=")), qPrintable(run.describe()));
        QVERIFY2(run.standardError.contains(said), qPrintable(run.describe()));
    }
};

// No GUI application is created in the test process; QImage works without one.
QTEST_GUILESS_MAIN(ReplayTest)
#include "tst_replay.moc"
