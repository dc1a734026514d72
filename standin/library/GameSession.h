// One attachment to a running game: its mapped segment and what every capture of it shares.
#pragma once

#include "KorvelSdk.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace standin {

class BufferPool;
class CapturedFrame;
class FrameMapping;
class TrainDirectory;

class GameSession
{
public:
    static SdkStatus open(std::uint32_t pid, std::shared_ptr<GameSession> &session);

    // Freezes the latest complete frame; fails with ProcessGone once the game has ended or hangs.
    SdkStatus capture(std::uint64_t stallNanoseconds, std::shared_ptr<const CapturedFrame> &frame);

private:
    GameSession() = default;

    std::mutex captureMutex; // overlapping captures on one session take turns
    std::shared_ptr<const FrameMapping> mapping;
    std::shared_ptr<const TrainDirectory> trains;
    std::shared_ptr<BufferPool> pool;
};

} // namespace standin
