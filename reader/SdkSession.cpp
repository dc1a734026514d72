#include "SdkSession.h"

#include "sdk/Exception.h"

#include <utility>

namespace tarvo {

SdkSession::SdkSession(std::uint32_t pid) : processId(pid) {}

SdkSession::~SdkSession()
{
    if (sessionHandle != 0)
        TarvoInternal_CloseSession(sessionHandle);
}

void SdkSession::open()
{
    // The library may have been replaced since start-up: the version is checked per session.
    VersionInfo info{};
    info.size = sizeof(VersionInfo);
    checkStatus(TarvoInternal_GetVersion(&info), "GetVersion");
    if (info.bridge != korvel::kRequiredBridge || info.major != korvel::kRequiredMajor
        || info.minor != korvel::kRequiredMinor)
        checkStatus(korvel::StatusFailed, "KorvelSDK 0.7.x required");
    versionInfo = info;

    // A handle is promised only with status 0, so a failed open leaves nothing to close.
    SessionHandle opened = 0;
    checkStatus(TarvoInternal_OpenProcess(korvel::kOpenProcessAccess, processId, &opened), "OpenProcess");
    sessionHandle = opened;
}

SnapshotPtr SdkSession::latestSnapshot() const
{
    std::lock_guard lock(stateLock);
    return latest;
}

void SdkSession::setLatestSnapshot(SnapshotPtr snapshot)
{
    SnapshotPtr previous;
    {
        std::lock_guard lock(stateLock);
        previous = std::exchange(latest, std::move(snapshot));
    }
    // `previous` is freed here, outside the lock.
}

} // namespace tarvo
