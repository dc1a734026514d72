// Making and rewriting the live data map, shared by the reader, the Backend and the documents.
#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>

namespace tarvo {

// The 24-key map that carries only a status text (live false, every list empty; "statusDetail",
// the library's own text behind the status, empty).
QVariantMap makeStatusMap(const QString &status);

// 16 upper-case hexadecimal digits, zero-padded: 255 -> "00000000000000FF".
QString formatId(std::uint64_t id);

// The name a station without one of its own is given ("Gare " and its id text); the map names
// such a station on hover only.
QString unnamedStationName(const QString &idText);

// Reads an id text back (base 16, either case); a text that does not parse is 0.
std::uint64_t parseId(const QString &text);

// The stale rewrites, for a map that is no longer current or whose selection changed:
// the calculated path emptied and unavailable, `pathStale` set to `stale`;
void clearPath(QVariantMap &map, bool stale);
// reservations and occupations emptied and unavailable, `usageStale` set to `stale`;
void clearUsage(QVariantMap &map, bool stale);
// every signal's state and image forgotten, on the page ("Périmé") and in `mapSignals`.
void invalidateSignalStates(QVariantMap &map);

} // namespace tarvo
