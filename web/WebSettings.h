// The web view's choices, kept in the program's settings file under "web/": whether it starts
// with the program, its port, whether it is open to the local network with its token, and how
// many pages may read at once. Every value read is checked and clamped; the token is made at
// random when the network is chosen and when it is renewed, never typed.
#pragma once

#include <QByteArray>
#include <QString>

namespace tarvo {

class WebSettings
{
public:
    static constexpr int kDefaultPort = 48080;
    static constexpr int kDefaultMaxClients = 16;
    static constexpr int kMaxClientsLimit = 64;

    // The program's own file.
    WebSettings();
    explicit WebSettings(const QString &fileName);

    bool enabled() const { return on; }
    quint16 port() const { return portNumber; }
    bool networkOpen() const { return network; }
    QByteArray token() const { return secret; }
    int maxClients() const { return clients; }

    void setEnabled(bool enabled);
    // Opening makes a new token; closing leaves it unused.
    void setNetworkOpen(bool open);
    // A new token: every address given before stops working.
    void renewToken();

    // 32 hex digits from the system's random source.
    static QByteArray newToken();

private:
    void load();
    void save() const;

    QString path;
    bool on = false;
    quint16 portNumber = kDefaultPort;
    bool network = false;
    QByteArray secret;
    int clients = kDefaultMaxClients;
};

} // namespace tarvo
