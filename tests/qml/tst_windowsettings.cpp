// The window keeps its place and choices from one start to the next, through the real window on
// two offscreen screens ("Gauche" 1920 x 1080 at 0,0 and "Droite" 2560 x 1440 at 1920,0).
#include "MapItem.h"
#include "WindowSettings.h"
#include "backend/Backend.h"
#include "live/LiveDataMap.h"
#include "live/LiveSnapshotMap.h"
#include "sdk/KorvelSdk.h"
#include "updater/Updater.h"
#include "tests/support/QuickItems.h"

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <QtQml/qqmlextensionplugin.h>

#include <cstring>
#include <sys/stat.h>
#include <memory>

using tarvo::MapItem;
using tarvo::Backend;
using tarvo::ReaderThread;
using tarvo::ViewRequest;
using tarvo::Updater;

Q_IMPORT_QML_PLUGIN(TarvoTcoPlugin)

namespace {

// A Backend whose reader thread is not started: the test delivers the replies in its place.
struct ReaderBackend : Backend {
    explicit ReaderBackend(ReaderThread &reader) : Backend(reader), reader(reader) {}
    ViewRequest view() const { return reader.view(); }
    void deliver(QVariantMap map)
    {
        map.insert("viewRevision", QVariant::fromValue<qulonglong>(view().viewRevision));
        reader.deliver(reader.connectionTarget(), tarvo::liveSnapshotFromMap(map));
    }
    ReaderThread &reader;
};

QVariantMap network()
{
    QVariantMap map = tarvo::makeStatusMap(QStringLiteral("Connecté · PID 4242"));
    map.insert("live", true);
    const std::vector<TrackNodeRecord> nodes{{1, 2, 0, 0, 0}, {2, 1, 3, 100, 0}, {3, 2, 0, 200, 0}};
    QByteArray bytes(qsizetype(nodes.size() * sizeof(TrackNodeRecord)), Qt::Uninitialized);
    std::memcpy(bytes.data(), nodes.data(), std::size_t(bytes.size()));
    map.insert("mapGeometry", bytes);
    map.insert("stations", QVariantList{QVariantMap{{"id", tarvo::formatId(0x51)}, {"name", "Lyon"}},
                                        QVariantMap{{"id", tarvo::formatId(0x52)}, {"name", "Vienne"}}});
    return map;
}

} // namespace

class WindowSettingsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<ReaderThread> reader;
    std::unique_ptr<ReaderBackend> backend;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<tarvo::WindowSettings> settings;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;

    // A file of its own for each test: QSettings may keep what it read of a file for the process's
    // life, and miss a rewrite made behind its back.
    int fileNumber = 0;
    QString path() const { return folder.filePath(QStringLiteral("TarvoTCO-%1.ini").arg(fileNumber)); }

    QQuickItem *item(const QString &name) const { return testsupport::waitForItem(window, name); }
    MapItem *map() const { return qobject_cast<MapItem *>(item("map")); }

    // A start of the program: the settings read from the file, the window made with them.
    void start()
    {
        stop();
        reader = std::make_unique<ReaderThread>();
        backend = std::make_unique<ReaderBackend>(*reader);
        updater = std::make_unique<Updater>();
        settings = std::make_unique<tarvo::WindowSettings>(path());
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->setInitialProperties({{"backend", QVariant::fromValue<QObject *>(backend.get())},
                                      {"updater", QVariant::fromValue<QObject *>(updater.get())},
                                      {"settings", QVariant::fromValue<QObject *>(settings.get())}});
        engine->load(QUrl(QStringLiteral("qrc:/qt/qml/TarvoTco/Main.qml")));
        QCOMPARE(engine->rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    // The player closes the window.
    void stop()
    {
        if (window)
            window->close();
        window = nullptr;
        engine.reset();
        settings.reset();
        updater.reset();
        backend.reset();
        reader.reset();
    }

    void typeText(const QString &text) const
    {
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    }

    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        QTest::mouseClick(window, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    void focusAndPress(const QString &name, Qt::Key key, int times = 1)
    {
        QMetaObject::invokeMethod(item(name), "forceActiveFocus", Q_ARG(Qt::FocusReason, Qt::TabFocusReason));
        for (int i = 0; i < times; ++i)
            QTest::keyClick(window, key);
    }

    void writeFile(const QByteArray &bytes)
    {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }

    void checkDefaults()
    {
        QCOMPARE(window->size(), QSize(1440, 900));
        QCOMPARE(window->property("panelMode").toBool(), true);
        QCOMPARE(window->property("signalSize").toDouble(), 20.0);
        QCOMPARE(window->property("highContrast").toBool(), false);
        QCOMPARE(map()->mapPalette(), 0);
        QCOMPARE(window->color(), QColor("#0b1117"));
        QCOMPARE(window->property("trainTable").toBool(), false);
        QCOMPARE(window->property("legendShown").toBool(), false);
        QCOMPARE(window->property("scope").toInt(), 0);
        QCOMPARE(window->property("stationFilter").toString(), QString());
        QCOMPARE(item("trainSearch")->property("text").toString(), QString());
        QVERIFY(!map()->camera().fitted);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QCOMPARE(QGuiApplication::primaryScreen()->name(), QStringLiteral("Droite"));
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        qmlRegisterType<MapItem>("Tarvo.Map", 1, 0, "RailMap");
    }

    void init() { ++fileNumber; }
    void cleanup() { stop(); }

    // What the player set by keys and mouse comes back at the next start, the window on its screen.
    void everyChoiceComesBack()
    {
        start();
        checkDefaults();
        // A missing file is written at once, with the defaults.
        QVERIFY(QFile::exists(path()));

        backend->connectGame(QString());
        backend->deliver(network());
        QVERIFY(QQuickTest::qWaitForPolish(window));
        for (QScreen *screen : QGuiApplication::screens())
            if (screen->name() == QStringLiteral("Droite"))
                window->setScreen(screen);
        window->setFramePosition(QPoint(2100, 150));
        window->resize(1300, 820);
        QTRY_COMPARE(window->screen()->name(), QStringLiteral("Droite"));

        // The camera: a click on the map gives it the keys, + zooms, an arrow pans.
        const QPointF mapCentre = map()->mapToScene(QPointF(map()->width() / 2, map()->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, mapCentre.toPoint() + QPoint(0, 60));
        QTest::keyClick(window, Qt::Key_Plus);
        QTest::keyClick(window, Qt::Key_Left);
        const tarvo::MapCamera camera = map()->camera();
        QVERIFY(camera.fitted);

        // The train column's filters.
        QQuickItem *search = item("trainSearch");
        QTest::mouseClick(window, Qt::LeftButton, {}, search->mapToScene(QPointF(20, search->height() / 2)).toPoint());
        typeText("ter");
        focusAndPress("locationFilter", Qt::Key_Down);
        focusAndPress("motionFilter", Qt::Key_Down, 2);
        // The table instead of the cards, sorted by speed the other way; the map's legend shown.
        click("tableToggle");
        QVERIFY(QQuickTest::qWaitForPolish(window));
        click("trainTableHeading2");
        click("trainTableHeading2");
        click("legendButton");
        QCOMPARE(window->property("trainTable").toBool(), true);
        QCOMPARE(window->property("legendShown").toBool(), true);

        // The map's palette, over the map: the light one, which lights the window too.
        focusAndPress("paletteBox", Qt::Key_Down, 2);
        QCOMPARE(map()->mapPalette(), 2);
        const QColor lightWindow = window->color();
        QVERIFY2(lightWindow.lightnessF() > 0.8, qPrintable(lightWindow.name()));

        // The board's choices, in list mode.
        click("modeButton");
        focusAndPress("scope", Qt::Key_Down, 2);
        focusAndPress("station", Qt::Key_Down, 2);
        focusAndPress("symbols", Qt::Key_Down);
        focusAndPress("sizeSlider", Qt::Key_Right, 3);
        QCOMPARE(window->property("panelMode").toBool(), false);
        QCOMPARE(window->property("scope").toInt(), 2);
        QCOMPARE(window->property("stationFilter").toString(), tarvo::formatId(0x52));
        QCOMPARE(window->property("highContrast").toBool(), true);
        QCOMPARE(window->property("signalSize").toDouble(), 26.0);

        stop();
        start();
        QTRY_COMPARE(window->screen()->name(), QStringLiteral("Droite"));
        QCOMPARE(window->framePosition(), QPoint(2100, 150));
        QCOMPARE(window->size(), QSize(1300, 820));
        QCOMPARE(window->property("panelMode").toBool(), false);
        QCOMPARE(window->property("scope").toInt(), 2);
        QCOMPARE(window->property("stationFilter").toString(), tarvo::formatId(0x52));
        QCOMPARE(window->property("highContrast").toBool(), true);
        QCOMPARE(window->property("signalSize").toDouble(), 26.0);
        QCOMPARE(map()->mapPalette(), 2);
        QCOMPARE(item("paletteBox")->property("currentIndex").toInt(), 2);
        QCOMPARE(window->color(), lightWindow);
        QCOMPARE(item("trainSearch")->property("text").toString(), QStringLiteral("ter"));
        QCOMPARE(item("locationFilter")->property("currentIndex").toInt(), 1);
        QCOMPARE(item("motionFilter")->property("currentIndex").toInt(), 2);
        QCOMPARE(item("symbols")->property("currentIndex").toInt(), 1);
        QCOMPARE(item("scope")->property("currentIndex").toInt(), 2);
        QCOMPARE(window->property("trainTable").toBool(), true);
        QCOMPARE(window->property("legendShown").toBool(), true);
        QObject *trains = window->property("filteredTrains").value<QObject *>();
        QCOMPARE(trains->property("sortColumn").toInt(), 2);
        QCOMPARE(trains->property("sortDescending").toBool(), true);
        // The reader is asked for the restored view at once.
        QCOMPARE(int(backend->view().scope), 2);
        QCOMPARE(backend->view().stationId, 0x52u);
        // The camera is the one left, and the first map does not refit it.
        QCOMPARE(map()->camera().centerX, camera.centerX);
        QCOMPARE(map()->camera().centerY, camera.centerY);
        QCOMPARE(map()->camera().viewScale, camera.viewScale);
        backend->connectGame(QString());
        backend->deliver(network());
        QCOMPARE(map()->camera().viewScale, camera.viewScale);
        // The station box shows the kept station once the list has it.
        QTRY_COMPARE(item("station")->property("currentText").toString(), QStringLiteral("Vienne"));
    }

    // A file that cannot be parsed, is not ours, or holds values out of their range gives the
    // defaults for what is unusable, and is written again whole.
    void aDamagedFileGivesTheDefaultsAndIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("panelMode"); // read back when the rest is unusable
        QTest::newRow("binary junk") << QByteArray("\x89PNG\r\n\x1a\n\0\0[\xff\xfe=\x01\x02", 15) << true;
        QTest::newRow("cut inside a section") << QByteArray("format=1\n[view\npanelMode=false\n") << true;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("another program's file") << QByteArray("[General]\ncolour=blue\n") << true;
        QTest::newRow("values out of range") << QByteArray("format=1\n[view]\npanelMode=false\nsignalSize=900\n"
                                                           "highContrast=maybe\nmapPalette=9\nscope=7\nstationFilter=Lyon\n"
                                                           "[trains]\nlocation=-1\n"
                                                           "[window]\nwidth=abc\nheight=nan\n"
                                                           "[camera]\ncenterX=inf\ncenterY=0\nviewScale=1\nfittedScale=1\n")
                                             << false;
    }

    void aDamagedFileGivesTheDefaultsAndIsReplaced()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, panelMode);
        writeFile(content);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Settings file .* written again$")));
        start();
        QVERIFY(settings->wasReplaced());
        QCOMPARE(window->property("panelMode").toBool(), panelMode);
        window->setProperty("panelMode", true);
        checkDefaults();

        QSettings file(path(), QSettings::IniFormat);
        QCOMPARE(file.status(), QSettings::NoError);
        QCOMPARE(file.value("format").toInt(), 1);
        QCOMPARE(file.value("view/panelMode").toString(), panelMode ? QStringLiteral("true") : QStringLiteral("false"));
        QCOMPARE(file.value("view/signalSize").toDouble(), 20.0);
        QCOMPARE(file.value("view/stationFilter").toString(), QString());
        QVERIFY(!file.childGroups().contains("camera"));
        QVERIFY(!file.allKeys().contains("colour"));

        // And the next start reads it without complaint.
        stop();
        start();
        QVERIFY(!settings->wasReplaced());
    }

    // Anything but a regular file in the file's place (a folder, a named pipe nobody writes to, a
    // link to a device) is neither opened nor replaced: the window comes with the defaults.
    void aFileThatIsNoRegularFileIsLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("named");
        QTest::newRow("a folder") << "folder" << "a folder";
        QTest::newRow("a named pipe") << "pipe" << "a named pipe";
        QTest::newRow("a link to a device") << "device" << "a device";
    }

    void aFileThatIsNoRegularFileIsLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(QString, named);
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path()));
        if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
        if (kind == QLatin1String("device"))
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), path()));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Settings file .* is %1 and not a regular file: defaults "
                                                               "used, and it is neither read nor written$")
                                                    .arg(named)));
        start();
        checkDefaults();
        QVERIFY(!settings->wasReplaced());
        // Closing the window does not write there either.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Settings file .* cannot be written$")));
        stop();
        const QFileInfo left(path());
        if (kind == QLatin1String("folder"))
            QVERIFY(left.isDir());
        if (kind == QLatin1String("pipe"))
            QVERIFY(!left.isFile() && !left.isDir() && left.exists());
        if (kind == QLatin1String("device"))
            QCOMPARE(left.symLinkTarget(), QStringLiteral("/dev/null"));
        if (kind == QLatin1String("folder"))
            QDir(path()).removeRecursively();
        else
            QFile::remove(path());
    }

    // A file written by another version of the program gives what this one understands, and
    // keeps what it does not: it is merged into, never wiped.
    void aFileOfAnotherVersionKeepsWhatItHolds_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<double>("signalSize");
        QTest::newRow("all understood") << QByteArray("format=2\n[view]\npanelMode=false\nsignalSize=30\nlayers=7\n"
                                                      "[future]\nthing=1\n")
                                        << 30.0;
        QTest::newRow("a value this version cannot use")
            << QByteArray("format=2\n[view]\npanelMode=false\nsignalSize=900\nlayers=7\n[future]\nthing=1\n") << 20.0;
    }

    void aFileOfAnotherVersionKeepsWhatItHolds()
    {
        QFETCH(QByteArray, content);
        QFETCH(double, signalSize);
        writeFile(content);
        if (signalSize == 20.0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Settings file .* left as it is$")));
        start();
        QVERIFY(!settings->wasReplaced());
        QCOMPARE(window->property("panelMode").toBool(), false);
        QCOMPARE(window->property("signalSize").toDouble(), signalSize);
        {
            QFile file(path());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content); // read, not rewritten
        }
        stop();
        QSettings file(path(), QSettings::IniFormat);
        QCOMPARE(file.value("format").toInt(), 2);
        QCOMPARE(file.value("future/thing").toInt(), 1);
        QCOMPARE(file.value("view/layers").toInt(), 7);
        QCOMPARE(file.value("view/panelMode").toString(), QStringLiteral("false"));
        QCOMPARE(file.value("view/signalSize").toDouble(), signalSize);
    }

    // A window saved where no screen is now is brought onto one; one on a screen stays there.
    void aPositionOffEveryScreenIsMovedOntoOne_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QPoint>("saved");
        QTest::addColumn<QString>("shownOn");
        QTest::addColumn<QPoint>("shownAt");
        QTest::newRow("on its screen") << "Droite" << QPoint(2000, 100) << "Droite" << QPoint(2000, 100);
        QTest::newRow("its screen gone, on another") << "Ancien" << QPoint(100, 50) << "Gauche" << QPoint(100, 50);
        QTest::newRow("far right of every screen") << "Droite" << QPoint(9000, 200) << "Droite" << QPoint(2480, 270);
        QTest::newRow("above every screen") << "Gauche" << QPoint(300, -2000) << "Gauche" << QPoint(240, 90);
        QTest::newRow("only a corner left on a screen") << "Gauche" << QPoint(-1400, 500) << "Gauche"
                                                         << QPoint(240, 90);
        // The offscreen platform makes the last screen it lists (Droite) the primary one.
        QTest::newRow("a screen gone, off every other: the primary") << "Ancien" << QPoint(-6000, 0) << "Droite"
                                                                      << QPoint(2480, 270);
    }

    void aPositionOffEveryScreenIsMovedOntoOne()
    {
        QFETCH(QString, screen);
        QFETCH(QPoint, saved);
        QFETCH(QString, shownOn);
        QFETCH(QPoint, shownAt);
        writeFile(QStringLiteral("format=1\n[window]\nx=%1\ny=%2\nwidth=1440\nheight=900\nscreen=%3\n")
                      .arg(saved.x())
                      .arg(saved.y())
                      .arg(screen)
                      .toUtf8());
        start();
        QTRY_COMPARE(window->screen()->name(), shownOn);
        QCOMPARE(window->framePosition(), shownAt);
        QCOMPARE(window->size(), QSize(1440, 900));
    }

    // A window larger than its screen's area is brought within it, not below its minimum.
    void aWindowLargerThanItsScreenShrinks()
    {
        writeFile("format=1\n[window]\nx=0\ny=0\nwidth=4000\nheight=3000\nscreen=Gauche\n");
        start();
        QCOMPARE(window->size(), QSize(1920, 1080));
        stop();
        writeFile("format=1\n[window]\nx=0\ny=0\nwidth=200\nheight=100\nscreen=Gauche\n");
        start();
        QCOMPARE(window->size(), QSize(1060, 650));
    }

    // A maximised window comes back maximised, and keeps the place it had before.
    void aMaximisedWindowStaysMaximised()
    {
        writeFile("format=1\n[window]\nx=100\ny=80\nwidth=1200\nheight=700\nscreen=Gauche\nmaximized=true\n");
        start();
        QTRY_COMPARE(window->visibility(), QWindow::Maximized);
        stop();
        QSettings file(path(), QSettings::IniFormat);
        QCOMPARE(file.value("window/maximized").toString(), QStringLiteral("true"));
        QCOMPARE(file.value("window/width").toInt(), 1200);
        QCOMPARE(file.value("window/x").toInt(), 100);
    }
};

QTEST_MAIN(WindowSettingsTest)
#include "tst_windowsettings.moc"
