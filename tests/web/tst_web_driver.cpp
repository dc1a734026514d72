// The browser driver the web view's browser test runs on (tests/web/cdp_driver.mjs), against pages
// of its own in a real Chromium: every wait ends (met or timed out, saying which), actions wait
// for their element and land on it, a covered element is never clicked, page errors and
// protocol errors come back as errors, and Chromium going away fails what is pending at once.
// Without Node.js or Chromium the test says which is missing and is skipped.
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

const QString kScript = QStringLiteral(TARVO_WEB_DRIVER_SCRIPT);

} // namespace

class WebDriverTest : public QObject
{
    Q_OBJECT

    QString report;

    QString check(const QString &name) const
    {
        const QRegularExpression line(QStringLiteral("^CHECK %1 (.*)$").arg(QRegularExpression::escape(name)),
                                      QRegularExpression::MultilineOption);
        const auto match = line.match(report);
        return match.hasMatch() ? match.captured(1) : QStringLiteral("<missing>");
    }

private slots:
    void initTestCase()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            QSKIP("Node.js is not installed (Debian's nodejs; scripts/web-browser.sh installs it): it drives Chromium");
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(node, {kScript});
        QVERIFY(run.waitForStarted(10000));
        QVERIFY2(run.waitForFinished(180000), "the driver's run did not end");
        report = QString::fromUtf8(run.readAll());
        if (run.exitCode() == 3)
            QSKIP("Chromium is not installed (Debian's chromium; scripts/web-browser.sh installs it)");
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(report));
        QVERIFY2(check(QStringLiteral("done")) == QStringLiteral("true"), qPrintable(report));
    }

    void findings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("prefix"); // the finding only begins with `expected`
        const auto row = [](const char *name, const char *expected, bool prefix = false) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(expected) << prefix;
        };
        row("launch_missing", "chromium.launch: Browser.getVersion: Chromium could not be started: spawn /nonexistent/chromium ENOENT");
        // goto returns once the page's slow picture has come, not at the first bytes.
        row("goto_loaded", "{\"ready\":\"complete\",\"picture\":true}");
        row("goto_refused", "page.goto: net::ERR_CONNECTION_REFUSED at http://127.0.0.1:", true);
        row("title", "Essai · pilote");
        row("evaluate_arg", "42");
        row("evaluate_special", "{\"inf\":\"Infinity\",\"nan\":\"NaN\",\"undef\":\"undefined\"}");
        row("evaluate_throws", "page.evaluate: Error: panne");
        row("evaluate_rejects", "page.evaluate: RangeError: panne tardive");
        row("wait_function_met", "true");
        row("wait_function_timeout", "page.waitForFunction: Timeout 600ms exceeded", true);
        row("wait_selector_visible", "true");
        row("wait_selector_timeout", "page.waitForSelector: Timeout 500ms exceeded", true);
        row("visibility", "{\"shown\":true,\"none\":false,\"invisible\":false,\"missing\":false,\"hiddenNone\":true}");
        row("text_content", "Visible");
        // Shown 400 ms after the click was asked for: clicked then, inside it, as a real click.
        row("click_late", "{\"inside\":true,\"trusted\":true}");
        row("click_has_text", "Train 12 · à quai");
        row("click_scrolled", "true");
        row("click_covered", "page.click: Timeout 800ms exceeded (covered by div#cover)");
        row("click_covered_never", "true");
        row("locator_count", "[3,1,0]");
        row("locator_pick", "[\"Fret 3\",\"Alpha\",\"Fret 3\"]");
        row("locator_strict", "locator.click: strict mode violation: \"#list li\" resolved to 3 elements");
        row("fill", "[\"Gare du Nord\",true,\"\"]");
        // The drag's moves carry the pressed button; the wheel lands where the pointer stands.
        row("mouse", "{\"last\":[550,150,1,\"mouse\"],\"dragged\":true,\"wheel\":[550,150,-300]}");
        row("screenshot", "{\"png\":\"PNG\",\"width\":400,\"height\":200,\"written\":true}");
        row("phone", "{\"width\":200,\"ratio\":2,\"coarse\":true,\"touches\":2}");
        row("session_error", "Nope.nothing: 'Nope.nothing' wasn't found");
        // A wait of a minute fails as soon as Chromium is gone, and so does any later call.
        row("chromium_gone", "Runtime.evaluate: Chromium exited", true);
        row("after_gone", "Runtime.evaluate: Chromium exited", true);
        row("profile_removed", "true");
    }

    void findings()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QFETCH(bool, prefix);
        const QString found = check(name);
        if (prefix)
            QVERIFY2(found.startsWith(expected), qPrintable(found));
        else
            QCOMPARE(found, expected);
    }
};

QTEST_GUILESS_MAIN(WebDriverTest)
#include "tst_web_driver.moc"
