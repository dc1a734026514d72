/*
 * Feeds the live snapshots of an unattended run into one LiveVerification and turns the result
 * into stdout lines and an exit code. Frame counting and blink sampling both add to that shared
 * state and the final report reads it, so the report has to come last. Image decoding and window
 * grabs are handed over as callbacks.
 */
#include "DiagnosticRun.h"

#include "backend/Backend.h"
#include "images/ImageLoader.h"
#include "live/LiveSnapshot.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

namespace tarvo {

namespace {

void print(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    // Output to a pipe is usually block-buffered: without the flush a reader would get the lines
    // late, or lose them if the process is terminated.
    std::fflush(stdout);
}

} // namespace

DiagnosticRun::DiagnosticRun(const Backend &backend, const QQmlApplicationEngine &engine,
                             ImageLoader &images, const QStringList &arguments, QObject *parent)
    : QObject(parent), backend(backend), engine(engine), images(images), arguments(arguments)
{
}

LiveVerification::TextureDecode DiagnosticRun::decodeTexture(const QString &path)
{
    using TextureDecode = LiveVerification::TextureDecode;
    // The loader logs a failure once, when its decode ends.
    switch (images.request(path).status) {
    case ImageLoader::Status::Ready:
        return TextureDecode::Decoded;
    case ImageLoader::Status::Failed:
        return TextureDecode::Failed;
    // Both mean that there is no result yet, so the path stays pending and is asked for again.
    case ImageLoader::Status::Pending:
    case ImageLoader::Status::Deferred:
        break;
    }
    return TextureDecode::Pending;
}

QQuickWindow *DiagnosticRun::rootWindow() const
{
    const QList<QObject *> roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

QString DiagnosticRun::screenshotPath() const
{
    const qsizetype index = arguments.indexOf(QStringLiteral("--screenshot"));
    return index >= 0 && index + 1 < arguments.size() ? arguments.at(index + 1) : QString();
}

void DiagnosticRun::countFrame(bool textureCheck)
{
    const LiveSnapshotPtr snapshot = backend.snapshot();
    const LiveHeader &header = snapshot->header;
    // The values are logged as QVariants, as the lines have always shown them.
    if (!verification.countFrame(*snapshot, textureCheck, [this](const QString &path) { return decodeTexture(path); })) {
        qInfo() << "WAIT" << QVariant(header.status);
        return;
    }
    // Built after the count, so the number includes this frame: the first live snapshot prints
    // "LIVE 1".
    print(verification.liveLine(*snapshot));
    if (header.waitsAvailable)
        print(LiveVerification::waitsLine(verification.frames, *snapshot));
    qInfo() << "LIVE" << verification.frames << QVariant(header.updated) << "captureMs"
            << QVariant(qlonglong(header.captureMs)) << "positioned" << QVariant(header.positionedCount)
            << "reservations" << QVariant(header.reservationsAvailable) << qsizetype(snapshot->reservations->size())
            << "occupation" << QVariant(header.occupationsAvailable) << qsizetype(snapshot->occupations->size());
}

void DiagnosticRun::sampleBlink()
{
    if (engine.rootObjects().isEmpty())
        return;
    // With "--screenshot out.png", phase 9 is saved as out.png.phase9.png. Without a path or a
    // window the callback answers false, the phase stays unsaved and a blink check ends in code 2.
    verification.sampleBlink(*backend.snapshot(), [this](int phase) {
        QQuickWindow *window = rootWindow();
        const QString path = screenshotPath();
        return window && !path.isNull()
            && window->grabWindow().save(path + QStringLiteral(".phase%1.png").arg(phase));
    });
}

int DiagnosticRun::report(bool textureCheck, bool blinkCheck)
{
    // Starts true so that a run without --screenshot is not failed for having no image.
    bool screenshotPassed = true;
    if (arguments.contains(QStringLiteral("--screenshot"))) {
        const QString path = screenshotPath();
        QQuickWindow *window = rootWindow();
        screenshotPassed = !path.isNull() && window && window->grabWindow().save(path);
    }

    if (textureCheck) {
        // Picks up decodes that ended after the last counted snapshot. It has to precede the
        // verdict, which fails on a path still pending.
        verification.settlePending([this](const QString &path) { return decodeTexture(path); });
        for (const QString &path : std::as_const(verification.pendingTextures))
            qWarning() << "Texture decode failed" << path << "still reading at the report";
    }
    if (arguments.contains(QStringLiteral("--record"))) {
        const Timeline *timeline = backend.pastTimeline();
        // Also true when the recording never started. Set before the verdict, which reads it.
        verification.recordingLost = timeline->recordingFailed() || !timeline->isRecording();
        if (verification.recordingLost)
            qWarning().noquote() << "Recording asked for and not written:" << timeline->problem();
    }
    print(verification.verifyLine());
    print(verification.blinkLine());
    int code = verification.verdict(screenshotPassed, textureCheck, blinkCheck);
    // A replay is judged on the whole file: moments kept before a damage do not make it pass.
    const Timeline *timeline = backend.pastTimeline();
    if (timeline->isReplaying() && !timeline->replayDamage().isEmpty()) {
        qWarning().noquote() << "Replayed recording damaged:" << timeline->replayDamage();
        code = 2;
    }
    // This only asks the event loop to stop, so the return below is still reached.
    QCoreApplication::exit(code);
    return code;
}

} // namespace tarvo
