/*
 * Turns an exception into the French texts the window shows. of() chooses the wording by the
 * exception's dynamic type, gameStillRuns() may then replace the status, and statusSnapshot() and
 * statusMap() wrap the texts as they stand at that moment. A correction by gameStillRuns() must
 * therefore come before either of them is called.
 */
#include "FailureReport.h"

#include "DisplayText.h"
#include "live/LiveSnapshotMap.h"
#include "sdk/Exception.h"
#include "sdk/KorvelSdk.h"
#include "sdk/SnapshotBudget.h"

#include <QLocale>

#include <new>

namespace tarvo {

namespace {

// Shown texts stay one line long; the log keeps the whole.
constexpr qsizetype kMaxDetailLength = 300;

// Counts UTF-16 units: a text of 300 passes whole, one of 301 keeps its first 300 and gains the
// ellipsis.
QString shortened(QString text)
{
    if (text.size() > kMaxDetailLength)
        text = text.left(kMaxDetailLength) + QStringLiteral("…");
    return text;
}

QString number(std::uint64_t value)
{
    return QLocale(QLocale::French).toString(qulonglong(value));
}

} // namespace

// Codes without a case of their own get the general text, so the result is never empty.
QString FailureReport::sdkStatusText(std::int32_t status)
{
    switch (status) {
    case korvel::StatusFailed: return QStringLiteral("Échec du SDK");
    case korvel::StatusInvalidArgument: return QStringLiteral("Demande refusée par le SDK");
    case korvel::StatusNoSuchProcess: return QStringLiteral("Processus du jeu introuvable");
    case korvel::StatusInvalidHandle: return QStringLiteral("Session avec le jeu perdue");
    case korvel::StatusBufferTooSmall: return QStringLiteral("Copie refusée par le SDK");
    case korvel::StatusProcessGone: return QStringLiteral("Le jeu s’est fermé");
    case korvel::StatusNotAGame: return QStringLiteral("Ce processus n’est pas le jeu");
    case korvel::StatusUnavailable: return QStringLiteral("Table indisponible dans la capture");
    default: return QStringLiteral("Erreur inconnue du SDK");
    }
}

// Only the SDK branch fills sdkStatus and `where`; gameStillRuns() relies on the two being set
// together. The last branch puts the exception's text in the status itself and leaves the detail
// empty.
FailureReport FailureReport::of(const std::exception &failure)
{
    FailureReport report;
    if (const auto *sdk = dynamic_cast<const Exception *>(&failure)) {
        report.detail = DisplayText::clean(shortened(sdk->detail()));
        report.sdkStatus = sdk->status();
        report.where = QStringLiteral(" (%1, code %2)").arg(DisplayText::clean(sdk->operation())).arg(sdk->status());
        const QString &where = report.where;
        // The operation's text is matched exactly, so these literals must stay equal to the ones
        // the exceptions carry. Other operations take the general text for their code.
        if (sdk->operation() == QLatin1String("KorvelSDK 0.7.x required"))
            report.status = QStringLiteral("Version du SDK incompatible · KorvelSDK 0.7.x requis");
        else if (sdk->operation() == QLatin1String("CopyPlatforms") && sdk->status() == korvel::StatusUnavailable)
            report.status = QStringLiteral("Catalogue des quais indisponible") + where;
        else
            report.status = sdkStatusText(sdk->status()) + where;
    } else if (const auto *budget = dynamic_cast<const SnapshotBudget::Exceeded *>(&failure)) {
        const QString table = SnapshotBudget::tableName(budget->operation());
        // A budget counts either bytes or records. Bytes are shifted right by 20 to give whole
        // binary megabytes, rounded down: 157286400 shows as 150.
        if (budget->bytes())
            report.status = QStringLiteral("Capture refusée : trop volumineuse à la table des %1 (%2 Mo, au plus %3 Mo)")
                                .arg(table, number(budget->claimed() >> 20), number(budget->limit() >> 20));
        else
            report.status = QStringLiteral("Capture refusée : table des %1 trop grande (%2 enregistrements, au plus %3)")
                                .arg(table, number(budget->claimed()), number(budget->limit()));
        report.detail = QString::fromUtf8(failure.what());
    } else if (dynamic_cast<const std::bad_alloc *>(&failure)) {
        report.status = QStringLiteral("Mémoire insuffisante pour lire le jeu");
        report.detail = QString::fromUtf8(failure.what());
    } else {
        // Our own texts, already French (the process search's, for one).
        report.status = DisplayText::clean(shortened(QString::fromUtf8(failure.what())));
    }
    // An exception with an empty text would otherwise leave the status row blank.
    if (report.status.isEmpty())
        report.status = QStringLiteral("Erreur de lecture du jeu");
    return report;
}

// Keeps `where`, so the new status still names the operation and the code; the detail is left as
// it was.
void FailureReport::gameStillRuns()
{
    if (sdkStatus == korvel::StatusProcessGone)
        status = QStringLiteral("Le jeu ne répond plus : il tourne encore mais ne met plus son état à jour") + where;
}

LiveSnapshotPtr FailureReport::statusSnapshot() const
{
    return makeStatusSnapshot(status, detail);
}

// Made from statusSnapshot(), so the map and the snapshot carry the same texts.
QVariantMap FailureReport::statusMap() const
{
    return toLiveDataMap(*statusSnapshot());
}

} // namespace tarvo
