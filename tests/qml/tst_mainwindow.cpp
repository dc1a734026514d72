// The main window as a person sees it: texts, colours and the calls its controls make.
#include "MapItem.h"
#include "MapItemInspector.h"
#include "LiveDataView.h"
#include "TrackListModel.h"
#include "TrainListModel.h"
#include "sdk/KorvelSdk.h"
#include "backend/Backend.h"
#include "history/RecordingWriter.h"
#include "tests/history/MovingNetwork.h"
#include "live/LiveDataMap.h"
#include "live/LiveSnapshotMap.h"
#include "updater/Updater.h"
#include "app/VerificationView.h"
#include "tests/support/QuickItems.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <QtQml/qqmlextensionplugin.h>

#include <QFontMetricsF>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using tarvo::Backend;
using tarvo::MapItem;
using tarvo::MapItemInspector;
using tarvo::inspect;
using tarvo::ReaderThread;
using tarvo::ViewRequest;
using tarvo::TrackListModel;
using tarvo::Updater;

// Refers to the plugin class of a statically linked QML module, so that the linker keeps its type
// registration. Nothing else in this program names that class, and without the reference the
// engine could fail to resolve the TarvoTco types when Main.qml is loaded.
Q_IMPORT_QML_PLUGIN(TarvoTcoPlugin)

namespace {

// Where deliverNetwork's trains are drawn, a quarter along their track (fraction 0 halfway to the
// linked track): IC 401 and TER 12 on track 1, RE 7 on track 3.
constexpr double kTrack1Trains = 37.5;
// Track 3 stands at x 200 and its linked track 2 at x 100, so its drawn line begins at their
// midpoint, 150, and a quarter of the remaining 50 adds 12.5. Track 1 mirrors it: from 50 back
// towards 0, a quarter gives 37.5. Both numbers hold only for deliverNetwork's geometry and for
// the fraction 0.25 that train() writes.
constexpr double kTrack3Train = 162.5;

// Builds one row of the "trains" table. A train that is not positioned loses its track, fraction
// and direction whatever the caller passed. The line is made from the name ("IC 401" gives "Ligne
// IC 401"), so a test that needs another line, or none, has to insert it over this one afterwards.
QVariantMap train(const QString &id, const QString &name, bool positioned, const QString &track, double speed,
                  bool speedAvailable = true, bool speedDefaulted = false)
{
    // The keys are the ones that liveSnapshotFromMap() is given, so a key spelled otherwise would
    // leave its field without the value meant here. The fraction 0.25 is also what the
    // kTrack1Trains and kTrack3Train positions are worked out from.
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

// A signal of the page showing `aspect`: "État natif N" for native state N, "Inconnu" without a
// state. The kind is a code the game gives; this one is shown as "Sens unique".
QVariantMap trackSignal(const QString &id, const QString &aspect)
{
    // The native state is read back out of the text: "État natif 3" gives stateAvailable true and
    // textureState 3, while "Inconnu" lacks the prefix and gives false and 0. A prefix followed by
    // something other than a number would also give state 0, but with stateAvailable still true.
    const QString native = QStringLiteral("État natif ");
    const bool stateAvailable = aspect.startsWith(native);
    return {{"id", id},
            {"kind", QStringLiteral("Sens unique")},
            {"balise", false},
            {"marker", false},
            {"fraction", 0.5},
            {"direction", 1},
            {"aspect", aspect},
            {"specificState", QStringLiteral("Voie libre:Vert")},
            {"stateAvailable", stateAvailable},
            {"textureState", stateAvailable ? aspect.mid(native.size()).toInt() : 0},
            {"texturePath", QString()},
            {"textureUrl", QString()}};
}

// Builds one row of the "tracks" table, which becomes one segment card of the board. The tracks
// made here share one station and one limit, so tests tell them apart by id. The trains listed
// here are those drawn on the card; the column of train cards reads the map's separate "trains"
// table.
QVariantMap track(const QString &id, const QVariantList &signalList, const QVariantList &trainList = {})
{
    return {{"id", id},
            {"stationId", QStringLiteral("0000000000000001")},
            {"station", QStringLiteral("Gare du Nord")},
            {"limit", 79.6},
            {"trains", trainList},
            {"signals", signalList}};
}

// Packs the records into the raw bytes that the "mapGeometry" key carries: the structs one after
// another, in this machine's own layout, without a header or a count. A reader gets the count back
// by dividing by the record size, so three nodes give 3 * sizeof(TrackNodeRecord) bytes.
QByteArray geometry(const std::vector<TrackNodeRecord> &nodes)
{
    // The buffer may start uninitialized because the copy below fills it to its last byte: both
    // sizes are the same product of node count and record size. Changing one of them without the
    // other would leave stray bytes or write past the end.
    QByteArray bytes(qsizetype(nodes.size() * sizeof(TrackNodeRecord)), Qt::Uninitialized);
    std::memcpy(bytes.data(), nodes.data(), nodes.size() * sizeof(TrackNodeRecord));
    return bytes;
}

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double luminance(const QColor &colour)
{
    // Turns a gamma-encoded channel from 0 to 1 into linear light; the weights below are meant for
    // linear values. A full channel stays 1, as (1 + 0.055) / 1.055 = 1. The weights add up to 1,
    // so white comes out at 1 and black at 0.
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The lighter colour is put on top, so the order of the arguments does not matter and the result
// is at least 1. White against black gives 1.05 / 0.05 = 21, and a colour against itself gives 1.
// Alpha is not looked at: a translucent colour has to be blended first, as groundOf() does.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The palettes' numbers, as the panel's box and the settings give them.
constexpr int kDarkPalette = 0;
// The three numbers follow the order of the entries in the panel's box: one Down from "Sombre"
// reaches "Daltonisme" and a second one "Clair". theLightPaletteLightsTheWindow() walks the box
// that way, so inserting an entry would shift these values too.
constexpr int kColourBlindPalette = 1;
constexpr int kLightPalette = 2;
// Used for row tags and picture names, not for anything the window shows. A number other than the
// light and colour-blind ones reads as "dark".
QString paletteName(int kind)
{
    return kind == kLightPalette ? QStringLiteral("light") : kind == kColourBlindPalette ? QStringLiteral("colour-blind")
                                                                                        : QStringLiteral("dark");
}

// Reads a property that holds an object, such as a control's background, border or popup. It gives
// null when the control has no such property or when the property is unset, and faceOf(),
// groundOf() and the arrow check in checkControlReads() rely on that null to skip the part.
QObject *part(QObject *control, const char *name) { return control->property(name).value<QObject *>(); }
// Reads a colour by property name, so it works on a rectangle, a label, a border or a palette
// alike. The object must not be null. A name that the object does not have yields an invalid
// colour rather than an error, so a misspelt name shows up as a failed comparison.
QColor colourOf(QObject *object, const char *name = "color") { return object->property(name).value<QColor>(); }

} // namespace

// Drives the real Main.qml window with maps made by hand. init() builds a fresh reader, backend,
// updater and engine for a test or data row; deliver() hands the backend a reply as the reader
// would; the checks then read items by objectName, the backend's data() or the view the reader was
// asked for. Qt Test runs the parameterless void private slots, so fixtures of that shape stand in
// plain private sections, while helpers with parameters or a result may stand among the slots.
class MainWindowTest : public QObject
{
    Q_OBJECT

    // Never started: only the maps this test delivers reach the window.
    std::unique_ptr<ReaderThread> reader;
    // Built from a reference to the reader, so the reader has to exist first and go last. The
    // order of these members gives that even if cleanup() does not run, since members are
    // destroyed from the last to the first.
    std::unique_ptr<Backend> backend;
    // Handed to the window as an initial property, like the backend, so it has to outlive the
    // engine whose bindings read it.
    std::unique_ptr<Updater> updater;
    // Owns the window and the QML objects in it. Resetting it destroys them, which is why the
    // pointer below is usable from init() to cleanup() and no longer.
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Not owned: the first root object of the engine. init() sets it again for the next test, so
    // no test may keep it, or an item found in it, beyond its own run.
    QQuickWindow *window = nullptr;

    // Finds an item by its objectName. The tests use the result without a null check, so this is
    // for items that must be there. For a list row that may not have been created yet they call
    // testsupport::findItem() and compare the result with null inside a QTRY check.
    QQuickItem *item(const QString &name) const { return testsupport::waitForItem(window, name); }
    QString text(const QString &name) const { return item(name)->property("text").toString(); }
    QColor color(const QString &name) const { return item(name)->property("color").value<QColor>(); }
    // The border is a grouped property, an object of its own, so its colour takes two steps: the
    // border object first, then the colour on it. The item has to be one that has a border, such
    // as a rectangle.
    QColor borderColor(const QString &name) const
    {
        return item(name)->property("border").value<QObject *>()->property("color").value<QColor>();
    }

    // Presses the middle of an item as the mouse would, so whatever lies on top at that point gets
    // the click. The visibility check returns from this helper alone: the test is marked as failed
    // but its next lines still run.
    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        QVERIFY2(target->isVisible(), qPrintable(name));
        // The mouse functions take window coordinates, while an item knows only its own, so the
        // centre is mapped to the scene first. It is computed at the moment of the click, since a
        // delivery or a resize may have moved the item.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }

    // Delivers a reply as the reader would, built for the current view (a live map carries the
    // view revision it was built for).
    void deliver(QVariantMap map)
    {
        // A click or a property change may have raised the view's revision since the map was
        // built, so the current one is written in just before delivery. Maps without the key, such
        // as the status maps for a failure, pass as they are. The map is taken by value, so the
        // caller's copy keeps its old number.
        if (map.contains("viewRevision"))
            map.insert("viewRevision", QVariant::fromValue<qulonglong>(reader->view().viewRevision));
        // The reply is labelled with the connection target in force at this moment, as one from
        // the reader's current connection would be. A test that connects therefore calls
        // connectGame() before it delivers.
        reader->deliver(reader->connectionTarget(), tarvo::liveSnapshotFromMap(map));
    }

    // A live map whose page holds tracks of these ids, without signals or trains.
    static QVariantMap pageOfTracks(const QList<std::uint64_t> &ids)
    {
        // The order of the ids is the order of the page, which is what the tests of a held board
        // order compare against. The counters keep liveMap()'s numbers and do not follow the
        // length of the list.
        QVariantMap map = liveMap();
        QVariantList tracks;
        for (const std::uint64_t id : ids)
            tracks << track(tarvo::formatId(id), {});
        map.insert("tracks", tracks);
        return map;
    }

    // The board's rows by the last three digits of their track ids.
    static QStringList boardRows(const tarvo::TrackListModel &tracks)
    {
        QStringList ids;
        // The role after Qt::UserRole holds the track's id, and the last three digits are enough
        // to tell the short ids of these tests apart: 0xB01 is written as sixteen digits and read
        // here as "B01".
        for (int row = 0; row < tracks.count(); ++row)
            ids << tracks.data(tracks.index(row), Qt::UserRole + 1).toString().right(3);
        return ids;
    }

    // The base of most maps here: a connected status, the live flag and the header's counters, but
    // no trains, tracks or geometry. The counters are fields of their own, so a test can list
    // three trains while the header still says 60.
    static QVariantMap liveMap()
    {
        QVariantMap map = tarvo::makeStatusMap(QStringLiteral("Connecté · PID 4242"));
        map.insert("live", true);
        // The key just has to be present: deliver() replaces the 0 with the revision of the view
        // at the time of delivery.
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
    // Runs once, before the first window exists. The three settings here belong to the process and
    // not to an engine, so they have to be in place before init() loads any QML.
    void initTestCase()
    {
        // The window's title contains this version, and beforeAnyDataTheWindowWaits() compares the
        // whole title with it.
        QCoreApplication::setApplicationVersion(QStringLiteral("0.5.1"));
        // A controls style has to be chosen before the first Controls type is loaded. Naming one
        // keeps the platform's own style out, so the colours and text widths measured here do not
        // depend on the desktop the tests run on.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        // Registers the C++ map item under the import that the QML uses. A document that imports
        // Tarvo.Map before this has run could not be loaded.
        qmlRegisterType<MapItem>("Tarvo.Map", 1, 0, "RailMap");
    }

    // Runs before each test and each row of a data-driven one, so selections, kept captures and
    // view revisions start anew. The pattern is a negative lookahead: it matches any message
    // except the one about the animation driver. It is set before the engine loads, so a warning
    // from loading Main.qml fails the test as well.
    void init()
    {
        // Any warning fails, but for Qt's own animation timer noting, on a loaded machine, that it
        // stops a driver already stopped: its bookkeeping, not the documents'.
        QTest::failOnWarning(
            QRegularExpression(QStringLiteral("^(?!QUnifiedTimer::stopAnimationDriver: driver is not running$).*")));
        // The order follows the dependencies: the backend takes the reader, and the window created
        // by load() takes the backend and the updater. cleanup() goes the opposite way.
        reader = std::make_unique<ReaderThread>();
        backend = std::make_unique<Backend>(*reader);
        updater = std::make_unique<Updater>();
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Initial properties are applied while the root object is being created. Set after load(),
        // they would come too late for the bindings evaluated during creation, which would meet an
        // unset backend.
        engine->setInitialProperties({{"backend", QVariant::fromValue<QObject *>(backend.get())},
                                      {"updater", QVariant::fromValue<QObject *>(updater.get())}});
        engine->load(QUrl(QStringLiteral("qrc:/qt/qml/TarvoTco/Main.qml")));
        // load() does not return an error; a document that failed to load leaves the list of root
        // objects empty. Checking the size first keeps the next line from calling first() on an
        // empty list.
        QCOMPARE(engine->rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
        // Until the window is exposed it is not drawn, and positions and mouse events cannot be
        // relied on. If this fails, the test function itself is skipped.
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void cleanup()
    {
        // The engine goes first because its bindings read the backend and the updater. Were those
        // gone earlier, the bindings could be evaluated against null, and init() has made warnings
        // count as failures.
        engine.reset();
        updater.reset();
        backend.reset();
        reader.reset();
    }

    // Neither connects nor delivers, so these are the values the window shows on its own. The same
    // waiting texts come back in missingKeysFallBack(), where an empty map has been delivered.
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

    // The comparisons follow deliver() directly, without a QTRY: a reply delivered on this thread
    // has reached the backend and the bindings by the time the call returns. Most tests here rest
    // on that.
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
        // One label joins two counters: signalCount, 800, before the slash and baliseCount, 176,
        // after it.
        QCOMPARE(text("signalCounterValue"), QStringLiteral("800 / 176"));
        QCOMPARE(text("connectionStatus"), QStringLiteral("Connecté · PID 4242"));
        QCOMPARE(color("connectionStatus"), QColor("#7bdbae"));
        QCOMPARE(text("libraryLabel"), QStringLiteral("KorvelSDK 0.7 · observation expérimentale · 12:34:56.789"));
    }

    // An empty map lacks even the view revision, so deliver() adds nothing to it, and each value
    // on screen comes from the defaults of the conversion. The status reads "Déconnecté" although
    // a connection was asked for, because the delivered map has no status text.
    void missingKeysFallBack()
    {
        backend->connectGame(QString());
        deliver(QVariantMap());
        QCOMPARE(text("liveBadgeLabel"), QStringLiteral("●  EN ATTENTE"));
        QCOMPARE(text("trainCounterValue"), QStringLiteral("0"));
        QCOMPARE(text("signalCounterValue"), QStringLiteral("0 / 0"));
        QCOMPARE(text("connectionStatus"), QStringLiteral("Déconnecté"));
        QCOMPARE(text("libraryLabel"), QStringLiteral("KorvelSDK 0.7 · observation expérimentale · --:--:--"));
    }

    // Goes through the field, the Return key and both buttons, and checks the outcome twice: in
    // the status text and in the reader's target, where 0 stands for no connection.
    void theConnectionControlsCallTheBackend()
    {
        QQuickItem *pid = item("pid");
        // The digits at the front are not enough: text with trailing letters is refused as a
        // whole, and the target stays 0 instead of becoming 12.
        pid->setProperty("text", QStringLiteral("12ab"));
        click("connectButton");
        QCOMPARE(text("connectionStatus"), QStringLiteral("PID invalide"));
        QCOMPARE(reader->connectionTarget(), 0u);

        // The blanks around the number are dropped before it is read. Return has to reach the
        // field, so the field is given the focus before the key is sent.
        pid->setProperty("text", QStringLiteral(" 4242 "));
        pid->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(text("connectionStatus"), QStringLiteral("Connexion…"));
        // The low 32 bits of the target hold the process id. The mask leaves the upper bits out of
        // the comparison, as a target is more than the bare id; aBadPidKeepsTheLiveGame() sees it
        // change with a new connection.
        QCOMPARE(reader->connectionTarget() & 0xffffffffu, 4242u);

        click("disconnectButton");
        QCOMPARE(text("connectionStatus"), QStringLiteral("Déconnecté"));
        QCOMPARE(reader->connectionTarget(), 0u);
    }

    // Without an update configuration the button asks for a check, which reports the missing
    // server again (the restart branch needs a downloaded installer; the Updater's tests cover it).
    void theUpdaterButtonChecks()
    {
        QCOMPARE(text("updaterButton"), QStringLiteral("Vérifier les mises à jour"));
        // The status text is the same before and after the check, so it cannot show that the
        // button did anything. The single change signal counted here is the evidence.
        QSignalSpy updaterChanged(updater.get(), &Updater::changed);
        click("updaterButton");
        QCOMPARE(updaterChanged.size(), 1);
        QCOMPARE(text("updaterStatus"), QStringLiteral("Mises à jour : serveur non configuré"));
    }

    // Covers both faces of the window before data: the train column with the map first, then, with
    // panelMode off, the board with its pager. The caption under each face has a text of its own.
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
        // The label counts pages from 1 and shows one page even when there are no tracks, so an
        // empty board reads "1 / 1" and both pager buttons stay disabled.
        QCOMPARE(text("pageLabel"), QStringLiteral("1 / 1 · 0 voies"));
        QCOMPARE(text("caption"), QStringLiteral("Segments indépendants · positions en fraction de voie"));
        QVERIFY(!item("previousPage")->isEnabled());
        QVERIFY(!item("nextPage")->isEnabled());
    }

    // The two trains take the two ends of a card: one with name, speed and place, and one with
    // none of them. The count label goes by the delivered "trains" list, 2, and not by the
    // header's trainCount of 60.
    void trainCardsShowTheirTrains()
    {
        QVariantMap map = liveMap();
        // The speed is flagged as available and as defaulted at once. The card then says "Vitesse
        // non mesurée", so the defaulted flag wins and the 0 is not shown as a measured
        // standstill.
        QVariantMap nameless = train("00000000000000A2", "", false, {}, 0, true, true);
        nameless.insert("line", QString()); // neither name nor line: known by its id
        map.insert("trains", QVariantList{
            train("00000000000000A1", "IC 401", true, "00000000123456789ABCDEF0", 87.25),
            nameless,
        });
        backend->connectGame(QString());
        deliver(map);
        QCOMPARE(text("trainCountLabel"), QStringLiteral("2 / 2 trains"));
        QQuickItem *first = item("trainCard0");
        QQuickItem *second = item("trainCard1");
        QCOMPARE(first->property("color").value<QColor>(), QColor("#1a2733"));
        // Labels are recognised by their "elide" property, which plain QML texts have and
        // rectangles and mouse areas lack. Hidden labels are left out, so the list holds what a
        // person would read on the card, in the order of its children.
        const auto labels = [](QQuickItem *card) {
            QStringList texts;
            for (QQuickItem *label : card->findChildren<QQuickItem *>())
                if (label->metaObject()->indexOfProperty("elide") >= 0 && label->isVisible())
                    texts << label->property("text").toString();
            return texts;
        };
        // Words, not ids: what it does and where, by the station's name (none in this map).
        QCOMPARE(labels(first), (QStringList{"IC 401", "87 km/h", "En marche · Hors gare"}));
        QCOMPARE(labels(second), (QStringList{"00000000000000A2", "Vitesse non mesurée",
                                              "Non localisé dans les états validés"}));
    }

    // The rows differ in whether the chosen train has a place. The last column counts the view
    // requests that depend on it: two for a located train, none for the other, on top of the two
    // that both rows cause.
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

    // One click on a card sets off several steps, and each step that changes something sends the
    // view again. The test checks the end state in the window, the backend and the reader, and the
    // number of requests on the way.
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
        // The scope at index 2 and a station are put in place first, so that the card has
        // something to reset. Without them the empty station filter checked after the click would
        // prove nothing.
        item("scope")->setProperty("currentIndex", 2);
        item("station")->setProperty("currentIndex", 1);
        window->setProperty("stationFilter", "0000000000000001");
        QCOMPARE(reader->view().stationId, 1u);
        QCOMPARE(int(reader->view().scope), 2);

        // Taken after the setup above, so that only the click's own requests are counted. The
        // located train raises the revision by 2 + 2 = 4, the other by 2 + 0 = 2.
        const std::uint64_t revision = reader->view().viewRevision;
        click(QStringLiteral("trainCard%1").arg(card));
        const QString trainId = card == 0 ? QStringLiteral("00000000000000A1") : QStringLiteral("00000000000000A2");
        QCOMPARE(backend->data().value("selectedTrainId").toString(), trainId);
        QCOMPARE(reader->view().selectedTrainId, tarvo::parseId(trainId));
        QCOMPARE(window->property("selectedTrack").toString(), expectedTrack);
        QCOMPARE(window->property("stationFilter").toString(), QString());
        QCOMPARE(item("station")->property("currentIndex").toInt(), 0);
        QCOMPARE(item("scope")->property("currentIndex").toInt(), expectedScope);
        // selectTrain, the station filter's reset, then the steps that changed a value
        QCOMPARE(reader->view().viewRevision, revision + 2 + std::uint64_t(viewRequests));
        // A copy of the request as the reader now holds it. The tracks on the page depend on the
        // scope, station, track and page together, so they are checked as one set.
        const ViewRequest view = reader->view();
        QCOMPARE(int(view.scope), expectedScope);
        QCOMPARE(view.stationId, 0u);
        QCOMPARE(view.trackId, tarvo::parseId(expectedTrack));
        QCOMPARE(view.page, 0);

        // The card of the selected train is highlighted from the map's selection.
        QCOMPARE(item(QStringLiteral("trainCard%1").arg(card))->property("color").value<QColor>(),
                 QColor("#233a43"));
        // The fill and the border mark the selected card together. The backend's data carries the
        // selection without a new reply from the reader, so both colours are there right after the
        // click.
        QCOMPARE(borderColor(QStringLiteral("trainCard%1").arg(card)),
                 QColor("#68d2d0"));
    }

    // Pages are numbered from 0 in the map and from 1 in the label, so page 0 of 3 reads "1 / 3".
    // The four rows cover a page at the start, in the middle, at the end and alone, which gives
    // each combination of the two buttons.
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

    // The label's track count comes from "filteredCount", not from the header's trackCount of
    // 2000. The buttons are judged twice: by whether they are enabled, and by the page they ask
    // for.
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

        const std::uint64_t revision = reader->view().viewRevision;
        if (previous) {
            click("previousPage");
            QCOMPARE(reader->view().page, page - 1);
        }
        // No new map arrives between the two clicks. On the middle row the first click asks for
        // page 0 and this one for page 2: the buttons count from the page shown, 1, and not from
        // the one last asked for.
        if (next) {
            click("nextPage");
            QCOMPARE(reader->view().page, page + 1);
        }
        // A bool counts as 0 or 1, so the middle page expects two more requests, an end page one
        // and a single page none.
        QCOMPARE(reader->view().viewRevision, revision + std::uint64_t(previous) + std::uint64_t(next));
    }

    // Walks the three filters one by one and together before clearing them. The label reads "shown
    // / total", and its second number stays 2 throughout because the filters hide trains but do
    // not remove them.
    void clearRestoresEveryTrain()
    {
        QVariantMap map = liveMap();
        map.insert("trains", QVariantList{train("00000000000000A1", "IC 401", true, "0000000000000B01", 40),
                                          train("00000000000000A2", "TER 12", false, {}, 0)});
        backend->connectGame(QString());
        deliver(map);
        QVERIFY(!item("clearFilters")->isEnabled());

        // The blanks around the text are ignored, and so is case: further down "  ter " finds "TER
        // 12".
        item("trainSearch")->setProperty("text", QStringLiteral("  zzz "));
        QCOMPARE(text("trainCountLabel"), QStringLiteral("0 / 2 trains"));
        QCOMPARE(text("trainListEmpty"), QStringLiteral("Aucun train pour ces filtres"));
        QVERIFY(item("trainListEmpty")->isVisible());
        QVERIFY(item("clearFilters")->isEnabled());

        item("trainSearch")->setProperty("text", QStringLiteral("  ter "));
        QCOMPARE(text("trainCountLabel"), QStringLiteral("1 / 2 trains"));
        // Entry 1 keeps the located trains. TER 12 matches the search but has no place, so nothing
        // is left; with the search emptied, IC 401 comes back and the count is 1.
        item("locationFilter")->setProperty("currentIndex", 1);
        QCOMPARE(text("trainCountLabel"), QStringLiteral("0 / 2 trains"));
        item("trainSearch")->setProperty("text", QString());
        QCOMPARE(text("trainCountLabel"), QStringLiteral("1 / 2 trains"));
        QVERIFY(item("clearFilters")->isEnabled());
        item("locationFilter")->setProperty("currentIndex", 0);
        item("motionFilter")->setProperty("currentIndex", 3);
        QVERIFY(item("clearFilters")->isEnabled());
        QCOMPARE(text("trainCountLabel"), QStringLiteral("0 / 2 trains"));

        // With the motion filter still at entry 3, this sets the other two as well, so one press
        // of the button has three filters to reset.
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

    // Positions on the rail are checked at their numbers, then the size and style of the symbol,
    // then the click. The train here has its own fraction and a direction of -1, and the label
    // shows the direction as a left arrow and the speed with one decimal.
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
        // The rail leaves 52 pixels free at either end of the card, 104 in all. On a card 904 wide
        // the rail is 800 long: a signal at fraction 0.25 has x 200 on the rail and 252 on the
        // card.
        const qreal railWidth = segment->width() - 104;
        QCOMPARE(sig->x(), 0.25 * railWidth);
        QCOMPARE(marker->x(), 0.75 * railWidth);
        QCOMPARE(sig->mapToItem(segment, QPointF(0, 0)), QPointF(52 + 0.25 * railWidth, 92 - 28));
        QStringList markerTexts;
        // Looks at the marker's direct children and takes those with a "text" property, so the two
        // labels come out in their order, with the name before the speed.
        for (QQuickItem *child : marker->childItems())
            if (child->metaObject()->indexOfProperty("text") >= 0)
                markerTexts << child->property("text").toString();
        QCOMPARE(markerTexts, (QStringList{"IC 401", "← 12.5 km/h"}));

        // The symbol size follows the slider's value; the fallback head thickens in high contrast.
        window->setProperty("signalSize", 36);
        // Read again from the same item after the window's property has changed: the mark resizes
        // in place and is not created anew.
        QCOMPARE(sig->childItems().first()->width(), 36.0);
        // Entry 1 of this box is the high-contrast set. The head drawn without a texture is
        // recognised by its width of 16, and its border of 3 is what this entry brings. The
        // border's existence is tested before its width is read, since many children have none.
        item("symbols")->setProperty("currentIndex", 1);
        bool thickened = false;
        for (QQuickItem *child : sig->findChildren<QQuickItem *>())
            if (child->width() == 16 && child->property("border").value<QObject *>()
                && child->property("border").value<QObject *>()->property("width").toInt() == 3)
                thickened = true;
        QVERIFY(thickened);

        // A click on the signal selects it: the footer describes it.
        QQuickItem *signalMouse = nullptr;
        // The mouse area has no objectName, so it is found by the "hoverEnabled" property that a
        // mouse area has.
        for (QQuickItem *child : sig->childItems())
            if (child->metaObject()->indexOfProperty("hoverEnabled") >= 0)
                signalMouse = child;
        QVERIFY(signalMouse);
        // Computed after the size was set to 36, because the area to be clicked may have grown
        // with the symbol.
        const QPointF centre = signalMouse->mapToScene(QPointF(signalMouse->width() / 2, signalMouse->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        QCOMPARE(window->property("selectedSignal").toString(), QStringLiteral("00000000000000C1"));
        QCOMPARE(text("footer"), QStringLiteral("Sens unique · 00000000000000C1 · État natif 3 · Voie libre:Vert"));
    }

    // A signal whose state changes and a train that moves keep their marks: a tooltip open on the
    // signal stays open.
    void boardMarksStayAcrossUpdates()
    {
        // Builds the same track twice with the same ids. Only the signal's state and the train's
        // fraction differ, so the model has a change to report but no reason to replace a row.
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
        // A QPointer turns null when its object is destroyed. Had the update created new marks,
        // these two would be null after it, even though items with the same names would be found.
        QPointer<QQuickItem> sig = item("signal00000000000000C1");
        QPointer<QQuickItem> marker = item("train00000000000000A1");
        QQuickItem *signalMouse = nullptr;
        for (QQuickItem *child : sig->childItems())
            if (child->metaObject()->indexOfProperty("hoverEnabled") >= 0)
                signalMouse = child;
        QVERIFY(signalMouse);
        // The pointer rests 4 pixels below the top edge of the signal's area, where the hover has
        // to survive the update. The wait that follows makes sure the area has noticed the pointer
        // before the data changes.
        QTest::mouseMove(window, signalMouse->mapToScene(QPointF(signalMouse->width() / 2, 4)).toPoint());
        QTRY_VERIFY(signalMouse->property("containsMouse").toBool());

        deliver(mapWith("État natif 9", 0.5));
        // Waits until the scene has laid out the new data. Marks replaced late would otherwise
        // still be alive when the pointers are checked.
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QVERIFY(sig);
        QVERIFY(marker);
        // The pointers above show that the old mark lives; this shows that it is also the one
        // found by name, so no second mark has been put beside it.
        QCOMPARE(item("signal00000000000000C1"), sig.data());
        QCOMPARE(sig->property("aspect").toString(), QStringLiteral("État natif 9"));
        QCOMPARE(marker->x(), 0.5 * (item("segment0")->width() - 104));
        QVERIFY(signalMouse->property("containsMouse").toBool());
    }

    // A track holding hundreds of trains and signals: the card draws at most its limit of each
    // and shows how many it leaves out.
    void aCardDrawsAtMostItsMarksAndCountsTheRest()
    {
        // The ids count up from 0xA000 and 0xC000 as sixteen upper-case hex digits, so trains and
        // signals differ from one another and from each other's kind. Repeated ids could be taken
        // for one and the same mark.
        QVariantList trains, signalList;
        for (int i = 0; i < 200; ++i)
            trains << train(QStringLiteral("%1").arg(0xA000 + i, 16, 16, QLatin1Char('0')).toUpper(),
                            QStringLiteral("T%1").arg(i), true, QStringLiteral("0000000000000B01"), 50);
        for (int i = 0; i < 60; ++i)
            signalList << trackSignal(QStringLiteral("%1").arg(0xC000 + i, 16, 16, QLatin1Char('0')).toUpper(),
                                      QStringLiteral("État natif 3"));
        QVariantMap map = liveMap();
        map.insert("tracks", QVariantList{track("0000000000000B01", signalList, trains)});
        backend->connectGame(QString());
        deliver(map);
        window->setProperty("panelMode", false);
        QQuickItem *segment = item("segment0");
        int trainMarks = 0, signalMarks = 0;
        // Walks the tree of visual children by calling itself, which is why it is a named
        // std::function. Marks are counted by the beginning of their objectName, and each bool
        // adds 0 or 1.
        const std::function<void(QQuickItem *)> count = [&](QQuickItem *parent) {
            for (QQuickItem *child : parent->childItems()) {
                trainMarks += child->objectName().startsWith(QLatin1String("train"));
                signalMarks += child->objectName().startsWith(QLatin1String("signal"));
                count(child);
            }
        };
        count(segment);
        // The two kinds have separate limits of the same size, so the card draws at most twice
        // kMaxMarksPerCard. The expected label counts what is left: 200 + 60 marks less the two
        // limits. Both lists have to stay longer than the limit for this to hold.
        QCOMPARE(trainMarks, TrackListModel::kMaxMarksPerCard);
        QCOMPARE(signalMarks, TrackListModel::kMaxMarksPerCard);
        QQuickItem *hidden = item("hiddenMarks");
        QVERIFY(hidden->isVisible());
        QCOMPARE(hidden->property("text").toString(),
                 QStringLiteral("+%1").arg(200 + 60 - 2 * TrackListModel::kMaxMarksPerCard));
    }

    // Numbers that are not numbers: a dash, never "Infinity" or "NaN".
    void numbersThatAreNotFiniteShowAsADash()
    {
        // An infinite speed goes to the train's card and a limit that is not a number to the
        // track's card, so both ways into the texts are covered by one map.
        QVariantMap map = liveMap();
        map.insert("trains", QVariantList{train("00000000000000A1", "Omnibus", true, "0000000000000B01",
                                                std::numeric_limits<double>::infinity())});
        QVariantMap onlyTrack = track("0000000000000B01", {});
        onlyTrack.insert("limit", std::numeric_limits<double>::quiet_NaN());
        map.insert("tracks", QVariantList{onlyTrack});
        backend->connectGame(QString());
        deliver(map);
        window->setProperty("panelMode", false);
        QStringList texts;
        const std::function<void(QQuickItem *)> collect = [&](QQuickItem *parent) {
            for (QQuickItem *child : parent->childItems()) {
                if (child->metaObject()->indexOfProperty("text") >= 0)
                    texts << child->property("text").toString();
                collect(child);
            }
        };
        collect(item("trainCard0"));
        collect(item("segment0"));
        // One dash has to be there, or the loop below would also pass on cards that show no
        // number. If it is missing, the message lists the texts that were found.
        QVERIFY2(texts.contains(QStringLiteral("— km/h")), qPrintable(texts.join(u'|')));
        for (const QString &text : texts)
            QVERIFY2(!text.contains(QLatin1String("Infinity")) && !text.contains(QLatin1String("NaN")), qPrintable(text));
    }

    // The selected signal is set as a property here, without a click. The second signal lies on
    // the second track, so the footer has to look beyond the first card to describe it.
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
                 QStringLiteral("Sens unique · 00000000000000C2 · Inconnu · Voie libre:Vert"));
        // An id that is not on the page is kept as the selection, and the footer says that the
        // signal is outside the current view.
        window->setProperty("selectedSignal", QStringLiteral("00000000000000FF"));
        QCOMPARE(text("footer"), QStringLiteral("Signal hors de la vue courante"));
    }

    // Tells two kinds of loss apart. A failed reply leaves the selected track and signal alone;
    // disconnecting clears both, and the view is sent again without the track.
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
        QVERIFY(text("footer").startsWith(QStringLiteral("Sens unique · 00000000000000C1")));

        // A failure keeps the last picture and the player's choices on it.
        deliver(tarvo::makeStatusMap(QStringLiteral("Jeu introuvable")));
        QCOMPARE(window->property("selectedTrack").toString(), QStringLiteral("0000000000000B01"));
        QCOMPARE(window->property("selectedSignal").toString(), QStringLiteral("00000000000000C1"));

        // Taken after the failure, so the next comparison counts what disconnecting sends: one
        // request, which drops the track. The signal is the window's own state and causes no
        // request.
        const std::uint64_t revision = reader->view().viewRevision;
        backend->disconnectGame();
        QCOMPARE(window->property("selectedTrack").toString(), QString());
        QCOMPARE(window->property("selectedSignal").toString(), QString());
        QCOMPARE(text("footer"), QStringLiteral("Voies et positions observées · états natifs des signaux dans la liste"));
        QCOMPARE(reader->view().viewRevision, revision + 1);
        QCOMPARE(reader->view().trackId, 0u);
        QCOMPARE(text("boardEmpty"), QStringLiteral("En attente de données du jeu"));

        // Already empty: nothing more is sent.
        backend->connectGame(QString());
        deliver(tarvo::makeStatusMap(QStringLiteral("Jeu introuvable")));
        QCOMPARE(reader->view().viewRevision, revision + 1);
    }

    // Four updates a second must not move a list someone is reading.
    void theTrainListKeepsItsPlaceAcrossUpdates()
    {
        // Sixty trains with the same ids at each step and speeds that grow by 1 per step. Rows
        // have to be updated in place: a model reset would send the list back to its start.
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
        // Scrolls so that row 30 is at the top. Cards are 76 pixels high with a gap of 8, so
        // contentY is near 30 * 84 = 2520, far above the 1000 required below, which merely proves
        // that the list did scroll.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 30), Q_ARG(int, 1 /* Beginning */));
        QTest::qWait(20);
        const qreal contentY = list->property("contentY").toReal();
        QVERIFY(contentY > 1000);
        QPointer<QQuickItem> card = item("trainCard31");
        QCOMPARE(card->property("color").value<QColor>(), QColor("#233a43"));

        // At each step the scroll position, the card object and its highlight are checked. The
        // QPointer shows that the selected card was kept and not built again at the same place.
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
        // The card is the old one, but its text is new: train 31 at the last step, 4, has the
        // speed 10 * 31 + 4 = 314.
        QCOMPARE(speedLabel(), QStringLiteral("314 km/h"));
    }

    // --- the network panel ---

    MapItem *mapItem() const
    {
        // A missing map item ends the whole run through qFatal(): the callers use the result
        // without a check, and a failed QVERIFY cannot be used in a function that returns a value.
        auto *map = qobject_cast<MapItem *>(item("map"));
        if (!map)
            qFatal("the panel has no map item");
        return map;
    }

private: // a fixture, not a test
    // A network of three nodes in a row, two trains on node 1, one on node 3; the camera puts
    // world x 0..200 across the map with node 1 at the map's centre.
    void deliverNetwork()
    {
        // A void function without parameters would be run as a test if it stood among the slots,
        // so this one is kept in a plain private section. The fixtures and tests of the panel
        // build on the network, trains and camera set here.
        QVariantMap map = liveMap();
        // A record holds the node's id, the two ids it is linked to, with 0 for none, and its x
        // and y. Node 2 is linked to both neighbours, while 1 and 3 are the ends of the line.
        map.insert("mapGeometry", geometry({{1, 2, 0, 0, 0}, {2, 1, 3, 100, 0}, {3, 2, 0, 200, 0}}));
        map.insert("trains", QVariantList{train(tarvo::formatId(0xA1), "IC 401", true, tarvo::formatId(1), 50),
                                          train(tarvo::formatId(0xA2), "TER 12", true, tarvo::formatId(1), 30),
                                          train(tarvo::formatId(0xA3), "RE 7", true, tarvo::formatId(3), 20)});
        map.insert("mapSignals", QVariantList{});
        backend->connectGame(QString());
        deliver(map);
        // The map item has to have its size and its geometry before the camera is set. The camera
        // comes last, so that a first fit of the new network cannot replace it.
        QVERIFY(QQuickTest::qWaitForPolish(window));
        // At 2 pixels a unit with the centre on node 1, node 3 lies 400 pixels to the right of the
        // middle and the trains of track 1 lie 75. The pixel distances in the panel tests follow
        // from these numbers.
        tarvo::MapCamera camera;
        camera.centerX = 0;
        camera.centerY = 0;
        camera.viewScale = 2;
        camera.fitted = true; // as a saved camera is: a later map does not fit it again
        mapItem()->setCamera(camera);
    }

private slots:

    // Scene position of a world point on the map item.
    QPoint onMap(double worldX, double worldY) const
    {
        // World y grows upwards and screen y downwards, hence the minus sign; the camera's centerY
        // is already in the screen's direction. With deliverNetwork's camera the point (150, 40)
        // lies 300 pixels right of the centre and 80 above it. The result is rounded to a pixel,
        // so comparisons between two cameras allow a distance of 1.
        MapItem *map = mapItem();
        const tarvo::MapCamera camera = map->camera();
        const QPointF local(map->width() / 2 + (worldX - camera.centerX) * camera.viewScale,
                            map->height() / 2 + (-worldY - camera.centerY) * camera.viewScale);
        return map->mapToScene(local).toPoint();
    }

    // The map item shows the very snapshot the window's live data view holds, its geometry
    // included: nothing is converted or copied on the way; both faces read the same.
    void theMapItemHoldsTheViewsSnapshot()
    {
        // Compares addresses, not contents: the window's live view and the map item have to hold
        // the same snapshot object and the same geometry table. A copy with equal contents would
        // fail.
        deliverNetwork();
        const auto *view = qobject_cast<tarvo::LiveDataView *>(window->property("live").value<QObject *>());
        QVERIFY(view);
        const tarvo::LiveSnapshotPtr shown = view->snapshot();
        QVERIFY(shown && shown->header.live);
        QCOMPARE(inspect(*mapItem()).snapshot().get(), shown.get());
        QCOMPARE(inspect(*mapItem()).snapshot()->geometry.get(), shown->geometry.get());
        QCOMPARE(inspect(*mapItem()).geometry().nodes().size(), std::size_t(3));
        // snapshotData() gives the snapshot as a map again, and its geometry comes back as the
        // bytes that geometry() packed. The backend's map has to give the same bytes.
        const QByteArray held = mapItem()->snapshotData().value("mapGeometry").toByteArray();
        QCOMPARE(held.size(), 3 * qsizetype(sizeof(TrackNodeRecord)));
        QCOMPARE(held, backend->data().value("mapGeometry").toByteArray());
    }

    // The limit is the straight distance from the press. Four pixels each way make about 5.7,
    // still a click, while 6 along one axis is already a drag.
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

    // Presses on RE 7, the one train of track 3, and lets go after the given move. A click selects
    // the train and leaves the camera alone; a drag leaves the selection alone and moves the
    // camera.
    void aShortDragSelectsALongOnePans()
    {
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(bool, selects);
        deliverNetwork();
        const QString before = backend->data().value("selectedTrainId").toString();
        const QPoint start = onMap(kTrack3Train, 0);
        QTest::mousePress(window, Qt::LeftButton, {}, start);
        // The way is made in two moves, the first half as long. For the far row that is (20, -12),
        // since integer division drops the fraction, and the end point is reached by the second
        // move in any case.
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
            QCOMPARE(onMap(kTrack3Train, 0), start + QPoint(dx, dy));
        }
        // The picker is for several trains under one click. With a single train it has to stay
        // closed, whether the press became a click or a drag.
        QVERIFY(!item("panel")->findChild<QObject *>("trainPicker")->property("visible").toBool());
    }

    // Both rows click the same two trains, IC 401 and TER 12, which stand at one point. What
    // differs is where on the panel that point lies.
    void twoTrainsUnderTheClickOpenThePicker_data()
    {
        QTest::addColumn<double>("worldX");
        QTest::addColumn<bool>("againstRightEdge");
        QTest::newRow("centre") << kTrack1Trains << false;
        QTest::newRow("near the right edge") << kTrack1Trains << true;
    }

    // Follows the picker from the click to the choice: its title, height, place, rows and closing.
    // The train it selects is read from the backend, as for a train chosen elsewhere.
    void twoTrainsUnderTheClickOpenThePicker()
    {
        QFETCH(double, worldX);
        QFETCH(bool, againstRightEdge);
        deliverNetwork();
        if (againstRightEdge) {
            tarvo::MapCamera camera = mapItem()->camera();
            // Moves the camera so that the trains lie 20 pixels inside the right edge. By
            // onMap()'s formula x is w/2 + (worldX - centerX) * scale, which comes to w/2 + w/2 -
            // 20. The picker does not fit there to the right of the click.
            camera.centerX = worldX - (mapItem()->width() / 2 - 20) / camera.viewScale;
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
        // Near the edge the picker is pushed left until its right side meets the panel's;
        // elsewhere its left side is at the click. Its top is at the click in both rows.
        if (againstRightEdge)
            QCOMPARE(picker->property("x").toReal() + picker->property("width").toReal(), panel->width());
        else
            QCOMPARE(picker->property("x").toReal(), clickAt.x());
        QCOMPARE(picker->property("y").toReal(), clickAt.y());

        // Rows in the order of distance, then the map's order: the second row is TER 12.
        QCOMPARE(text("trainPickerRow1"), QStringLiteral("TER 12 · 00000000000000A2"));
        // The second row is chosen on purpose: a picker that took the first train whatever was
        // clicked would select IC 401 and fail here.
        click("trainPickerRow1");
        QCOMPARE(backend->data().value("selectedTrainId").toString(), tarvo::formatId(0xA2));
        QTRY_VERIFY(!picker->property("visible").toBool());
    }

    // Opening the picker, moving in it with the arrows, Escape and a press outside choose
    // nothing; Enter on the highlighted row does.
    void thePickerSelectsOnlyARowChosen()
    {
        // Each round opens the picker anew and compares the selection with the one before the
        // first round, so a choice made by mistake in one round would show in the next.
        deliverNetwork();
        QObject *picker = item("panel")->findChild<QObject *>("trainPicker");
        // The checks inside a lambda return from the lambda alone, so if the picker fails to open
        // the test is marked as failed but goes on to its next line.
        const auto open = [&] {
            QTest::mouseClick(window, Qt::LeftButton, {}, onMap(kTrack1Trains, 0));
            QTRY_VERIFY(picker->property("opened").toBool());
        };
        const auto selected = [&] { return backend->data().value("selectedTrainId").toString(); };
        const QString before = selected();

        // Moves the highlight down twice and up once, which must not select anything and must not
        // close the picker.
        open();
        QCOMPARE(selected(), before);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(selected(), before);
        QVERIFY(picker->property("visible").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!picker->property("visible").toBool());
        QCOMPARE(selected(), before);

        open();
        // The point (150, 40) is 300 pixels right of the map's centre and 80 above it, clear of
        // the drawn trains. The press closes the picker and does not select.
        QTest::mouseClick(window, Qt::LeftButton, {}, onMap(150, 40)); // no train there
        QTRY_VERIFY(!picker->property("visible").toBool());
        QCOMPARE(selected(), before);

        open();
        // Two Downs bring the highlight to the second row, TER 12, and Return then selects that
        // one.
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(selected(), before);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(selected(), tarvo::formatId(0xA2));
        QTRY_VERIFY(!picker->property("visible").toBool());
    }

    // When the Backend declares the data stale the map dims and a banner counts the seconds since
    // the last live map; the next live map removes it.
    void aStaleMapShowsTheBannerUntilTheNextLiveMap()
    {
        // Waits for real time to pass: nothing is delivered after the fixture's map until the
        // banner has been seen and its count has moved on. The limits of 10 seconds are for slow
        // machines, not for the timer itself.
        deliverNetwork();
        QQuickItem *banner = item("staleBanner");
        QVERIFY(!banner->isVisible());
        QVERIFY(!mapItem()->isStale());
        // The Backend's stale timer fires 1.5 s after the last live reply.
        QTRY_VERIFY_WITH_TIMEOUT(mapItem()->isStale(), 10000);
        QVERIFY(banner->isVisible());
        QVERIFY(QRegularExpression(QStringLiteral("^Données figées depuis [0-9]+ s$"))
                    .match(text("staleBannerText"))
                    .hasMatch());
        // The text is kept and compared with later ones, so the test does not depend on how many
        // seconds had passed when the banner was first read.
        const QString first = text("staleBannerText");
        QTRY_VERIFY_WITH_TIMEOUT(text("staleBannerText") != first, 10000); // the seconds count

        // Starts from the data as it is now, which carries the stale flags set by the timeout.
        // They have to be put back to false, as a fresh capture would have them.
        QVariantMap map = backend->data();
        map.insert("usageStale", false);
        map.insert("pathStale", false);
        map.insert("updated", QStringLiteral("12:35:01.000"));
        deliver(map);
        QVERIFY(!mapItem()->isStale());
        QVERIFY(!banner->isVisible());
        QCOMPARE(mapItem()->staleSeconds(), 0);
    }

    void aClickNearTheTopPutsThePickerUnderTheBar()
    {
        deliverNetwork();
        tarvo::MapCamera camera = mapItem()->camera();
        // Puts the trains 10 pixels below the top of the map: their y is h/2 - centerY * scale,
        // which comes to 10. The next comparison makes sure of it, so that a failure of the
        // picker's place is not one of the setup.
        camera.centerY = (mapItem()->height() / 2 - 10) / camera.viewScale;
        mapItem()->setCamera(camera);
        const QPoint at = onMap(kTrack1Trains, 0);
        QCOMPARE(mapItem()->mapFromScene(QPointF(at)).y(), 10.0);
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QObject *picker = item("panel")->findChild<QObject *>("trainPicker");
        QTRY_VERIFY(picker->property("opened").toBool());
        // The click is at y 10, but the picker opens at 42, where the bar over the map ends.
        // Opened at the click, its first rows would lie under the bar.
        QCOMPARE(picker->property("y").toReal(), 42.0); // under the map's top bar
    }

    // A notch is 120 units of the angle, and one notch multiplies the scale by 1.3 or divides it
    // by 1.3. The last row has no vertical part, and the expected factor for it is that of a notch
    // down.
    void theWheelAndADoubleClickZoom_data()
    {
        QTest::addColumn<QPoint>("angleDelta");
        QTest::addColumn<double>("factor");
        QTest::newRow("notch up") << QPoint(0, 120) << 1.3;
        QTest::newRow("notch down") << QPoint(0, -120) << 1 / 1.3;
        QTest::newRow("horizontal only") << QPoint(120, 0) << 1 / 1.3;
    }

    // The camera starts at scale 2, so a notch up gives 2.6 and the double click after it 5.2.
    // After each zoom the world point under the pointer has to be where it was, to the pixel.
    void theWheelAndADoubleClickZoom()
    {
        QFETCH(QPoint, angleDelta);
        QFETCH(double, factor);
        deliverNetwork();
        const QPoint at = onMap(100, 0);
        const double scale = mapItem()->camera().viewScale;
        // The event is built by hand with the position both in the window and on the screen, and
        // sendEvent() delivers it before it returns, so the scale can be read on the next line.
        QWheelEvent wheel(QPointF(at), QPointF(window->mapToGlobal(at)), QPoint(), angleDelta, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &wheel);
        QCOMPARE(mapItem()->camera().viewScale, scale * factor);
        QVERIFY((onMap(100, 0) - at).manhattanLength() <= 1); // about the pointer, to the pixel

        // Worked out again after the wheel, as the zoom has moved this point. No train stands
        // there, so the presses that are part of a double click do not select one.
        const QPoint empty = onMap(150, 40);
        QTest::mouseDClick(window, Qt::LeftButton, {}, empty);
        QCOMPARE(mapItem()->camera().viewScale, scale * factor * 2);
        QVERIFY((onMap(150, 40) - empty).manhattanLength() <= 1);
    }

    // The hover text comes from the map item under the pointer, and a resting pointer's text
    // follows the data through the 250 ms poll.
    void theHoverTextFollowsTheData()
    {
        // The signal is added to the map as a second delivery, then the pointer is brought over
        // it. In the last part the pointer stays still and only the data changes.
        deliverNetwork();
        const QVariantMap signal{{"id", tarvo::formatId(0xC1)}, {"track", tarvo::formatId(3)},
                                 {"kind", QStringLiteral("Signal principal")}, {"balise", false},
                                 {"marker", false}, {"fraction", 0.5}, {"direction", 1},
                                 {"specificState", QString()}, {"stateAvailable", false},
                                 {"texturePath", QString()}, {"textureState", 0}};
        // Starts from the backend's current data, so the geometry and the trains of the fixture
        // stay in the map beside the new signal.
        QVariantMap map = backend->data();
        map.insert("mapSignals", QVariantList{signal});
        deliver(map);
        // The regions that answer to the pointer are waited for, as they need not be there as soon
        // as the map has been delivered. The test takes its place and text from the region itself
        // and so does not depend on how the signal is drawn.
        QTRY_VERIFY(!inspect(*mapItem()).hoverRegions().empty());
        const tarvo::HitRegion region = inspect(*mapItem()).hoverRegions().front();
        QVERIFY(!region.text.isEmpty());
        QQuickItem *mouseArea = item("mapMouse");
        QCOMPARE(mouseArea->property("signalText").toString(), QString());
        const QPoint over = mapItem()->mapToScene(region.rect.center()).toPoint();
        // Two moves a pixel apart: the second one is a real move even if the pointer already
        // happened to be near the first point.
        QTest::mouseMove(window, over - QPoint(1, 1));
        QTest::mouseMove(window, over);
        QTRY_VERIFY(mouseArea->property("containsMouse").toBool());
        QTRY_COMPARE(mouseArea->property("signalText").toString(), region.text);
        // Shown beside the pointer, not at the top of the map.
        QQuickItem *tip = item("hoverTip");
        QTRY_VERIFY(tip->isVisible());
        QCOMPARE(text("hoverTipText"), region.text);
        const QRectF tipArea = tip->mapRectToScene(QRectF(0, 0, tip->width(), tip->height()));
        // Distance from a point to a rectangle: along each axis it is 0 when the pointer lies
        // within the sides, else the gap to the nearer one. A tip 12 pixels to the right and 16
        // below gives hypot(12, 16) = 20, within the limit of 30.
        const double dx = std::max({tipArea.left() - over.x(), 0.0, over.x() - tipArea.right()});
        const double dy = std::max({tipArea.top() - over.y(), 0.0, over.y() - tipArea.bottom()});
        QVERIFY2(std::hypot(dx, dy) < 30, qPrintable(QStringLiteral("%1,%2").arg(tipArea.left()).arg(tipArea.top())));

        // The signal goes away while the pointer rests on its place, where no train is drawn.
        map.insert("mapSignals", QVariantList{});
        deliver(map);
        // No mouse event is sent here, so the text can go away only through the poll. Two seconds
        // leave room for eight of its rounds.
        QTRY_COMPARE_WITH_TIMEOUT(mouseArea->property("signalText").toString(), QString(), 2000);
        QVERIFY(!tip->isVisible());
    }

    // Reads the summary and the legend twice, first without a selection and then with one, and
    // tries the two buttons of the bar. No geometry is needed, because the bars go by the map's
    // flags and counts.
    void theBarsReadTheirKeys()
    {
        QCOMPARE(text("selectionSummary"), QStringLiteral("Aucun train · Réservations : indisponibles"));
        QVERIFY(text("legend").startsWith(
            QStringLiteral("Vert : réservations du train sélectionné · rouge : occupation de tous les trains (indisponible) · doré : Path optionnel\n")));
        QVERIFY(text("legend").contains(QStringLiteral("pâli\u00a0:\u00a0données figées")));
        QVERIFY(!item("focusButton")->isEnabled());

        QVariantMap map = liveMap();
        map.insert("selectedTrain", QStringLiteral("IC 401"));
        map.insert("selectedTrackId", tarvo::formatId(1));
        map.insert("selectedTrainId", tarvo::formatId(0xA1));
        map.insert("reservationsAvailable", true);
        // The summary shows how many reservations there are and not what they hold, so three empty
        // entries are enough. The two empty occupations give the legend's "(2 portions)" in the
        // same way.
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
    // --- readability, and the faults found by players ---

    // The window's palette as the player chooses it in the panel's box.
    void choosePalette(int kind)
    {
        // Asks the engine for its own instance of the singleton, the one the window's bindings
        // read. An object created here would change nothing on screen. It belongs to the engine,
        // so the choice ends with the test.
        QObject *palette = engine->singletonInstance<QObject *>(qmlTypeId("TarvoTco", 254, 0, "MapPalette"));
        QVERIFY(palette);
        palette->setProperty("kind", kind);
        QCOMPARE(palette->property("kind").toInt(), kind);
        QVERIFY(QQuickTest::qWaitForPolish(window));
    }

    // What lies under a control: the nearest ancestor painted in an opaque colour.
    QColor paneUnder(QQuickItem *control) const
    {
        // Climbs the visual parents. The variant is invalid when an item has no colour property;
        // translucent and hidden ancestors are passed over as well, and when none is left the
        // window's own colour is the answer.
        for (QQuickItem *above = control->parentItem(); above; above = above->parentItem()) {
            const QVariant colour = above->property("color");
            if (colour.isValid() && colour.value<QColor>().alpha() == 255 && above->isVisible())
                return colour.value<QColor>();
        }
        return window->color();
    }

    // The face of a control: its background where painted, else the pane under it.
    QColor faceOf(QQuickItem *control) const
    {
        // A control whose background is missing, hidden or not fully opaque is judged by the pane
        // behind it, because that is what the eye sees through it. disabledButtonsLookDisabled()
        // relies on this: a button without a face gets the pane's colour.
        auto *background = qobject_cast<QQuickItem *>(part(control, "background"));
        const QColor colour = background ? colourOf(background) : QColor();
        return background && background->isVisible() && colour.alpha() == 255 ? colour : paneUnder(control);
    }

private:
    // Crosses 14 controls with 3 states, which makes 42 rows for one palette. The row's name
    // carries the palette, the control and the state, so a failure says which one it was.
    void addControlRows(int palette)
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("listMode");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("palette");
        const QStringList buttons{"connectButton", "clearFilters", "modeButton", "updaterButton", "nextPage",
                                  "previousPage"};
        const QStringList fields{"pid", "trainSearch"};
        const QStringList boxes{"locationFilter", "motionFilter", "scope", "station", "symbols", "paletteBox"};
        for (const QString &state : {QStringLiteral("rest"), QStringLiteral("focus"), QStringLiteral("pressed")}) {
            for (const QString &name : buttons + fields + boxes) {
                // These five stand on the board's bar or need the list mode to be seen; the rest
                // are measured with the panel shown. checkControlReads() sets the mode from this
                // column before it looks for the control.
                const bool listMode = name == "nextPage" || name == "previousPage" || name == "scope"
                    || name == "station" || name == "symbols";
                QTest::addRow("%s %s %s", qPrintable(paletteName(palette)), qPrintable(name), qPrintable(state))
                    << name << listMode << state << palette;
            }
        }
    }

    // Text at 4.5:1 or more on its face, placeholders included; outlines and arrows at 3:1 or
    // more against what they stand on; at rest, with keyboard focus and pressed; in the dark
    // window and in the light one. "Effacer" and "‹" start disabled, so their rest state is the
    // disabled one.
    void checkControlReads()
    {
        // Outlines are compared with the pane around the control, but the text, the placeholder
        // and the arrow with the control's own face. The logged ratios let a person see how near a
        // passing control is to its limit.
        QFETCH(QString, name);
        QFETCH(bool, listMode);
        QFETCH(QString, state);
        QFETCH(int, palette);
        choosePalette(palette);
        // Focus and press need enabled controls. Page 1 of 3 enables both pager buttons, and a
        // motion filter enables "Effacer". In the rest state none of this is done, so those that
        // start disabled are measured as such.
        if (state != "rest") {
            // Every button enabled: a middle page, a filter set.
            QVariantMap map = liveMap();
            map.insert("page", 1);
            map.insert("pages", 3);
            backend->connectGame(QString());
            deliver(map);
            item("motionFilter")->setProperty("currentIndex", 1);
        }
        window->setProperty("panelMode", !listMode);
        QQuickItem *control = item(name);
        QVERIFY(control->isVisible());
        if (state == "focus") {
            // The reason is given as the Tab key's, because Controls show the focus mark for focus
            // that came from the keyboard and not for focus from a click or from code.
            QMetaObject::invokeMethod(control, "forceActiveFocus", Q_ARG(Qt::FocusReason, Qt::TabFocusReason));
            QVERIFY(control->hasActiveFocus());
        }
        const QPoint centre = control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint();
        // The button is held down while the colours are read, and released only at the end of the
        // function.
        if (state == "pressed")
            QTest::mousePress(window, Qt::LeftButton, {}, centre);
        QVERIFY(QQuickTest::qWaitForPolish(window));

        const QColor face = faceOf(control);
        const QColor pane = paneUnder(control);
        auto *background = qobject_cast<QQuickItem *>(part(control, "background"));
        // The border is read through the background without a check, so each control in the rows
        // has to have a background with a border.
        const QColor outline = colourOf(part(background, "border"));
        // A text field paints its own text; the other controls their content item.
        QObject *text = control->metaObject()->indexOfProperty("contentItem") >= 0 ? part(control, "contentItem")
                                                                                   : control;
        const double textRatio = contrast(colourOf(text), face);
        const double outlineRatio = contrast(outline, pane);
        qInfo("%s %s%s: text %.2f, outline %.2f", qPrintable(name), qPrintable(state),
              control->isEnabled() ? "" : " (disabled)", textRatio, outlineRatio);
        QVERIFY2(textRatio >= 4.5, qPrintable(QString::number(textRatio)));
        // A border can have a good colour and still not be drawn when its width is 0, so the width
        // is checked beside the contrast.
        QVERIFY2(part(background, "border")->property("width").toReal() >= 1, "no outline");
        QVERIFY2(outlineRatio >= 3, qPrintable(QString::number(outlineRatio)));
        // Among these controls the text fields are the ones with a placeholder. The others lack
        // the property and skip this part.
        if (control->metaObject()->indexOfProperty("placeholderTextColor") >= 0) {
            const double placeholder = contrast(colourOf(control, "placeholderTextColor"), face);
            qInfo("%s %s: placeholder %.2f", qPrintable(name), qPrintable(state), placeholder);
            QVERIFY2(placeholder >= 4.5, qPrintable(QString::number(placeholder)));
        }
        // Buttons have no arrow, so part() gives null for them and the block is skipped. The
        // opacity has to be 1, since contrast() would not notice an arrow that is faded.
        if (QObject *arrow = part(control, "indicator")) {
            const double arrowRatio = contrast(colourOf(arrow), face);
            qInfo("%s %s: arrow %.2f", qPrintable(name), qPrintable(state), arrowRatio);
            QVERIFY2(arrowRatio >= 3 && arrow->property("opacity").toReal() == 1, qPrintable(QString::number(arrowRatio)));
        }
        if (state == "focus")
            QCOMPARE(outline, palette == kLightPalette ? QColor("#0d7377") : QColor("#58c4c7"));
        // Ends the press so that no button stays down. On a box the release completes a click and
        // may open its list, which Escape closes again.
        if (state == "pressed") {
            QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
            QTest::keyClick(window, Qt::Key_Escape);
        }
    }

private slots:
    // The rows and the check are shared with the light window; just the palette column differs
    // between the two pairs of functions.
    void controlsReadInEveryState_data() { addControlRows(kDarkPalette); }
    void controlsReadInEveryState() { checkControlReads(); }
    // The same in the light window, a function of its own: each takes a while under the sanitizers.
    void controlsReadInTheLightWindow_data() { addControlRows(kLightPalette); }
    void controlsReadInTheLightWindow() { checkControlReads(); }

    // A disabled button looks disabled: no face, dimmer text, and still readable.
    void disabledButtonsLookDisabled()
    {
        // Nothing has been delivered and no filter is set, so "Effacer" and the previous-page
        // button are disabled, while the mode button is enabled and serves as the example of a
        // normal face.
        window->setProperty("panelMode", false);
        QQuickItem *clear = item("clearFilters");
        QQuickItem *previous = item("previousPage");
        QQuickItem *mode = item("modeButton");
        QVERIFY(!clear->isEnabled());
        QVERIFY(!previous->isEnabled());
        QVERIFY(mode->isEnabled());
        for (QQuickItem *disabled : {clear, previous}) {
            QCOMPARE(faceOf(disabled), paneUnder(disabled));
            QVERIFY(faceOf(disabled) != faceOf(mode));
            QVERIFY(colourOf(part(disabled, "contentItem")) != colourOf(part(mode, "contentItem")));
        }
        // The same button is enabled through a search text and has to take on the full look: the
        // face and text colours of the mode button, not just any change.
        item("trainSearch")->setProperty("text", QStringLiteral("IC"));
        QVERIFY(clear->isEnabled());
        QCOMPARE(faceOf(clear), faceOf(mode));
        QCOMPARE(colourOf(part(clear, "contentItem")), colourOf(part(mode, "contentItem")));
    }

    // What a text stands on: the nearest opaque colour under it (a pane's, a card's, a control's
    // face) with the translucent ones between, such as the bars over the map, blended over it.
    QColor groundOf(QQuickItem *text) const
    {
        // The layers are gathered from the nearest to the farthest, and gathering stops at the
        // first opaque one, since nothing behind it can be seen.
        std::vector<QColor> layers;
        for (QQuickItem *under = text->parentItem(); under; under = under->parentItem()) {
            // A control's background is its child and not an ancestor of its text, so climbing the
            // parents alone would miss it. When it is visible it takes the control's place as the
            // fill.
            auto *background = qobject_cast<QQuickItem *>(part(under, "background"));
            QQuickItem *fill = background && background->isVisible() ? background : under;
            // A fill is a rectangle's; a label's or an icon's colour is its text's.
            if (!fill->inherits("QQuickRectangle"))
                continue;
            const QColor colour = colourOf(fill);
            if (colour.alpha() == 0)
                continue;
            layers.push_back(colour);
            if (colour.alpha() == 255)
                break;
        }
        // The blend starts from the opaque layer, or from the window's colour if the climb found
        // none. An opaque layer is blended once more in the loop, which gives the same colour
        // again, as its alpha is 1.
        QColor ground = layers.empty() || layers.back().alpha() < 255 ? window->color() : layers.back();
        // Goes from the farthest layer to the nearest, the order in which they are painted. A
        // layer at alpha 0.75 takes three quarters of its own colour and a quarter of what lies
        // below.
        for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
            const double a = layer->alphaF();
            ground = QColor::fromRgbF(float(a * layer->redF() + (1 - a) * ground.redF()),
                                      float(a * layer->greenF() + (1 - a) * ground.greenF()),
                                      float(a * layer->blueF() + (1 - a) * ground.blueF()));
        }
        return ground;
    }

    // Every text shown, with what it stands on and their contrast, below `minimum` or all.
    QStringList textsBelow(double minimum) const
    {
        // Gathers the unreadable texts instead of stopping at the first, so one run lists them
        // with their colours and ratios. An empty list means that the whole window passes.
        QStringList found;
        int count = 0;
        const std::function<void(QQuickItem *)> walk = [&](QQuickItem *at) {
            // Returns for the whole subtree, because children of a hidden or fully transparent
            // item are not seen either. An item that is merely faded is measured with its full
            // colour.
            if (!at->isVisible() || at->opacity() == 0)
                return;
            const QString shown = at->property("text").toString().trimmed();
            if ((at->inherits("QQuickText") || at->inherits("QQuickTextInput")) && !shown.isEmpty()) {
                ++count;
                const QColor colour = colourOf(at);
                const QColor ground = groundOf(at);
                const double ratio = contrast(colour, ground);
                if (ratio < minimum)
                    found << QStringLiteral("\"%1\" (%2) %3 on %4: %5")
                                 .arg(shown.left(40), at->objectName(), colour.name(), ground.name())
                                 .arg(ratio, 0, 'f', 2);
            }
            for (QQuickItem *child : at->childItems())
                walk(child);
        };
        walk(window->contentItem());
        // Guards against an empty success: if the walk found hardly any text, no ratio could be
        // too low and the list would come back empty.
        if (count < 20)
            found << QStringLiteral("only %1 texts shown").arg(count);
        return found;
    }

private: // a fixture, not a test
    // The boards' tracks for the list mode: a signal, a marker and a train on one rail.
    void deliverBoard()
    {
        // Two tracks: one with a signal, a marker without a state and a train, and one bare, so
        // that full and empty cards are both on screen. The signal and the marker get different
        // fractions and do not lie on each other.
        QVariantMap map = liveMap();
        QVariantMap marker = trackSignal("00000000000000C2", "Inconnu");
        marker.insert("marker", true);
        marker.insert("fraction", 0.8);
        map.insert("tracks", QVariantList{track("0000000000000B01", {trackSignal("00000000000000C1", "État natif 3"), marker},
                                                {train("00000000000000A1", "IC 401", true, "0000000000000B01", 12.5)}),
                                          track("0000000000000B02", {})});
        backend->connectGame(QString());
        deliver(map);
        window->setProperty("panelMode", false);
        QVERIFY(QQuickTest::qWaitForPolish(window));
        // Confirms that the board really draws the train. Otherwise panesReadInEveryPalette()
        // would measure a board without the texts it is meant to check.
        QVERIFY(item("train00000000000000A1")->isVisible());
    }

private slots:

    // Three palettes by eight views give 24 rows. Each row gets a fresh window, so a page opened
    // or a moment chosen for one view does not affect the next.
    void panesReadInEveryPalette_data()
    {
        QTest::addColumn<int>("palette");
        QTest::addColumn<QString>("view");
        for (const int palette : {kDarkPalette, kColourBlindPalette, kLightPalette})
            for (const char *view : {"cards", "table", "waiting", "alerts", "past", "frozen", "list", "box open"})
                QTest::addRow("%s %s", qPrintable(paletteName(palette)), view) << palette << QString::fromLatin1(view);
    }

    // Every text of the window reads at 4.5:1 or more on the pane, card, chip, bar or face it
    // stands on, in every palette: header and counters, the train column's pages, the timeline
    // live, in the past and frozen, the bars over the map, the list mode's segment cards and an
    // open drop-down list; the roles tooltips and fields read as well.
    void panesReadInEveryPalette()
    {
        // First the palette, then the data, then the step that opens the row's view. The contrast
        // check at the end is the same for the eight views; "cards" needs no step, as it is what
        // deliverWaits() leaves on screen.
        QFETCH(int, palette);
        QFETCH(QString, view);
        choosePalette(palette);
        if (view == "list") {
            deliverBoard();
        } else {
            deliverWaits();
        }
        if (view == "table")
            click("tableToggle");
        if (view == "waiting")
            click("pageWaiting");
        if (view == "alerts")
            click("pageAlerts");
        if (view == "past") {
            // deliverWaits() has kept nine moments, numbered from 0, so 4 is the one in the
            // middle. The badge is waited for, since the past moment is not shown at once.
            backend->pastTimeline()->seek(4);
            QTRY_COMPARE(text("liveBadgeLabel"), QStringLiteral("●  HISTORIQUE"));
        }
        if (view == "frozen") {
            // A reply that is a bare status counts as a failure: the last picture stays, and the
            // banner and the badge say that it is frozen.
            deliver(tarvo::makeStatusMap(QStringLiteral("Le jeu ne répond plus (CaptureSnapshot, code 6)")));
            QVERIFY(item("staleBanner")->isVisible());
            QCOMPARE(text("liveBadgeLabel"), QStringLiteral("●  FIGÉ"));
        }
        if (view == "box open") {
            // The list of a box is a popup object and not an item inside the box, so it is opened
            // by its own method and waited for. Row 1 is highlighted so that the highlight's
            // colours are on screen as well.
            QObject *popup = part(item("locationFilter"), "popup");
            QMetaObject::invokeMethod(popup, "open");
            QTRY_VERIFY(popup->property("opened").toBool());
            item("locationFilter")->setProperty("highlightedIndex", 1);
        }
        keepShot(QStringLiteral("palette %1 %2").arg(paletteName(palette), view).replace(QLatin1Char(' '), QLatin1Char('-')));
        const QStringList unreadable = textsBelow(4.5);
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral("\n"))));

        // The roles of the window's palette are compared in pairs of text and ground. That covers
        // colours that are not on screen in this view, such as the tooltip's.
        auto *roles = window->property("palette").value<QObject *>();
        QVERIFY(roles);
        const std::pair<const char *, const char *> pairs[] = {
            {"toolTipText", "toolTipBase"}, {"windowText", "window"},   {"text", "base"},
            {"placeholderText", "base"},    {"buttonText", "button"},   {"highlightedText", "highlight"},
            {"highlightedText", "light"},   {"highlightedText", "midlight"}};
        for (const auto &[text, ground] : pairs)
            QVERIFY2(contrast(colourOf(roles, text), colourOf(roles, ground)) >= 4.5, qPrintable(QString(text) + " on " + ground));
    }

    // "Clair" in the panel's box lights the whole window, its panes, cards and controls, and its
    // texts turn dark; the colour-blind palette and the dark one bring the dark window back as it was.
    void theLightPaletteLightsTheWindow()
    {
        // The data is delivered first, so that cards and panes exist when their colours are taken.
        // The palette is chosen with the keys in the box and not through choosePalette(), so the
        // way a player takes is tested too.
        deliverWaits();
        // Six faces in a fixed order: window, column, card, timeline, field and button. The list
        // taken at the start is compared as a whole with the later ones, so a single face left
        // light would show.
        const auto shown = [this] {
            // A plain field takes its face from the window's palette, a button from the theme.
            return QList<QColor>{window->color(), color("trainColumn"), color("trainCard0"), color("panelTimeline"),
                                 colourOf(part(item("pid"), "background")), faceOf(item("connectButton"))};
        };
        const QList<QColor> dark = shown();
        for (const QColor &colour : dark)
            QVERIFY2(luminance(colour) < 0.05, qPrintable(colour.name()));
        QCOMPARE(dark.first(), QColor("#0b1117"));
        const QColor darkName = color("trainCountLabel");

        QQuickItem *box = item("paletteBox");
        QMetaObject::invokeMethod(box, "forceActiveFocus", Q_ARG(Qt::FocusReason, Qt::TabFocusReason));
        // The box starts at "Sombre", entry 0, so two Downs go through "Daltonisme" to "Clair",
        // entry 2. The map item has to report the same number.
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(box->property("currentText").toString(), QStringLiteral("Clair"));
        QCOMPARE(mapItem()->mapPalette(), kLightPalette);
        QVERIFY(QQuickTest::qWaitForPolish(window));
        // The bounds for faces are far apart: below 0.05 in the dark window and above 0.6 here. A
        // face that kept its dark colour cannot slip through, and neither can one that is merely
        // greyed.
        for (const QColor &colour : shown())
            QVERIFY2(luminance(colour) > 0.6, qPrintable(colour.name()));
        for (const char *name : {"trainCountLabel", "connectionStatus", "timelineCaption", "selectionSummary"})
            QVERIFY2(luminance(color(QString::fromLatin1(name))) < 0.2, name);
        QVERIFY(color("trainCountLabel") != darkName);

        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(box->property("currentText").toString(), QStringLiteral("Daltonisme"));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        // The colour-blind palette changes the map's colours but not these faces, so the list has
        // to equal the dark one exactly.
        QCOMPARE(shown(), dark);
        QCOMPARE(color("trainCountLabel"), darkName);
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(box->property("currentText").toString(), QStringLiteral("Sombre"));
        QCOMPARE(shown(), dark);
    }

    // Every entry of the boxes fits in its box in the font used here, "Contraste élevé" included.
    void boxesShowTheirWholeEntries_data()
    {
        // Five boxes at two window sizes make ten rows. The smaller size is the one that squeezes
        // the boxes.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        for (const QSize &size : {QSize(1440, 900), QSize(1060, 650)})
            for (const char *name : {"locationFilter", "motionFilter", "scope", "station", "symbols"})
                QTest::addRow("%s %dx%d", name, size.width(), size.height()) << QString::fromLatin1(name) << size;
    }

    // Measures the entries with the box's own font instead of looking for cut text. The second
    // station is named by its long id, which is the kind of entry that needs the most room.
    void boxesShowTheirWholeEntries()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QVariantMap map = liveMap();
        map.insert("stations", QVariantList{QVariantMap{{"id", "0000000000000001"}, {"name", "Gare du Nord"}},
                                            QVariantMap{{"id", "0000000000000002"}, {"name", "Gare 0000000000000002"}}});
        backend->connectGame(QString());
        deliver(map);
        window->resize(size);
        window->setProperty("panelMode", false);
        QQuickItem *box = item(name);
        QVERIFY(QQuickTest::qWaitForPolish(window));
        const QFontMetricsF metrics(box->property("font").value<QFont>());
        auto *field = qobject_cast<QQuickItem *>(part(box, "contentItem"));
        // The room for text is the width of the content item less its own paddings, which may hold
        // the arrow's place.
        const qreal room = field->width() - field->property("leftPadding").toReal()
            - field->property("rightPadding").toReal();
        const int count = box->property("count").toInt();
        // A box without entries would pass the loop without a single measurement.
        QVERIFY(count >= 2);
        for (int index = 0; index < count; ++index) {
            QString entry;
            QMetaObject::invokeMethod(box, "textAt", Q_RETURN_ARG(QString, entry), Q_ARG(int, index));
            QVERIFY2(metrics.horizontalAdvance(entry) <= room, qPrintable(entry));
        }
    }

    // The station box shows the station that filters the board, through renames, reorders and
    // lost data; a station named like the fallback keeps its name.
    void theStationBoxAgreesWithTheFilter()
    {
        // Builds maps that differ in their station table alone, so each delivery below stands for
        // one event: a rename with a new order, then the loss of the station.
        const auto mapWith = [this](const QVariantList &stations) {
            QVariantMap map = liveMap();
            map.insert("stations", stations);
            return map;
        };
        const QVariantMap north{{"id", "0000000000000001"}, {"name", "Gare du Nord"}};
        const QVariantMap plain{{"id", "0000000000000002"}, {"name", "Gare 0000000000000002"}};
        backend->connectGame(QString());
        deliver(mapWith({north, plain}));
        window->setProperty("panelMode", false);
        QQuickItem *box = item("station");
        // Two stations and the entry "Toutes les gares", which comes first and stands for no
        // filter.
        QCOMPARE(box->property("count").toInt(), 3);
        click("station");
        QTRY_VERIFY(part(box, "popup")->property("opened").toBool());
        // Sorted by name, numbers before letters: "Gare 0…2", then "Gare du Nord".
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(window->property("stationFilter").toString(), QStringLiteral("0000000000000001"));
        QCOMPARE(box->property("displayText").toString(), QStringLiteral("Gare du Nord"));

        // Reordered and renamed: the box follows the id, in the new order.
        deliver(mapWith({QVariantMap{{"id", "0000000000000001"}, {"name", "Abbeville"}}, plain}));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        // "Abbeville" sorts before the other station, so the chosen one moves from entry 2 to
        // entry 1. The filter holds the id, which has not changed, and the reader's view still
        // asks for station 1.
        QCOMPARE(box->property("currentIndex").toInt(), 1);
        QCOMPARE(box->property("displayText").toString(), QStringLiteral("Abbeville"));
        QCOMPARE(reader->view().stationId, 1u);

        // The station is gone: the filter goes with it, and the view is sent again.
        deliver(mapWith({plain}));
        QCOMPARE(window->property("stationFilter").toString(), QString());
        QCOMPARE(box->property("currentIndex").toInt(), 0);
        QCOMPARE(box->property("displayText").toString(), QStringLiteral("Toutes les gares"));
        QCOMPARE(reader->view().stationId, 0u);
    }

    // The station box lists the stations as a reader sorts them, accents and case aside, and
    // typing picks one: the beginning of a name first, else a name that holds what was typed.
    void theStationBoxIsSortedAndTyped()
    {
        // The names are chosen for the order: "Épinal" before "evian" needs accents and case
        // ignored, and "Gare 9" before "Gare 10" needs numbers compared by value. The map lists
        // them in another order, so a box that kept the map's order would fail.
        QVariantMap map = liveMap();
        map.insert("stations", QVariantList{QVariantMap{{"id", tarvo::formatId(1)}, {"name", "Valence"}},
                                            QVariantMap{{"id", tarvo::formatId(2)}, {"name", "Épinal"}},
                                            QVariantMap{{"id", tarvo::formatId(3)}, {"name", "evian"}},
                                            QVariantMap{{"id", tarvo::formatId(4)}, {"name", "Bréhal Ville"}},
                                            QVariantMap{{"id", tarvo::formatId(5)}, {"name", "Gare 10"}},
                                            QVariantMap{{"id", tarvo::formatId(6)}, {"name", "Gare 9"}}});
        backend->connectGame(QString());
        deliver(map);
        window->setProperty("panelMode", false);
        QQuickItem *box = item("station");
        QStringList names;
        for (const QVariant &entry : box->property("model").toList())
            names << entry.toMap().value("name").toString();
        QCOMPARE(names, (QStringList{"Toutes les gares", "Bréhal Ville", "Épinal", "evian", "Gare 9", "Gare 10", "Valence"}));

        box->forceActiveFocus(Qt::TabFocusReason);
        // Plain letters find the accented name, and letters typed soon after one another are
        // joined into one search text, so "nal" extends "epi".
        typeText(QStringLiteral("epi"));
        QCOMPARE(window->property("stationFilter").toString(), tarvo::formatId(2));
        typeText(QStringLiteral("nal")); // still the same word: "epinal"
        QCOMPARE(window->property("stationFilter").toString(), tarvo::formatId(2));
        // The typed text is forgotten after a pause. Without waiting for it, "ville" would be
        // added to "epinal", and that would match no station.
        QTRY_COMPARE_WITH_TIMEOUT(box->property("typed").toString(), QString(), 3000);
        // No name begins with "ville", so the search falls back to a name that contains it,
        // "Bréhal Ville", id 4.
        typeText(QStringLiteral("ville")); // inside a name
        QCOMPARE(window->property("stationFilter").toString(), tarvo::formatId(4));
    }

    // While the pointer rests on the board, a segment new to the page comes after the rows being
    // read; the order settles once the pointer leaves or the player scrolls.
    void theBoardHoldsStillWhileRead()
    {
        // Reads the order from the model behind the board and not from the cards, as a list view
        // need not create the rows that are out of sight.
        auto *tracks = qobject_cast<tarvo::TrackListModel *>(window->property("visibleTracks").value<QObject *>());
        QVERIFY(tracks);
        const auto rows = [tracks] { return boardRows(*tracks); };
        backend->connectGame(QString());
        deliver(pageOfTracks({0xB01, 0xB02, 0xB03}));
        window->setProperty("panelMode", false);
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QQuickItem *board = item("board");
        // The pointer goes to the board in two moves, 40 pixels below its top and half-way across.
        // The wait makes sure that the order is being held before the page changes.
        const QPoint over = board->mapToScene(QPointF(board->width() / 2, 40)).toPoint();
        QTest::mouseMove(window, over - QPoint(2, 2));
        QTest::mouseMove(window, over);
        QTRY_VERIFY(tracks->holdOrder());

        // B00 comes first in the new page but is put last while the order is held. In the next
        // page B01 has gone and B04 is new: the rest keep their places, B00 stays before B04, and
        // no row moves up except to close the gap.
        deliver(pageOfTracks({0xB00, 0xB01, 0xB02, 0xB03}));
        QCOMPARE(rows(), (QStringList{"B01", "B02", "B03", "B00"}));
        deliver(pageOfTracks({0xB00, 0xB02, 0xB03, 0xB04}));
        QCOMPARE(rows(), (QStringList{"B02", "B03", "B00", "B04"}));

        // The pointer leaves: the page's order at once.
        QTest::mouseMove(window, item("trainList")->mapToScene(QPointF(20, 20)).toPoint());
        QTRY_VERIFY(!tracks->holdOrder());
        QCOMPARE(rows(), (QStringList{"B00", "B02", "B03", "B04"}));

        // Back over it, a page key scrolls: the order settles there too.
        QTest::mouseMove(window, over);
        QTRY_VERIFY(tracks->holdOrder());
        // B05 leads this page but is held at the end, so the first row is still B00. The page key
        // then scrolls the board and lets the order settle while the pointer has not moved.
        deliver(pageOfTracks({0xB05, 0xB00, 0xB02, 0xB03, 0xB04}));
        QCOMPARE(rows().first(), QStringLiteral("B00"));
        QTest::keyClick(window, Qt::Key_PageDown);
        QTRY_COMPARE(rows().first(), QStringLiteral("B05"));
    }

    // Hidden behind the panel, the board follows no capture; shown again, it shows the last one at
    // once.
    void theHiddenBoardCatchesUpWhenShown()
    {
        // The model is asked whether it is shown and what rows it has. Both are needed, since a
        // model that went on updating while hidden would look right once the board was visible
        // again.
        auto *tracks = qobject_cast<tarvo::TrackListModel *>(window->property("visibleTracks").value<QObject *>());
        QVERIFY(tracks);
        const auto rows = [tracks] { return boardRows(*tracks); };
        backend->connectGame(QString());
        window->setProperty("panelMode", false);
        QVERIFY(tracks->shown());
        deliver(pageOfTracks({0xB01, 0xB02}));
        QCOMPARE(rows(), (QStringList{"B01", "B02"}));

        window->setProperty("panelMode", true);
        QVERIFY(!tracks->shown());
        // Counts row insertions from here on. The page delivered to the hidden board has two new
        // tracks, so a model that followed it would emit the signal.
        QSignalSpy changes(tracks, &QAbstractItemModel::rowsInserted);
        deliver(pageOfTracks({0xB02, 0xB03, 0xB04}));
        QCOMPARE(rows(), (QStringList{"B01", "B02"}));
        QCOMPARE(changes.size(), 0);

        window->setProperty("panelMode", false);
        // Compared without a wait: the rows are brought up to date as part of the switch, so the
        // old page is not seen first.
        QCOMPARE(rows(), (QStringList{"B02", "B03", "B04"}));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QVERIFY(item("segment2"));
    }

    // A new page opens at its top.
    void aNewPageOpensAtItsTop()
    {
        // Pages get ids 16 apart: page 0 has B00 to B07 and page 1 has B10 to B17. With no id in
        // common, no row of the first page can be carried over to the next.
        const auto pageOf = [this](int page) {
            QVariantMap map = liveMap();
            QVariantList tracks;
            for (int number = 0; number < 8; ++number)
                tracks << track(tarvo::formatId(0xB00 + 16 * page + number), {});
            map.insert("tracks", tracks);
            map.insert("page", page);
            map.insert("pages", 3);
            map.insert("filteredCount", 24);
            return map;
        };
        backend->connectGame(QString());
        deliver(pageOf(0));
        window->setProperty("panelMode", false);
        QQuickItem *board = item("board");
        QVERIFY(item("segment0"));
        QMetaObject::invokeMethod(board, "positionViewAtEnd");
        QVERIFY(QQuickTest::qWaitForPolish(window));
        // The top of a list view is at originY, which need not be 0, so positions are compared
        // with it. The 100 pixels make sure that the board was scrolled well away from its top
        // before the page is turned.
        QVERIFY(board->property("contentY").toReal() > board->property("originY").toReal() + 100);

        // The click asks the reader for page 1 and the delivery plays its answer. The answer is
        // what has to bring the board back to its top.
        click("nextPage");
        deliver(pageOf(1));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QCOMPARE(board->property("contentY").toReal(), board->property("originY").toReal());
        QCOMPARE(item("segment0")->mapToItem(board, QPointF(0, 0)).y(), 0.0);
    }

    // The texture check's list shows what its scope box says.
    void theTextureCheckListsTracksWithSignalsInItsBox()
    {
        // The flag picks the face: false shows the list with the scope "Avec signaux", entry 1,
        // and true goes back to the panel. The box's text, its visibility and the request to the
        // reader are checked together because they have to agree.
        backend->connectGame(QString());
        deliver(liveMap());
        tarvo::showVerificationView(window, false);
        QCOMPARE(item("scope")->property("displayText").toString(), QStringLiteral("Avec signaux"));
        QVERIFY(item("scope")->isVisible());
        QCOMPARE(int(reader->view().scope), 1);
        tarvo::showVerificationView(window, true);
        QVERIFY(item("panel")->isVisible());
    }

    // After a train is chosen on its card, the board follows it onto its next track.
    void theBoardFollowsTheChosenTrain()
    {
        // Puts the train and the selection on the same track, as a reply for a selected train
        // does. An empty id stands for a train that cannot be located.
        const auto mapOn = [this](const QString &trackId) {
            QVariantMap map = liveMap();
            map.insert("trains", QVariantList{train("00000000000000A1", "IC 401", true, trackId, 40)});
            map.insert("selectedTrainId", QStringLiteral("00000000000000A1"));
            map.insert("selectedTrackId", trackId);
            return map;
        };
        backend->connectGame(QString());
        deliver(mapOn("0000000000000B01"));
        window->setProperty("panelMode", false);
        click("trainCard0");
        QCOMPARE(window->property("selectedTrack").toString(), QStringLiteral("0000000000000B01"));
        QCOMPARE(reader->view().trackId, 0xB01u);

        // No click this time: the new track in the reply moves the window's selection, and the
        // view is sent with it while the scope stays on the selection, entry 3.
        deliver(mapOn("0000000000000B02"));
        QCOMPARE(window->property("selectedTrack").toString(), QStringLiteral("0000000000000B02"));
        QCOMPARE(reader->view().trackId, 0xB02u);
        QCOMPARE(int(reader->view().scope), 3);

        // Not located for a moment: the last track stays.
        QVariantMap lost = mapOn(QString());
        deliver(lost);
        QCOMPARE(window->property("selectedTrack").toString(), QStringLiteral("0000000000000B02"));
    }

    // A game that closes or stops answering leaves its last picture on screen, paled, with the
    // banner and the timeline saying so, the status naming what happened; disconnecting clears it.
    void theLastPictureStaysWhenTheGameStopsAnswering_data()
    {
        // Three failures with different texts but the same treatment. The window does not judge
        // the words: a reply without live data keeps the last picture and shows its status.
        QTest::addColumn<QString>("failure");
        QTest::newRow("closed") << QStringLiteral("Le jeu s’est fermé (CaptureSnapshot, code 6)");
        QTest::newRow("frozen") << QStringLiteral(
            "Le jeu ne répond plus : il tourne encore mais ne met plus son état à jour (CaptureSnapshot, code 6)");
        QTest::newRow("capture refused") << QStringLiteral("Capture refusée : table des voies trop grande (9 enregistrements, au plus 8)");
    }
    // Goes through a live picture, a failure, a second failure, the game's return and a
    // disconnection. The picture has to survive the first two, become live again with the third
    // and vanish with the last.
    void theLastPictureStaysWhenTheGameStopsAnswering()
    {
        QFETCH(QString, failure);
        deliverNetwork();
        deliver(networkWithSelection(3));
        const double centreBefore = mapItem()->camera().centerX;
        QVERIFY(!item("staleBanner")->isVisible());
        QCOMPARE(text("liveBadgeLabel"), QStringLiteral("●  EN DIRECT"));
        QCOMPARE(text("timelineCaption"), QStringLiteral("EN DIRECT"));

        deliver(tarvo::makeStatusMap(failure));
        QCOMPARE(text("connectionStatus"), failure);
        QCOMPARE(color("connectionStatus"), QColor("#efbe72"));
        // The counter shows the header's 60 and the list the 3 trains delivered. Both come from
        // the last live map and not from the failure, which carries neither.
        QCOMPARE(text("trainCounterValue"), QStringLiteral("60"));
        QCOMPARE(item("trainList")->property("count").toInt(), 3);
        QVERIFY(mapItem()->isStale());
        QCOMPARE(mapItem()->camera().centerX, centreBefore);
        QVERIFY(item("staleBanner")->isVisible());
        QVERIFY(item("frozenWash")->isVisible());
        QVERIFY(QRegularExpression(QStringLiteral("^Données figées depuis [0-9]+ s$")).match(text("staleBannerText")).hasMatch());
        QCOMPARE(text("liveBadgeLabel"), QStringLiteral("●  FIGÉ"));
        // The time in the caption is the last live map's "updated" text, 12:34:56.789, cut to
        // seconds. It says when the picture stopped, whereas the banner counts how long ago that
        // was.
        QCOMPARE(text("timelineCaption"), QStringLiteral("DIRECT FIGÉ depuis 12:34:56"));
        QVERIFY(item("trainColumn")->opacity() < 1);
        QCOMPARE(window->property("live").value<QObject *>()->property("selectedTrainId").toString(), tarvo::formatId(0xA3));

        // The next failure keeps the picture under its own words; the game back, all is live.
        deliver(tarvo::makeStatusMap(QStringLiteral("Aucun jeu unique détecté · démarrer le jeu ou saisir son PID")));
        QCOMPARE(text("trainCounterValue"), QStringLiteral("60"));
        QVERIFY(mapItem()->isStale());
        // This map is made from the frozen data, so the stale flags and the failure's status have
        // to be overwritten to play a healthy reply.
        QVariantMap back = networkWithSelection(1);
        back.insert("usageStale", false);
        back.insert("pathStale", false);
        back.insert("status", QStringLiteral("Connecté · PID 4242"));
        deliver(back);
        QVERIFY(!mapItem()->isStale());
        QVERIFY(!item("staleBanner")->isVisible());
        QCOMPARE(text("liveBadgeLabel"), QStringLiteral("●  EN DIRECT"));
        QCOMPARE(item("trainColumn")->opacity(), 1.0);

        // Frozen once more, so that the disconnection is seen to clear a kept picture, which has
        // no live connection behind it any longer.
        deliver(tarvo::makeStatusMap(failure));
        click("disconnectButton");
        QCOMPARE(text("trainCounterValue"), QStringLiteral("0"));
        QCOMPARE(text("liveBadgeLabel"), QStringLiteral("●  EN ATTENTE"));
    }

    // A PID that does not parse, or names no running game, is refused with its reason while the
    // live game stays connected and shown.
    void aBadPidKeepsTheLiveGame_data()
    {
        // Three ways to be refused: text that is no number, the number 0, and the largest 32-bit
        // number, which parses but names no process. The last one has its own message, which says
        // that the current connection is kept.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("problem");
        QTest::newRow("letters") << QStringLiteral("12ab")
                                 << QStringLiteral("PID invalide : « 12ab » n’est pas un numéro de processus");
        QTest::newRow("zero") << QStringLiteral("0") << QStringLiteral("PID invalide : « 0 » n’est pas un numéro de processus");
        QTest::newRow("no such process") << QStringLiteral("4294967295")
                                         << QStringLiteral("Aucun jeu au PID 4294967295 : la connexion en cours est gardée");
    }
    // The refusal is shown in a place of its own, "connectProblem", so the status row can go on
    // describing the connection that still runs.
    void aBadPidKeepsTheLiveGame()
    {
        QFETCH(QString, typed);
        QFETCH(QString, problem);
        deliverNetwork();
        const std::uint64_t target = reader->connectionTarget();
        QVERIFY(target != 0);
        item("pid")->setProperty("text", typed);
        click("connectButton");
        // The target is compared as a whole, with its upper bits: a reconnection to the same
        // process would change it and fail here.
        QCOMPARE(reader->connectionTarget(), target);
        QCOMPARE(text("connectProblem"), problem);
        QVERIFY(item("connectProblem")->isVisible());
        QCOMPARE(text("connectionStatus"), QStringLiteral("Connecté · PID 4242"));
        QCOMPARE(text("liveBadgeLabel"), QStringLiteral("●  EN DIRECT"));
        QCOMPARE(text("trainCounterValue"), QStringLiteral("60"));
        // The game's next reply is still taken.
        deliver(networkWithSelection(1));
        QCOMPARE(window->property("live").value<QObject *>()->property("selectedTrainId").toString(), tarvo::formatId(0xA3));

        // An accepted connection clears the reason.
        item("pid")->setProperty("text", QString());
        click("connectButton");
        QVERIFY(reader->connectionTarget() != target);
        QCOMPARE(text("connectProblem"), QString());
    }

    // The status row's hover text is the SDK's own text when the reader gives one, else the
    // status itself.
    void theStatusRowShowsTheDetailOnHover()
    {
        // The status is a short sentence for the player, while "statusDetail" is the SDK's text.
        // The row shows the first, and its hover text the second.
        QVariantMap map = tarvo::makeStatusMap(QStringLiteral("Le jeu s’est arrêté"));
        map.insert("statusDetail", QStringLiteral("CaptureSnapshot: The game process has exited"));
        backend->connectGame(QString());
        deliver(map);
        QQuickItem *status = item("connectionStatus");
        QCOMPARE(status->property("text").toString(), QStringLiteral("Le jeu s’est arrêté"));
        QCOMPARE(status->property("hoverText").toString(), QStringLiteral("CaptureSnapshot: The game process has exited"));
        QQuickItem *hover = item("statusHover");
        const QPoint over = status->mapToScene(QPointF(10, status->height() / 2)).toPoint();
        // The second move makes sure that the pointer is seen to enter the hover area, 10 pixels
        // inside the row.
        QTest::mouseMove(window, over - QPoint(1, 0));
        QTest::mouseMove(window, over);
        QTRY_VERIFY(hover->property("containsMouse").toBool());

        // This status brings no detail, and the hover text falls back to the status instead of
        // keeping the detail of the failure before it.
        deliver(tarvo::makeStatusMap(QStringLiteral("Jeu introuvable")));
        QCOMPARE(status->property("hoverText").toString(), QStringLiteral("Jeu introuvable"));
    }

    // A train without a name is known on the board by its line, else by its id.
    void namelessTrainsShowTheirLineOrId()
    {
        // Both trains have an empty name, and train() would give them the line "Ligne ", so each
        // line is set anew: a real one for the first and an empty one for the second, which leaves
        // just the id.
        QVariantMap withLine = train("00000000000000A1", "", true, "0000000000000B01", 10);
        withLine.insert("line", QStringLiteral("Ligne 4"));
        QVariantMap bare = train("00000000000000A2", "", true, "0000000000000B01", 10);
        bare.insert("line", QString());
        QVariantMap map = liveMap();
        map.insert("tracks", QVariantList{track("0000000000000B01", {}, {withLine, bare})});
        backend->connectGame(QString());
        deliver(map);
        window->setProperty("panelMode", false);
        // The label with the name is the bold one among the marker's children; the speed's label
        // is not bold.
        const auto nameOf = [this](const QString &marker) {
            for (QQuickItem *child : item(marker)->childItems())
                if (child->property("font").value<QFont>().bold())
                    return child->property("text").toString();
            return QString();
        };
        QCOMPARE(nameOf("train00000000000000A1"), QStringLiteral("Ligne 4"));
        QCOMPARE(nameOf("train00000000000000A2"), QStringLiteral("00000000000000A2"));
    }
    // --- follow, keyboard, minimum size ---

    // deliverNetwork's map with the third train selected on the given node.
    QVariantMap networkWithSelection(std::uint64_t node)
    {
        // Builds on the data the backend holds, so deliverNetwork() has to come first: the
        // geometry is taken over from there. The stale flags and the status are taken over too,
        // which matters when the data is already frozen.
        QVariantMap map = backend->data();
        map.insert("trains", QVariantList{train(tarvo::formatId(0xA1), "IC 401", true, tarvo::formatId(1), 50),
                                          train(tarvo::formatId(0xA2), "TER 12", true, tarvo::formatId(1), 30),
                                          train(tarvo::formatId(0xA3), "RE 7", true, tarvo::formatId(node), 20)});
        // Selection and track are written in by hand because no reader runs to answer a choice.
        // The track has to be the one given to the train above, or the map and the board would
        // follow different places.
        map.insert("selectedTrainId", tarvo::formatId(0xA3));
        map.insert("selectedTrackId", tarvo::formatId(node));
        map.insert("selectedTrain", QStringLiteral("RE 7"));
        return map;
    }

    // The scene point where the map item's centre is.
    QPoint mapCentre() const
    {
        MapItem *map = mapItem();
        return map->mapToScene(QPointF(map->width() / 2, map->height() / 2)).toPoint();
    }

    // One long story in a fixed order: follow, the train moves, a drag ends it, F resumes it, the
    // wheel zooms within it, and the list mode takes it over. Each step starts from the camera
    // that the previous one left.
    void followKeepsTheTrainCentredUntilThePlayerMovesTheMap()
    {
        deliverNetwork();
        QVERIFY(!item("followButton")->isEnabled());
        deliver(networkWithSelection(3));
        QVERIFY(item("followButton")->isEnabled());
        click("followButton");
        QVERIFY(window->property("following").toBool());
        QVERIFY(item("followButton")->property("checked").toBool());
        // Following centres the node of the train's track, x 200 for node 3, and not the train's
        // dot at 162.5. The camera may take a moment to get there, hence the waiting check.
        QTRY_VERIFY((onMap(200, 0) - mapCentre()).manhattanLength() <= 1);

        // The train moves to node 1: the next update centres it there.
        deliver(networkWithSelection(1));
        QTRY_VERIFY((onMap(0, 0) - mapCentre()).manhattanLength() <= 1);

        // A drag stops following, visibly.
        const QPoint start = onMap(100, 30);
        QTest::mousePress(window, Qt::LeftButton, {}, start);
        QTest::mouseMove(window, start + QPoint(20, 0));
        QTest::mouseMove(window, start + QPoint(40, 0));
        QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(40, 0));
        QVERIFY(!window->property("following").toBool());
        QVERIFY(!item("followButton")->property("checked").toBool());
        const QPoint moved = onMap(0, 0);
        // Delivers the same place once more: with following off, an update must not pull the map
        // back to the train. The short wait gives a late move time to show.
        deliver(networkWithSelection(1));
        QTest::qWait(20);
        QCOMPARE(onMap(0, 0), moved);

        // F follows again, at the zoom the player chose: it does not zoom in.
        const double chosenScale = mapItem()->camera().viewScale;
        QTest::keyClick(window, Qt::Key_F);
        QVERIFY(window->property("following").toBool());
        QTRY_VERIFY((onMap(0, 0) - mapCentre()).manhattanLength() <= 1);
        QCOMPARE(mapItem()->camera().viewScale, chosenScale);

        // A wheel notch away from the train zooms and keeps following, the train centred.
        const QPoint aside = mapCentre() + QPoint(150, 60);
        QWheelEvent wheel(QPointF(aside), QPointF(window->mapToGlobal(aside)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &wheel);
        QVERIFY(window->property("following").toBool());
        // A notch multiplies the scale by 1.3, so asking for more than 1.2 times the old scale
        // proves the zoom without depending on the last digit.
        QVERIFY(mapItem()->camera().viewScale > chosenScale * 1.2);
        QVERIFY((onMap(0, 0) - mapCentre()).manhattanLength() <= 1);
        const double zoomed = mapItem()->camera().viewScale;
        deliver(networkWithSelection(3));
        QTRY_VERIFY((onMap(200, 0) - mapCentre()).manhattanLength() <= 1);
        QCOMPARE(mapItem()->camera().viewScale, zoomed);

        // F while following centres again, still at that zoom.
        mapItem()->moveView(30, 30); // as a program would, without the player's drag
        QTest::keyClick(window, Qt::Key_F);
        QVERIFY(window->property("following").toBool());
        QTRY_VERIFY((onMap(200, 0) - mapCentre()).manhattanLength() <= 1);
        QCOMPARE(mapItem()->camera().viewScale, zoomed);
        deliver(networkWithSelection(1));

        // In list mode, following shows the train's current track.
        click("modeButton");
        QCOMPARE(window->property("selectedTrack").toString(), tarvo::formatId(1));
        QCOMPARE(int(reader->view().scope), 3);
        deliver(networkWithSelection(3));
        QCOMPARE(window->property("selectedTrack").toString(), tarvo::formatId(3));
        QCOMPARE(reader->view().trackId, 3u);
    }

    // A train chosen in the list is brought into view at the zoom shown; one already in view
    // leaves the map where it is.
    void aTrainChosenInTheListIsBroughtIntoView()
    {
        // Choosing happens through the list's model, as a click on a card would do it, and the
        // result is read from the camera.
        deliverNetwork();
        tarvo::MapCamera close = mapItem()->camera();
        close.viewScale = 20; // node 3, 200 world units away, lies 4,000 pixels off the centre
        mapItem()->setCamera(close);
        auto *trains = qobject_cast<tarvo::TrainListModel *>(window->property("filteredTrains").value<QObject *>());
        QVERIFY(trains);
        // choose() takes a row of the filtered list and not an id, so the row is looked up first.
        // The row is valid for the list as it is now, which is why rowOf() is called again for
        // each choice.
        trains->choose(trains->rowOf(tarvo::formatId(0xA3)));
        QCOMPARE(reader->view().selectedTrainId, 0xA3u);
        QTRY_VERIFY((onMap(200, 0) - mapCentre()).manhattanLength() <= 1);
        QCOMPARE(mapItem()->camera().viewScale, 20.0);
        QVERIFY(!window->property("following").toBool());

        // IC 401 stands on node 1, 200 units back: out of view again, so centred.
        trains->choose(trains->rowOf(tarvo::formatId(0xA1)));
        QTRY_VERIFY((onMap(0, 0) - mapCentre()).manhattanLength() <= 1);

        // Node 2 is within the view at a smaller zoom: nothing moves.
        close.viewScale = 2;
        close.centerX = 0;
        mapItem()->setCamera(close);
        trains->choose(trains->rowOf(tarvo::formatId(0xA2)));
        QCOMPARE(mapItem()->camera().centerX, 0.0);
    }

    // A view of the whole network stays so when the window shrinks or grows; a view the player
    // moved keeps its centre.
    void resizingKeepsTheNetworkInView()
    {
        // fit() puts the map into the state in which it shows the whole network, and the resize
        // has to keep that state. A picture that merely happened to contain the network would not
        // be fitted again.
        deliverNetwork();
        mapItem()->fit();
        QVERIFY(mapItem()->showsWholeNetwork());
        const double wide = mapItem()->camera().viewScale;
        window->resize(1060, 650);
        // The window system may apply a new size later, so the size is waited for, and then the
        // layout inside the window.
        QTRY_COMPARE(window->size(), QSize(1060, 650));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QTRY_VERIFY(mapItem()->camera().viewScale < wide);
        QVERIFY(mapItem()->showsWholeNetwork());
        // Both ends of the network within the map.
        const QRectF shown = mapItem()->mapRectToScene(QRectF(0, 0, mapItem()->width(), mapItem()->height()));
        QVERIFY(shown.contains(onMap(0, 0)));
        QVERIFY(shown.contains(onMap(200, 0)));

        // Moving the view by 40 pixels makes it the player's own. The window then grows, and
        // neither the centre nor the scale may change, although the whole network would fit at a
        // larger scale.
        mapItem()->moveView(40, 0);
        const tarvo::MapCamera moved = mapItem()->camera();
        window->resize(1440, 900);
        QTRY_COMPARE(window->size(), QSize(1440, 900));
        // The wait is for the map's own width, since the items inside may get their new size after
        // the window has.
        QTRY_VERIFY(mapItem()->width() > 1000);
        QVERIFY(!mapItem()->showsWholeNetwork());
        QCOMPARE(mapItem()->camera().centerX, moved.centerX);
        QCOMPARE(mapItem()->camera().viewScale, moved.viewScale);
    }

    // The trains as a table: one line each with the train's one name, its line, speed, state and
    // the station whose area holds it; a heading sorts (accents and case aside, numbers by value),
    // again the other way, a third time back to the game's order; a row chooses its train.
    void theTrainTableSortsAndChooses()
    {
        // The four trains differ in each column, and their names are picked for the order: an
        // accent, lower case, and 9 against 10. One has no name and goes by its line.
        QVariantMap map = liveMap();
        map.insert("mapGeometry", geometry({{1, 2, 0, 0, 0}, {2, 1, 3, 100, 0}, {3, 2, 0, 200, 0}}));
        // A station's area is given by its centre and size. This one, 20 by 10 at x 200, holds
        // node 3 and neither of the others, so only the train on track 3 gets a station name.
        map.insert("mapStations", QVariantList{QVariantMap{{"id", tarvo::formatId(0x51)}, {"name", "Épernon Nord"},
                                                           {"x", 200.0}, {"y", 0.0}, {"width", 20.0}, {"height", 10.0},
                                                           {"tracks", 1}}});
        QVariantMap lineOnly = train(tarvo::formatId(0xA4), "", true, tarvo::formatId(2), 0);
        lineOnly.insert("line", QStringLiteral("Ligne 4"));
        map.insert("trains", QVariantList{train(tarvo::formatId(0xA1), "TER 10", true, tarvo::formatId(1), 50),
                                          train(tarvo::formatId(0xA2), "écluse 2", true, tarvo::formatId(3), 30),
                                          train(tarvo::formatId(0xA3), "TER 9", false, QString(), 0, false),
                                          lineOnly});
        backend->connectGame(QString());
        deliver(map);
        click("tableToggle");
        QVERIFY(window->property("trainTable").toBool());
        QQuickItem *table = item("trainTable");
        QVERIFY(table->isVisible());
        QVERIFY(!item("trainList")->isVisible());
        auto *trains = qobject_cast<tarvo::TrainListModel *>(window->property("filteredTrains").value<QObject *>());
        // Reads one role down the rows in the model's current order, so the same helper gives a
        // column's texts and shows how the rows are sorted.
        const auto column = [&](int role) {
            QStringList texts;
            for (int row = 0; row < trains->count(); ++row)
                texts << trains->data(trains->index(row), role).toString();
            return texts;
        };
        using Model = tarvo::TrainListModel;
        QCOMPARE(column(Model::DisplayNameRole), (QStringList{"TER 10", "écluse 2", "TER 9", "Ligne 4"}));
        QCOMPARE(column(Model::StationRole), (QStringList{"", "Épernon Nord", "", ""}));
        QCOMPARE(column(Model::StateTextRole), (QStringList{"En marche", "En marche", "Non localisé", "À l’arrêt"}));

        QVERIFY(QQuickTest::qWaitForPolish(window));
        // Three clicks on one heading go through ascending, descending and the game's order. The
        // last one has to restore the order of the map, not some other.
        click("trainTableHeading0");
        QCOMPARE(trains->sortColumn(), int(Model::ByName));
        QCOMPARE(column(Model::DisplayNameRole), (QStringList{"écluse 2", "Ligne 4", "TER 9", "TER 10"}));
        click("trainTableHeading0");
        QVERIFY(trains->sortDescending());
        QCOMPARE(column(Model::DisplayNameRole), (QStringList{"TER 10", "TER 9", "Ligne 4", "écluse 2"}));
        click("trainTableHeading0");
        QCOMPARE(trains->sortColumn(), int(Model::Unsorted));
        QCOMPARE(column(Model::DisplayNameRole), (QStringList{"TER 10", "écluse 2", "TER 9", "Ligne 4"}));

        // Heading 2 is the speed. TER 9 has no measured speed and comes first, then 0, 30 and 50,
        // so the missing value is not simply compared as the 0 that its record holds: "Ligne 4",
        // with a true 0, comes after it.
        click("trainTableHeading2");
        QCOMPARE(column(Model::DisplayNameRole), (QStringList{"TER 9", "Ligne 4", "écluse 2", "TER 10"}));
        // The order holds across updates of the same trains.
        deliver(map);
        QCOMPARE(column(Model::DisplayNameRole), (QStringList{"TER 9", "Ligne 4", "écluse 2", "TER 10"}));

        // Row 2 in the sorted table is "écluse 2", id A2. In the game's order the same row number
        // would be TER 9, so this also shows that a click goes by the order on screen.
        click("trainRow2");
        QCOMPARE(reader->view().selectedTrainId, 0xA2u);
        click("tableToggle");
        QVERIFY(!window->property("trainTable").toBool());
        QVERIFY(item("trainList")->isVisible());
    }

    // F with no train selected does nothing; losing the selection ends following.
    void followNeedsASelectedTrain()
    {
        // F is a key of the whole window and gets through without a selection, so the key has to
        // check for one itself; the button is simply disabled in that case.
        deliverNetwork();
        QTest::keyClick(window, Qt::Key_F);
        QVERIFY(!window->property("following").toBool());
        deliver(networkWithSelection(3));
        QTest::keyClick(window, Qt::Key_F);
        QVERIFY(window->property("following").toBool());
        // The trains stay as they were and just the selection is emptied, so following ends
        // because of the lost selection and not because the train has gone.
        QVariantMap unselected = networkWithSelection(3);
        unselected.insert("selectedTrainId", QString());
        unselected.insert("selectedTrackId", QString());
        deliver(unselected);
        QVERIFY(!window->property("following").toBool());
    }

    // The selection is made on the backend, as a click on the map does, and the list has to follow
    // although it took no part in the choice.
    void aTrainChosenOnTheMapIsScrolledIntoTheList()
    {
        QVariantMap map = liveMap();
        QVariantList trains;
        for (int number = 0; number < 60; ++number)
            trains << train(tarvo::formatId(0xA00 + number), QStringLiteral("Train %1").arg(number), true,
                            tarvo::formatId(0xB00 + number), 10);
        map.insert("trains", trains);
        backend->connectGame(QString());
        deliver(map);
        QQuickItem *list = item("trainList");
        QCOMPARE(list->property("contentY").toReal(), list->property("originY").toReal());
        backend->selectTrain(tarvo::formatId(0xA00 + 50));
        QPointer<QQuickItem> card;
        // Card 50 lies far below the visible part, so its item need not exist until the list has
        // scrolled there. It is therefore looked up again on each try, and it may be null in
        // between.
        QTRY_VERIFY((card = testsupport::findItem(window->contentItem(), QStringLiteral("trainCard50"))) != nullptr
                    && card->isVisible());
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        // The whole card has to lie within the list, not just its edge, and the wait covers a
        // scroll that is still on its way.
        QTRY_VERIFY(shown.contains(card->mapRectToScene(QRectF(0, 0, card->width(), card->height()))));
    }

    // Arrows pan the focused map, + and − zoom about its centre, Home fits.
    void theKeysMoveTheMap()
    {
        deliverNetwork();
        // A spot without a train: the click is there to give the map the focus, and a selected
        // train could move the camera.
        const QPoint empty = onMap(150, 60);
        QTest::mouseClick(window, Qt::LeftButton, {}, empty);
        QQuickItem *panel = item("panel");
        QVERIFY(panel->hasActiveFocus());
        // The ring around the map says where the keys go: thick, in the focus colour.
        QQuickItem *ring = item("focusRing");
        QVERIFY(ring->isVisible());
        QCOMPARE(ring->property("border").value<QObject *>()->property("color").value<QColor>(), QColor("#58c4c7"));
        QVERIFY(ring->property("border").value<QObject *>()->property("width").toReal() >= 3);

        // Left moves the view to the left, so the network shifts 80 pixels to the right on screen.
        // Down likewise lifts the network by 80. Both are compared to the pixel, and the second
        // adds to the first.
        const QPoint before = onMap(100, 0);
        QTest::keyClick(window, Qt::Key_Left);
        QCOMPARE(onMap(100, 0), before + QPoint(80, 0));
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(onMap(100, 0), before + QPoint(80, -80));

        const double scale = mapItem()->camera().viewScale;
        QTest::keyClick(window, Qt::Key_Plus);
        QCOMPARE(mapItem()->camera().viewScale, scale * 1.3);
        QTest::keyClick(window, Qt::Key_Minus);
        // Multiplying by 1.3 and then undoing it may be off in the last digit, so the scale is
        // compared with a tolerance.
        QVERIFY(std::abs(mapItem()->camera().viewScale - scale) < 1e-9);
        // Home is compared with a direct call of fit(): if the second fit changes nothing, the key
        // had already done the same.
        QTest::keyClick(window, Qt::Key_Home);
        const tarvo::MapCamera fitted = mapItem()->camera();
        mapItem()->fit();
        QCOMPARE(fitted.viewScale, mapItem()->camera().viewScale);
        QCOMPARE(fitted.centerX, mapItem()->camera().centerX);
    }

    // Up and Down move the outlined card, Enter chooses it; Escape clears the search.
    void theKeysDriveTheTrainList()
    {
        // Three trains leave room to move in both directions. The outline marks the row where the
        // keys are; it is a border colour and separate from the fill of a selected card.
        QVariantMap map = liveMap();
        map.insert("trains", QVariantList{train("00000000000000A1", "IC 401", true, "0000000000000B01", 40),
                                          train("00000000000000A2", "TER 12", false, {}, 0),
                                          train("00000000000000A3", "RE 7", true, "0000000000000B03", 20)});
        backend->connectGame(QString());
        deliver(map);
        QQuickItem *list = item("trainList");
        QMetaObject::invokeMethod(list, "forceActiveFocus", Q_ARG(Qt::FocusReason, Qt::TabFocusReason));
        QCOMPARE(list->property("currentIndex").toInt(), 0);
        QCOMPARE(borderColor("trainCard0"), QColor("#58c4c7"));
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(list->property("currentIndex").toInt(), 2);
        QCOMPARE(borderColor("trainCard2"), QColor("#58c4c7"));
        QVERIFY(borderColor("trainCard0") != QColor("#58c4c7"));
        // From row 2 one Up leads to row 1, so Return has to choose A2. The moves before it have
        // not selected anything.
        QTest::keyClick(window, Qt::Key_Up);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(backend->data().value("selectedTrainId").toString(), QStringLiteral("00000000000000A2"));

        QQuickItem *search = item("trainSearch");
        QTest::mouseClick(window, Qt::LeftButton, {}, search->mapToScene(QPointF(20, search->height() / 2)).toPoint());
        QVERIFY(search->hasActiveFocus());
        // The letters go in one at a time, in lower case, and match "TER 12" alone. While the
        // field has the focus, F is a letter like the others and does not start following.
        for (char letter : {'t', 'e', 'r'})
            QTest::keyClick(window, letter);
        QCOMPARE(text("trainCountLabel"), QStringLiteral("1 / 3 trains"));
        QTest::keyClick(window, Qt::Key_F); // typed, not a shortcut
        QCOMPARE(search->property("text").toString(), QStringLiteral("terf"));
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(search->property("text").toString(), QString());
        QCOMPARE(text("trainCountLabel"), QStringLiteral("3 / 3 trains"));
    }

    // The map says page 1 of 3 and is not replaced during the test. The two keys therefore ask for
    // 1 + 1 = 2 and 1 - 1 = 0, each counted from the page on screen.
    void pageKeysTurnThePages()
    {
        QVariantMap map = liveMap();
        map.insert("page", 1);
        map.insert("pages", 3);
        backend->connectGame(QString());
        deliver(map);
        window->setProperty("panelMode", false);
        // The page keys scroll; with Ctrl they turn the pages.
        QTest::keyClick(window, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(reader->view().page, 2);
        QTest::keyClick(window, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(reader->view().page, 0);
        // Without Ctrl the same key scrolls, which concerns the window alone, so no new view may
        // be sent to the reader.
        const std::uint64_t revision = reader->view().viewRevision;
        QTest::keyClick(window, Qt::Key_PageDown);
        QCOMPARE(reader->view().viewRevision, revision);
    }

    // The page keys scroll the board by most of its height, within its ends.
    void pageKeysScrollTheBoard()
    {
        // Forty cards are much taller than the board, so a page down has its full way to go and is
        // not stopped at the end.
        QVariantMap map = liveMap();
        QVariantList tracks;
        for (int i = 0; i < 40; ++i)
            tracks << track(tarvo::formatId(0xB00 + i), {});
        map.insert("tracks", tracks);
        backend->connectGame(QString());
        deliver(map);
        window->setProperty("panelMode", false);
        QQuickItem *board = item("board");
        QVERIFY(QQuickTest::qWaitForPolish(window));
        const double top = board->property("contentY").toReal();
        QTest::keyClick(window, Qt::Key_PageDown);
        const double once = board->property("contentY").toReal();
        // A step is more than 0.8 of the board's height and less than the whole, so a strip of the
        // page before stays in sight. The following Page Up has to undo the step exactly.
        QVERIFY2(once > top + 0.8 * board->height() && once < top + board->height(), qPrintable(QString::number(once - top)));
        QTest::keyClick(window, Qt::Key_PageUp);
        QCOMPARE(board->property("contentY").toReal(), top);
        QTest::keyClick(window, Qt::Key_PageUp);
        QCOMPARE(board->property("contentY").toReal(), top); // not above the first card
    }

    // Escape is tried here without any key before it, straight after the picker has opened.
    void escapeClosesThePicker()
    {
        deliverNetwork();
        QTest::mouseClick(window, Qt::LeftButton, {}, onMap(kTrack1Trains, 0));
        QObject *picker = item("panel")->findChild<QObject *>("trainPicker");
        QTRY_VERIFY(picker->property("opened").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!picker->property("visible").toBool());
    }

    // --- find ---

private: // a fixture, not a test
    // Four tracks in a row; a station around the first, a signal on the second, a train on the
    // third, the fourth alone. The camera starts far from all of them.
    void deliverFindNetwork()
    {
        // The ids are chosen to be typed as hex and to differ in their digits, so that a query
        // such as "c14" or "5161" names one thing. The tracks do not lie on one line, so a find
        // that mixed up or flipped y would miss its place.
        QVariantMap map = liveMap();
        map.insert("mapGeometry", geometry({{0xA11, 0xA12, 0, 0, 0},
                                            {0xA12, 0xA11, 0xB13, 100, 0},
                                            {0xB13, 0xA12, 0xC14, 200, 50},
                                            {0xC14, 0xB13, 0, 300, -40}}));
        // Two stations are known, but just the first also has a place among "mapStations" below.
        // The second serves the tests that choose a station for the board.
        map.insert("stations", QVariantList{QVariantMap{{"id", tarvo::formatId(0x51)}, {"name", "Château-Gaillard"}},
                                            QVariantMap{{"id", tarvo::formatId(0x52)}, {"name", "Lyon Part-Dieu"}}});
        map.insert("mapStations", QVariantList{QVariantMap{{"id", tarvo::formatId(0x51)},
                                                           {"name", "Château-Gaillard"},
                                                           {"x", 0.0},
                                                           {"y", 0.0},
                                                           {"width", 40.0},
                                                           {"height", 10.0},
                                                           {"tracks", 1}}});
        map.insert("trains", QVariantList{train(tarvo::formatId(0x7A1), "IC 401", true, tarvo::formatId(0xB13), 50)});
        map.insert("mapSignals", QVariantList{QVariantMap{{"id", tarvo::formatId(0x5161)},
                                                          {"track", tarvo::formatId(0xA12)},
                                                          {"kind", QStringLiteral("Signal principal")},
                                                          {"fraction", 0.5}}});
        backend->connectGame(QString());
        deliver(map);
        QVERIFY(QQuickTest::qWaitForPolish(window));
        // The camera is 5,000 units away on both axes, so a found place can be at the map's centre
        // only because the find has moved it there.
        tarvo::MapCamera camera;
        camera.centerX = -5000;
        camera.centerY = 5000;
        camera.viewScale = 2;
        camera.fitted = true;
        mapItem()->setCamera(camera);
    }

private slots:

    // Types a text key by key into whatever has the keys.
    void typeText(const QString &text) const
    {
        // Sends each character as a key press through its Latin-1 code, so it suits the plain
        // letters, digits and blanks used here. The presses go to the item with the focus, which
        // the caller has to set.
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    }

    // Ctrl+F, the text typed key by key, and the list's first row once it shows that text.
    void typeInFind(const QString &query, const QString &firstLabel)
    {
        // Opens the find field with the shortcut, so the shortcut is tested along the way. The
        // previous text does not stay in front of the new one, as the comparison after the typing
        // shows.
        QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
        QQuickItem *field = item("findField");
        QVERIFY(field->hasActiveFocus());
        typeText(query);
        QCOMPARE(field->property("text").toString(), query);
        // The results are filled in a little later than the text, and the first row may be absent
        // or still show an older result. Hence the null check and the comparison of the label
        // inside the wait.
        QTRY_VERIFY(testsupport::findItem(window->contentItem(), "findResult0")
                    && testsupport::findItem(window->contentItem(), "findResult0")->property("label").toString() == firstLabel);
        QVERIFY(completionOpen());
    }

    // The list of results is a popup, an object owned by the field and not one of its visual
    // children, so it is found with findChild().
    bool completionOpen() const
    {
        return item("findField")->findChild<QObject *>("findCompletion")->property("visible").toBool();
    }

    // Each row gives a query, the label expected first, the place to be centred and the train to
    // be selected, if any. A train is found by its name, line or id and leads to its track's node,
    // here (200, 50).
    void findCentresAndMarksEachKind_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QPointF>("place");
        QTest::addColumn<QString>("selectedTrain");
        QTest::newRow("station, accents ignored") << "chateau" << "Château-Gaillard" << QPointF(0, 0) << QString();
        QTest::newRow("train by name") << "ic 4" << "IC 401" << QPointF(200, 50) << tarvo::formatId(0x7A1);
        QTest::newRow("train by line") << "LIGNE IC" << "IC 401" << QPointF(200, 50) << tarvo::formatId(0x7A1);
        QTest::newRow("train by id") << "7a1" << "IC 401" << QPointF(200, 50) << tarvo::formatId(0x7A1);
        QTest::newRow("signal by id") << "5161" << tarvo::formatId(0x5161) << QPointF(100, 0) << QString();
        QTest::newRow("track by id") << "c14" << tarvo::formatId(0xC14) << QPointF(300, -40) << QString();
    }

    // Return on the first result has to do four things: centre the place, mark it, close the list
    // and give the keys to the map. A train is selected besides, while other kinds leave the
    // selection at 0.
    void findCentresAndMarksEachKind()
    {
        QFETCH(QString, query);
        QFETCH(QString, label);
        QFETCH(QPointF, place);
        QFETCH(QString, selectedTrain);
        deliverFindNetwork();
        typeInFind(query, label);
        QVERIFY(!item("foundMark")->isVisible());
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY((onMap(place.x(), place.y()) - mapCentre()).manhattanLength() <= 1);
        // The starting scale is 2, so the find has also zoomed out, to show the place with what
        // lies around it.
        QVERIFY(mapItem()->camera().viewScale < 2);
        QVERIFY(item("foundMark")->isVisible());
        QVERIFY(!completionOpen());
        // The keys now move the map.
        QVERIFY(item("panel")->hasActiveFocus());
        if (!selectedTrain.isEmpty())
            QCOMPARE(reader->view().selectedTrainId, tarvo::parseId(selectedTrain));
        else
            QCOMPARE(reader->view().selectedTrainId, 0u);
    }

    // The mark stays two seconds, unless the player moves the map first.
    void theFoundMarkGoesAfterTwoSecondsOrAMove()
    {
        // The mark is left alone first, to see it go by itself, and then shown again and removed
        // by moving the map.
        deliverFindNetwork();
        typeInFind("c14", tarvo::formatId(0xC14));
        QElapsedTimer shown;
        QTest::keyClick(window, Qt::Key_Return);
        // Started after the key has been handled, so the time measured is at most the mark's real
        // life. The bound of 1900 ms leaves a little room below the two seconds.
        shown.start();
        QQuickItem *mark = item("foundMark");
        QVERIFY(mark->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!mark->isVisible(), 5000);
        QVERIFY(shown.elapsed() >= 1900);

        // The field still holds the last query, so the shortcut and Return are enough to find the
        // same track again.
        QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(mark->isVisible());
        QTest::keyClick(window, Qt::Key_Left);
        QVERIFY(!mark->isVisible());
    }

    // Down moves to the next row before Enter; a click on a row chooses it too.
    void findRowsAreChosenByKeysOrClick()
    {
        // The first half chooses with the keys, the second with the mouse. Both run in list mode
        // at the end, where a choice shows in the window's station, signal and track.
        deliverFindNetwork();
        // One letter: both stations, by name; too short to be read as an id.
        typeInFind("a", "Château-Gaillard");
        QQuickItem *results = item("findResults");
        QCOMPARE(results->property("count").toInt(), 2);
        QCOMPARE(testsupport::findItem(window->contentItem(), "findResult1")->property("label").toString(),
                 QStringLiteral("Lyon Part-Dieu"));
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(results->property("currentIndex").toInt(), 1);
        // The face is switched while the list of results is open, and the highlighted row has to
        // survive the switch, for Return then chooses Lyon Part-Dieu.
        window->setProperty("panelMode", false);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(window->property("stationFilter").toString(), tarvo::formatId(0x52));

        QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
        typeText("5161");
        QTRY_VERIFY(testsupport::findItem(window->contentItem(), "findResult0")
                    && testsupport::findItem(window->contentItem(), "findResult0")->property("label").toString()
                           == tarvo::formatId(0x5161));
        // Choosing a signal selects its track too, A12, which the board needs in order to show the
        // card that the signal is on.
        click("findResult0");
        QCOMPARE(window->property("selectedSignal").toString(), tarvo::formatId(0x5161));
        QCOMPARE(window->property("selectedTrack").toString(), tarvo::formatId(0xA12));
    }

    // In list mode, Enter opens the board on the page that holds the choice.
    void findInListModeOpensThePage_data()
    {
        // The last three columns are the view expected from the reader. A track, a signal and a
        // train lead to the scope of the selection, entry 3, with the track that holds them; a
        // station leads to entry 2 with its id and no track.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("scope");
        QTest::addColumn<quint64>("track");
        QTest::addColumn<quint64>("station");
        QTest::newRow("track") << "c14" << tarvo::formatId(0xC14) << 3 << quint64(0xC14) << quint64(0);
        QTest::newRow("signal") << "5161" << tarvo::formatId(0x5161) << 3 << quint64(0xA12) << quint64(0);
        QTest::newRow("train") << "IC" << "IC 401" << 3 << quint64(0xB13) << quint64(0);
        QTest::newRow("station") << "lyon" << "Lyon Part-Dieu" << 2 << quint64(0) << quint64(0x52);
    }

    // Uses the keypad's Enter, where the other tests use Return, so both keys are covered. The
    // page has to go back to 0, since another page would not hold the chosen track.
    void findInListModeOpensThePage()
    {
        QFETCH(QString, query);
        QFETCH(QString, label);
        QFETCH(int, scope);
        QFETCH(quint64, track);
        QFETCH(quint64, station);
        deliverFindNetwork();
        click("modeButton");
        QVERIFY(!window->property("panelMode").toBool());
        typeInFind(query, label);
        QTest::keyClick(window, Qt::Key_Enter);
        const ViewRequest view = reader->view();
        QCOMPARE(int(view.scope), scope);
        QCOMPARE(view.trackId, track);
        QCOMPARE(view.stationId, station);
        QCOMPARE(view.page, 0);
        // The list makes room for the board; the field keeps the keys.
        QVERIFY(!completionOpen());
        QVERIFY(item("findField")->hasActiveFocus());
        // The field has kept its text, so one Down is enough to open the results again without
        // typing.
        QTest::keyClick(window, Qt::Key_Down);
        QVERIFY(completionOpen());
    }

    // Escape clears the text and closes the list; nothing was chosen.
    void escapeClearsTheFind()
    {
        // The camera and the station filter are compared with their state before the search:
        // Escape must not carry out the highlighted result.
        deliverFindNetwork();
        const tarvo::MapCamera before = mapItem()->camera();
        typeInFind("lyon", "Lyon Part-Dieu");
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(item("findField")->property("text").toString(), QString());
        QVERIFY(!completionOpen());
        QCOMPARE(mapItem()->camera().centerX, before.centerX);
        QCOMPARE(window->property("stationFilter").toString(), QString());
        // The keys are the map's again, and its ring shows it: an arrow pans.
        QVERIFY(item("panel")->hasActiveFocus());
        QVERIFY(item("focusRing")->isVisible());
        // A moved centre proves that the arrow went to the map. Were the field still in charge,
        // the key would have moved its text cursor instead.
        QTest::keyClick(window, Qt::Key_Left);
        QVERIFY(mapItem()->camera().centerX != before.centerX);
        QCOMPARE(item("findField")->property("text").toString(), QString());
        // Ctrl+F and typing search again; a text that matches nothing says so.
        QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
        typeText("zzz");
        QVERIFY(completionOpen());
        QTRY_COMPARE(text("findNothing"), QStringLiteral("Aucun résultat"));
        QVERIFY(item("findNothing")->isVisible());
        // With no result there is nothing to choose, and Return has to leave the camera where it
        // is. The position is taken anew because the arrow above has moved it.
        const double beforeReturn = mapItem()->camera().centerX;
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(mapItem()->camera().centerX, beforeReturn);
    }

    // F1 and "?" open the list of the window's keys; Escape closes it.
    void theShortcutHelpOpensOnF1OrQuestionMark_data()
    {
        // The question mark comes with Shift on some keyboards and may be sent without it on
        // others, so both forms have a row.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("F1") << int(Qt::Key_F1) << int(Qt::NoModifier);
        QTest::newRow("?") << int(Qt::Key_Question) << int(Qt::NoModifier);
        QTest::newRow("Shift+?") << int(Qt::Key_Question) << int(Qt::ShiftModifier);
    }
    // The window is made active first, because shortcuts are handed to the active window. The help
    // has to be closed at the start, or its opening would prove nothing.
    void theShortcutHelpOpensOnF1OrQuestionMark()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QObject *help = window->findChild<QObject *>("shortcutHelp");
        QVERIFY(help);
        QVERIFY(!help->property("opened").toBool());
        QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(help->property("opened").toBool());
        // The list is flat, a key followed by its meaning, so 15 entries of the help take 30
        // places in it.
        QVERIFY(help->property("keys").toList().size() >= 2 * 15); // key, meaning
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!help->property("opened").toBool());
    }

    // Visible children of a layout stay inside it and apart from each other.
    void checkLayout(QQuickItem *layout, QStringList &faults) const
    {
        // Works in scene coordinates, so the layout's rectangle and those of its children can be
        // compared directly. Faults are added to the caller's list, and the search goes on after
        // the first.
        const QRectF box = layout->mapRectToScene(QRectF(0, 0, layout->width(), layout->height()));
        QList<QPair<QString, QRectF>> placed;
        for (QQuickItem *child : layout->childItems()) {
            if (!child->isVisible() || child->width() <= 0 || child->height() <= 0)
                continue;
            const QString name = child->objectName().isEmpty() ? QString::fromLatin1(child->metaObject()->className())
                                                               : child->objectName();
            const QRectF rect = child->mapRectToScene(QRectF(0, 0, child->width(), child->height()));
            // Half a pixel is allowed on each side, because layouts may place items at fractions
            // of a pixel.
            if (!box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect))
                faults << QStringLiteral("%1 leaves its row").arg(name);
            // The child is shrunk by half a pixel on each side, so neighbours that merely touch do
            // not count as overlapping. It is compared with the children placed before it, so a
            // pair is reported once.
            for (const auto &[other, otherRect] : placed)
                if (rect.adjusted(0.5, 0.5, -0.5, -0.5).intersects(otherRect))
                    faults << QStringLiteral("%1 overlaps %2").arg(name, other);
            placed.append({name, rect});
        }
    }

    // Walks the visual tree and checks the items whose class name contains "Layout". Items that
    // clip are left out with all they hold, since lists and similar views contain rows that reach
    // beyond their edges.
    void collectLayouts(QQuickItem *parent, QStringList &faults) const
    {
        for (QQuickItem *child : parent->childItems()) {
            if (!child->isVisible() || child->clip())
                continue;
            const QByteArray type = child->metaObject()->className();
            if (type.contains("Layout"))
                checkLayout(child, faults);
            collectLayouts(child, faults);
        }
    }

    // Two sizes by two faces. The names of the rows also become the file names of the pictures.
    void theMinimumSizeKeepsEverythingInPlace_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("panelMode");
        QTest::newRow("1060x650 panel") << QSize(1060, 650) << true;
        QTest::newRow("1060x650 list") << QSize(1060, 650) << false;
        QTest::newRow("1440x900 panel") << QSize(1440, 900) << true;
        QTest::newRow("1440x900 list") << QSize(1440, 900) << false;
    }

    // Looks for four kinds of trouble at each size: items out of place, too few cards in the train
    // list, cut texts, and too little room for the map or the board.
    void theMinimumSizeKeepsEverythingInPlace()
    {
        QFETCH(QSize, size);
        QFETCH(bool, panelMode);
        QVariantMap map = liveMap();
        // A long station name and a long status put pressure on the rows that hold them. With
        // short texts, items could fit that would be pushed out in use.
        map.insert("stations", QVariantList{QVariantMap{{"id", "0000000000000001"}, {"name", "Gare de Lyon-Perrache Sud"}}});
        map.insert("status", QStringLiteral("Connecté · PID 4242 · une ligne d’état assez longue pour être coupée"));
        backend->connectGame(QString());
        deliver(map);
        window->resize(size);
        window->setProperty("panelMode", panelMode);
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QCOMPARE(window->size(), size);
        // For a person to look at: TARVO_TEST_SHOTS=<folder> keeps each size's picture.
        if (const QString shots = qEnvironmentVariable("TARVO_TEST_SHOTS"); !shots.isEmpty())
            window->grabWindow().save(QDir(shots).filePath(QString::fromUtf8(QTest::currentDataTag()) + ".png"));

        QStringList faults;
        collectLayouts(window->contentItem(), faults);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));

        // Room for cards in the train list: five at 1440 × 900, three at the smallest size.
        const bool large = size.height() >= 900;
        // A card is 76 pixels high with a gap of 8 after it, and the last one needs no gap. Five
        // cards take 5 * 84 - 8 = 412 pixels and three take 244.
        const double cardPitch = 76 + 8;
        QVERIFY2(item("trainList")->height() >= (large ? 5 : 3) * cardPitch - 8,
                 qPrintable(QString::number(item("trainList")->height())));
        QQuickItem *pane = item("panel")->parentItem()->parentItem();
        const double paneArea = pane->width() * pane->height();
        // Nothing cut: the legend's lines all show, the find field's hint is whole.
        QQuickItem *findField = item("findField");
        const QString hint = findField->property("placeholderText").toString();
        QFontMetricsF hintMetrics(findField->property("font").value<QFont>());
        QVERIFY2(hintMetrics.horizontalAdvance(hint)
                     <= findField->width() - findField->property("leftPadding").toDouble()
                            - findField->property("rightPadding").toDouble(),
                 qPrintable(hint));
        if (panelMode) {
            QQuickItem *legend = item("legend");
            // The implicit height is what the text needs with its line breaks at the present
            // width. A smaller height would cut off the last lines.
            QVERIFY2(legend->height() >= legend->implicitHeight(),
                     qPrintable(QStringLiteral("%1 < %2").arg(legend->height()).arg(legend->implicitHeight())));
            const double mapArea = mapItem()->width() * mapItem()->height();
            QVERIFY2(mapArea >= 0.5 * paneArea, qPrintable(QString::number(mapArea / paneArea)));
            // The map's share of the whole window.
            const double windowArea = double(size.width()) * size.height();
            // The map's share is asked for twice: at least half of its pane, and of the whole
            // window 55 percent at the large size or 45 at the small one, where the bars weigh
            // more.
            QVERIFY2(mapArea >= (large ? 0.55 : 0.45) * windowArea, qPrintable(QString::number(mapArea / windowArea)));
        } else {
            QVERIFY(item("board")->height() >= 126);
        }
    }

    void timelineKeysMoveThroughThePast()
    {
        // Sixty kept captures, a quarter of a second apart, then the live map.
        constexpr std::int64_t start = 1765000000000;
        tarvo::HistoryStore &history = backend->historyStore();
        // The captures go straight into the history, not through the reader. The times are 250 ms
        // apart, but the stamp shows the step's number in place of the seconds, so step 58 is
        // recognised as "12:00:58.000".
        for (int step = 0; step < 60; ++step)
            history.append(movingNetworkAt(step, false), start + step * 250, 3, 4242,
                           QStringLiteral("12:00:%1.000").arg(step, 2, 10, QLatin1Char('0')));
        deliver(liveMap());
        QTRY_COMPARE(text("timelineCaption"), QStringLiteral("EN DIRECT"));
        QVERIFY(item("liveButton")->isVisible()); // in its place, so that nothing moves
        QVERIFY(!item("liveButton")->isEnabled());
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));

        const auto updatedAt = [&](int step) { return QStringLiteral("12:00:%1.000").arg(step, 2, 10, QLatin1Char('0')); };
        // Tenths: one capture back shows.
        const auto timeOf = [&](int step) {
            // The time shown is in the local zone, so it is worked out here in the same way and
            // not written as a fixed text. Step 58 is 14,500 ms after the start and ends in ".5".
            const std::int64_t ms = start + step * 250;
            return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss")) + QLatin1Char('.')
                + QString::number(ms % 1000 / 100);
        };
        // The newest kept capture is number 59, and live stands at that end, so one step back
        // shows 58. The caption gives the distance to the newest, 250 ms, cut to 0.2 seconds.
        QTest::keyClick(window, Qt::Key_Comma);
        QTRY_COMPARE(backend->data().value("updated").toString(), updatedAt(58));
        QCOMPARE(text("timelineCaption"), QStringLiteral("Historique · %1 (\u221200:00.2)").arg(timeOf(58)));
        QCOMPARE(text("liveBadgeLabel"), QStringLiteral("●  HISTORIQUE"));
        QVERIFY(item("liveButton")->isEnabled());
        // Everything shows that moment: the counters and the train column come from its map.
        QCOMPARE(backend->data().value("trainCount").toInt(), 5);

        // Ten seconds are 40 captures, so 58 becomes 18, and the distance to the newest is 41 *
        // 250 ms = 10.25 s, shown as 10.2.
        QTest::keyClick(window, Qt::Key_Less, Qt::ShiftModifier); // ten seconds back: Shift+, on a US layout
        QTRY_COMPARE(backend->data().value("updated").toString(), updatedAt(18));
        QCOMPARE(text("timelineCaption"), QStringLiteral("Historique · %1 (\u221200:10.2)").arg(timeOf(18)));
        QTest::keyClick(window, Qt::Key_Period);
        QTRY_COMPARE(backend->data().value("updated").toString(), updatedAt(19));
        QCOMPARE(item("timelineSlider")->property("value").toInt(), 19);

        // Live replies arriving meanwhile do not replace the moment shown.
        deliver(liveMap());
        QTest::qWait(50);
        QCOMPARE(backend->data().value("updated").toString(), updatedAt(19));

        // Going back to live shows the reply that arrived during the past view: its time is the
        // live map's own and not that of a kept capture.
        QTest::keyClick(window, Qt::Key_End);
        QTRY_COMPARE(text("timelineCaption"), QStringLiteral("EN DIRECT"));
        QCOMPARE(backend->data().value("updated").toString(), QStringLiteral("12:34:56.789"));
        QCOMPARE(text("liveBadgeLabel"), QStringLiteral("●  EN DIRECT"));

        // "Retour au direct" does the same as End.
        QTest::keyClick(window, Qt::Key_Comma);
        QTRY_VERIFY(item("liveButton")->isEnabled());
        click("liveButton");
        QTRY_COMPARE(text("timelineCaption"), QStringLiteral("EN DIRECT"));
    }

    // --- waiting trains and alerts ---

    // For a person to look at: TARVO_TEST_SHOTS=<folder> keeps the window's picture.
    void keepShot(const QString &name) const
    {
        // Waits for the layout even when no picture is wanted, so a run with pictures and one
        // without go through the same steps. The window is saved only when the variable names a
        // folder.
        QVERIFY(QQuickTest::qWaitForPolish(window));
        if (const QString shots = qEnvironmentVariable("TARVO_TEST_SHOTS"); !shots.isEmpty())
            window->grabWindow().save(QDir(shots).filePath(name + QStringLiteral(".png")));
    }

private: // a fixture, not a test
    // deliverNetwork's trains, RE 7 at a signal for 65 s, TER 12 behind IC 401, and RE 7's long
    // wait raised as an alert at the fifth of nine kept moments.
    void deliverWaits()
    {
        // Nine captures 250 ms apart, numbered 0 to 8. The last argument is a set of bits by kind
        // of alert, so number 4, one second after the start, is kept as the moment at which a long
        // wait began.
        constexpr std::int64_t start = 1765000000000;
        // The long wait below began with the fifth kept moment, which says so.
        for (int step = 0; step < 9; ++step)
            backend->historyStore().append(movingNetworkAt(step, false), start + step * 250, 3, 4242,
                                           QStringLiteral("12:00:00.000"), nullptr,
                                           step == 4 ? 1u << unsigned(tarvo::AlertKind::LongWait) : 0u);
        deliverNetwork();
        // The snapshot on screen is shared and must not be changed, so a copy is made. It keeps
        // the geometry, the trains and the view revision of deliverNetwork()'s map and gets just
        // the waits and the alert added.
        auto snapshot = std::make_shared<tarvo::LiveSnapshot>(*backend->snapshot());
        snapshot->header.momentMs = start + 8 * 250;
        snapshot->header.waitsAvailable = true;
        tarvo::TrainWait atSignal;
        atSignal.train = 0xA3;
        atSignal.cause = tarvo::WaitCause::AtSignal;
        // The stop times are counted back from the snapshot's own moment and not from the clock,
        // so the texts "1 min 05 s" for 65,000 ms and "5 s" for 5,000 ms do not depend on how fast
        // the test runs.
        atSignal.stoppedSinceMs = snapshot->header.momentMs - 65'000;
        atSignal.distance = 40;
        tarvo::TrainWait behind;
        behind.train = 0xA2;
        behind.cause = tarvo::WaitCause::TrackOccupied;
        behind.blockerTrain = 0xA1;
        behind.stoppedSinceMs = snapshot->header.momentMs - 5'000;
        snapshot->waits = std::make_shared<const std::vector<tarvo::TrainWait>>(std::vector{atSignal, behind});
        snapshot->alerts = std::make_shared<const std::vector<tarvo::WaitAlert>>(
            std::vector{tarvo::WaitAlert{tarvo::AlertKind::LongWait, {0xA3}, start + 4 * 250}});
        // Handed to the reader directly, because deliver() takes a map and this is a finished
        // snapshot. The target is read at the time of the call, as deliver() does.
        reader->deliver(reader->connectionTarget(), snapshot);
        QVERIFY(QQuickTest::qWaitForPolish(window));
    }

private slots:

    // The column's pages read whole at the smallest and the default window, counts and badge
    // included: a narrow column shortens the waiting page's name rather than cut it.
    void thePagesReadWhole_data()
    {
        // The name of the waiting page is shorter in the narrow window, while its count is the
        // same. Both texts belong to the two trains that deliverWaits() makes wait.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("waiting");
        QTest::newRow("1060 × 650") << QSize(1060, 650) << QStringLiteral("Attente (2)");
        QTest::newRow("1440 × 900") << QSize(1440, 900) << QStringLiteral("En attente (2)");
    }

    // The window is resized before the data comes, so the texts are measured in a column that
    // already has its final width.
    void thePagesReadWhole()
    {
        QFETCH(QSize, size);
        QFETCH(QString, waiting);
        window->resize(size);
        QTRY_COMPARE(window->size(), size);
        deliverWaits();
        QCOMPARE(text("pageWaiting"), waiting);
        QVERIFY(item("alertBadge")->isVisible());
        for (const char *name : {"pageTrains", "pageWaiting", "pageAlerts"}) {
            QQuickItem *button = item(name);
            const QFontMetricsF metrics(button->property("font").value<QFont>());
            // The label's room is the button's width less its paddings. It is compared with the
            // width of the text in the button's own font, and a failure names both numbers.
            const qreal room = button->width() - button->property("leftPadding").toReal()
                - button->property("rightPadding").toReal();
            const QString shown = button->property("text").toString();
            QVERIFY2(metrics.horizontalAdvance(shown) <= room,
                     qPrintable(QStringLiteral("%1: %2 px for %3 px").arg(shown).arg(metrics.horizontalAdvance(shown)).arg(room)));
        }
    }

    // The waiting page lists the stopped trains, longest first, under the train list's filters; a
    // card chosen selects its train and centres it on the map, as the find field does.
    void aWaitingTrainChosenIsSelectedAndCentred()
    {
        // Goes from the list of waiting trains to the map and then back to the train cards, where
        // the same wait has to be told in the same words.
        deliverWaits();
        QCOMPARE(text("pageWaiting"), QStringLiteral("En attente (2)"));
        QVERIFY(!item("waitingPage")->isVisible());
        click("pageWaiting");
        QVERIFY(item("waitingPage")->isVisible());
        QVERIFY(!item("trainList")->isVisible());
        QVERIFY(item("trainSearch")->isVisible());
        QCOMPARE(text("waitingCountLabel"), QStringLiteral("2 / 2 trains en attente"));
        const auto textsOf = [](QQuickItem *card) {
            QStringList texts;
            for (QQuickItem *label : card->findChildren<QQuickItem *>())
                if (label->metaObject()->indexOfProperty("elide") >= 0 && label->isVisible())
                    texts << label->property("text").toString();
            return texts;
        };
        // Each card has four texts: name, length of the wait, cause and details. The distance of
        // 40 appears for the train at a signal, while the other names the train that blocks it,
        // looked up from its id.
        QCOMPARE(textsOf(item("waitingCard0")), (QStringList{"RE 7", "1 min 05 s", "Arrêt au signal", "20 km/h · à 40 m"}));
        QCOMPARE(textsOf(item("waitingCard1")), (QStringList{"TER 12", "5 s", "Voie occupée par IC 401", "30 km/h"}));

        // The search field of the train column also filters this page. The second number stays 2,
        // so the label still says how many trains wait in all.
        item("trainSearch")->setProperty("text", QStringLiteral("ter"));
        QCOMPARE(text("waitingCountLabel"), QStringLiteral("1 / 2 trains en attente"));
        item("trainSearch")->setProperty("text", QStringLiteral("zzz"));
        QCOMPARE(text("waitingListEmpty"), QStringLiteral("Aucun train en attente pour ces filtres"));
        item("trainSearch")->setProperty("text", QString());

        QVERIFY(!item("foundMark")->isVisible());
        click("waitingCard0");
        QCOMPARE(reader->view().selectedTrainId, std::uint64_t(0xA3));
        // The camera is compared without a wait, so the click centres the train at once. The place
        // is node 3 at x 200, as when following.
        QVERIFY((onMap(200, 0) - mapCentre()).manhattanLength() <= 1);
        QVERIFY(item("foundMark")->isVisible());
        QCOMPARE(item("waitingCard0")->property("color").value<QColor>(), QColor("#233a43"));
        keepShot(QStringLiteral("waiting"));

        // The train's own card says the same.
        click("pageTrains");
        QVERIFY(item("trainList")->isVisible());
        // The third card belongs to RE 7, as the train list keeps the map's order. Its wait takes
        // the place of "En marche", and IC 401, which has no wait, keeps that text.
        QCOMPARE(textsOf(item("trainCard2")),
                 (QStringList{"RE 7", "20 km/h", "Arrêt au signal", "depuis 1 min 05 s · à 40 m", "Hors gare"}));
        QCOMPARE(textsOf(item("trainCard0")), (QStringList{"IC 401", "50 km/h", "En marche · Hors gare"}));
        keepShot(QStringLiteral("cards"));
    }

    // The pointer resting on a train's dot reads the train in words, every train of that dot.
    void aTrainsDotSaysItInWords()
    {
        // Needs no signal on the map: the text comes from the trains drawn at the pointer, with
        // the waits that deliverWaits() has added.
        deliverWaits();
        QQuickItem *mouseArea = item("mapMouse");
        QTest::mouseMove(window, onMap(kTrack3Train, 0) - QPoint(1, 1));
        QTest::mouseMove(window, onMap(kTrack3Train, 0));
        QTRY_COMPARE(mouseArea->property("signalText").toString(),
                     QStringLiteral("RE 7 · 20 km/h · Arrêt au signal · depuis 1 min 05 s"));
        // Two trains share this dot and each gets a line. The pointer is 2 pixels beside the
        // centre, so the dot has to answer within a small distance and not just at one point.
        QTest::mouseMove(window, onMap(kTrack1Trains, 0) + QPoint(2, 0));
        QTRY_COMPARE(mouseArea->property("signalText").toString(),
                     QStringLiteral("IC 401 · 50 km/h\nTER 12 · 30 km/h · Voie occupée par IC 401 · depuis 5 s"));
        // Between the dots, nothing.
        QTest::mouseMove(window, onMap(100, 0) + QPoint(0, 20));
        QTRY_COMPARE(mouseArea->property("signalText").toString(), QString());
    }

    // The alert page: each alert once with its start; a badge counts them; a click selects and
    // centres the train; its start is marked on the timeline.
    void anAlertIsListedBadgedAndMarked()
    {
        // Checks the alert in its four places: the badge, the page, the map after a click, and the
        // timeline. Then the cause is taken away, to see which of them remain.
        deliverWaits();
        QVERIFY(item("alertBadge")->isVisible());
        QCOMPARE(text("alertBadgeText"), QStringLiteral("1"));
        click("pageAlerts");
        QVERIFY(item("alertPage")->isVisible());
        QVERIFY(!item("trainSearch")->isVisible());
        QCOMPARE(text("alertCountLabel"), QStringLiteral("1 alerte en cours"));
        // The alert began one second after the first kept moment. The text is made in the local
        // zone, as on the card.
        const QString startText = QDateTime::fromMSecsSinceEpoch(1765000000000 + 4 * 250).toString(QStringLiteral("HH:mm:ss"));
        QQuickItem *card = item("alertCard0");
        QStringList texts;
        for (QQuickItem *label : card->findChildren<QQuickItem *>())
            if (label->metaObject()->indexOfProperty("elide") >= 0)
                texts << label->property("text").toString();
        QCOMPARE(texts, (QStringList{startText, "Attente longue : RE 7"}));

        keepShot(QStringLiteral("alerts"));
        click("alertCard0");
        QCOMPARE(reader->view().selectedTrainId, std::uint64_t(0xA3));
        QVERIFY((onMap(200, 0) - mapCentre()).manhattanLength() <= 1);

        // Half-way along the slider's course: the fifth of nine moments.
        QQuickItem *mark = item("alertMark0");
        QQuickItem *slider = item("timelineSlider");
        QVERIFY(mark->isVisible());
        QQuickItem *handle = slider->property("handle").value<QQuickItem *>();
        // The centre of the handle travels the available width less the handle's own. The mark's
        // centre is brought to the same origin by taking off the padding and half a handle. Moment
        // 4 of 0 to 8 is half-way, so it has to be at half of the course, within a pixel.
        const double course = slider->property("availableWidth").toDouble() - handle->width();
        const double centre = mark->x() + mark->width() / 2 - slider->property("leftPadding").toDouble() - handle->width() / 2;
        QVERIFY2(std::abs(centre - course / 2) <= 1, qPrintable(QStringLiteral("%1 of %2").arg(centre).arg(course)));

        // The cause ends: the alert goes, its mark stays, the badge hides.
        auto ended = std::make_shared<tarvo::LiveSnapshot>(*backend->snapshot());
        ended->alerts = tarvo::emptyLiveTable<tarvo::WaitAlert>();
        ended->header.viewRevision = reader->view().viewRevision; // built for the view the click asked for
        reader->deliver(reader->connectionTarget(), ended);
        QVERIFY(!item("alertBadge")->isVisible());
        QCOMPARE(text("alertListEmpty"), QStringLiteral("Aucun train ne pose problème"));
        // The mark comes from the kept moment, where the start of the alert is recorded, and so it
        // outlasts the alert itself.
        QVERIFY(item("alertMark0")->isVisible());
    }

    // A moment of the past says how it was captured, and what holds now when the game is gone.
    void pastMomentsKeepTheirConnectionState()
    {
        // Eight moments numbered 0 to 7, with the number in the seconds of the stamp. One step
        // back from live is therefore 6 and the next one 5.
        tarvo::HistoryStore &history = backend->historyStore();
        for (int step = 0; step < 8; ++step)
            history.append(movingNetworkAt(step, false), 1765000000000 + step * 250, 3, 4242,
                           QStringLiteral("12:00:0%1.000").arg(step));
        backend->connectGame(QString());
        deliver(liveMap());
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Comma);
        QTRY_COMPARE(backend->data().value("updated").toString(), QStringLiteral("12:00:06.000"));
        // Still connected to that game: the moment's own words.
        QCOMPARE(text("connectionStatus"), QStringLiteral("Connecté · PID 4242"));

        const QString closed = QStringLiteral("Le jeu s’est fermé (CaptureSnapshot, code 6)");
        // The failure arrives while the past is on screen. The moment's data stays, but the status
        // row now says two things: how it was then and what holds now.
        deliver(tarvo::makeStatusMap(closed));
        QCOMPARE(text("connectionStatus"),
                 QStringLiteral("À ce moment : connecté · PID 4242 · maintenant : ") + closed);
        QTest::keyClick(window, Qt::Key_Comma);
        QTRY_COMPARE(backend->data().value("updated").toString(), QStringLiteral("12:00:05.000"));
        QCOMPARE(text("connectionStatus"),
                 QStringLiteral("À ce moment : connecté · PID 4242 · maintenant : ") + closed);

        // Back at the live end the picture is the last live one, now frozen. The caption gives its
        // time and the status the failure alone, without the words about the past moment.
        QTest::keyClick(window, Qt::Key_End);
        QTRY_COMPARE(text("timelineCaption"), QStringLiteral("DIRECT FIGÉ depuis 12:34:56"));
        QCOMPARE(text("connectionStatus"), closed);
    }

    // The steps as each layout sends them: on a US layout "<" and ">" come with Shift; on a
    // French one "<" has its own key (">" with Shift) and "." needs Shift; Ctrl with "," or "."
    // works on both; the bar's buttons do the same.
    void timelineStepsOnEveryLayout_data()
    {
        // A row names either a key with its modifiers or a button of the bar; an empty button text
        // means the key. The move is counted in captures: ten seconds are 40 of them at 250 ms,
        // and a single step is 1.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("moved");
        const int none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
        QTest::newRow("US Shift+, (<)") << int(Qt::Key_Less) << shift << QString() << -40;
        QTest::newRow("US Shift+. (>)") << int(Qt::Key_Greater) << shift << QString() << 40;
        QTest::newRow("French < key") << int(Qt::Key_Less) << none << QString() << -40;
        QTest::newRow("French Shift+< (>)") << int(Qt::Key_Greater) << shift << QString() << 40;
        QTest::newRow("Ctrl+,") << int(Qt::Key_Comma) << ctrl << QString() << -40;
        QTest::newRow("French Ctrl+Shift+; (Ctrl+.)") << int(Qt::Key_Period) << (ctrl | shift) << QString() << 40;
        QTest::newRow("French , key") << int(Qt::Key_Comma) << none << QString() << -1;
        QTest::newRow("French Shift+; (.)") << int(Qt::Key_Period) << shift << QString() << 1;
        QTest::newRow("button −10 s") << 0 << none << QStringLiteral("stepBack10") << -40;
        QTest::newRow("button +10 s") << 0 << none << QStringLiteral("stepOn10") << 40;
        QTest::newRow("button ‹") << 0 << none << QStringLiteral("stepBack") << -1;
        QTest::newRow("button ›") << 0 << none << QStringLiteral("stepOn") << 1;
    }
    // From capture 60 of 120 the largest step, 40, leads to 20 or 100, so no row runs into an end
    // of the history, where the move would be cut short.
    void timelineStepsOnEveryLayout()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, button);
        QFETCH(int, moved);
        // Thirty seconds of captures, a quarter of a second apart; the past shown at their middle.
        constexpr std::int64_t start = 1765000000000;
        tarvo::HistoryStore &history = backend->historyStore();
        // The stamps have three digits, since the numbers pass 99: capture 60 is "12:00:060.000".
        // It is a label to compare and not a time of day.
        for (int step = 0; step < 120; ++step)
            history.append(movingNetworkAt(step, false), start + step * 250, 3, 4242,
                           QStringLiteral("12:00:%1.000").arg(step, 3, 10, QLatin1Char('0')));
        backend->connectGame(QString());
        deliver(liveMap());
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        tarvo::Timeline *timeline = backend->pastTimeline();
        QTRY_COMPARE(timeline->count(), 120);
        timeline->seek(60);
        QTRY_COMPARE(backend->data().value("updated").toString(), QStringLiteral("12:00:060.000"));
        QQuickItem *slider = item("timelineSlider");
        // The slider's place is taken while a past moment is shown and compared after the step and
        // again when live. The caption beside it changes its length, and the slider must not move
        // under the pointer.
        const QRectF sliderPlace = slider->mapRectToScene(QRectF(0, 0, slider->width(), slider->height()));

        if (button.isEmpty())
            QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        else
            click(button);
        // The position changes first and the moment's data follows, so the two are waited for one
        // after the other.
        QTRY_COMPARE(timeline->position(), 60 + moved);
        QTRY_COMPARE(backend->data().value("updated").toString(),
                     QStringLiteral("12:00:%1.000").arg(60 + moved, 3, 10, QLatin1Char('0')));
        // The slider stays where it was, whatever the caption says now.
        QCOMPARE(slider->mapRectToScene(QRectF(0, 0, slider->width(), slider->height())), sliderPlace);
        // And back to live: still in place.
        QTest::keyClick(window, Qt::Key_End);
        QTRY_VERIFY(timeline->isLive());
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QCOMPARE(slider->mapRectToScene(QRectF(0, 0, slider->width(), slider->height())), sliderPlace);
    }

    // Makes a recording of its own, opens it and checks that the window presents it as a replay:
    // with its own badge and status, without connection controls, and with play and pause.
    void aReplayIsNotShownAsAConnection()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("session.tvrec"));
        {
            tarvo::HistoryStore recorded;
            tarvo::RecordingWriter writer;
            QString error;
            QVERIFY2(writer.start(path, error), qPrintable(error));
            // The listener holds a reference to the writer and passes on each frame as it is
            // appended. It is taken off again before the writer stops, so that no frame can reach
            // a writer that has finished.
            recorded.setListener([&writer](const tarvo::HistoryFramePtr &frame) { writer.enqueue(frame); });
            for (int step = 0; step < 8; ++step)
                recorded.append(movingNetworkAt(step, false), 1765000000000 + step * 250, 3, 4242,
                                QStringLiteral("12:00:00.000"));
            recorded.setListener(nullptr);
            // The file has to be complete before it is opened below. Store and writer also leave
            // their scope here, so the backend reads it with nothing else holding it.
            writer.stop();
        }
        QVERIFY(backend->openRecording(path));
        QTRY_VERIFY(backend->data().value("live").toBool());
        QCOMPARE(text("connectionStatus"), QStringLiteral("Relecture d’un enregistrement · PID 4242"));
        QCOMPARE(text("liveBadgeLabel"), QStringLiteral("●  RELECTURE"));
        // Nothing to connect to: the connection controls are off, and the Backend ignores them.
        for (const char *control : {"pid", "connectButton", "disconnectButton"})
            QVERIFY2(!item(QString::fromLatin1(control))->isEnabled(), control);
        // Called directly, past the disabled button, to see that the backend itself ignores the
        // request. The target stays 0 and the badge stays that of a replay.
        backend->connectGame(QString());
        QCOMPARE(reader->connectionTarget(), std::uint64_t(0));
        QCOMPARE(text("liveBadgeLabel"), QStringLiteral("●  RELECTURE"));

        // The replay names its file; Space plays and pauses, and the button keeps its width.
        QCOMPARE(text("replayName"), QStringLiteral("session.tvrec"));
        QVERIFY(item("replayName")->isVisible());
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        tarvo::Timeline *timeline = backend->pastTimeline();
        QQuickItem *play = item("playButton");
        // The test does not assume whether a replay starts by itself: it takes the state found,
        // expects Space to turn it over, and expects a second Space to bring it back.
        const bool playing = timeline->isPlaying();
        const double width = play->width();
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(timeline->isPlaying(), !playing);
        QVERIFY(QQuickTest::qWaitForPolish(window));
        // The button's text or symbol differs between playing and paused. A fixed width keeps the
        // controls beside it from shifting.
        QCOMPARE(play->width(), width);
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(timeline->isPlaying(), playing);
    }

    // While recording, the button says for how long and how much; once stopped, the status row
    // says where the file is.
    void aRecordingSaysItsTimeSizeAndPlace()
    {
        // The folder is temporary, and it is removed with the recording in it when the test ends.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("essai.tvrec"));
        backend->connectGame(QString());
        deliver(liveMap());
        tarvo::Timeline *timeline = backend->pastTimeline();
        QQuickItem *record = item("recordButton");
        // Taken while the button still says "Enregistrer". The running time and size make a longer
        // text, and the width must not follow it.
        const double width = record->width();
        QVERIFY(!item("savedRecording")->isVisible());
        QVERIFY(timeline->startRecording(path));
        QTRY_VERIFY(text("recordButton").startsWith(QStringLiteral("● 00:0")));
        // The label has the minutes and seconds, then a size that may have a decimal comma, then
        // its unit. The pattern leaves the numbers open, as they depend on when the label is read,
        // but keeps the time below ten seconds.
        QVERIFY2(QRegularExpression(QStringLiteral("^● 00:0[0-9] · [0-9][0-9,]* (octets|Ko|Mo)$")).match(text("recordButton")).hasMatch(),
                 qPrintable(text("recordButton")));
        QCOMPARE(timeline->recordingPath(), path);
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QCOMPARE(record->width(), width);
        timeline->stopRecording();
        // Waited for, because the recording need not be finished when the call returns. The row
        // with the file's name then appears, showing the name without its folder.
        QTRY_COMPARE(text("recordButton"), QStringLiteral("Enregistrer"));
        QVERIFY(item("savedRecording")->isVisible());
        QCOMPARE(text("savedRecording"), QStringLiteral("Enregistré : essai.tvrec · ouvrir le dossier"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
