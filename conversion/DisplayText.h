// Texts that come from the game (names, signal texts, the library's messages) made safe to
// show: a mod or a broken library must not be able to scramble the window with them.
#pragma once

#include <QString>

namespace tarvo {

class DisplayText
{
public:
    // Combining marks kept after one base character (scripts that stack marks use two or three).
    static constexpr int kMaxCombiningRun = 4;

    // `text` with control characters removed, explicit bidirectional controls removed and the
    // whole wrapped in a first-strong isolate when it holds right-to-left text or had such
    // controls (so it cannot reorder what surrounds it), and runs of combining marks cut to
    // kMaxCombiningRun. Plain text comes back as the same string, without a copy.
    static QString clean(const QString &text);

    // clean(), and when that changed the text, the original written to the log (once per
    // distinct text, for the first kMaxLoggedTexts of them).
    static QString shown(const QString &text);
    static constexpr int kMaxLoggedTexts = 1000;

    // `text` for the log: nothing dropped, every control and bidirectional character written as
    // \u{XXXX} so that it cannot act on the terminal or the viewer.
    static QString forLog(const QString &text);
};

} // namespace tarvo
