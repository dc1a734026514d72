// The web view in a real browser against the real TCO and the stand-in game: the page opens and
// shows the network, its train count is the window's, a train moves between two pictures, a
// frozen game shows the stale banner, a TCO gone silent is reconnected to, a phone-sized page
// keeps its text readable, zoomed in the other trains are labelled as the desktop labels them, and
// a map crowded with marks keeps its names whole over them. browser_check.mjs drives Debian's
// Chromium over its DevTools pipe with Node.js alone (scripts/web-browser.sh installs both);
// without one of them the test says which is missing and is skipped.
#include "standin/support/StandinGameProcess.h"
#include "tests/support/OtherGames.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kBinDir = QStringLiteral(TARVO_BIN_DIR);
const QString kScript = QStringLiteral(TARVO_WEB_BROWSER_SCRIPT);

QString chromium()
{
    const QString chosen = qEnvironmentVariable("TARVO_CHROMIUM");
    if (!chosen.isEmpty() && QFileInfo(chosen).isExecutable())
        return chosen;
    for (const QString &name : {QStringLiteral("chromium"), QStringLiteral("chromium-browser")}) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

} // namespace

class WebBrowserTest : public QObject
{
    Q_OBJECT

private slots:
    void pageInARealBrowser()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            QSKIP("Node.js is not installed (Debian's nodejs; scripts/web-browser.sh installs it): it drives Chromium");
        if (chromium().isEmpty())
            QSKIP("Chromium is not installed (Debian's chromium; scripts/web-browser.sh installs it)");

        QTemporaryDir textures, config, shots;
        QString error;
        standin::StandinGameProcess game;
        QVERIFY2(game.start(kBinDir + QStringLiteral("/TarvoRails.exe"),
                            {QStringLiteral("--preset"), QStringLiteral("demo"), QStringLiteral("--exit-with-parent"),
                             QStringLiteral("--texture-dir"), textures.path()},
                            20000, error),
                 qPrintable(error));
        // The TCO finds the game by its name.
        SKIP_BESIDE_OTHER_GAMES(QList<std::uint32_t>{game.pid()}, 5000);

        QProcess tco;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        tco.setProcessEnvironment(environment);
        tco.start(kBinDir + QStringLiteral("/TarvoTco"), {QStringLiteral("--web-view"), QStringLiteral("--web-port"), QStringLiteral("0")});
        QVERIFY(tco.waitForStarted(10000));
        auto stop = qScopeGuard([&tco] {
            tco.kill();
            tco.waitForFinished(5000);
        });
        QString address;
        QByteArray output;
        const QRegularExpression web(QStringLiteral("^WEB (http://127\\.0\\.0\\.1:\\d+/)$"), QRegularExpression::MultilineOption);
        QElapsedTimer clock;
        clock.start();
        while (address.isEmpty() && clock.elapsed() < 30000 && tco.state() == QProcess::Running) {
            tco.waitForReadyRead(200);
            output += tco.readAllStandardOutput();
            const auto match = web.match(QString::fromUtf8(output));
            if (match.hasMatch())
                address = match.captured(1);
        }
        QVERIFY2(!address.isEmpty(), output.constData());

        QProcess browser;
        browser.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment browserEnvironment = QProcessEnvironment::systemEnvironment();
        browserEnvironment.insert(QStringLiteral("TARVO_CHROMIUM"), chromium());
        browser.setProcessEnvironment(browserEnvironment);
        // TARVO_WEB_SHOTS keeps the pictures, as for bench_web.
        const QString keep = qEnvironmentVariable("TARVO_WEB_SHOTS");
        const QString shotDir = keep.isEmpty() ? shots.path() : keep;
        browser.start(node, {kScript, address, shotDir, QString::number(game.pid()), QString::number(tco.processId())});
        QVERIFY(browser.waitForStarted(10000));
        QVERIFY2(browser.waitForFinished(240000), "the browser's run did not end");
        const QString report = QString::fromUtf8(browser.readAll());
        const auto check = [&report](const QString &name) {
            const QRegularExpression line(QStringLiteral("^CHECK %1 (.*)$").arg(name), QRegularExpression::MultilineOption);
            return line.match(report).captured(1);
        };
        qInfo().noquote() << report;
        QVERIFY2(browser.exitCode() == 0, qPrintable(report));
        QCOMPARE(check(QStringLiteral("done")), QStringLiteral("true"));

        // The window's count is the header's, the game's own: the page lists and draws as many.
        const QJsonObject counts = QJsonDocument::fromJson(check(QStringLiteral("counts")).toUtf8()).object();
        const int gameTrains = game.readyField(QStringLiteral("trains")).toInt();
        QVERIFY(gameTrains > 0);
        QCOMPARE(counts.value(QStringLiteral("header")).toInt(), gameTrains);
        QCOMPARE(counts.value(QStringLiteral("listed")).toInt(), gameTrains);
        QCOMPARE(counts.value(QStringLiteral("drawn")).toInt(), counts.value(QStringLiteral("positioned")).toInt());
        QVERIFY(counts.value(QStringLiteral("nodes")).toInt() > 0);
        QCOMPARE(counts.value(QStringLiteral("stations")).toInt(), game.readyField(QStringLiteral("stations")).toInt());
        QCOMPARE(check(QStringLiteral("stale_before")), QStringLiteral("false"));
        // Names whole, apart, only for stations with a name of their own (the game has some without).
        const QJsonObject names = QJsonDocument::fromJson(check(QStringLiteral("names")).toUtf8()).object();
        QVERIFY2(names.value(QStringLiteral("placed")).toInt() > 0, qPrintable(report));
        QVERIFY2(names.value(QStringLiteral("unnamedStations")).toInt() > 0, qPrintable(report));
        QCOMPARE(names.value(QStringLiteral("unnamedPlaced")).toInt(), 0);
        QCOMPARE(names.value(QStringLiteral("outside")).toInt(), 0);
        QCOMPARE(names.value(QStringLiteral("overlaps")).toInt(), 0);
        // Few trains on a tablet: their marks over the names, as on the desktop.
        QCOMPARE(names.value(QStringLiteral("namesOver")).toBool(), false);
        // The followed train: its body in the selected colour, its ring around it.
        const QJsonObject mark = QJsonDocument::fromJson(check(QStringLiteral("followed_mark")).toUtf8()).object();
        QVERIFY2(mark.value(QStringLiteral("centre")).toInt() <= 8, qPrintable(report));
        QVERIFY2(mark.value(QStringLiteral("ring")).toDouble() >= 0.6, qPrintable(report));

        QVERIFY2(check(QStringLiteral("moved_trains")).toInt() > 0, qPrintable(report));
        QCOMPARE(check(QStringLiteral("pictures_differ")), QStringLiteral("true"));
        QVERIFY2(check(QStringLiteral("following")).startsWith(QStringLiteral("Suivi : ")), qPrintable(report));
        QCOMPARE(check(QStringLiteral("listed_rows")).toInt(), gameTrains);
        QVERIFY2(check(QStringLiteral("stale_banner")).startsWith(QStringLiteral("Données figées depuis ")), qPrintable(report));
        // Frozen, the last picture stays on the page under the banner.
        QCOMPARE(check(QStringLiteral("stale_drawn_trains")).toInt(), counts.value(QStringLiteral("positioned")).toInt());
        QCOMPARE(check(QStringLiteral("stale_gone")), QStringLiteral("true"));
        QCOMPARE(check(QStringLiteral("resumed")), QStringLiteral("true"));
        QVERIFY(check(QStringLiteral("phone_smallest_text_px")).toDouble() >= 14);
        // The wheel zooms in, a 100-pixel drag moves the view by 100 pixels, two fingers apart zoom in.
        QVERIFY2(check(QStringLiteral("wheel_zoom")).toDouble() > 1.5, qPrintable(report));
        QCOMPARE(check(QStringLiteral("drag_pan_px")).toInt(), 100);
        QVERIFY2(check(QStringLiteral("pinch_zoom")).toDouble() > 2, qPrintable(report));

        // Zoomed in, the other trains' labels read as the desktop writes them: the train's name,
        // then its speed, or why it waits and for how long; "+N" for the others on its track.
        const QJsonObject labels = QJsonDocument::fromJson(check(QStringLiteral("train_labels")).toUtf8()).object();
        QVERIFY2(labels.value(QStringLiteral("others")).toInt() >= 2, qPrintable(report));
        QCOMPARE(labels.value(QStringLiteral("overlaps")).toInt(), 0);
        QCOMPARE(labels.value(QStringLiteral("overNames")).toInt(), 0);
        QCOMPARE(labels.value(QStringLiteral("outside")).toInt(), 0);
        QCOMPARE(labels.value(QStringLiteral("forced")).toInt(), 0);
        const QString more = QStringLiteral("( \\+\\d+)?$");
        const QJsonObject waiting = labels.value(QStringLiteral("waiting")).toObject();
        QVERIFY2(!waiting.isEmpty(), qPrintable(report));
        const QString waitingText = waiting.value(QStringLiteral("text")).toString();
        const QString waitingStart = waiting.value(QStringLiteral("name")).toString() + QStringLiteral(" · ")
                                     + waiting.value(QStringLiteral("reason")).toString();
        QVERIFY2(waitingText.startsWith(waitingStart), qPrintable(waitingText));
        QVERIFY2(QRegularExpression(QStringLiteral("^( · (\\d+ s|\\d+ min \\d\\d s|\\d+ h \\d\\d min))?") + more)
                     .match(waitingText.mid(waitingStart.size()))
                     .hasMatch(),
                 qPrintable(waitingText));
        const QJsonObject moving = labels.value(QStringLiteral("moving")).toObject();
        QVERIFY2(!moving.isEmpty(), qPrintable(report));
        const QString movingText = moving.value(QStringLiteral("text")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(moving.value(QStringLiteral("name")).toString())
                                    + QStringLiteral(" · (≈ )?\\d+ km/h") + more)
                     .match(movingText)
                     .hasMatch(),
                 qPrintable(movingText));
        // Marks crowded (each train with less than a 24-pixel square of the map) leave their names
        // over them, as on the desktop.
        const QJsonObject crowd = QJsonDocument::fromJson(check(QStringLiteral("crowd")).toUtf8()).object();
        QVERIFY2(crowd.value(QStringLiteral("drawn")).toInt() * 24 * 24 > crowd.value(QStringLiteral("area")).toInt(), qPrintable(report));
        QVERIFY2(crowd.value(QStringLiteral("names")).toInt() > 0, qPrintable(report));
        QCOMPARE(crowd.value(QStringLiteral("namesOver")).toBool(), true);
        // Every letter of the names shows whole in the picture.
        QVERIFY2(crowd.value(QStringLiteral("letters")).toInt() > 50, qPrintable(report));
        QCOMPARE(crowd.value(QStringLiteral("kept")).toInt(), crowd.value(QStringLiteral("letters")).toInt());
        // Below the desktop's scale for them, the other trains go unlabelled.
        const QJsonObject far = QJsonDocument::fromJson(check(QStringLiteral("far_labels")).toUtf8()).object();
        QVERIFY2(far.value(QStringLiteral("scale")).toDouble() <= 0.025, qPrintable(report));
        QCOMPARE(far.value(QStringLiteral("others")).toInt(), 0);
        for (const QString &picture : {QStringLiteral("web-tablet-1.png"), QStringLiteral("web-phone.png")})
            QVERIFY(QFileInfo(QDir(shotDir).filePath(picture)).size() > 1000);
    }
};

QTEST_GUILESS_MAIN(WebBrowserTest)
#include "tst_web_browser.moc"
