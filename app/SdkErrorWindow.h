// The one dialog of the program: why the SDK gate refused to start.
#pragma once

#include <QString>

namespace tarvo {

class SdkErrorWindow
{
public:
    // Shows the reason in a modal error window and returns once the user dismissed it.
    static void exec(const QString &reason);

    static QString caption();

    // objectName of the window (its label and button are "reasonText" and "okButton"), by which
    // accessibility and automation tools find it.
    static constexpr const char *windowObjectName = "sdkErrorWindow";
};

} // namespace tarvo
