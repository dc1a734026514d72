// A small JSON text writer into one buffer: the web view's messages are written here for every
// update, with numbers and strings only, much faster than building a document of objects first.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace tarvo {

class JsonWriter
{
public:
    QByteArray &bytes() { return out; }

    void raw(const char *text) { out.append(text); }
    void raw(char c) { out.append(c); }
    // A string with quotes, escapes and control characters as \u escapes.
    void string(const QString &text);
    void string(const char *latin1);
    void integer(std::int64_t value);
    // `value` with up to `decimals` digits after the point; null when it is not finite.
    void number(double value, int decimals);
    // An id as a string: 64-bit ids do not fit a JavaScript number.
    void id(std::uint64_t value);
    void boolean(bool value) { out.append(value ? "true" : "false"); }
    // The comma between the items of a list, none before the first.
    void separate(bool &first)
    {
        if (!first)
            out.append(',');
        first = false;
    }
    // "key": with a comma before it unless `first`.
    void key(const char *name, bool first = false);

private:
    QByteArray out;
};

} // namespace tarvo
