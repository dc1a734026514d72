// Texts from the game as the window shows them, and the status of a failed cycle.
#include "conversion/DisplayText.h"
#include "reader/FailureReport.h"
#include "sdk/Exception.h"
#include "sdk/SnapshotBudget.h"

#include <QTest>

#include <new>
#include <stdexcept>

using tarvo::DisplayText;
using tarvo::FailureReport;

namespace {

// Unicode's first strong isolate and pop directional isolate: text between them cannot change the
// direction of the text around it.
const QString kIsolateStart = QString(QChar(0x2068));
const QString kIsolateEnd = QString(QChar(0x2069));

QString repeated(QChar c, int count)
{
    return QString(count, c);
}

} // namespace

// Every case is data-driven or compares a single call; no window or event loop is needed, hence
// the guiless main at the end.
class DisplayTextTest : public QObject
{
    Q_OBJECT

private slots:
    void clean_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QChar acute(0x0301);
        QTest::newRow("plain") << "TER 4521" << "TER 4521";
        QTest::newRow("french") << "Gare de Lyon-Perrache · quai Ⅱ’" << "Gare de Lyon-Perrache · quai Ⅱ’";
        QTest::newRow("empty") << "" << "";
        // Only the escape character itself goes, so the rest of the colour sequence stays as the
        // plain text [31m. The tab is dropped rather than turned into a space: "1", tab, "2"
        // becomes "12".
        QTest::newRow("control characters") << QStringLiteral("\u0007\u001b[31mTER\r\n\u0085\u007f 1\t2")
                                            << "[31mTER 12";
        QTest::newRow("line and paragraph separators") << QStringLiteral("a\u2028b\u2029c") << "abc";
        // The override character is removed, and what is left is still wrapped in isolates.
        QTest::newRow("right-to-left override") << QStringLiteral("\u202Eexe.gnp") << kIsolateStart + "exe.gnp" + kIsolateEnd;
        QTest::newRow("unbalanced embeddings and isolates")
            << QStringLiteral("a\u202Bb\u2067c\u202Cd") << kIsolateStart + "abcd" + kIsolateEnd;
        // Isolation does not depend on a control character: right-to-left letters are enough, and
        // here nothing is removed.
        QTest::newRow("right-to-left letters are isolated") << QStringLiteral("Gare \u05D0\u05D1")
                                                            << kIsolateStart + QStringLiteral("Gare \u05D0\u05D1") + kIsolateEnd;
        QTest::newRow("130 combining accents") << "e" + repeated(acute, 130)
                                               << "e" + repeated(acute, DisplayText::kMaxCombiningRun);
        // The count starts again at each base letter, so runs of one, two and three accents all
        // stay whole.
        QTest::newRow("accents on each letter are kept") << QStringLiteral("e\u0301e\u0301\u0302e\u0301\u0302\u0303")
                                                         << QStringLiteral("e\u0301e\u0301\u0302e\u0301\u0302\u0303");
        // Three marks plus two from another plane make five, and four are kept. A mark outside the
        // first plane takes two UTF-16 units but counts once, and it must not be cut between its
        // surrogates.
        QTest::newRow("marks in another plane count too")
            << "a" + repeated(QChar(0x0301), 3) + QStringLiteral("\U0001D167\U0001D167")
            << "a" + repeated(QChar(0x0301), 3) + QStringLiteral("\U0001D167");
        QTest::newRow("characters outside the first plane are kept") << QStringLiteral("quai \U0001F686")
                                                                      << QStringLiteral("quai \U0001F686");
    }

    void clean()
    {
        QFETCH(QString, text);
        QTEST(DisplayText::clean(text), "shown");
    }

    void plainTextIsNotCopied()
    {
        const QString text = QStringLiteral("Voie 12");
        // Equal data pointers show that the same shared buffer came back. Comparing the texts
        // alone would also pass for a copy.
        QCOMPARE(DisplayText::clean(text).constData(), text.constData());
    }

    void logKeepsEverything()
    {
        const QString text = QStringLiteral("\u202Ea\\b\u0007c\u0301");
        // The log form escapes instead of removing. The backslash is doubled so that an escape
        // written by forLog differs from the same characters in the original text; the combining
        // accent is not escaped.
        QCOMPARE(DisplayText::forLog(text), QStringLiteral("\\u{202e}a\\\\b\\u{0007}c\u0301"));
    }

    void failureStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("shownDetail");
        QTest::newRow("game gone") << 6 << "CaptureSnapshot" << "The game process has exited"
                                   << "Le jeu s’est fermé (CaptureSnapshot, code 6)" << "The game process has exited";
        QTest::newRow("no such process") << 3 << "OpenProcess" << "No running process has this id"
                                         << "Processus du jeu introuvable (OpenProcess, code 3)"
                                         << "No running process has this id";
        QTest::newRow("not a game") << 7 << "OpenProcess" << "x" << "Ce processus n’est pas le jeu (OpenProcess, code 7)"
                                    << "x";
        // A status without a text of its own still shows the operation and the code, and an empty
        // detail stays empty.
        QTest::newRow("empty text, undocumented status")
            << 42 << "CaptureSnapshot" << "" << "Erreur inconnue du SDK (CaptureSnapshot, code 42)" << "";
        // The detail goes through the same cleaning as other game text: the override is dropped
        // and the rest isolated.
        QTest::newRow("override in the library's text")
            << 1 << "CopyTracks" << QStringLiteral("\u202Eliaf") << "Échec du SDK (CopyTracks, code 1)"
            << kIsolateStart + "liaf" + kIsolateEnd;
        QTest::newRow("a required table absent") << 8 << "CopyTracks" << "The table is not available"
                                                 << "Table indisponible dans la capture (CopyTracks, code 8)"
                                                 << "The table is not available";
        // Same status 8 as the row above, but the operation name selects a more precise text.
        QTest::newRow("platform catalogue absent") << 8 << "CopyPlatforms" << "Platform catalog unavailable"
                                                   << "Catalogue des quais indisponible (CopyPlatforms, code 8)"
                                                   << "Platform catalog unavailable";
        // Here the operation, not status 1, decides the text, and neither the operation nor the
        // code is appended in brackets.
        QTest::newRow("wrong version") << 1 << "KorvelSDK 0.7.x required" << "The operation failed"
                                       << "Version du SDK incompatible · KorvelSDK 0.7.x requis"
                                       << "The operation failed";
        // 5000 characters become 300 plus the ellipsis, 301 in all.
        QTest::newRow("a very long text is shortened on screen")
            << 1 << "CopyTracks" << QString(5000, u'x') << "Échec du SDK (CopyTracks, code 1)"
            << QString(300, u'x') + QStringLiteral("…");
    }

    void failureStatus()
    {
        QFETCH(int, status);
        QFETCH(QString, operation);
        QFETCH(QString, detail);
        const FailureReport report = FailureReport::of(tarvo::Exception(status, operation, detail));
        QTEST(report.status, "shown");
        QTEST(report.detail, "shownDetail");
        const QVariantMap map = report.statusMap();
        QCOMPARE(map.value(QStringLiteral("status")).toString(), report.status);
        QCOMPARE(map.value(QStringLiteral("statusDetail")).toString(), report.detail);
        QCOMPARE(map.value(QStringLiteral("live")).toBool(), false);
    }

    void everyKnownStatusHasItsOwnText()
    {
        QSet<QString> texts;
        for (int status = 1; status <= 8; ++status)
            texts.insert(FailureReport::sdkStatusText(status));
        QCOMPARE(texts.size(), 8);
        // Status 9 gives the fallback, which must differ from all eight known texts.
        QVERIFY(!texts.contains(FailureReport::sdkStatusText(9)));
    }

    void otherFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a table over its budget") << 0
            << QStringLiteral("Capture refusée : table des signaux trop grande (2\u202F000\u202F000 enregistrements, au plus 400\u202F000)");
        // 400 shifted left by 20 is 419,430,400 bytes and is shown as 400 Mo, so one Mo counts as
        // 2 to the power 20 bytes here.
        QTest::newRow("a capture over the bytes") << 1
            << QStringLiteral("Capture refusée : trop volumineuse à la table des images des signaux (400 Mo, au plus 384 Mo)");
        QTest::newRow("memory exhausted") << 2 << "Mémoire insuffisante pour lire le jeu";
        // The text of a plain runtime_error is shown unchanged; only an empty one, as in the next
        // row, is replaced by a general message.
        QTest::newRow("our own French text") << 3 << "Aucun jeu unique détecté · démarrer le jeu ou saisir son PID";
        QTest::newRow("an empty text") << 4 << "Erreur de lecture du jeu";
    }

    void otherFailures()
    {
        QFETCH(int, kind);
        FailureReport report;
        // The failures have different C++ types, which a data column cannot carry directly, so the
        // row holds a number. The last argument of Exceeded selects between a limit in records and
        // a limit in bytes.
        switch (kind) {
        case 0: report = FailureReport::of(tarvo::SnapshotBudget::Exceeded("CopySignals", 2'000'000, 400'000, false)); break;
        case 1: report = FailureReport::of(tarvo::SnapshotBudget::Exceeded("CopySignalTextures", 400ull << 20, tarvo::SnapshotBudget::kMaxBytes, true)); break;
        case 2: report = FailureReport::of(std::bad_alloc()); break;
        case 3: report = FailureReport::of(std::runtime_error("Aucun jeu unique détecté · démarrer le jeu ou saisir son PID")); break;
        default: report = FailureReport::of(std::runtime_error("")); break;
        }
        QFETCH(QString, shown);
        // The French locale's group separator differs between Qt versions: compare without it.
        const auto plain = [](QString text) { return text.remove(QChar(0x202F)).remove(QChar(0x00A0)).remove(u' '); };
        QCOMPARE(plain(report.status), plain(shown));
    }
};

QTEST_GUILESS_MAIN(DisplayTextTest)
#include "tst_displaytext.moc"
