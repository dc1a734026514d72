// How the texture check puts the window: the list mode's tracks with signals, or the panel.
#pragma once

class QObject;

namespace tarvo {

// Sets the window's own mode and scope, so that its boxes show what the board holds.
void showVerificationView(QObject *window, bool panelMode);

} // namespace tarvo
