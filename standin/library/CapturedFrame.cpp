/*
 * Takes one slot of the game's shared memory into a private buffer and serves later reads from
 * that copy and the mapping's static tables. captureFrom has to succeed before the slot tables
 * hold anything; until then the layout is all zeros and they read as empty. The buffer is borrowed
 * from a pool at construction and handed back at destruction.
 */
#include "CapturedFrame.h"

#include "BufferPool.h"
#include "TrainDirectory.h"

#include <cstring>
#include <ctime>

namespace standin {

namespace {

// What GetSnapshotInfo writes into the 112-byte record (the TCO reads only `size`).
struct SnapshotInfoContent {
    std::uint32_t size;
    std::uint32_t pid;
    std::uint64_t frameNumber;
    std::uint64_t gameTimeMs;
    std::uint64_t capturedUnixMs;
    std::uint32_t trainCount;
    std::uint32_t trackCount;
    std::uint32_t stationCount;
    std::uint32_t signalCount;
    std::uint32_t tableFlags;
    std::uint32_t blinkPhase;
    std::uint64_t seed;
    char preset[16];
};
// The fields take 80 bytes and writeInfo copies them over the start of the record, so added fields
// have to fit in what is left of it.
static_assert(sizeof(SnapshotInfoContent) <= sizeof(SnapshotInfo));

} // namespace

// The initialisers use the parameters, so take() runs on the caller's pool. The member is only a
// weak reference: a frame can outlive the pool, and its buffer is then simply freed.
CapturedFrame::CapturedFrame(std::shared_ptr<const FrameMapping> mapping, std::shared_ptr<const TrainDirectory> trains,
                             std::shared_ptr<BufferPool> pool)
    : mapping(std::move(mapping))
    , trains(std::move(trains))
    , pool(pool)
    , bytes(pool ? pool->take() : std::vector<std::byte>())
{
}

CapturedFrame::~CapturedFrame()
{
    if (const std::shared_ptr<BufferPool> owner = pool.lock())
        owner->give(std::move(bytes));
}

SdkStatus CapturedFrame::captureFrom(const FrameMapping &source)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    capturedUnixMs = std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec) / 1000000;
    return source.copyLatestSlot(bytes, layout);
}

std::optional<std::uint32_t> CapturedFrame::trainPosition(std::uint64_t trainId) const
{
    return trains->find(trainId);
}

void CapturedFrame::writeTextures(SignalTextureRecord *records) const
{
    // Writes one record per copied aspect, so the caller provides room for textureCount() of them.
    // FrameMapping::validate has checked that the info table has the same count, which keeps
    // infos[i] in range.
    const std::span<const TextureInfo> infos = staticTable<TextureInfo>(StaticTextureInfo);
    const std::span<const AspectPath> paths = staticTable<AspectPath>(StaticAspectPaths);
    const std::span<const std::uint16_t> aspects = slotTable<std::uint16_t>(SlotTextureAspects);
    for (std::size_t i = 0; i < aspects.size(); ++i) {
        SignalTextureRecord &record = records[i];
        std::memset(&record, 0, sizeof record);
        record.id = infos[i].signalId;
        record.flags = infos[i].flags;
        // An aspect index past the path table leaves the path zeroed.
        if ((record.flags & korvel::SignalTextureHasPath) && aspects[i] < paths.size())
            korvel::setRecordText(record.texturePath, korvel::recordText(paths[aspects[i]].path));
    }
}

void CapturedFrame::writeInfo(SnapshotInfo &info) const
{
    const FrameHeader &header = mapping->header();
    SnapshotInfoContent content{};
    // The size of the whole record, not of the shorter content.
    content.size = sizeof(SnapshotInfo);
    content.pid = header.pid;
    content.frameNumber = layout.frameNumber;
    content.gameTimeMs = layout.gameTimeMs;
    content.capturedUnixMs = capturedUnixMs;
    content.trainCount = layout.count[SlotTrains];
    content.trackCount = header.staticTables[StaticTracks].count;
    content.stationCount = header.staticTables[StaticStations].count;
    content.signalCount = header.staticTables[StaticSignals].count;
    content.tableFlags = header.tableFlags;
    content.blinkPhase = layout.blinkPhase;
    content.seed = header.seed;
    std::memcpy(content.preset, header.preset, sizeof content.preset);
    std::memset(&info, 0, sizeof info);
    std::memcpy(&info, &content, sizeof content);
}

} // namespace standin
