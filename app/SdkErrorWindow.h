// The one dialog of the program: why the SDK gate refused to start.
#pragma once

#include <QString>

class SdkErrorWindow
{
public:
    // Shows the reason in a modal error window and returns once the user dismissed it.
    static void exec(const QString &reason);

    static QString caption();

    // objectName of the window (and of its "reasonText" label and "okButton"), for tests.
    static constexpr const char *windowObjectName = "sdkErrorWindow";
};
