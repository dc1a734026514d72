// The unattended diagnostic modes: a frame counter on every Backend update, a blink sampler
// and a final report whose verdict becomes the exit code.
#pragma once

#include "LiveVerification.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QQmlApplicationEngine;
class QQuickWindow;

namespace tarvo {

class Backend;
class ImageLoader;

class DiagnosticRun : public QObject
{
    Q_OBJECT

public:
    // Texture files are decoded through `images`, in the background.
    DiagnosticRun(const Backend &backend, const QQmlApplicationEngine &engine, ImageLoader &images,
                  const QStringList &arguments, QObject *parent = nullptr);

    // Run on every `changed` of the Backend.
    void countFrame(bool textureCheck);
    // Run every 100 ms with --verify-blink.
    void sampleBlink();
    // Run once; ends the event loop with 0 (passed) or 2 (failed) and returns that code.
    int report(bool textureCheck, bool blinkCheck);

private:
    QQuickWindow *rootWindow() const;
    // The argument after --screenshot, or a null string when there is none.
    QString screenshotPath() const;
    LiveVerification::TextureDecode decodeTexture(const QString &path);

    const Backend &backend;
    const QQmlApplicationEngine &engine;
    ImageLoader &images;
    const QStringList arguments;
    LiveVerification verification;
};

} // namespace tarvo
