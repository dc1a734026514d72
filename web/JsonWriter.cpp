/*
 * Appends JSON text piece by piece to one byte buffer. Numbers are formatted on the stack by
 * std::to_chars, which ignores the locale, so the decimal mark stays a point. Nesting and commas
 * are left to the caller; nothing here checks that the pieces form a whole document.
 */
#include "JsonWriter.h"

#include <charconv>
#include <cmath>

namespace tarvo {

void JsonWriter::string(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    for (char c : utf8) {
        // Plain char may be signed: without the cast a UTF-8 byte such as 0xC3 would be negative,
        // pass for a control character and index `hex` below zero.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.append('\\');
            out.append(c);
        } else if (byte < 0x20 || byte == 0x7f) {
            static const char hex[] = "0123456789abcdef";
            out.append("\\u00");
            out.append(hex[byte >> 4]);
            out.append(hex[byte & 15]);
        } else {
            out.append(c);
        }
    }
    out.append('"');
}

void JsonWriter::string(const char *latin1)
{
    string(QString::fromLatin1(latin1));
}

void JsonWriter::integer(std::int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot fail
    // for lack of room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

void JsonWriter::id(std::uint64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append('"');
    out.append(buffer, result.ptr - buffer);
    out.append('"');
}

void JsonWriter::number(double value, int decimals)
{
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // Fixed notation of a huge value such as 1e300 needs over 300 digits and does not fit.
    if (result.ec != std::errc()) {
        out.append("null");
        return;
    }
    // Trailing zeros of the fraction cost bytes on every update.
    char *end = result.ptr;
    // With two decimals 2.50 becomes 2.5 and 3.00 becomes 3. Without decimals there is no
    // fraction, and trimming would turn 100 into 1.
    if (decimals > 0) {
        while (end > buffer && end[-1] == '0')
            --end;
        if (end > buffer && end[-1] == '.')
            --end;
    }
    // A small negative can round to zero: -0.04 with one decimal gives "-0.0", trimmed to "-0",
    // written as 0.
    if (end - buffer == 2 && buffer[0] == '-' && buffer[1] == '0')
        out.append('0');
    else
        out.append(buffer, end - buffer);
}

void JsonWriter::key(const char *name, bool first)
{
    if (!first)
        out.append(',');
    out.append('"');
    out.append(name);
    out.append("\":");
}

} // namespace tarvo
