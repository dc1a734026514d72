/*
 * Filters text in one pass over its code points, so that a surrogate pair is judged and copied as
 * a whole. The same two character tests, for controls and for bidirectional controls, decide what
 * clean() drops and what forLog() spells out. shown() builds on both and keeps a process-wide set
 * of the texts already logged, guarded by a mutex.
 */
#include "DisplayText.h"

#include <QDebug>
#include <QMutex>
#include <QSet>

namespace tarvo {

namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

bool isBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool isRightToLeft(char32_t c)
{
    const QChar::Direction direction = QChar::direction(c);
    return direction == QChar::DirR || direction == QChar::DirAL;
}

// Calls `each(codePoint, units)` for every code point; a lone surrogate is passed as itself.
template <typename Each>
void forEachCodePoint(const QString &text, Each each)
{
    const QChar *data = text.constData();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = data[i].unicode();
        int units = 1;
        // A high surrogate at the very end of the text has no partner to read, hence the bound
        // check before data[i + 1].
        if (QChar::isHighSurrogate(c) && i + 1 < size && data[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(data[i], data[i + 1]);
            units = 2;
        }
        each(c, data + i, units);
        i += units - 1;
    }
}

} // namespace

QString DisplayText::clean(const QString &text)
{
    // Most texts are printable ASCII: nothing to do, no copy.
    bool plain = true;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text;

    QString out;
    // Two more units leave room for the isolate pair that may go around the text.
    out.reserve(text.size() + 2);
    bool isolate = false;
    bool changed = false;
    int marks = 0;
    forEachCodePoint(text, [&](char32_t c, const QChar *units, int count) {
        if (isControl(c)) {
            changed = true;
            return;
        }
        if (isBidiControl(c)) {
            changed = isolate = true;
            return;
        }
        if (QChar::isMark(c)) {
            // The fifth mark in a row is the first one dropped. Removed controls return before
            // this and do not reset the count, so they cannot split one long run into two short
            // ones.
            if (++marks > kMaxCombiningRun) {
                changed = true;
                return;
            }
        } else {
            marks = 0;
            isolate = isolate || isRightToLeft(c);
        }
        out.append(units, count);
    });
    if (isolate)
        return QChar(kFirstStrongIsolate) + out + QChar(kPopDirectionalIsolate);
    return changed ? out : text;
}

QString DisplayText::shown(const QString &text)
{
    QString cleaned = clean(text);
    // An untouched text comes back sharing its data, so equal pointers mean nothing changed and no
    // characters need comparing.
    if (cleaned.constData() == text.constData())
        return cleaned;
    static QMutex mutex;
    static QSet<QString> logged;
    bool first = false;
    {
        QMutexLocker lock(&mutex);
        // Once the set is full no new text is logged, which bounds both the log and the memory.
        if (logged.size() < kMaxLoggedTexts && !logged.contains(text)) {
            logged.insert(text);
            first = true;
        }
    }
    if (first)
        qInfo().noquote() << "Game text shown cleaned:" << forLog(text);
    return cleaned;
}

QString DisplayText::forLog(const QString &text)
{
    QString out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c, const QChar *units, int count) {
        if (isControl(c) || isBidiControl(c) || c == u'\\')
            out += c == u'\\' ? QStringLiteral("\\\\") : QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            out.append(units, count);
    });
    return out;
}

} // namespace tarvo
