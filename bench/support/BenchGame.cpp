#include "BenchGame.h"

#include "sdk/SnapshotCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <exception>

namespace tarvo::bench {

bool BenchGame::start(const QString &preset)
{
    presetName = preset;
    const QString game = QCoreApplication::applicationDirPath() + QStringLiteral("/TarvoRails.exe");
    QString error;
    // The huge network takes a while to generate on a loaded machine.
    if (process.start(game, {QStringLiteral("--preset"), preset}, 120000, error))
        return true;
    std::fprintf(stderr, "cannot start %s --preset %s: %s\n", qPrintable(game), qPrintable(preset),
                 qPrintable(error));
    return false;
}

std::unique_ptr<SdkSession> BenchGame::openSession()
{
    QElapsedTimer waiting;
    waiting.start();
    QString lastError;
    // The limit is checked only between attempts, so one begun at 29.9 s still runs to its end.
    while (waiting.elapsed() < 30000) {
        try {
            auto session = std::make_unique<SdkSession>(pid());
            session->open();
            // The result is dropped: the call is a probe, and an exception from it sends the loop
            // round again.
            captureSnapshot(session->handle());
            return session;
        } catch (const std::exception &error) {
            // Unwinding has already destroyed this attempt's session, so the next try opens a new
            // one; only the latest error is kept for the message.
            lastError = QString::fromUtf8(error.what());
            QThread::msleep(100);
        }
    }
    std::fprintf(stderr, "%s: no snapshot: %s\n", qPrintable(presetName), qPrintable(lastError));
    return nullptr;
}

} // namespace tarvo::bench
