// The main window as a person sees it: texts, colours and the calls its controls make.
#include "MapItem.h"
#include "sdk/KorvelSdk.h"
#include "backend/Backend.h"
#include "reader/LiveDataMap.h"
#include "updater/Updater.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <QtQml/qqmlextensionplugin.h>

#include <cstring>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(TarvoTcoPlugin)

namespace {

// Reaches the reader the Backend owns: the test delivers the replies and reads the view requests.
class ReaderBackend : public Backend
{
public:
    using Backend::reader;

    ViewRequest view()
    {
        std::lock_guard lock(reader.viewMutex);
        return reader.viewRequest;
    }
};

QVariantMap train(const QString &id, const QString &name, bool positioned, const QString &track, double speed,
                  bool speedAvailable = true, bool speedDefaulted = false)
{
    return {{"id", id},
            {"name", name},
            {"line", QStringLiteral("Ligne ") + name},
            {"speed", speed},
            {"speedAvailable", speedAvailable},
            {"speedDefaulted", speedDefaulted},
            {"positioned", positioned},
            {"track", positioned ? track : QString()},
            {"fraction", positioned ? 0.25 : 0.0},
            {"direction", positioned ? 1 : 0}};
}

QVariantMap trackSignal(const QString &id, const QString &aspect)
{
    return {{"id", id},
            {"kind", QStringLiteral("Signal principal")},
            {"balise", false},
            {"marker", false},
            {"fraction", 0.5},
            {"direction", 1},
            {"aspect", aspect},
            {"specificState", QStringLiteral("Voie libre:Vert")},
            {"stateAvailable", true},
            {"texturePath", QString()},
            {"textureUrl", QString()}};
}

QVariantMap track(const QString &id, const QVariantList &signalList, const QVariantList &trainList = {})
{
    return {{"id", id},
            {"stationId", QStringLiteral("0000000000000001")},
            {"station", QStringLiteral("Gare du Nord")},
            {"limit", 79.6},
            {"trains", trainList},
            {"signals", signalList}};
}

QByteArray geometry(const std::vector<TrackNodeRecord> &nodes)
{
    QByteArray bytes(qsizetype(nodes.size() * sizeof(TrackNodeRecord)), Qt::Uninitialized);
    std::memcpy(bytes.data(), nodes.data(), nodes.size() * sizeof(TrackNodeRecord));
    return bytes;
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReaderBackend> backend;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;

    // Searches the visual tree: the delegates of views have no object parent.
    static QQuickItem *findItem(QQuickItem *parent, const QString &name)
    {
        for (QQuickItem *child : parent->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }

    // Views make their delegates when they are polished: an item may appear a frame later.
    QQuickItem *item(const QString &name) const
    {
        if (!QQuickTest::qWaitForPolish(window))
            qWarning("the window was not polished in time");
        QQuickItem *found = nullptr;
        const auto lookUp = [&] { return (found = findItem(window->contentItem(), name)) != nullptr; };
        if (!QTest::qWaitFor(lookUp, 2000))
            found = nullptr;
        if (!found)
            qFatal("the window has no item named %s", qPrintable(name));
        return found;
    }
    QString text(const QString &name) const { return item(name)->property("text").toString(); }
    QColor color(const QString &name) const { return item(name)->property("color").value<QColor>(); }
    QColor borderColor(const QString &name) const
    {
        return item(name)->property("border").value<QObject *>()->property("color").value<QColor>();
    }

    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        QVERIFY2(target->isVisible(), qPrintable(name));
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }

    // Delivers a reply as the reader would, built for the current view (a live map carries the
    // view revision it was built for).
    void deliver(QVariantMap map)
    {
        if (map.contains("viewRevision"))
            map.insert("viewRevision", QVariant::fromValue<qulonglong>(backend->view().viewRevision));
        backend->reader.replyPending = true;
        emit backend->reader.received(backend->reader.connectionTarget.load(), map);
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

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("0.5.1"));
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        qmlRegisterType<MapItem>("Tarvo.Map", 1, 0, "RailMap");
    }

    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        backend = std::make_unique<ReaderBackend>();
        // Only the maps this test delivers reach the window.
        backend->reader.requestInterruption();
        backend->reader.wait();
        updater = std::make_unique<Updater>();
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

    // Without an update configuration the button asks for a check, which reports the missing
    // server again (the restart branch needs a downloaded installer; the Updater's tests cover it).
    void theUpdaterButtonChecks()
    {
        QCOMPARE(text("updaterButton"), QStringLiteral("Vérifier les mises à jour"));
        QSignalSpy updaterChanged(updater.get(), &Updater::changed);
        click("updaterButton");
        QCOMPARE(updaterChanged.size(), 1);
        QCOMPARE(text("updaterStatus"), QStringLiteral("Mises à jour : serveur non configuré"));
    }

    void beforeAnyDataTheListsWait()
    {
        QCOMPARE(text("trainListEmpty"), QStringLiteral("En attente des trains"));
        QVERIFY(item("trainListEmpty")->isVisible());
        QCOMPARE(text("trainCountLabel"), QStringLiteral("0 / 0 trains"));
        QCOMPARE(text("footer"), QStringLiteral("Voies et positions observées · états natifs des signaux dans la liste"));
        QCOMPARE(text("caption"), QStringLiteral("Carte entière · caméra libre · capture 0 ms"));
        window->setProperty("panelMode", false);
        QCOMPARE(text("boardEmpty"), QStringLiteral("En attente de données du jeu"));
        QVERIFY(item("boardEmpty")->isVisible());
        QCOMPARE(text("pageLabel"), QStringLiteral("1 / 1 · 0 voies"));
        QCOMPARE(text("caption"), QStringLiteral("Segments indépendants · positions en fraction de voie"));
        QVERIFY(!item("previousPage")->isEnabled());
        QVERIFY(!item("nextPage")->isEnabled());
    }

    void trainCardsShowTheirTrains()
    {
        QVariantMap map = liveMap();
        map.insert("trains", QVariantList{
            train("00000000000000A1", "IC 401", true, "00000000123456789ABCDEF0", 87.25),
            train("00000000000000A2", "", false, {}, 0, true, true),
        });
        backend->connectGame(QString());
        deliver(map);
        QCOMPARE(text("trainCountLabel"), QStringLiteral("2 / 2 trains"));
        QQuickItem *first = item("trainCard0");
        QQuickItem *second = item("trainCard1");
        QCOMPARE(first->property("color").value<QColor>(), QColor("#1a2733"));
        const auto labels = [](QQuickItem *card) {
            QStringList texts;
            for (QQuickItem *label : card->findChildren<QQuickItem *>())
                if (label->metaObject()->indexOfProperty("elide") >= 0 && label->isVisible())
                    texts << label->property("text").toString();
            return texts;
        };
        QCOMPARE(labels(first), (QStringList{"IC 401", "87.3 km/h", "Voie …9ABCDEF0"}));
        QCOMPARE(labels(second), (QStringList{"00000000000000A2", "Vitesse non mesurée",
                                              "Non localisé dans les états validés"}));
    }

    void theTrainCardSelectionSteps_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("expectedTrack");
        QTest::addColumn<int>("expectedScope");
        QTest::addColumn<int>("viewRequests");

        // select, then a view request for the new track and one for the scope "Sélection"
        QTest::newRow("positioned") << 0 << QStringLiteral("0000000000000B01") << 3 << 2;
        // select only: the track stays empty and the scope keeps its index
        QTest::newRow("not positioned") << 1 << QString() << 2 << 0;
    }

    void theTrainCardSelectionSteps()
    {
        QFETCH(int, card);
        QFETCH(QString, expectedTrack);
        QFETCH(int, expectedScope);
        QFETCH(int, viewRequests);

        QVariantMap map = liveMap();
        map.insert("trains", QVariantList{train("00000000000000A1", "IC 401", true, "0000000000000B01", 40),
                                          train("00000000000000A2", "TER 12", false, {}, 0)});
        map.insert("stations", QVariantList{QVariantMap{{"id", "0000000000000001"}, {"name", "Gare du Nord"}}});
        backend->connectGame(QString());
        deliver(map);

        // A station and a scope chosen before: the card resets the station.
        window->setProperty("panelMode", false);
        item("scope")->setProperty("currentIndex", 2);
        item("station")->setProperty("currentIndex", 1);
        window->setProperty("stationFilter", "0000000000000001");
        QCOMPARE(backend->view().stationId, 1u);
        QCOMPARE(backend->view().scope, 2);

        const std::uint64_t revision = backend->view().viewRevision;
        click(QStringLiteral("trainCard%1").arg(card));
        const QString trainId = card == 0 ? QStringLiteral("00000000000000A1") : QStringLiteral("00000000000000A2");
        QCOMPARE(backend->data().value("selectedTrainId").toString(), trainId);
        QCOMPARE(backend->view().selectedTrainId, tarvo::parseId(trainId));
        QCOMPARE(window->property("selectedTrack").toString(), expectedTrack);
        QCOMPARE(window->property("stationFilter").toString(), QString());
        QCOMPARE(item("station")->property("currentIndex").toInt(), 0);
        QCOMPARE(item("scope")->property("currentIndex").toInt(), expectedScope);
        // selectTrain, the station filter's reset, then the steps that changed a value
        QCOMPARE(backend->view().viewRevision, revision + 2 + std::uint64_t(viewRequests));
        const ViewRequest view = backend->view();
        QCOMPARE(view.scope, expectedScope);
        QCOMPARE(view.stationId, 0u);
        QCOMPARE(view.trackId, tarvo::parseId(expectedTrack));
        QCOMPARE(view.page, 0);

        // The card of the selected train is highlighted from the map's selection.
        QCOMPARE(item(QStringLiteral("trainCard%1").arg(card))->property("color").value<QColor>(),
                 QColor("#233a43"));
        QCOMPARE(borderColor(QStringLiteral("trainCard%1").arg(card)),
                 QColor("#68d2d0"));
    }

    void thePagerFollowsThePage_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("next");
        QTest::addColumn<QString>("label");
        QTest::newRow("first of three") << 0 << 3 << false << true << QStringLiteral("1 / 3 · 1234 voies");
        QTest::newRow("middle") << 1 << 3 << true << true << QStringLiteral("2 / 3 · 1234 voies");
        QTest::newRow("last") << 2 << 3 << true << false << QStringLiteral("3 / 3 · 1234 voies");
        QTest::newRow("only") << 0 << 1 << false << false << QStringLiteral("1 / 1 · 1234 voies");
    }

    void thePagerFollowsThePage()
    {
        QFETCH(int, page);
        QFETCH(int, pages);
        QFETCH(bool, previous);
        QFETCH(bool, next);
        QFETCH(QString, label);

        QVariantMap map = liveMap();
        map.insert("page", page);
        map.insert("pages", pages);
        map.insert("filteredCount", 1234);
        backend->connectGame(QString());
        deliver(map);
        window->setProperty("panelMode", false);
        QCOMPARE(text("pageLabel"), label);
        QCOMPARE(item("previousPage")->isEnabled(), previous);
        QCOMPARE(item("nextPage")->isEnabled(), next);

        const std::uint64_t revision = backend->view().viewRevision;
        if (previous) {
            click("previousPage");
            QCOMPARE(backend->view().page, page - 1);
        }
        if (next) {
            click("nextPage");
            QCOMPARE(backend->view().page, page + 1);
        }
        QCOMPARE(backend->view().viewRevision, revision + std::uint64_t(previous) + std::uint64_t(next));
    }

    void clearRestoresEveryTrain()
    {
        QVariantMap map = liveMap();
        map.insert("trains", QVariantList{train("00000000000000A1", "IC 401", true, "0000000000000B01", 40),
                                          train("00000000000000A2", "TER 12", false, {}, 0)});
        backend->connectGame(QString());
        deliver(map);
        QVERIFY(!item("clearFilters")->isEnabled());

        item("trainSearch")->setProperty("text", QStringLiteral("  zzz "));
        QCOMPARE(text("trainCountLabel"), QStringLiteral("0 / 2 trains"));
        QCOMPARE(text("trainListEmpty"), QStringLiteral("Aucun train pour ces filtres"));
        QVERIFY(item("trainListEmpty")->isVisible());
        QVERIFY(item("clearFilters")->isEnabled());

        item("trainSearch")->setProperty("text", QStringLiteral("  ter "));
        QCOMPARE(text("trainCountLabel"), QStringLiteral("1 / 2 trains"));
        item("locationFilter")->setProperty("currentIndex", 1);
        QCOMPARE(text("trainCountLabel"), QStringLiteral("0 / 2 trains"));
        item("trainSearch")->setProperty("text", QString());
        QCOMPARE(text("trainCountLabel"), QStringLiteral("1 / 2 trains"));
        QVERIFY(item("clearFilters")->isEnabled());
        item("locationFilter")->setProperty("currentIndex", 0);
        item("motionFilter")->setProperty("currentIndex", 3);
        QVERIFY(item("clearFilters")->isEnabled());
        QCOMPARE(text("trainCountLabel"), QStringLiteral("0 / 2 trains"));

        item("trainSearch")->setProperty("text", QStringLiteral("IC"));
        item("locationFilter")->setProperty("currentIndex", 2);
        click("clearFilters");
        QCOMPARE(item("trainSearch")->property("text").toString(), QString());
        QCOMPARE(item("locationFilter")->property("currentIndex").toInt(), 0);
        QCOMPARE(item("motionFilter")->property("currentIndex").toInt(), 0);
        QCOMPARE(text("trainCountLabel"), QStringLiteral("2 / 2 trains"));
        QVERIFY(!item("clearFilters")->isEnabled());
        QVERIFY(!item("trainListEmpty")->isVisible());
    }

    void signalsAndTrainsStandAtTheirFractionOfTheRail()
    {
        QVariantMap map = liveMap();
        QVariantMap signal = trackSignal("00000000000000C1", "État natif 3");
        signal.insert("fraction", 0.25);
        QVariantMap onTrack = train("00000000000000A1", "IC 401", true, "0000000000000B01", 12.5);
        onTrack.insert("fraction", 0.75);
        onTrack.insert("direction", -1);
        map.insert("tracks", QVariantList{track("0000000000000B01", {signal}, {onTrack})});
        backend->connectGame(QString());
        deliver(map);
        window->setProperty("panelMode", false);
        QQuickItem *segment = item("segment0");
        QQuickItem *sig = item("signal00000000000000C1");
        QQuickItem *marker = item("train00000000000000A1");
        const qreal railWidth = segment->width() - 104;
        QCOMPARE(sig->x(), 0.25 * railWidth);
        QCOMPARE(marker->x(), 0.75 * railWidth);
        QCOMPARE(sig->mapToItem(segment, QPointF(0, 0)), QPointF(52 + 0.25 * railWidth, 132 - 28));
        QStringList markerTexts;
        for (QQuickItem *child : marker->childItems())
            if (child->metaObject()->indexOfProperty("text") >= 0)
                markerTexts << child->property("text").toString();
        QCOMPARE(markerTexts, (QStringList{"IC 401", "← 12.5 km/h"}));

        // The symbol size follows the slider's value; the fallback head thickens in high contrast.
        window->setProperty("signalSize", 36);
        QCOMPARE(sig->childItems().first()->width(), 36.0);
        item("symbols")->setProperty("currentIndex", 1);
        bool thickened = false;
        for (QQuickItem *child : sig->findChildren<QQuickItem *>())
            if (child->width() == 16 && child->property("border").value<QObject *>()
                && child->property("border").value<QObject *>()->property("width").toInt() == 3)
                thickened = true;
        QVERIFY(thickened);

        // A click on the signal selects it: the footer describes it.
        QQuickItem *signalMouse = nullptr;
        for (QQuickItem *child : sig->childItems())
            if (child->metaObject()->indexOfProperty("hoverEnabled") >= 0)
                signalMouse = child;
        QVERIFY(signalMouse);
        const QPointF centre = signalMouse->mapToScene(QPointF(signalMouse->width() / 2, signalMouse->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        QCOMPARE(window->property("selectedSignal").toString(), QStringLiteral("00000000000000C1"));
        QCOMPARE(text("footer"), QStringLiteral("Signal principal · 00000000000000C1 · État natif 3 · Voie libre:Vert"));
    }

    // A signal whose state changes and a train that moves keep their marks: a tooltip open on the
    // signal stays open.
    void boardMarksStayAcrossUpdates()
    {
        const auto mapWith = [this](const QString &aspect, double fraction) {
            QVariantMap map = liveMap();
            QVariantMap onTrack = train("00000000000000A1", "IC 401", true, "0000000000000B01", 12.5);
            onTrack.insert("fraction", fraction);
            map.insert("tracks", QVariantList{track("0000000000000B01", {trackSignal("00000000000000C1", aspect)},
                                                    {onTrack})});
            return map;
        };
        backend->connectGame(QString());
        deliver(mapWith("État natif 3", 0.25));
        window->setProperty("panelMode", false);
        QPointer<QQuickItem> sig = item("signal00000000000000C1");
        QPointer<QQuickItem> marker = item("train00000000000000A1");
        QQuickItem *signalMouse = nullptr;
        for (QQuickItem *child : sig->childItems())
            if (child->metaObject()->indexOfProperty("hoverEnabled") >= 0)
                signalMouse = child;
        QVERIFY(signalMouse);
        QTest::mouseMove(window, signalMouse->mapToScene(QPointF(signalMouse->width() / 2, 4)).toPoint());
        QTRY_VERIFY(signalMouse->property("containsMouse").toBool());

        deliver(mapWith("État natif 9", 0.5));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QVERIFY(sig);
        QVERIFY(marker);
        QCOMPARE(item("signal00000000000000C1"), sig.data());
        QCOMPARE(sig->property("aspect").toString(), QStringLiteral("État natif 9"));
        QCOMPARE(marker->x(), 0.5 * (item("segment0")->width() - 104));
        QVERIFY(signalMouse->property("containsMouse").toBool());
    }

    void theSelectedSignalIsDescribedInTheFooter()
    {
        QVariantMap map = liveMap();
        map.insert("tracks", QVariantList{track("0000000000000B01", {trackSignal("00000000000000C1", "État natif 3")}),
                                          track("0000000000000B02", {trackSignal("00000000000000C2", "Inconnu")})});
        backend->connectGame(QString());
        deliver(map);
        window->setProperty("panelMode", false);
        QVERIFY(item("segment1")->isVisible());

        window->setProperty("selectedSignal", QStringLiteral("00000000000000C2"));
        QCOMPARE(text("footer"),
                 QStringLiteral("Signal principal · 00000000000000C2 · Inconnu · Voie libre:Vert"));
        window->setProperty("selectedSignal", QStringLiteral("00000000000000FF"));
        QCOMPARE(text("footer"), QStringLiteral("Signal hors de la vue courante"));
    }

    void losingLiveDataClearsTheSelections()
    {
        QVariantMap map = liveMap();
        map.insert("trains", QVariantList{train("00000000000000A1", "IC 401", true, "0000000000000B01", 40)});
        map.insert("tracks", QVariantList{track("0000000000000B01", {trackSignal("00000000000000C1", "État natif 3")})});
        backend->connectGame(QString());
        deliver(map);
        window->setProperty("panelMode", false);
        click("trainCard0");
        window->setProperty("selectedSignal", QStringLiteral("00000000000000C1"));
        QCOMPARE(window->property("selectedTrack").toString(), QStringLiteral("0000000000000B01"));
        QCOMPARE(borderColor("segment0"), QColor("#4c9296"));
        QVERIFY(text("footer").startsWith(QStringLiteral("Signal principal · 00000000000000C1")));

        const std::uint64_t revision = backend->view().viewRevision;
        deliver(tarvo::makeStatusMap(QStringLiteral("Jeu introuvable")));
        QCOMPARE(window->property("selectedTrack").toString(), QString());
        QCOMPARE(window->property("selectedSignal").toString(), QString());
        QCOMPARE(text("footer"), QStringLiteral("Voies et positions observées · états natifs des signaux dans la liste"));
        QCOMPARE(backend->view().viewRevision, revision + 1);
        QCOMPARE(backend->view().trackId, 0u);
        QCOMPARE(text("boardEmpty"), QStringLiteral("En attente de données du jeu"));

        // Already empty: nothing more is sent.
        deliver(tarvo::makeStatusMap(QStringLiteral("Jeu introuvable")));
        QCOMPARE(backend->view().viewRevision, revision + 1);
    }

    // Four updates a second must not move a list someone is reading.
    void theTrainListKeepsItsPlaceAcrossUpdates()
    {
        const auto mapAt = [this](int step) {
            QVariantMap map = liveMap();
            QVariantList trains;
            for (int number = 0; number < 60; ++number)
                trains << train(tarvo::formatId(0xA00 + number), QStringLiteral("Train %1").arg(number), true,
                                tarvo::formatId(0xB00 + number), 10.0 * number + step);
            map.insert("trains", trains);
            map.insert("selectedTrainId", tarvo::formatId(0xA00 + 31));
            return map;
        };
        backend->connectGame(QString());
        deliver(mapAt(0));
        auto *list = item("trainList");
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 30), Q_ARG(int, 1 /* Beginning */));
        QTest::qWait(20);
        const qreal contentY = list->property("contentY").toReal();
        QVERIFY(contentY > 1000);
        QPointer<QQuickItem> card = item("trainCard31");
        QCOMPARE(card->property("color").value<QColor>(), QColor("#233a43"));

        for (int step = 1; step <= 4; ++step) {
            deliver(mapAt(step));
            QTest::qWait(10);
            QCOMPARE(list->property("contentY").toReal(), contentY);
            QVERIFY(card);
            QCOMPARE(item("trainCard31"), card.data());
            QCOMPARE(card->property("color").value<QColor>(), QColor("#233a43"));
        }
        const auto speedLabel = [&] {
            for (QQuickItem *child : card->findChildren<QQuickItem *>())
                if (child->property("text").toString().endsWith(QStringLiteral(" km/h")))
                    return child->property("text").toString();
            return QString();
        };
        QCOMPARE(speedLabel(), QStringLiteral("314.0 km/h"));
    }

    // --- the network panel ---

    MapItem *mapItem() const
    {
        auto *map = qobject_cast<MapItem *>(item("map"));
        if (!map)
            qFatal("the panel has no map item");
        return map;
    }

    // A network of three nodes in a row, two trains on node 1, one on node 3; the camera puts
    // world x 0..200 across the map with node 1 at the map's centre.
    void deliverNetwork()
    {
        QVariantMap map = liveMap();
        map.insert("mapGeometry", geometry({{1, 2, 0, 0, 0}, {2, 1, 3, 100, 0}, {3, 2, 0, 200, 0}}));
        map.insert("trains", QVariantList{train(tarvo::formatId(0xA1), "IC 401", true, tarvo::formatId(1), 50),
                                          train(tarvo::formatId(0xA2), "TER 12", true, tarvo::formatId(1), 30),
                                          train(tarvo::formatId(0xA3), "RE 7", true, tarvo::formatId(3), 20)});
        map.insert("mapSignals", QVariantList{});
        backend->connectGame(QString());
        deliver(map);
        QVERIFY(QQuickTest::qWaitForPolish(window));
        tarvo::MapCamera camera;
        camera.centerX = 0;
        camera.centerY = 0;
        camera.viewScale = 2;
        mapItem()->setCamera(camera);
    }

    // Scene position of a world point on the map item.
    QPoint onMap(double worldX, double worldY) const
    {
        MapItem *map = mapItem();
        const tarvo::MapCamera camera = map->camera();
        const QPointF local(map->width() / 2 + (worldX - camera.centerX) * camera.viewScale,
                            map->height() / 2 + (-worldY - camera.centerY) * camera.viewScale);
        return map->mapToScene(local).toPoint();
    }

    void theMapItemHoldsTheBackendsMapShared()
    {
        deliverNetwork();
        const QByteArray held = mapItem()->snapshotData().value("mapGeometry").toByteArray();
        const QByteArray published = backend->data().value("mapGeometry").toByteArray();
        QCOMPARE(held.size(), 3 * qsizetype(sizeof(TrackNodeRecord)));
        QCOMPARE(static_cast<const void *>(held.constData()), static_cast<const void *>(published.constData()));
        QCOMPARE(mapItem()->geometry().nodes().size(), std::size_t(3));
    }

    void aShortDragSelectsALongOnePans_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<bool>("selects");
        QTest::newRow("no move") << 0 << 0 << true;
        QTest::newRow("5 px") << 5 << 0 << true;
        QTest::newRow("under 6 px diagonally") << 4 << 4 << true;
        QTest::newRow("6 px") << 6 << 0 << false;
        QTest::newRow("far") << 40 << -25 << false;
    }

    void aShortDragSelectsALongOnePans()
    {
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(bool, selects);
        deliverNetwork();
        const QString before = backend->data().value("selectedTrainId").toString();
        const QPoint start = onMap(200, 0);
        QTest::mousePress(window, Qt::LeftButton, {}, start);
        QTest::mouseMove(window, start + QPoint(dx / 2, dy / 2));
        QTest::mouseMove(window, start + QPoint(dx, dy));
        QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(dx, dy));

        const tarvo::MapCamera camera = mapItem()->camera();
        if (selects) {
            QCOMPARE(backend->data().value("selectedTrainId").toString(), tarvo::formatId(0xA3));
            QCOMPARE(camera.centerX, 0.0);
            QCOMPARE(camera.centerY, 0.0);
        } else {
            QCOMPARE(backend->data().value("selectedTrainId").toString(), before);
            // The whole drag moved the view, the first steps under 6 px included.
            QCOMPARE(onMap(200, 0), start + QPoint(dx, dy));
        }
        QVERIFY(!item("panel")->findChild<QObject *>("trainPicker")->property("visible").toBool());
    }

    void twoTrainsUnderTheClickOpenThePicker_data()
    {
        QTest::addColumn<double>("worldX");
        QTest::addColumn<bool>("againstRightEdge");
        QTest::newRow("centre") << 0.0 << false;
        QTest::newRow("near the right edge") << 0.0 << true;
    }

    void twoTrainsUnderTheClickOpenThePicker()
    {
        QFETCH(double, worldX);
        QFETCH(bool, againstRightEdge);
        deliverNetwork();
        if (againstRightEdge) {
            tarvo::MapCamera camera = mapItem()->camera();
            camera.centerX = -(mapItem()->width() / 2 - 20) / camera.viewScale;
            mapItem()->setCamera(camera);
        }
        const QPoint at = onMap(worldX, 0);
        QTest::mouseClick(window, Qt::LeftButton, {}, at);

        QQuickItem *panel = item("panel");
        QObject *picker = panel->findChild<QObject *>("trainPicker");
        QVERIFY(picker);
        QTRY_VERIFY(picker->property("opened").toBool());
        QCOMPARE(text("trainPickerTitle"), QStringLiteral("Choisir un train (2)"));
        QCOMPARE(picker->property("height").toReal(), 128.0);
        const QPointF clickAt = mapItem()->mapFromScene(QPointF(at));
        if (againstRightEdge)
            QCOMPARE(picker->property("x").toReal() + picker->property("width").toReal(), panel->width());
        else
            QCOMPARE(picker->property("x").toReal(), clickAt.x());
        QCOMPARE(picker->property("y").toReal(), clickAt.y());

        // Rows in the order of distance, then the map's order: the second row is TER 12.
        QCOMPARE(text("trainPickerRow1"), QStringLiteral("TER 12 · 00000000000000A2"));
        click("trainPickerRow1");
        QCOMPARE(backend->data().value("selectedTrainId").toString(), tarvo::formatId(0xA2));
        QTRY_VERIFY(!picker->property("visible").toBool());
    }

    void aClickNearTheTopPutsThePickerUnderTheBar()
    {
        deliverNetwork();
        tarvo::MapCamera camera = mapItem()->camera();
        camera.centerY = (mapItem()->height() / 2 - 10) / camera.viewScale;
        mapItem()->setCamera(camera);
        const QPoint at = onMap(0, 0);
        QCOMPARE(mapItem()->mapFromScene(QPointF(at)).y(), 10.0);
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QObject *picker = item("panel")->findChild<QObject *>("trainPicker");
        QTRY_VERIFY(picker->property("opened").toBool());
        QCOMPARE(picker->property("y").toReal(), 48.0);
    }

    void theWheelAndADoubleClickZoom_data()
    {
        QTest::addColumn<QPoint>("angleDelta");
        QTest::addColumn<double>("factor");
        QTest::newRow("notch up") << QPoint(0, 120) << 1.3;
        QTest::newRow("notch down") << QPoint(0, -120) << 1 / 1.3;
        QTest::newRow("horizontal only") << QPoint(120, 0) << 1 / 1.3;
    }

    void theWheelAndADoubleClickZoom()
    {
        QFETCH(QPoint, angleDelta);
        QFETCH(double, factor);
        deliverNetwork();
        const QPoint at = onMap(100, 0);
        const double scale = mapItem()->camera().viewScale;
        QWheelEvent wheel(QPointF(at), QPointF(window->mapToGlobal(at)), QPoint(), angleDelta, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &wheel);
        QCOMPARE(mapItem()->camera().viewScale, scale * factor);
        QVERIFY((onMap(100, 0) - at).manhattanLength() <= 1); // about the pointer, to the pixel

        const QPoint empty = onMap(150, 40);
        QTest::mouseDClick(window, Qt::LeftButton, {}, empty);
        QCOMPARE(mapItem()->camera().viewScale, scale * factor * 2);
        QVERIFY((onMap(150, 40) - empty).manhattanLength() <= 1);
    }

    // The hover text comes from the map item under the pointer, and a resting pointer's text
    // follows the data through the 250 ms poll.
    void theHoverTextFollowsTheData()
    {
        deliverNetwork();
        const QVariantMap signal{{"id", tarvo::formatId(0xC1)}, {"track", tarvo::formatId(3)},
                                 {"kind", QStringLiteral("Signal principal")}, {"balise", false},
                                 {"marker", false}, {"fraction", 0.5}, {"direction", 1},
                                 {"specificState", QString()}, {"stateAvailable", false},
                                 {"texturePath", QString()}, {"textureState", 0}};
        QVariantMap map = backend->data();
        map.insert("mapSignals", QVariantList{signal});
        deliver(map);
        QTRY_VERIFY(!mapItem()->hoverRegions().empty());
        const tarvo::HitRegion region = mapItem()->hoverRegions().front();
        QVERIFY(!region.text.isEmpty());
        QQuickItem *mouseArea = item("mapMouse");
        QCOMPARE(mouseArea->property("signalText").toString(), QString());
        const QPoint over = mapItem()->mapToScene(region.rect.center()).toPoint();
        QTest::mouseMove(window, over - QPoint(1, 1));
        QTest::mouseMove(window, over);
        QTRY_VERIFY(mouseArea->property("containsMouse").toBool());
        QTRY_COMPARE(mouseArea->property("signalText").toString(), region.text);

        // The signal goes away while the pointer rests on its place.
        map.insert("mapSignals", QVariantList{});
        deliver(map);
        QTRY_COMPARE_WITH_TIMEOUT(mouseArea->property("signalText").toString(), QString(), 2000);
    }

    void theBarsReadTheirKeys()
    {
        QCOMPARE(text("selectionSummary"), QStringLiteral("Aucun train · Réservations : indisponibles"));
        QVERIFY(text("legend").startsWith(
            QStringLiteral("Vert : réservations du train sélectionné · rouge : occupation de tous les trains (indisponible) · doré : Path optionnel\n")));
        QVERIFY(!item("focusButton")->isEnabled());

        QVariantMap map = liveMap();
        map.insert("selectedTrain", QStringLiteral("IC 401"));
        map.insert("selectedTrackId", tarvo::formatId(1));
        map.insert("selectedTrainId", tarvo::formatId(0xA1));
        map.insert("reservationsAvailable", true);
        map.insert("mapReservations", QVariantList{QVariantMap{}, QVariantMap{}, QVariantMap{}});
        map.insert("occupationsAvailable", true);
        map.insert("mapOccupations", QVariantList{QVariantMap{}, QVariantMap{}});
        backend->connectGame(QString());
        deliver(map);
        QCOMPARE(text("selectionSummary"), QStringLiteral("IC 401 · Réservations : 3"));
        QVERIFY(text("legend").contains(QStringLiteral("(2 portions)")));
        QVERIFY(item("focusButton")->isEnabled());
        QCOMPARE(mapItem()->property("showCalculatedPath").toBool(), false);
        click("pathToggle");
        QCOMPARE(mapItem()->property("showCalculatedPath").toBool(), true);
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
