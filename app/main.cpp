#include "backend/Backend.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TarvoTcoPlugin)

namespace {

// A switch is present when one argument equals its text exactly.
bool hasSwitch(const QStringList &arguments, const QString &name)
{
    return arguments.contains(name);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarvo TCO"));
    QCoreApplication::setOrganizationName(QStringLiteral("TarvoTools"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.5.1"));
    const QStringList arguments = QCoreApplication::arguments();

    QQuickStyle::setStyle(QStringLiteral("Basic"));

    Backend backend;

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties({
        {QStringLiteral("backend"), QVariant::fromValue<QObject *>(&backend)},
    });
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    // Qt 6.4 has no loadFromModule: the module's document is loaded from its resource path.
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/TarvoTco/Main.qml")));

    if (hasSwitch(arguments, QStringLiteral("--smoke")))
        QTimer::singleShot(3500, Qt::CoarseTimer, &app, [] { QCoreApplication::quit(); });

    backend.connectGame(QString());
    return app.exec();
}
