// What the window's thread hands to the web server's thread: the newest snapshot and the newest
// commands, under one lock. The server takes all of it at once; a newer value replaces one not yet
// taken. Plain values behind a lock rather than queued functors: the hand-over is then visible to
// the thread checker, and nothing waits for the server.
#pragma once

#include "WebServerConfig.h"
#include "live/LiveSnapshot.h"
#include "map/MapPalette.h"

#include <QMutex>

#include <optional>

namespace tarvo {

struct WebMailbox
{
    QMutex mutex;
    bool posted = false;                    // a take is on its way to the server's thread
    bool stop = false;                      // stop listening (before any start below)
    std::optional<WebServerConfig> start;   // listen so
    std::optional<MapPalette> palette;
    LiveSnapshotPtr snapshot;               // the newest not yet taken
    qint64 acceptedMs = 0;                  // when the window took it
};

} // namespace tarvo
