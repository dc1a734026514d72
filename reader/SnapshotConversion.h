// One capture through a session, turned into a full live data map.
#pragma once

#include "SdkSession.h"
#include "ViewRequest.h"

#include <QVariantMap>

#include <cstdint>

namespace tarvo {

// Captures through `session`, keeps the snapshot as the session's latest and builds the map.
// Throws what the capture throws; a failed capture leaves the latest snapshot as it was.
QVariantMap convertSnapshot(SdkSession &session, std::uint32_t pid, const ViewRequest &request);

} // namespace tarvo
