// What the web server is started with: where it listens, who may read, and its bounds.
#pragma once

#include <QByteArray>

namespace tarvo {

struct WebServerConfig
{
    quint16 port = 48080;      // 0: any free port (tests)
    bool network = false;      // false: 127.0.0.1 and ::1 only
    QByteArray token;          // required on every request when `network`
    int maxClients = 16;       // live pages at once
    int maxConnections = 64;   // sockets at once, pages included
    int headTimeoutMs = 5000;  // a request's head must be whole within this
    int stallTimeoutMs = 15000; // a page that reads nothing for this long is closed
    int aliveIntervalMs = 1000; // the longest silence towards a page
};

} // namespace tarvo
