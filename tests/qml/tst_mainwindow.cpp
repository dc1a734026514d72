// The main window as a person sees it: texts, colours and the calls its controls make.
#include "FakeUpdater.h"
#include "backend/Backend.h"
#include "reader/LiveDataMap.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(TarvoTcoPlugin)

class MainWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Backend> backend;
    std::unique_ptr<FakeUpdater> updater;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;

    QQuickItem *item(const char *name) const
    {
        auto *found = window->findChild<QQuickItem *>(QString::fromLatin1(name));
        if (!found)
            qFatal("the window has no item named %s", name);
        return found;
    }
    QString text(const char *name) const { return item(name)->property("text").toString(); }
    QColor color(const char *name) const { return item(name)->property("color").value<QColor>(); }

    void click(const char *name)
    {
        QQuickItem *target = item(name);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }

    void deliver(const QVariantMap &map)
    {
        backend->reader.replyPending = true;
        Q_EMIT backend->reader.received(backend->reader.connectionTarget.load(), map);
    }

    static QVariantMap liveMap()
    {
        QVariantMap map = tarvo::makeStatusMap(QStringLiteral("Connecté · PID 4242"));
        map.insert("live", true);
        map.insert("viewRevision", QVariant::fromValue<qulonglong>(0));
        map.insert("trainCount", 60);
        map.insert("trackCount", 2000);
        map.insert("stationCount", 40);
        map.insert("signalCount", 800);
        map.insert("baliseCount", 176);
        map.insert("updated", QStringLiteral("12:34:56.789"));
        return map;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("0.5.1"));
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    }

    void init()
    {
        backend = std::make_unique<Backend>();
        // Only the maps this test delivers reach the window.
        backend->reader.requestInterruption();
        backend->reader.wait();
        updater = std::make_unique<FakeUpdater>();
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->setInitialProperties({{"backend", QVariant::fromValue<QObject *>(backend.get())},
                                      {"updater", QVariant::fromValue<QObject *>(updater.get())}});
        engine->load(QUrl(QStringLiteral("qrc:/qt/qml/TarvoTco/Main.qml")));
        QCOMPARE(engine->rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void cleanup()
    {
        engine.reset();
        updater.reset();
        backend.reset();
    }

    void beforeAnyDataTheWindowWaits()
    {
        QCOMPARE(window->title(), QStringLiteral("Tarvo TCO v0.5.1 — observation du réseau"));
        QCOMPARE(window->size(), QSize(1440, 900));
        QCOMPARE(window->color(), QColor("#0b1117"));
        QCOMPARE(text("liveBadgeLabel"), QStringLiteral("●  EN ATTENTE"));
        QCOMPARE(color("liveBadgeLabel"), QColor("#efbe72"));
        QCOMPARE(color("liveBadge"), QColor("#3e3121"));
        QCOMPARE(text("trainCounterValue"), QStringLiteral("0"));
        QCOMPARE(text("trackCounterValue"), QStringLiteral("0"));
        QCOMPARE(text("stationCounterValue"), QStringLiteral("0"));
        QCOMPARE(text("signalCounterValue"), QStringLiteral("0 / 0"));
        QCOMPARE(text("connectionStatus"), QStringLiteral("Déconnecté"));
        QCOMPARE(color("connectionStatus"), QColor("#efbe72"));
        QCOMPARE(text("libraryLabel"), QStringLiteral("KorvelSDK 0.7 · observation expérimentale · --:--:--"));
        QCOMPARE(text("updaterStatus"), QStringLiteral("Mises à jour : serveur non configuré"));
        QCOMPARE(text("updaterButton"), QStringLiteral("Vérifier les mises à jour"));
        QCOMPARE(item("pid")->property("placeholderText").toString(), QStringLiteral("PID · auto si vide"));
    }

    void aLiveMapIsShownAtOnce()
    {
        backend->connectGame(QString());
        deliver(liveMap());
        QCOMPARE(text("liveBadgeLabel"), QStringLiteral("●  EN DIRECT"));
        QCOMPARE(color("liveBadgeLabel"), QColor("#7bdbae"));
        QCOMPARE(color("liveBadge"), QColor("#173c33"));
        QCOMPARE(text("trainCounterValue"), QStringLiteral("60"));
        QCOMPARE(text("trackCounterValue"), QStringLiteral("2000"));
        QCOMPARE(text("stationCounterValue"), QStringLiteral("40"));
        QCOMPARE(text("signalCounterValue"), QStringLiteral("800 / 176"));
        QCOMPARE(text("connectionStatus"), QStringLiteral("Connecté · PID 4242"));
        QCOMPARE(color("connectionStatus"), QColor("#7bdbae"));
        QCOMPARE(text("libraryLabel"), QStringLiteral("KorvelSDK 0.7 · observation expérimentale · 12:34:56.789"));
    }

    void missingKeysFallBack()
    {
        backend->connectGame(QString());
        deliver(liveMap());
        deliver(QVariantMap());
        QCOMPARE(text("liveBadgeLabel"), QStringLiteral("●  EN ATTENTE"));
        QCOMPARE(text("trainCounterValue"), QStringLiteral("0"));
        QCOMPARE(text("signalCounterValue"), QStringLiteral("0 / 0"));
        QCOMPARE(text("connectionStatus"), QStringLiteral("Déconnecté"));
        QCOMPARE(text("libraryLabel"), QStringLiteral("KorvelSDK 0.7 · observation expérimentale · --:--:--"));
    }

    void theConnectionControlsCallTheBackend()
    {
        QQuickItem *pid = item("pid");
        pid->setProperty("text", QStringLiteral("12ab"));
        click("connectButton");
        QCOMPARE(text("connectionStatus"), QStringLiteral("PID invalide"));
        QCOMPARE(backend->reader.connectionTarget.load(), 0u);

        pid->setProperty("text", QStringLiteral(" 4242 "));
        pid->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(text("connectionStatus"), QStringLiteral("Connexion…"));
        QCOMPARE(backend->reader.connectionTarget.load() & 0xffffffffu, 4242u);

        click("disconnectButton");
        QCOMPARE(text("connectionStatus"), QStringLiteral("Déconnecté"));
        QCOMPARE(backend->reader.connectionTarget.load(), 0u);
    }

    void theUpdaterButtonChecksOrRestarts()
    {
        click("updaterButton");
        QCOMPARE(updater->checks, 1);
        QCOMPARE(updater->restarts, 0);

        updater->ready = true;
        updater->status = QStringLiteral("Mise à jour prête · installation à la fermeture");
        Q_EMIT updater->changed();
        QCOMPARE(text("updaterButton"), QStringLiteral("Redémarrer et mettre à jour"));
        QCOMPARE(text("updaterStatus"), QStringLiteral("Mise à jour prête · installation à la fermeture"));
        click("updaterButton");
        QCOMPARE(updater->restarts, 1);
        QCOMPARE(updater->checks, 1);
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
