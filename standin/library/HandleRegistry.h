// Opaque session and snapshot handles. Handles are scrambled counters, never reused within a
// load of the library, so a stale or forged handle finds nothing instead of another object.
#pragma once

#include "KorvelSdk.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace standin {

class CapturedFrame;
class GameSession;

class HandleRegistry
{
public:
    static HandleRegistry &instance();

    SessionHandle addSession(std::shared_ptr<GameSession> session);
    std::shared_ptr<GameSession> session(SessionHandle handle) const;
    void removeSession(SessionHandle handle);

    SnapshotHandle addSnapshot(std::shared_ptr<const CapturedFrame> frame);
    std::shared_ptr<const CapturedFrame> snapshot(SnapshotHandle handle) const;
    // The frame lives on while a copy running on another thread still holds it.
    void removeSnapshot(SnapshotHandle handle);

private:
    HandleRegistry();
    std::uint64_t nextHandle();

    mutable std::mutex mutex;
    std::uint64_t counter = 0;
    std::uint64_t salt;
    std::unordered_map<SessionHandle, std::shared_ptr<GameSession>> sessions;
    std::unordered_map<SnapshotHandle, std::shared_ptr<const CapturedFrame>> snapshots;
};

} // namespace standin
