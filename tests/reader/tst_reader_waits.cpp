// Why trains wait, read live from the stand-in game under block working at `large`, with one train
// made to stop for no reason: every train that stands longer than ten seconds is explained (but
// for the moment between its way clearing and its start), except that one, which raises one
// "without a visible cause" alert.
//
// This executable sits in bin/, beside libKorvelSDK.so and TarvoRails.exe (see tst_reader_live).
#include "ReaderHarness.h"
#include "sdk/SdkLoader.h"
#include "standin/support/StandinGameProcess.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "live/LiveDataMap.h"

namespace {

// Game time runs four times as fast: trains meet, wait and leave more often in a minute.
constexpr int kPlayMs = 60000;
constexpr qint64 kExplainedAfterMs = 10000;
constexpr qint64 kStartingMs = 1000;

} // namespace

class ReaderWaitsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QString error;
        QVERIFY2(tarvo::loadSdk(error), qPrintable(error));
    }

    void everyLongStopIsExplainedButTheFault()
    {
        standin::StandinGameProcess game;
        QString error;
        QVERIFY2(game.start(QCoreApplication::applicationDirPath() + QStringLiteral("/TarvoRails.exe"),
                            {QStringLiteral("--preset"), QStringLiteral("large"), QStringLiteral("--stuck-train"),
                             QStringLiteral("--time-scale"), QStringLiteral("4"), QStringLiteral("--exit-with-parent"),
                             QStringLiteral("--texture-dir"), folder.filePath(QStringLiteral("textures"))},
                            60000, error),
                 qPrintable(error));
        const QRegularExpressionMatch printed =
            QRegularExpression(QStringLiteral("^TarvoRails.exe stuck train=(\\S+)$"), QRegularExpression::MultilineOption)
                .match(game.standardOutput());
        QVERIFY2(printed.hasMatch(), qPrintable(game.standardOutput()));
        const std::uint64_t stuck = tarvo::parseId(printed.captured(1));
        QVERIFY(stuck != 0);

        RunningReader running;
        ReplyCollector collector(running.reader);
        running.reader.setConnectionTarget(targetOf(1, game.pid()));
        QElapsedTimer played;
        played.start();
        int live = 0, longStops = 0;
        qint64 alertStart = 0;
        QStringList unexplained;
        QHash<std::uint64_t, qint64> unexplainedSince;
        while (played.elapsed() < kPlayMs || alertStart == 0) {
            QVERIFY2(played.elapsed() < 3 * kPlayMs, "the stuck train raised no alert");
            QTest::qWait(100);
            const QList<ReplyCollector::Reply> replies = std::exchange(collector.replies, {});
            for (const ReplyCollector::Reply &reply : replies) {
                const tarvo::LiveSnapshot &snapshot = *reply.snapshot;
                if (!snapshot.header.live)
                    continue;
                ++live;
                QVERIFY(snapshot.header.waitsAvailable);
                // A train whose way has just cleared stands a capture or two before it moves,
                // with nothing left that holds it: that is no fault.
                QHash<std::uint64_t, qint64> stillUnexplained;
                for (const tarvo::TrainWait &wait : *snapshot.waits) {
                    if (snapshot.header.momentMs - wait.stoppedSinceMs <= kExplainedAfterMs)
                        continue;
                    ++longStops;
                    if (wait.cause != tarvo::WaitCause::NoVisibleCause || wait.train == stuck)
                        continue;
                    const qint64 since = unexplainedSince.value(wait.train, snapshot.header.momentMs);
                    stillUnexplained.insert(wait.train, since);
                    if (snapshot.header.momentMs - since > kStartingMs)
                        unexplained << tarvo::formatId(wait.train);
                }
                unexplainedSince = stillUnexplained;
                for (const tarvo::WaitAlert &alert : *snapshot.alerts) {
                    if (alert.kind != tarvo::AlertKind::NoVisibleCause)
                        continue;
                    QCOMPARE(alert.trains, std::vector<std::uint64_t>{stuck});
                    // One alert, from its start on.
                    QVERIFY(alertStart == 0 || alert.startedMs == alertStart);
                    alertStart = alert.startedMs;
                }
            }
            unexplained.removeDuplicates();
            QVERIFY2(unexplained.isEmpty(), qPrintable(unexplained.join(QLatin1Char(' '))));
        }
        QVERIFY(live > 100);
        QVERIFY(longStops > 0);
    }
};

QTEST_GUILESS_MAIN(ReaderWaitsTest)
#include "tst_reader_waits.moc"
