// One capture through a session, turned into a live snapshot (or a full live data map).
#pragma once

#include "SdkSession.h"
#include "ViewRequest.h"
#include "live/LiveSnapshot.h"

#include <QVariantMap>

#include <cstdint>

namespace tarvo {

// Captures through `session`, keeps the snapshot as the session's latest and builds the map.
// Throws what the capture throws; a failed capture leaves the latest snapshot as it was.
QVariantMap convertSnapshot(SdkSession &session, std::uint32_t pid, const ViewRequest &request);
// The same capture, built into the snapshot the window shows, sharing the tables that did not
// change with the session's previous conversion; its moment is when the capture began.
LiveSnapshotPtr convertToLiveSnapshot(SdkSession &session, std::uint32_t pid, const ViewRequest &request,
                                      const WaitSettings &waits = {});

} // namespace tarvo
