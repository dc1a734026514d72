#include "DiagnosticRun.h"

#include "backend/Backend.h"

#include <QCoreApplication>
#include <QDebug>
#include <QImage>
#include <QImageReader>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

namespace {

void print(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fflush(stdout);
}

bool decodeTexture(const QString &path)
{
    QImageReader reader(path);
    reader.setScaledSize(QSize(64, 64));
    if (!reader.read().isNull())
        return true;
    qWarning() << "Texture decode failed" << path << reader.errorString();
    return false;
}

} // namespace

DiagnosticRun::DiagnosticRun(const Backend &backend, const QQmlApplicationEngine &engine,
                             const QStringList &arguments, QObject *parent)
    : QObject(parent), backend(backend), engine(engine), arguments(arguments)
{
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
    const QVariantMap map = backend.data();
    if (!verification.countFrame(map, textureCheck, decodeTexture)) {
        qInfo() << "WAIT" << map.value(QStringLiteral("status"));
        return;
    }
    print(verification.liveLine(map));
    qInfo() << "LIVE" << verification.frames << map.value(QStringLiteral("updated")) << "captureMs"
            << map.value(QStringLiteral("captureMs")) << "positioned" << map.value(QStringLiteral("positionedCount"))
            << "reservations" << map.value(QStringLiteral("reservationsAvailable"))
            << map.value(QStringLiteral("mapReservations")).toList().size() << "occupation"
            << map.value(QStringLiteral("occupationsAvailable"))
            << map.value(QStringLiteral("mapOccupations")).toList().size();
}

void DiagnosticRun::sampleBlink()
{
    if (engine.rootObjects().isEmpty())
        return;
    verification.sampleBlink(backend.data(), [this](int phase) {
        QQuickWindow *window = rootWindow();
        const QString path = screenshotPath();
        return window && !path.isNull()
            && window->grabWindow().save(path + QStringLiteral(".phase%1.png").arg(phase));
    });
}

int DiagnosticRun::report(bool textureCheck, bool blinkCheck)
{
    bool screenshotPassed = true;
    if (arguments.contains(QStringLiteral("--screenshot"))) {
        const QString path = screenshotPath();
        QQuickWindow *window = rootWindow();
        screenshotPassed = !path.isNull() && window && window->grabWindow().save(path);
    }

    print(verification.verifyLine());
    print(verification.blinkLine());
    const int code = verification.verdict(screenshotPassed, textureCheck, blinkCheck);
    QCoreApplication::exit(code);
    return code;
}
