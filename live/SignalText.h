// The texts that show one signal, wherever it is shown: its aspect on a card, the hover text
// of its symbol on the map, the line that describes the signal chosen on the board.
#pragma once

#include <QString>

#include <cstdint>

namespace tarvo::SignalText {

// French name of a signal kind code ("Inconnu" for every code without a name).
QString kindName(std::int32_t kind);

// "État natif 3" with a native state, "Inconnu" without.
QString aspect(bool stateAvailable, qlonglong nativeState);

// Appends "kind id | state" to `text`: the specific state when there is one, else the native
// state's aspect; "État indisponible" without a state.
void appendHover(QString &text, const QString &kind, const QString &id, bool stateAvailable,
                 const QString &specificState, qlonglong nativeState);

// The game's "text:detail" state in words: "text (detail)", or the one of them given.
QString stateWords(const QString &specificState);

// "kind · id · aspect · specific state".
QString description(const QString &kind, const QString &id, const QString &aspect, const QString &specificState);

} // namespace tarvo::SignalText
