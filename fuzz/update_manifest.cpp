// The manifest body as any server (or anybody in between) may answer it.
#include "FuzzCheck.h"
#include "updater/UpdateManifest.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVersionNumber>

#include <cstddef>
#include <cstdint>

using tarvo::UpdateManifest;
using tarvo::isAllowedUrl;
using tarvo::validateManifest;

namespace {

const QString kRunningVersion = QStringLiteral("0.5.1");

bool isLowerHex(const QByteArray &text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!document.isObject())
        return 0;
    const QJsonObject object = document.object();

    UpdateManifest manifest;
    const bool accepted = validateManifest(object, kRunningVersion, manifest);
    FUZZ_CHECK(manifest.size >= 0 && manifest.size <= 536870912);
    if (!accepted)
        return 0;

    // What the download relies on once a manifest is accepted.
    FUZZ_CHECK(object.value(QLatin1String("schema")).toInt() == 1);
    FUZZ_CHECK(object.value(QLatin1String("product")).toString() == QLatin1String("TarvoTco"));
    FUZZ_CHECK(object.value(QLatin1String("platform")).toString() == QLatin1String("windows-x64"));
    FUZZ_CHECK(isAllowedUrl(manifest.url));
    FUZZ_CHECK(manifest.sha256.size() == 64 && isLowerHex(manifest.sha256));
    FUZZ_CHECK(manifest.size >= 1 && manifest.size <= 536870912);
    FUZZ_CHECK(double(manifest.size) == object.value(QLatin1String("size")).toDouble());
    FUZZ_CHECK(QVersionNumber::fromString(manifest.version) > QVersionNumber::fromString(kRunningVersion));

    // The same manifest is no update for a program that already runs its version.
    UpdateManifest again;
    FUZZ_CHECK(!validateManifest(object, manifest.version, again));
    return 0;
}
