/*
 * Attaches to a game's shared memory segment, checks its layout, and copies frames out of it while
 * the game keeps writing. open hands out a mapping only after validate has accepted its offsets
 * and counts, and later reads rely on that. checkAlive tells whether the writer still runs, and
 * copyLatestSlot uses the slot's sequence number to get a consistent copy without a lock shared
 * with the game.
 */
#include "FrameMapping.h"

#include "ProcessStatus.h"
#include "StaleSegmentSweeper.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {

namespace {

// Bounds the retries, so a writer that keeps overtaking the copy makes it fail instead of looping
// forever.
constexpr int kCopyAttempts = 32;

// Indexed by StaticTable, so the entries must follow the enum's order; validate compares each with
// the record size in the segment.
constexpr std::uint32_t kStaticRecordSizes[StaticTableCount] = {
    sizeof(StationRecord),       sizeof(TrackRecord),         sizeof(TrackNodeRecord), sizeof(PlatformRecord),
    sizeof(SignalRecord),        sizeof(TrainServiceRecord),  sizeof(TrainDetailRecord), sizeof(ListExtent),
    sizeof(TrainLineStopRecord), sizeof(TextureInfo),         sizeof(AspectPath),
};

constexpr std::uint32_t kSlotRecordSizes[SlotTableCount] = {
    sizeof(TrainRecord),      sizeof(SignalStateRecord),  sizeof(std::uint16_t), sizeof(ListExtent),
    sizeof(std::uint64_t),    sizeof(TrackUsageRecord),   sizeof(TrackUsageRecord),
};

// Tests the offset against the limit first so that the subtraction cannot wrap, and multiplies in
// 64 bits. With limit 1000, offset 960 and 16-byte records, 2 records fit in the 40 bytes left and
// 3 do not.
bool extentFits(const TableExtent &extent, std::uint32_t recordSize, std::uint64_t limit)
{
    return extent.recordSize == recordSize && extent.offset % 8 == 0 && extent.offset <= limit
        && std::uint64_t(extent.count) * recordSize <= limit - extent.offset;
}

} // namespace

FrameMapping::FrameMapping(void *base, std::size_t size, dev_t device, ino_t inode)
    : base(base)
    , size(size)
    , device(device)
    , inode(inode)
{
}

FrameMapping::~FrameMapping()
{
    ::munmap(base, size);
}

SdkStatus FrameMapping::open(std::uint32_t pid, std::shared_ptr<const FrameMapping> &mapping)
{
    const ProcessStatus process = inspectProcess(pid);
    const std::string name = frameSegmentName(pid);
    if (process.state != ProcessState::Running) {
        // A segment left by a game that was killed under this PID: nobody else will remove it.
        ::shm_unlink(name.c_str());
        return korvel::StatusNoSuchProcess;
    }

    const int fd = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return errno == ENOENT ? korvel::StatusNotAGame : korvel::StatusFailed;
    struct stat info {};
    // The file must hold a whole header before header() may read it; touching mapped pages past
    // the end of the file raises SIGBUS.
    if (::fstat(fd, &info) != 0 || std::uint64_t(info.st_size) < sizeof(FrameHeader)) {
        ::close(fd);
        return korvel::StatusNotAGame;
    }
    // A shared mapping shows the game's later writes, and it stays valid after the descriptor is
    // closed.
    void *address = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (address == MAP_FAILED)
        return korvel::StatusFailed;

    // From here the candidate owns the mapping, so each early return below unmaps it.
    std::shared_ptr<FrameMapping> candidate(new FrameMapping(address, std::size_t(info.st_size), info.st_dev,
                                                             info.st_ino));
    const FrameHeader &header = candidate->header();
    if (std::memcmp(header.magic, kFrameMagic, sizeof kFrameMagic) != 0)
        return korvel::StatusNotAGame;
    // The game writes its start time last, just before it declares itself running.
    const bool running = header.state.load(std::memory_order_acquire) == FrameRunning;
    // A start time of 0 means the game has not got that far yet, so its segment is left in place.
    if (header.processStartTicks != 0 && header.processStartTicks != process.startTicks) {
        // A segment of an earlier process that had this PID and was killed.
        unlinkSegmentIfSame(name.c_str(), info.st_dev, info.st_ino);
        return korvel::StatusNotAGame;
    }
    if (!running || !candidate->validate(pid))
        return korvel::StatusNotAGame;
    mapping = std::move(candidate);
    return korvel::StatusOk;
}

bool FrameMapping::validate(std::uint32_t expectedPid) const
{
    const FrameHeader &h = header();
    // Holding slotSize to the segment size keeps size - slotSize below from wrapping.
    if (h.layoutVersion != kFrameLayoutVersion || h.headerSize != sizeof(FrameHeader) || h.pid != expectedPid
        || h.totalSize != size || h.slotCount == 0 || h.slotCount > kFrameSlotCount || h.slotSize > size)
        return false;
    for (std::uint32_t i = 0; i < h.slotCount; ++i) {
        if (h.slotOffsets[i] % 64 != 0 || h.slotOffsets[i] > size - h.slotSize)
            return false;
    }
    for (std::uint32_t t = 0; t < StaticTableCount; ++t) {
        if (!extentFits(h.staticTables[t], kStaticRecordSizes[t], size))
            return false;
    }
    // previousEnd starts behind the slot header and moves past each table, so a table can overlap
    // neither the header nor an earlier table.
    std::uint64_t previousEnd = sizeof(SlotHeader);
    for (std::uint32_t t = 0; t < SlotTableCount; ++t) {
        const TableExtent &extent = h.slotTables[t];
        // Slot tables lie in enum order: the copy relies on the fixed ones forming one prefix.
        if (!extentFits(extent, kSlotRecordSizes[t], h.slotSize) || extent.offset < previousEnd)
            return false;
        previousEnd = extent.offset + std::uint64_t(extent.count) * extent.recordSize;
    }
    const std::uint32_t trains = h.slotTables[SlotTrains].count;
    // Tables with one entry per train or per texture are read by a common index, so their counts
    // must agree.
    if (h.staticTables[StaticTrainServices].count != trains || h.staticTables[StaticTrainDetails].count != trains
        || h.staticTables[StaticLineStopLists].count != trains || h.slotTables[SlotPathLists].count != trains
        || h.slotTables[SlotTextureAspects].count != h.staticTables[StaticTextureInfo].count
        || h.staticTables[StaticAspectPaths].count > kMaxAspectPaths)
        return false;
    const std::uint32_t lineStops = h.staticTables[StaticLineStops].count;
    for (const ListExtent &list : table<ListExtent>(StaticLineStopLists)) {
        // With 10 line stops, a list at offset 8 with count 3 ends at 11 and is refused. A
        // negative count skips the range test.
        if (list.count >= 0 && std::uint64_t(list.offset) + std::uint64_t(list.count) > lineStops)
            return false;
    }
    return true;
}

// Tests in turn the state the game declares, its process and the age of its heartbeat, which
// catches a game that is alive but hangs. The device and inode kept by open identify the segment
// to remove, since its name may by then belong to a newer one.
SdkStatus FrameMapping::checkAlive(std::uint64_t stallNanoseconds) const
{
    const FrameHeader &h = header();
    if (h.state.load(std::memory_order_acquire) != FrameRunning)
        return korvel::StatusProcessGone;
    if (isSegmentStale(h.pid, h.processStartTicks)) {
        // Killed without cleaning up: nobody else will remove its segment.
        unlinkSegmentIfSame(frameSegmentName(h.pid).c_str(), device, inode);
        return korvel::StatusProcessGone;
    }
    const std::uint64_t heartbeat = h.heartbeatNs.load(std::memory_order_acquire);
    const std::uint64_t now = monotonicNanoseconds();
    // The first test keeps the unsigned difference from wrapping when the heartbeat is newer than
    // now.
    if (now > heartbeat && now - heartbeat > stallNanoseconds)
        return korvel::StatusProcessGone;
    return korvel::StatusOk;
}

SdkStatus FrameMapping::copyLatestSlot(std::vector<std::byte> &bytes, SlotCopyLayout &layout) const
{
    const FrameHeader &h = header();
    const auto *segment = static_cast<const std::byte *>(base);
    const TableExtent *tables = h.slotTables;
    // Counted from the slot's start, so the prefix that ends here includes the slot header.
    const std::uint64_t fixedEnd =
        tables[SlotPathLists].offset + std::uint64_t(tables[SlotPathLists].count) * tables[SlotPathLists].recordSize;

    for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
        if (attempt > 0)
            ::sched_yield();
        // The low byte is the slot index, so 0x0302 names slot 2; a value of 0 counts as nothing
        // published. Reading it again on each attempt lets a retry move on to a newer slot.
        const std::uint64_t published = h.published.load(std::memory_order_acquire);
        const std::uint32_t slot = std::uint32_t(published & 0xff);
        if (published == 0 || slot >= h.slotCount)
            return korvel::StatusFailed;
        const std::byte *slotBase = segment + h.slotOffsets[slot];
        const auto *slotHeader = reinterpret_cast<const SlotHeader *>(slotBase);

        const std::uint64_t before = slotHeader->sequence.load(std::memory_order_acquire);
        // An odd sequence number marks a slot that is being written.
        if (before & 1)
            continue;
        // The writer may change these counts during the read, so they are capped at the table
        // capacities to keep the copies within the slot.
        const std::uint32_t pathTracks = std::min(slotHeader->pathTracksUsed, tables[SlotPathTracks].count);
        const std::uint32_t reservations = std::min(slotHeader->reservationCount, tables[SlotReservations].count);
        const std::uint32_t occupations = std::min(slotHeader->occupationCount, tables[SlotOccupations].count);
        const std::uint64_t frameNumber = slotHeader->frameNumber;
        const std::uint64_t gameTimeMs = slotHeader->gameTimeMs;
        const std::uint32_t blinkPhase = slotHeader->blinkPhase;

        const std::uint64_t pathBytes = std::uint64_t(pathTracks) * sizeof(std::uint64_t);
        const std::uint64_t reservationBytes = std::uint64_t(reservations) * sizeof(TrackUsageRecord);
        const std::uint64_t occupationBytes = std::uint64_t(occupations) * sizeof(TrackUsageRecord);
        // The used parts are packed behind the prefix: with fixedEnd 1000 and 10 path tracks of 8
        // bytes, the reservations start at 1080.
        bytes.resize(fixedEnd + pathBytes + reservationBytes + occupationBytes);
        std::byte *out = bytes.data();
        std::memcpy(out, slotBase, fixedEnd);
        std::memcpy(out + fixedEnd, slotBase + tables[SlotPathTracks].offset, pathBytes);
        std::memcpy(out + fixedEnd + pathBytes, slotBase + tables[SlotReservations].offset, reservationBytes);
        std::memcpy(out + fixedEnd + pathBytes + reservationBytes, slotBase + tables[SlotOccupations].offset,
                    occupationBytes);

        // Keeps the copying reads above from moving behind the second read of the sequence number.
        // If that number has changed, the copy may mix two frames and is dropped.
        frameFence(std::memory_order_acquire);
        if (slotHeader->sequence.load(std::memory_order_relaxed) != before)
            continue;

        // The layout is filled only for a copy that passed the check. The fixed tables keep their
        // slot offsets because the prefix was copied whole.
        for (std::uint32_t t = SlotTrains; t <= SlotPathLists; ++t) {
            layout.offset[t] = tables[t].offset;
            layout.count[t] = tables[t].count;
        }
        layout.offset[SlotPathTracks] = fixedEnd;
        layout.count[SlotPathTracks] = pathTracks;
        layout.offset[SlotReservations] = fixedEnd + pathBytes;
        layout.count[SlotReservations] = reservations;
        layout.offset[SlotOccupations] = fixedEnd + pathBytes + reservationBytes;
        layout.count[SlotOccupations] = occupations;
        layout.frameNumber = frameNumber;
        layout.gameTimeMs = gameTimeMs;
        layout.blinkPhase = blinkPhase;
        return korvel::StatusOk;
    }
    return korvel::StatusFailed;
}

} // namespace standin
