/*
 * Words a signal's state for display, with one helper phrasing the native number so that the card
 * and the hover text agree. Both test `stateAvailable` first, so without a state the number passed
 * in is ignored.
 */
#include "SignalText.h"

namespace tarvo::SignalText {

namespace {

void appendNativeState(QString &text, qlonglong nativeState)
{
    text += QStringLiteral("État natif ");
    text += QString::number(nativeState);
}

} // namespace

QString aspect(bool stateAvailable, qlonglong nativeState)
{
    if (!stateAvailable)
        return QStringLiteral("Inconnu");
    QString text;
    appendNativeState(text, nativeState);
    return text;
}

void appendHover(QString &text, const QString &kind, const QString &id, bool stateAvailable,
                 const QString &specificState, qlonglong nativeState)
{
    // Appends only, so whatever `text` already holds stays in front.
    text += kind;
    text += u' ';
    text += id;
    text += QLatin1String(" | ");
    if (!stateAvailable)
        text += QStringLiteral("État indisponible");
    else if (!specificState.isEmpty())
        text += specificState;
    else
        appendNativeState(text, nativeState);
}

QString description(const QString &kind, const QString &id, const QString &aspect, const QString &specificState)
{
    // The parts are joined unconditionally: an empty `specificState` leaves the separator at the
    // end.
    const QString separator = QStringLiteral(" · ");
    return kind + separator + id + separator + aspect + separator + specificState;
}

} // namespace tarvo::SignalText
