// Loads KorvelSDK beside the executable, checks its version and fills the entry-point table
// behind the TarvoInternal_ forwarding functions.
#pragma once

#include "KorvelSdk.h"

#include <QString>

namespace tarvo {

// Called once by the start-up gate. True: library loaded, version accepted, all 21 entry points
// resolved, `error` untouched. False: `error` holds the French reason.
bool loadSdk(QString &error);

} // namespace tarvo
