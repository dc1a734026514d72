// "update.json" as the user or anybody with write access to the program's folder left it.
#include "FuzzCheck.h"
#include "updater/UpdateManifest.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

#include <cstddef>
#include <cstdint>

using tarvo::feedUrlFromConfiguration;
using tarvo::isAllowedUrl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    const QUrl feed = feedUrlFromConfiguration(content);

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        FUZZ_CHECK(feed.isEmpty());

    if (isAllowedUrl(feed)) {
        // Whatever the text around it, an address the updater will talk to is https, names a host,
        // carries no user name or password (an empty "https://:@host" part is no credential),
        // and survives a round trip through its own text.
        FUZZ_CHECK(feed.scheme() == QLatin1String("https"));
        FUZZ_CHECK(!feed.host().isEmpty());
        FUZZ_CHECK(feed.userInfo().remove(QLatin1Char(':')).isEmpty());
        FUZZ_CHECK(isAllowedUrl(QUrl(feed.toString(QUrl::FullyEncoded), QUrl::StrictMode)));
    }
    return 0;
}
