/*
 * Builds the French texts for a signal from plain values: its kind code, whether a state is
 * available, the native state number and the specific state string. Nothing is kept between calls
 * except the constant kind names. The card aspect and the hover text share one helper for the
 * native state, so both word it alike.
 */
#include "SignalText.h"

#include "LiveSnapshot.h"

namespace tarvo::SignalText {

namespace {

void appendNativeState(QString &text, qlonglong nativeState)
{
    text += QStringLiteral("État natif ");
    text += QString::number(nativeState);
}

} // namespace

QString kindName(std::int32_t kind)
{
    // Built once and returned as implicitly shared copies, so repeated calls allocate no new text.
    // A code that matches no case falls through to the last name.
    static const QString oneWay = QStringLiteral("Sens unique");
    static const QString platformStop = QStringLiteral("Arrêt quai");
    static const QString balise = QStringLiteral("Balise");
    static const QString path = QStringLiteral("Chemin");
    static const QString noEntry = QStringLiteral("Interdiction");
    static const QString marker = QStringLiteral("Repère");
    static const QString unknown = QStringLiteral("Inconnu");
    switch (SignalKind(kind)) {
    case SignalKind::OneWay: return oneWay;
    case SignalKind::PlatformStop: return platformStop;
    case SignalKind::Balise: return balise;
    case SignalKind::Path: return path;
    case SignalKind::NoEntry: return noEntry;
    case SignalKind::Marker: return marker;
    }
    return unknown;
}

QString aspect(bool stateAvailable, qlonglong nativeState)
{
    if (!stateAvailable)
        return QStringLiteral("Inconnu");
    QString text;
    appendNativeState(text, nativeState);
    return text;
}

QString stateWords(const QString &specificState)
{
    // Only the first colon splits: "a: b:c" becomes "a (b:c)". Without a colon the string comes
    // back unchanged, not even trimmed.
    const qsizetype colon = specificState.indexOf(u':');
    if (colon < 0)
        return specificState;
    const QString text = specificState.left(colon).trimmed();
    const QString detail = specificState.mid(colon + 1).trimmed();
    // A detail that adds nothing is left out: "a:" and "a:a" both give "a", while ":b" gives "b".
    if (detail.isEmpty() || detail == text)
        return text.isEmpty() ? detail : text;
    return text.isEmpty() ? detail : text + QStringLiteral(" (") + detail + u')';
}

void appendHover(QString &text, const QString &kind, const QString &id, bool stateAvailable,
                 const QString &specificState, qlonglong nativeState)
{
    text += kind;
    text += u' ';
    text += id;
    text += QLatin1String(" | ");
    // Availability is tested first, so a specific state passed along with no available state is
    // not shown.
    if (!stateAvailable)
        text += QStringLiteral("État indisponible");
    else if (!specificState.isEmpty())
        text += specificState;
    else
        appendNativeState(text, nativeState);
}

QString description(const QString &kind, const QString &id, const QString &aspect, const QString &specificState)
{
    const QString separator = QStringLiteral(" · ");
    // The separators are fixed, so an empty part still keeps its place in the line.
    return kind + separator + id + separator + aspect + separator + specificState;
}

} // namespace tarvo::SignalText
