#include "DiagnosticRun.h"

#include "backend/Backend.h"

#include <QDebug>
#include <QImage>
#include <QImageReader>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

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
    if (!map.value(QStringLiteral("live")).toBool()) {
        qInfo() << "WAIT" << map.value(QStringLiteral("status"));
        return;
    }
    ++frames;

    const QVariantList trains = map.value(QStringLiteral("trains")).toList();
    if (!trains.isEmpty()) {
        const QVariantMap first = trains.first().toMap();
        distinctPositions.insert(first.value(QStringLiteral("track")).toString()
                                 + QString::asprintf("%.16g", first.value(QStringLiteral("fraction")).toDouble()));
    }

    const QVariant reservationsAvailable = map.value(QStringLiteral("reservationsAvailable"));
    const QVariant occupationsAvailable = map.value(QStringLiteral("occupationsAvailable"));
    if (reservationsAvailable.toBool() && occupationsAvailable.toBool())
        ++usageFrames;

    if (textureCheck) {
        const QVariant textureCount = map.value(QStringLiteral("signalTextureCount"));
        if (textureCount.toInt() > 0 && map.value(QStringLiteral("signalCount")) == textureCount)
            ++textureFrames;

        const QVariantList mapSignals = map.value(QStringLiteral("mapSignals")).toList();
        const QString kTexturePath = QStringLiteral("texturePath");
        for (const QVariant &entry : mapSignals) {
            const QString path = entry.toMap().value(kTexturePath).toString();
            if (path.isEmpty() || decodedTextures.contains(path))
                continue;
            QImageReader reader(path);
            reader.setScaledSize(QSize(64, 64));
            if (reader.read().isNull()) {
                qWarning() << "Texture decode failed" << path << reader.errorString();
                textureDecodeFailed = true;
            } else {
                decodedTextures.insert(path);
            }
        }
    }

    const qsizetype reserved = map.value(QStringLiteral("mapReservations")).toList().size();
    const qsizetype occupied = map.value(QStringLiteral("mapOccupations")).toList().size();
    std::printf("LIVE %d signal_states=%d capture_ms=%lld reserved=%lld available=%d occupied=%lld available=%d\n",
                frames, map.value(QStringLiteral("signalStateCount")).toInt(),
                static_cast<long long>(map.value(QStringLiteral("captureMs")).toLongLong()),
                static_cast<long long>(reserved), reservationsAvailable.toBool() ? 1 : 0,
                static_cast<long long>(occupied), occupationsAvailable.toBool() ? 1 : 0);
    std::fflush(stdout);

    qInfo() << "LIVE" << frames << map.value(QStringLiteral("updated")) << "captureMs"
            << map.value(QStringLiteral("captureMs")) << "positioned" << map.value(QStringLiteral("positionedCount"))
            << "reservations" << reservationsAvailable << reserved << "occupation" << occupationsAvailable << occupied;
}

void DiagnosticRun::sampleBlink()
{
    const QVariantMap map = backend.data();
    if (!map.value(QStringLiteral("live")).toBool() || engine.rootObjects().isEmpty())
        return;

    const QString kTextureState = QStringLiteral("textureState");
    const QString kStateAvailable = QStringLiteral("stateAvailable");
    const QVariantList mapSignals = map.value(QStringLiteral("mapSignals")).toList();
    for (const QVariant &value : mapSignals) {
        const QVariantMap entry = value.toMap();
        const int phase = entry.value(kTextureState).toInt();
        if (!entry.value(kStateAvailable).toBool() || (phase != 9 && phase != 10))
            continue;
        if (phases.contains(phase))
            continue;
        if (phase != lastPhase) {
            lastPhase = phase;
            continue;
        }
        QQuickWindow *window = rootWindow();
        const QString path = screenshotPath();
        if (!window || path.isNull())
            continue;
        if (window->grabWindow().save(path + QStringLiteral(".phase%1.png").arg(phase)))
            phases.insert(phase);
    }
}

int DiagnosticRun::report(bool textureCheck, bool blinkCheck)
{
    bool screenshotPassed = true;
    if (arguments.contains(QStringLiteral("--screenshot"))) {
        const QString path = screenshotPath();
        QQuickWindow *window = rootWindow();
        screenshotPassed = !path.isNull() && window && window->grabWindow().save(path);
    }

    std::printf("VERIFY frames=%d usage_frames=%d distinct_positions=%lld texture_frames=%d decoded_textures=%lld\n",
                frames, usageFrames, static_cast<long long>(distinctPositions.size()), textureFrames,
                static_cast<long long>(decodedTextures.size()));
    std::fflush(stdout);
    std::printf("BLINK phases=%lld\n", static_cast<long long>(phases.size()));
    std::fflush(stdout);

    int code = 0;
    if (frames <= 1 || usageFrames <= 1 || !screenshotPassed)
        code = 2;
    else if (blinkCheck && phases.size() != 2)
        code = 2;
    else if (textureCheck && (textureFrames < 2 || textureDecodeFailed || decodedTextures.isEmpty()))
        code = 2;
    QCoreApplication::exit(code);
    return code;
}
