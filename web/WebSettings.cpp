/*
 * Reads the web view's settings when constructed and writes the whole group back after each
 * change. Both directions ask usable() first; a path it rejects leaves the defaults in place on
 * loading, and on saving the change lives in memory only. Constructing can also write the file,
 * when the network is open and no well-formed token was stored.
 */
#include "WebSettings.h"

#include "history/FileChecks.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSettings>

#include <algorithm>

namespace tarvo {

namespace {

Q_LOGGING_CATEGORY(lcWebSettings, "tarvo.settings")

// QSettings blocks on a named pipe: anything but a regular file (or none) is left alone.
bool usable(const QString &path)
{
    int error = 0;
    const PathKind kind = pathKind(path, true, &error);
    // An absent file passes, so that the first save can create it.
    if (kind == PathKind::Absent || kind == PathKind::Regular)
        return true;
    qCWarning(lcWebSettings).noquote() << "Settings file" << path << "is"
                                       << (kind == PathKind::Unknown ? systemErrorText(error)
                                                                     : QLatin1String(pathKindName(kind)))
                                       << "and not a regular file: the web view's settings are not kept in it";
    return false;
}

// The form newToken() gives, lowercase digits included: an uppercase or shortened token is turned
// down.
bool validToken(const QByteArray &token)
{
    return token.size() == 32
           && std::all_of(token.cbegin(), token.cend(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

WebSettings::WebSettings() : WebSettings(userSettingsFile(QSettings::NativeFormat)) {}

WebSettings::WebSettings(const QString &fileName) : path(fileName)
{
    load();
}

QByteArray WebSettings::newToken()
{
    // 4 words of 32 bits are 16 bytes, hence 32 hex digits.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

void WebSettings::load()
{
    if (!usable(path))
        return;
    QSettings file(path, QSettings::NativeFormat);
    file.beginGroup(QStringLiteral("web"));
    // Only the exact text "true" turns it on; a missing key or "1" reads as off.
    on = file.value(QStringLiteral("enabled")).toString() == QLatin1String("true");
    bool ok = false;
    const int port = file.value(QStringLiteral("port")).toString().toInt(&ok);
    // A number out of range goes to the nearer bound: 80 gives 1024, 70000 gives 65535. Text that
    // is no number gives the default.
    portNumber = quint16(ok ? std::clamp(port, 1024, 65535) : kDefaultPort);
    network = file.value(QStringLiteral("network")).toString() == QLatin1String("true");
    secret = file.value(QStringLiteral("token")).toString().toLatin1();
    if (!validToken(secret))
        secret.clear();
    const int maxClients = file.value(QStringLiteral("maxClients")).toString().toInt(&ok);
    clients = ok ? std::clamp(maxClients, 1, kMaxClientsLimit) : kDefaultMaxClients;
    // Open without a usable token would be open to anybody: a new one is made and kept.
    if (network && secret.isEmpty()) {
        // Done after all other fields are read: save() writes every field, and an earlier call
        // would replace stored values with defaults.
        secret = newToken();
        save();
    }
}

void WebSettings::save() const
{
    if (!usable(path))
        return;
    QSettings file(path, QSettings::NativeFormat);
    file.beginGroup(QStringLiteral("web"));
    file.setValue(QStringLiteral("enabled"), on);
    file.setValue(QStringLiteral("port"), int(portNumber));
    file.setValue(QStringLiteral("network"), network);
    file.setValue(QStringLiteral("token"), QString::fromLatin1(secret));
    file.setValue(QStringLiteral("maxClients"), clients);
    file.endGroup();
    // Written now, so that status() below tells the outcome of this save.
    file.sync();
    if (file.status() != QSettings::NoError)
        qCWarning(lcWebSettings).noquote() << "Settings file" << path << "cannot be written";
}

void WebSettings::setEnabled(bool enabled)
{
    on = enabled;
    save();
}

// Opening what is already open keeps the current token.
void WebSettings::setNetworkOpen(bool open)
{
    // Each opening is a new choice, with a token of its own.
    if (open && (!network || secret.isEmpty()))
        secret = newToken();
    network = open;
    save();
}

void WebSettings::renewToken()
{
    secret = newToken();
    save();
}

} // namespace tarvo
