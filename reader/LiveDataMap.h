// Construction helpers of the live data map shared by the reader, the Backend and the documents.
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

// Reads an id text back (base 16, either case); a text that does not parse is 0.
std::uint64_t parseId(const QString &text);

} // namespace tarvo
