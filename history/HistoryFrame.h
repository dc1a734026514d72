// One captured moment as the history keeps it.
#pragma once

#include "TableVersion.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace tarvo {

struct HistoryFrame {
    std::uint64_t sequence = 0; // grows by one per capture kept
    std::int64_t wallMs = 0;    // when it was captured, milliseconds since the epoch (UTC)
    std::int64_t captureMs = 0; // the live map's "captureMs"
    std::uint32_t pid = 0;
    QString updated;            // the live map's "updated"
    std::uint32_t alertsBegun = 0; // a bit per AlertKind of the alerts that began at this moment
    // Every snapshot table; the waits' version may be null (a recording made before they were kept).
    std::array<TableVersionPtr, kHistoryTableCount> tables;
};

using HistoryFramePtr = std::shared_ptr<const HistoryFrame>;

} // namespace tarvo
