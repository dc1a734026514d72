#include "DiagnosticRun.h"
#include "SdkErrorWindow.h"
#include "VerificationView.h"
#include "backend/Backend.h"
#include "images/ImageLoader.h"
#include "LoaderImageProvider.h"
#include "MapPaletteView.h"
#include "WindowSettings.h"
#include "map/MapItem.h"
#include "sdk/SdkLoader.h"
#include "updater/Updater.h"
#include "web/WebView.h"
#include "WebViewFace.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using tarvo::Backend;
using tarvo::MapItem;
using tarvo::SdkErrorWindow;
using tarvo::DiagnosticRun;
using tarvo::Updater;
using tarvo::loadSdk;

Q_IMPORT_QML_PLUGIN(TarvoTcoPlugin)

namespace {

// How long the reader may take to stop once the window has closed.
constexpr int kReaderStopWaitMs = 3000;

// A switch is present when one argument equals its text exactly.
bool hasSwitch(const QStringList &arguments, const QString &name)
{
    return arguments.contains(name);
}

// The argument after a switch, or a null string when the switch is absent or last.
QString switchValue(const QStringList &arguments, const QString &name)
{
    const qsizetype index = arguments.indexOf(name);
    return index >= 0 && index + 1 < arguments.size() ? arguments.at(index + 1) : QString();
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarvo TCO"));
    QCoreApplication::setOrganizationName(QStringLiteral("TarvoTools"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.5.1"));
    const QStringList arguments = QCoreApplication::arguments();

    // A replay reads a recording only: it needs neither the game nor its library.
    const QString replayPath = switchValue(arguments, QStringLiteral("--replay"));
    const bool replay = !replayPath.isNull();
    const bool sdkCheck = hasSwitch(arguments, QStringLiteral("--check-sdk"));

    // Nothing else may exist before the SDK gate: without a usable library the program ends here.
    QString sdkError;
    if ((!replay || sdkCheck) && !loadSdk(sdkError)) {
        qCritical().noquote() << sdkError;
        if (hasSwitch(arguments, QStringLiteral("--check-sdk")))
            return 3;
        SdkErrorWindow::exec(sdkError);
        return 3;
    }
    if (hasSwitch(arguments, QStringLiteral("--check-sdk")))
        return 0;

    Updater updater;

    QQuickStyle::setStyle(QStringLiteral("Basic"));

    qmlRegisterType<MapItem>("Tarvo.Map", 1, 0, "RailMap");

    Backend backend;
    // The game's signal images, for the list's documents and the texture check alike; in a
    // replay, only those the recording carries (no path it names is opened).
    tarvo::ImageLoader signalImages(
        QSize(192, 192),
        replay ? tarvo::ImageLoader::Decode([images = &backend.pastTimeline()->recordingImages()](
                                                const QString &path, QSize fit) { return images->read(path, fit); })
               : tarvo::ImageLoader::Decode(&tarvo::ImageFileReader::read));

    // The player's window keeps its place; unattended runs neither read nor change it.
    const bool unattended = std::any_of(arguments.cbegin(), arguments.cend(), [](const QString &argument) {
        return argument.startsWith(QStringLiteral("--verify-")) || argument == QStringLiteral("--smoke")
               || argument == QStringLiteral("--screenshot");
    });
    std::unique_ptr<tarvo::WindowSettings> settings;
    if (!unattended)
        settings = std::make_unique<tarvo::WindowSettings>();

    // The web view: off unless the switch or the player's last choice starts it; unattended runs
    // start it only with the switch, and never change the choice kept.
    tarvo::WebSettings webSettings;
    tarvo::WebView webView(webSettings);
    const QString webPort = switchValue(arguments, QStringLiteral("--web-port"));
    if (!webPort.isNull())
        webView.overridePort(quint16(std::clamp(webPort.toInt(), 0, 65535))); // 0: any free port
    QObject::connect(&webView, &tarvo::WebView::listeningAt, &app, [](const QString &address) {
        std::printf("WEB %s\n", qPrintable(address));
        std::fflush(stdout);
    });
    QObject::connect(&backend, &Backend::changed, &webView, [&webView, &backend] { webView.publish(backend.snapshot()); });
    webView.publish(backend.snapshot());
    if (hasSwitch(arguments, QStringLiteral("--web-view")))
        webView.setRunning(true, false);
    else if (!unattended && webSettings.enabled())
        webView.setRunning(true, false);
    tarvo::WebViewFace::attach(&webView);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("texture"), new tarvo::LoaderImageProvider(signalImages));
    engine.setInitialProperties({
        {QStringLiteral("backend"), QVariant::fromValue<QObject *>(&backend)},
        {QStringLiteral("updater"), QVariant::fromValue<QObject *>(&updater)},
        {QStringLiteral("settings"), QVariant::fromValue<QObject *>(settings.get())},
    });
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    // Qt 6.4 has no loadFromModule: the module's document is loaded from its resource path.
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/TarvoTco/Main.qml")));

    DiagnosticRun verification(backend, engine, signalImages, arguments);
    const bool textureCheck = hasSwitch(arguments, QStringLiteral("--verify-textures"));
    const bool blinkCheck = hasSwitch(arguments, QStringLiteral("--verify-blink"));

    QTimer blinkTimer;
    if (blinkCheck) {
        QObject::connect(&blinkTimer, &QTimer::timeout, &app, [&verification] { verification.sampleBlink(); });
        blinkTimer.start(100);
    }

    // "--size 1060x650": the window's size for an unattended run's screenshot.
    if (const QString size = switchValue(arguments, QStringLiteral("--size")); !size.isEmpty() && !engine.rootObjects().isEmpty()) {
        const QStringList sides = size.split(QLatin1Char('x'));
        bool wideOk = false, highOk = false;
        const int wide = sides.size() == 2 ? sides.at(0).toInt(&wideOk) : 0;
        const int high = sides.size() == 2 ? sides.at(1).toInt(&highOk) : 0;
        if (wideOk && highOk && wide > 0 && high > 0 && wide <= 16384 && high <= 16384) {
            QObject *window = engine.rootObjects().first();
            window->setProperty("width", wide);
            window->setProperty("height", high);
        } else {
            qWarning().noquote() << "--size: not a size:" << size;
        }
    }

    // "--palette 2": the map's palette (0 dark, 1 colour-blind, 2 light) for an unattended run,
    // which reads no settings.
    if (const QString palette = switchValue(arguments, QStringLiteral("--palette")); !palette.isEmpty()) {
        const int typeId = qmlTypeId("TarvoTco", 254, 0, "MapPalette");
        bool numberOk = false;
        const int kind = palette.toInt(&numberOk);
        auto *view = typeId >= 0 ? engine.singletonInstance<tarvo::MapPaletteView *>(typeId) : nullptr;
        if (view && numberOk && kind >= 0 && kind < tarvo::MapPalette::kKindCount)
            view->setKind(kind);
        else
            qWarning().noquote() << "--palette: not a palette:" << palette;
    }

    if (textureCheck || hasSwitch(arguments, QStringLiteral("--verify-live"))) {
        if (!engine.rootObjects().isEmpty()) {
            QObject *window = engine.rootObjects().first();
            window->setProperty("visible", textureCheck);
            if (textureCheck)
                tarvo::showVerificationView(window, hasSwitch(arguments, QStringLiteral("--verify-map")));
        }
        QObject::connect(&backend, &Backend::changed, &app,
                         [&verification, textureCheck] { verification.countFrame(textureCheck); });
        QTimer::singleShot(8000, Qt::CoarseTimer, &app, [&verification, textureCheck, blinkCheck] {
            verification.report(textureCheck, blinkCheck);
        });
    }

    if (hasSwitch(arguments, QStringLiteral("--smoke")))
        QTimer::singleShot(3500, Qt::CoarseTimer, &app, [] { QCoreApplication::quit(); });

    if (replay) {
        // What could not be read (all of it, or what follows a damage) is said in the window too.
        backend.openRecording(replayPath);
        if (!backend.pastTimeline()->problem().isEmpty())
            qWarning().noquote() << backend.pastTimeline()->problem();
    } else {
        // Never onto a file that exists: the recording is a new file or nothing.
        if (hasSwitch(arguments, QStringLiteral("--record"))
            && !backend.pastTimeline()->startRecording(switchValue(arguments, QStringLiteral("--record"))))
            qWarning().noquote() << backend.pastTimeline()->problem();
        // "--pid N" attaches to that game instead of looking for it by name.
        backend.connectGame(switchValue(arguments, QStringLiteral("--pid")));
    }
    const int code = app.exec();

    // The window is closed. A reader stuck in an SDK call that never returns cannot be stopped or
    // destroyed: the process then ends here. Released by then: the window, the updater's
    // installer start (run on aboutToQuit), the log. Left to the system: the SDK session (never
    // closed), the snapshot the stuck call holds, the library and the reader thread itself.
    if (!backend.stopReader(kReaderStopWaitMs)) {
        qWarning("Reader still inside an SDK call %d ms after the window closed: the session and the library "
                 "are left to the system",
                 kReaderStopWaitMs);
        std::fflush(stdout);
        std::fflush(stderr);
#ifdef Q_OS_WIN
        // Not ExitProcess: that would run the SDK's own detach code beside its stuck thread.
        TerminateProcess(GetCurrentProcess(), UINT(code));
#endif
        std::_Exit(code);
    }
    return code;
}
