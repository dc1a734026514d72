/*
 * Lays out one shared memory segment and keeps it current for readers in other processes. The
 * segment holds a header, tables written once, and a ring of equally sized frame slots that
 * publish fills in turn. create must succeed before any publishing; it fills every slot
 * completely, so later frames need only rewrite what changed. Signal changes are queued per slot,
 * because each slot misses the changes made while the others were being written. Every slot
 * carries a sequence number that is odd during a write, which lets readers detect and discard a
 * torn frame without a lock.
 */
#include "SharedFramePublisher.h"

#include "ProcessStatus.h"
#include "SignalController.h"
#include "StaleSegmentSweeper.h"
#include "TrainSimulator.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace standin {

namespace {

// The path table has one entry per aspect, then these two special entries, so a single 16-bit
// index in a slot can name any of them.
constexpr std::uint16_t kEmptyPathIndex = AspectCount;
constexpr std::uint16_t kCorruptPathIndex = AspectCount + 1;
constexpr std::uint32_t kAspectPathCount = AspectCount + 2;
static_assert(kAspectPathCount <= kMaxAspectPaths);

// Copies raw bytes, so the records must be trivially copyable and planLayout must have sized the
// extent from the same vector. The empty case is skipped because an empty vector may hand memcpy a
// null pointer.
template <typename Record>
void copyTable(std::byte *base, const TableExtent &extent, const std::vector<Record> &records)
{
    if (!records.empty())
        std::memcpy(base + extent.offset, records.data(), records.size() * sizeof(Record));
}

} // namespace

SharedFramePublisher::SharedFramePublisher(const RailNetwork &network, const TrainSimulator &simulator,
                                           const SignalController &signalController, Settings settings)
    : network(network)
    , simulator(simulator)
    , signalController(signalController)
    , settings(std::move(settings))
    , pendingMask(network.signalSetups.size(), 0)
{
}

// A null base means create never mapped anything; its failure paths already removed the name, so
// nothing is left to release.
SharedFramePublisher::~SharedFramePublisher()
{
    if (!base)
        return;
    // Readers that still map the segment see the game as gone at once.
    header->state.store(FrameStopped, std::memory_order_release);
    ::munmap(base, size);
    ::shm_unlink(name.c_str());
}

// Computes every offset and the total size without touching memory, so it has to run before the
// segment is sized. Static offsets count from the segment's start, slot offsets from the start of
// their slot, which lets one slot layout serve all slots.
void SharedFramePublisher::planLayout()
{
    const std::uint32_t trains = std::uint32_t(network.trains.size());
    // The rows are assigned by position and must keep the order of the StaticTable enumerators. A
    // disabled platform table keeps its row with zero records, so the later indices do not shift.
    const std::pair<std::uint32_t, std::uint32_t> staticShapes[StaticTableCount] = {
        {std::uint32_t(network.stations.size()), sizeof(StationRecord)},
        {std::uint32_t(network.tracks.size()), sizeof(TrackRecord)},
        {std::uint32_t(network.nodes.size()), sizeof(TrackNodeRecord)},
        {settings.platforms ? std::uint32_t(network.platforms.size()) : 0u, sizeof(PlatformRecord)},
        {std::uint32_t(network.signalRecords.size()), sizeof(SignalRecord)},
        {std::uint32_t(network.services.size()), sizeof(TrainServiceRecord)},
        {std::uint32_t(network.details.size()), sizeof(TrainDetailRecord)},
        {std::uint32_t(network.lineStopLists.size()), sizeof(ListExtent)},
        {std::uint32_t(network.lineStops.size()), sizeof(TrainLineStopRecord)},
        {std::uint32_t(network.textureInfos.size()), sizeof(TextureInfo)},
        {kAspectPathCount, sizeof(AspectPath)},
    };
    std::uint64_t offset = alignUp(sizeof(FrameHeader), 64);
    for (std::uint32_t t = 0; t < StaticTableCount; ++t) {
        staticTables[t] = {offset, staticShapes[t].first, staticShapes[t].second};
        // Each table starts on a 64-byte boundary: three 40-byte records at offset 128 end at 248,
        // and the next table starts at 256. The product is widened to 64 bits before multiplying
        // so that a large table cannot wrap.
        offset = alignUp(offset + std::uint64_t(staticShapes[t].first) * staticShapes[t].second, 64);
    }
    slotStart = alignUp(offset, 4096);

    // Also in enumerator order. The path, reservation and occupation tables are sized for the most
    // entries all trains may have together, since the layout cannot grow once readers have it.
    const std::pair<std::uint32_t, std::uint32_t> slotShapes[SlotTableCount] = {
        {trains, sizeof(TrainRecord)},
        {std::uint32_t(network.stateSignals.size()), sizeof(SignalStateRecord)},
        {std::uint32_t(network.textureInfos.size()), sizeof(std::uint16_t)},
        {trains, sizeof(ListExtent)},
        {trains * kMaxPathTracks, sizeof(std::uint64_t)},
        {trains * kMaxReservationsPerTrain, sizeof(TrackUsageRecord)},
        {trains * kMaxOccupationsPerTrain, sizeof(TrackUsageRecord)},
    };
    std::uint64_t relative = alignUp(sizeof(SlotHeader), 64);
    for (std::uint32_t t = 0; t < SlotTableCount; ++t) {
        slotTables[t] = {relative, slotShapes[t].first, slotShapes[t].second};
        relative = alignUp(relative + std::uint64_t(slotShapes[t].first) * slotShapes[t].second, 64);
    }
    slotSize = alignUp(relative, 4096);
    size = slotStart + slotSize * kFrameSlotCount;
}

// On failure nothing stays behind: each error path closes the descriptor if it is still open and
// unlinks the name if it was created.
bool SharedFramePublisher::create(QString &error)
{
    const std::uint32_t pid = std::uint32_t(::getpid());
    sweepStaleSegments(pid);
    name = frameSegmentName(pid);
    planLayout();

    // O_EXCL refuses a name that already exists, so an old segment is never reused with its former
    // size and contents. Other users get read access only.
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = QStringLiteral("cannot create shared memory %1: %2")
                    .arg(QString::fromStdString(name), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // A new object has size zero, and growing it fills it with zero bytes, so table space not
    // written later reads as zero.
    if (::ftruncate(fd, off_t(size)) != 0) {
        error = QStringLiteral("cannot size shared memory: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        ::shm_unlink(name.c_str());
        return false;
    }
    // The mapping outlives the descriptor, which can therefore be closed straight away whether or
    // not mapping succeeded.
    void *address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (address == MAP_FAILED) {
        error = QStringLiteral("cannot map shared memory: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::shm_unlink(name.c_str());
        return false;
    }
    base = static_cast<std::byte *>(address);
    // Placement new starts the lifetime of the header and its atomics in the mapped memory. The
    // state stays at starting until everything below is written.
    header = new (base) FrameHeader{};
    header->state.store(FrameStarting, std::memory_order_relaxed);
    header->published.store(0, std::memory_order_relaxed);
    header->heartbeatNs.store(0, std::memory_order_relaxed);

    std::memcpy(header->magic, kFrameMagic, sizeof kFrameMagic);
    header->layoutVersion = kFrameLayoutVersion;
    header->headerSize = sizeof(FrameHeader);
    header->pid = pid;
    header->slotCount = kFrameSlotCount;
    header->totalSize = size;
    header->seed = settings.seed;
    // Copies at most one byte less than the field holds; a longer preset name is cut and the final
    // zero byte remains.
    std::strncpy(header->preset, settings.preset.c_str(), sizeof header->preset - 1);
    header->tickHz = settings.tickHz;
    header->tableFlags = (settings.platforms ? FrameHasPlatforms : 0u) | (settings.reservations ? FrameHasReservations : 0u)
        | (settings.occupations ? FrameHasOccupations : 0u);
    for (std::uint32_t i = 0; i < kFrameSlotCount; ++i)
        header->slotOffsets[i] = slotStart + i * slotSize;
    header->slotSize = slotSize;
    std::memcpy(header->staticTables, staticTables, sizeof staticTables);
    std::memcpy(header->slotTables, slotTables, sizeof slotTables);

    writeStaticTables();
    // publish skips unchanged signals, so each slot needs one complete write before it enters the
    // ring.
    for (std::uint32_t slot = 0; slot < kFrameSlotCount; ++slot)
        initialiseSlot(slot);
    publish(0);
    // Written last: a reader that sees it running finds a complete header and a published frame.
    header->processStartTicks = inspectProcess(pid).startTicks;
    header->state.store(FrameRunning, std::memory_order_release);
    return true;
}

void SharedFramePublisher::writeStaticTables()
{
    copyTable(base, staticTables[StaticStations], network.stations);
    copyTable(base, staticTables[StaticTracks], network.tracks);
    copyTable(base, staticTables[StaticTrackNodes], network.nodes);
    // With platforms disabled the extent has no room, and copying anyway would run over the table
    // that follows.
    if (settings.platforms)
        copyTable(base, staticTables[StaticPlatforms], network.platforms);
    copyTable(base, staticTables[StaticSignals], network.signalRecords);
    copyTable(base, staticTables[StaticTrainServices], network.services);
    copyTable(base, staticTables[StaticTrainDetails], network.details);
    copyTable(base, staticTables[StaticLineStopLists], network.lineStopLists);
    copyTable(base, staticTables[StaticLineStops], network.lineStops);
    copyTable(base, staticTables[StaticTextureInfo], network.textureInfos);
    auto *paths = reinterpret_cast<AspectPath *>(base + staticTables[StaticAspectPaths].offset);
    // Bounded by both the aspect count and the paths supplied; entries without a path keep their
    // zero bytes.
    for (std::uint32_t i = 0; i < AspectCount && i < settings.aspectPaths.size(); ++i)
        korvel::setRecordText(paths[i].path, settings.aspectPaths[i]);
    korvel::setRecordText(paths[kEmptyPathIndex].path, "");
    korvel::setRecordText(paths[kCorruptPathIndex].path, settings.corruptPath);
}

// A corrupt image takes precedence over an empty path. Otherwise the aspect value is itself the
// index, because the table's first entries are in aspect order.
std::uint16_t SharedFramePublisher::texturePathIndex(std::uint32_t signal) const
{
    const SignalSetup &setup = network.signalSetups[signal];
    if (setup.corruptTexture)
        return kCorruptPathIndex;
    if (setup.emptyTexturePath)
        return kEmptyPathIndex;
    return signalController.aspectOf(signal);
}

// Writes a signal's records into one slot from the controller's present aspect. Either record may
// be absent, marked by a negative position.
void SharedFramePublisher::writeSignal(std::byte *slotBase, std::uint32_t signal) const
{
    const SignalSetup &setup = network.signalSetups[signal];
    if (setup.stateRecord >= 0) {
        SignalStateRecord &record = slotTable<SignalStateRecord>(slotBase, SlotSignalStates)[setup.stateRecord];
        // Cleared first so that text from the previous aspect cannot survive behind a shorter one
        // or in a record without native state.
        record = SignalStateRecord{};
        record.id = network.signalRecords[signal].id;
        record.flags = network.stateFlags[std::size_t(setup.stateRecord)];
        if (record.flags & korvel::SignalStateHasNativeState) {
            const AspectDescription &aspect = SignalIndicationCatalog::describe(signalController.aspectOf(signal));
            record.nativeState = aspect.nativeState;
            korvel::setRecordText(record.stateText, aspect.stateText);
            korvel::setRecordText(record.stateDetail, aspect.stateDetail);
        }
    }
    if (setup.textureRecord >= 0)
        slotTable<std::uint16_t>(slotBase, SlotTextureAspects)[setup.textureRecord] = texturePathIndex(signal);
}

void SharedFramePublisher::initialiseSlot(std::uint32_t slot)
{
    std::byte *slotBase = base + slotStart + slot * slotSize;
    auto *slotHeader = new (slotBase) SlotHeader{};
    slotHeader->sequence.store(0, std::memory_order_relaxed);
    simulator.writeTrains(slotTable<TrainRecord>(slotBase, SlotTrains), true);
    for (std::uint32_t signal = 0; signal < network.signalSetups.size(); ++signal)
        writeSignal(slotBase, signal);
    auto *lists = slotTable<ListExtent>(slotBase, SlotPathLists);
    for (std::uint32_t i = 0; i < slotTables[SlotPathLists].count; ++i)
        lists[i] = {0, -1};
}

// Queues each signal once for every slot, however often it changes before that slot is written
// again. If its mask is 0b101, only slot 1 still lacks it, so only that queue grows.
void SharedFramePublisher::signalsChanged(const std::vector<std::uint32_t> &signalIndices)
{
    // One bit per slot, held in eight bits, so the mask has room for at most eight slots.
    constexpr std::uint8_t allSlots = (1u << kFrameSlotCount) - 1;
    for (std::uint32_t signal : signalIndices) {
        const std::uint8_t missing = std::uint8_t(allSlots & ~pendingMask[signal]);
        for (std::uint32_t slot = 0; slot < kFrameSlotCount; ++slot) {
            if (missing & (1u << slot))
                pending[slot].push_back(signal);
        }
        pendingMask[signal] = allSlots;
    }
}

// Writes one frame into the next slot of the ring and then points readers at it. The slot
// overwritten is the one published longest ago, which gives readers of the latest frame the
// longest time to finish.
void SharedFramePublisher::publish(std::uint64_t gameTimeMs)
{
    const std::uint32_t slot = (lastSlot + 1) % kFrameSlotCount;
    std::byte *slotBase = base + slotStart + slot * slotSize;
    auto *slotHeader = reinterpret_cast<SlotHeader *>(slotBase);

    // The sequence goes from even to odd before any data is touched, for example 0 to 1, and to 2
    // once the frame is complete. The release fence keeps the data writes from becoming visible
    // ahead of the odd value.
    const std::uint64_t sequence = slotHeader->sequence.load(std::memory_order_relaxed);
    slotHeader->sequence.store(sequence + 1, std::memory_order_relaxed);
    frameFence(std::memory_order_release);

    simulator.writeTrains(slotTable<TrainRecord>(slotBase, SlotTrains), false);
    // The aspect is read now, not when the change was queued, so a slot that missed several
    // changes goes straight to the latest. Clearing the slot's bit allows the next change to queue
    // it again.
    for (std::uint32_t signal : pending[slot]) {
        writeSignal(slotBase, signal);
        pendingMask[signal] &= std::uint8_t(~(1u << slot));
    }
    pending[slot].clear();
    slotHeader->pathTracksUsed = simulator.writePaths(slotTable<ListExtent>(slotBase, SlotPathLists),
                                                      slotTable<std::uint64_t>(slotBase, SlotPathTracks),
                                                      slotTables[SlotPathTracks].count);
    // A disabled list reports zero entries; its space remains reserved in the layout but is never
    // filled.
    slotHeader->reservationCount = settings.reservations
        ? simulator.writeReservations(slotTable<TrackUsageRecord>(slotBase, SlotReservations),
                                      slotTables[SlotReservations].count)
        : 0;
    slotHeader->occupationCount = settings.occupations
        ? simulator.writeOccupations(slotTable<TrackUsageRecord>(slotBase, SlotOccupations),
                                     slotTables[SlotOccupations].count)
        : 0;
    // Incremented before use, so the first frame is 1 and a published value of 0 means there is
    // none yet.
    slotHeader->frameNumber = ++frameNumber;
    slotHeader->gameTimeMs = gameTimeMs;
    slotHeader->publishedNs = monotonicNanoseconds();
    slotHeader->blinkPhase = signalController.blinkPhase();

    slotHeader->sequence.store(sequence + 2, std::memory_order_release);
    // Frame number and slot share one atomic value so readers cannot see a mismatched pair; frame
    // 5 in slot 1 gives 5 * 256 + 1 = 1281. It is stored after the even sequence, so it points at
    // a finished slot.
    header->published.store((frameNumber << 8) | slot, std::memory_order_release);
    header->heartbeatNs.store(monotonicNanoseconds(), std::memory_order_release);
    lastSlot = slot;
}

} // namespace standin
