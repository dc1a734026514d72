#include "VerificationView.h"

#include "live/LiveData.h"

#include <QObject>
#include <QVariant>

namespace tarvo {

void showVerificationView(QObject *window, bool panelMode)
{
    window->setProperty("panelMode", panelMode);
    // The scope "Avec signaux": the window sends the view itself.
    window->setProperty("scope", int(LiveData::Scope::TracksWithSignals));
}

} // namespace tarvo
