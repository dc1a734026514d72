#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QtGlobal>

class QJsonObject;

namespace tarvo {

// An update announced by the server, filled field by field from its manifest. Only a
// manifest that validateManifest accepted is ever acted upon.
struct UpdateManifest
{
    QString version;
    QUrl url;
    QByteArray sha256; // lower-case hexadecimal
    qint64 size = 0;   // bytes; 0 when the announced size was out of range

    void clear();
};

// Every address the updater talks to must pass this: https, a real host, no credentials.
bool isAllowedUrl(const QUrl &url);

// The update server named by the contents of "update.json"; empty when they are not a JSON object
// with a "feed" text.
QUrl feedUrlFromConfiguration(const QByteArray &content);

// Fills manifest from object and tells whether it announces an installable update newer
// than runningVersion for this product and platform.
bool validateManifest(const QJsonObject &object, const QString &runningVersion, UpdateManifest &manifest);

} // namespace tarvo
