// One open SDK session on the game's process, owned by the reader loop.
#pragma once

#include "BuildMemory.h"
#include "LiveSnapshotBuilder.h"
#include "sdk/KorvelSdk.h"
#include "sdk/Snapshot.h"
#include "sdk/SnapshotPool.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace tarvo {

class SdkSession
{
public:
    explicit SdkSession(std::uint32_t pid);
    ~SdkSession(); // closes the SDK session when one was opened

    SdkSession(const SdkSession &) = delete;
    SdkSession &operator=(const SdkSession &) = delete;

    // Checks the library version again and opens the SDK session; throws tarvo::Exception.
    void open();

    SessionHandle handle() const { return sessionHandle; }
    std::uint32_t pid() const { return processId; }
    const VersionInfo &version() const { return versionInfo; }

    SnapshotPtr latestSnapshot() const;
    void setLatestSnapshot(SnapshotPtr snapshot);

    // Held from the start of a capture until its snapshot is stored; taken before stateLock.
    std::mutex captureLock;

    // Tables of this session's snapshots that nobody holds any more, refilled by its captures.
    SnapshotPool &snapshotPool() { return *pool; }
    // What the last conversion left for the next one to share; used by the conversion alone.
    BuildMemory &buildMemory() { return lastBuild; }
    ConversionMemory &conversionMemory() { return lastConversion; }

private:
    SessionHandle sessionHandle = 0;
    std::uint32_t processId;
    VersionInfo versionInfo{};
    std::shared_ptr<SnapshotPool> pool = SnapshotPool::create();
    SnapshotPtr latest;
    mutable std::mutex stateLock; // guards `latest`
    BuildMemory lastBuild;
    ConversionMemory lastConversion;
};

} // namespace tarvo
