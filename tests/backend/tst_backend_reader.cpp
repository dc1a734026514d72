// The Backend over its real reader thread, with an in-process fake of the SDK library: replies
// cross the threads through the queued connection, and destruction waits for a running capture.
#include "backend/Backend.h"
#include "tests/reader/FakeSdk.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <memory>
#include <thread>

using tarvo::Backend;

namespace {

constexpr std::uint32_t kPid = 4321;

QString status(const Backend &backend)
{
    return backend.data().value("status").toString();
}

} // namespace

class BackendReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { fakesdk::install(); }
    void init() { fakesdk::reset(); }
    void cleanup() { fakesdk::openGate(); }

    void liveRepliesReachTheBackendOnItsThread()
    {
        Backend backend;
        int changes = 0;
        int liveChanges = 0;
        bool offThread = false;
        connect(&backend, &Backend::changed, this, [&] {
            ++changes;
            offThread = offThread || QThread::currentThread() != thread();
            if (backend.data().value("live").toBool())
                ++liveChanges;
        });

        backend.connectGame(QString::number(kPid));
        QCOMPARE(status(backend), QStringLiteral("Connexion…"));
        // Several replies in a row: each one taken clears replyPending, or the reader would
        // stop after the first.
        QTRY_VERIFY_WITH_TIMEOUT(liveChanges >= 3, 5000);
        QVERIFY(!offThread);
        QCOMPARE(status(backend), QStringLiteral("Connecté · PID %1").arg(kPid));
        QCOMPARE(backend.data().value("trainCount"), QVariant(fakesdk::kTrainCount));
        QCOMPARE(fakesdk::state().lastOpenedPid.load(), kPid);
        QCOMPARE(fakesdk::state().opens.load(), 1);

        backend.disconnectGame();
        QCOMPARE(status(backend), QStringLiteral("Déconnecté"));
        const int changesAtDisconnect = changes;
        QTRY_COMPARE_WITH_TIMEOUT(fakesdk::state().closes.load(), 1, 3000);
        // A reply already on its way belongs to the closed connection: nothing changes.
        QTest::qWait(600);
        QCOMPARE(changes, changesAtDisconnect);
        QCOMPARE(status(backend), QStringLiteral("Déconnecté"));
    }

    // A capture that does not return: stopping gives up after its wait and says so, and succeeds
    // once the call has come back.
    void stoppingGivesUpOnACallThatDoesNotReturn()
    {
        fakesdk::closeGate();
        Backend backend;
        backend.connectGame(QString::number(kPid));
        QVERIFY(fakesdk::waitForCaptureAtGate(5000));
        QVERIFY(!backend.stopReader(200));
        fakesdk::openGate();
        QVERIFY(backend.stopReader(30000));
        QCOMPARE(fakesdk::state().closes.load(), 1);
    }

    void destroyedDuringCaptureWaitsForItAndTheClosing()
    {
        fakesdk::closeGate();
        auto backend = std::make_unique<Backend>();
        backend->connectGame(QString::number(kPid));
        QVERIFY(fakesdk::waitForCaptureAtGate(5000));

        static constexpr int kHeldMs = 400;
        std::thread releaser([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(kHeldMs));
            fakesdk::openGate();
        });
        QElapsedTimer destroying;
        destroying.start();
        backend.reset();
        const qint64 destroyedAfterMs = destroying.elapsed();
        const int capturesAtReturn = fakesdk::state().captures.load();
        const int releasesAtReturn = fakesdk::state().releases.load();
        const int closesAtReturn = fakesdk::state().closes.load();
        releaser.join();

        QVERIFY2(destroyedAfterMs >= kHeldMs - 50, qPrintable(QString::number(destroyedAfterMs)));
        QCOMPARE(capturesAtReturn, 1);
        QCOMPARE(closesAtReturn, 1);
        QCOMPARE(releasesAtReturn, 1);
        // The capture's reply was emitted for a Backend that no longer exists: it goes nowhere.
        QTest::qWait(100);
    }
};

QTEST_GUILESS_MAIN(BackendReaderTest)
#include "tst_backend_reader.moc"
