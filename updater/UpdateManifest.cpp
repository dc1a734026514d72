/*
 * Turns JSON into values the updater can act on: the feed address from the local configuration,
 * and the announced update from the server's manifest. validateManifest fills the structure first
 * and then stops at the first failed rule, so the fields may be relied on only when it returned
 * true. isAllowedUrl is the shared address rule, applied here to the installer's address.
 */
#include "UpdateManifest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>
#include <QVersionNumber>

namespace tarvo {

namespace {

constexpr double kMaximumInstallerSize = 536870912.0; // 2^29 bytes

// Anchored with \A…\z rather than ^…$: "$" would also accept a trailing newline.
const QRegularExpression &versionPattern()
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,4}\\.[0-9]{1,4}\\.[0-9]{1,4}")));
    return pattern;
}

const QRegularExpression &digestPattern()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{64}")));
    return pattern;
}

} // namespace

void UpdateManifest::clear()
{
    *this = UpdateManifest();
}

bool isAllowedUrl(const QUrl &url)
{
    return url.isValid()
        && url.scheme() == QLatin1String("https")
        && !url.host(QUrl::FullyDecoded).isEmpty()
        && url.userName().isEmpty()
        && url.password().isEmpty();
}

QUrl feedUrlFromConfiguration(const QByteArray &content)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    return QUrl(document.object().value(QLatin1String("feed")).toString(), QUrl::TolerantMode);
}

bool validateManifest(const QJsonObject &object, const QString &runningVersion, UpdateManifest &manifest)
{
    manifest.clear();
    manifest.version = object.value(QLatin1String("version")).toString();
    manifest.url = QUrl(object.value(QLatin1String("url")).toString(), QUrl::TolerantMode);
    // Lower-cased because matchesAnnouncement() compares it with toHex(), which yields lower-case
    // digits.
    manifest.sha256 = object.value(QLatin1String("sha256")).toString().toLatin1().toLower();
    // The range is tested before the cast, since converting an out-of-range double to an integer
    // is undefined. A missing or non-numeric size reads as -1 and leaves manifest.size at 0.
    const double announcedSize = object.value(QLatin1String("size")).toDouble(-1.0);
    if (announcedSize > 0.0 && announcedSize <= kMaximumInstallerSize)
        manifest.size = static_cast<qint64>(announcedSize);

    if (object.value(QLatin1String("schema")).toInt() != 1)
        return false;
    if (object.value(QLatin1String("product")).toString() != QLatin1String("TarvoTco"))
        return false;
    if (object.value(QLatin1String("platform")).toString() != QLatin1String("windows-x64"))
        return false;
    if (!versionPattern().match(manifest.version).hasMatch())
        return false;
    // Compared number by number, so 1.10.0 is newer than 1.9.0; an equal or older version is
    // refused.
    if (QVersionNumber::fromString(manifest.version) <= QVersionNumber::fromString(runningVersion))
        return false;
    if (!isAllowedUrl(manifest.url))
        return false;
    if (!digestPattern().match(QString::fromLatin1(manifest.sha256)).hasMatch())
        return false;
    // Refuses fractions: 1.5 was cut to 1, and 1.0 differs from 1.5.
    return manifest.size >= 1 && static_cast<double>(manifest.size) == announcedSize;
}

} // namespace tarvo
