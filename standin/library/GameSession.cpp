/*
 * Attaches to a game once and then makes frames from that attachment. open maps the segment and
 * builds the train lookup and the buffer pool; capture passes all three to each new frame, which
 * keeps the mapping and the lookup alive even after the session is gone.
 */
#include "GameSession.h"

#include "BufferPool.h"
#include "CapturedFrame.h"
#include "FrameMapping.h"
#include "TrainDirectory.h"

namespace standin {

SdkStatus GameSession::open(std::uint32_t pid, std::shared_ptr<GameSession> &session)
{
    std::shared_ptr<const FrameMapping> mapping;
    if (const SdkStatus status = FrameMapping::open(pid, mapping); status != korvel::StatusOk)
        return status;
    std::shared_ptr<GameSession> opened(new GameSession);
    opened->trains = std::make_shared<TrainDirectory>(mapping->table<TrainServiceRecord>(StaticTrainServices));
    opened->mapping = std::move(mapping);
    opened->pool = std::make_shared<BufferPool>();
    session = std::move(opened);
    return korvel::StatusOk;
}

SdkStatus GameSession::capture(std::uint64_t stallNanoseconds, std::shared_ptr<const CapturedFrame> &frame)
{
    std::lock_guard lock(captureMutex);
    // The last slot of a dead game could still be copied, so liveness is tested first.
    if (const SdkStatus status = mapping->checkAlive(stallNanoseconds); status != korvel::StatusOk)
        return status;
    auto captured = std::make_shared<CapturedFrame>(mapping, trains, pool);
    // On failure the caller's frame stays untouched and the unused one returns its buffer to the
    // pool.
    if (const SdkStatus status = captured->captureFrom(*mapping); status != korvel::StatusOk)
        return status;
    frame = std::move(captured);
    return korvel::StatusOk;
}

} // namespace standin
