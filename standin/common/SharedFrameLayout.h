// Layout of the state a running TarvoRails.exe publishes in POSIX shared memory and that
// libKorvelSDK.so reads. Both sides are built from this header for the same machine, so the
// structures are used in place; all offsets are from the start of the segment.
//
// The segment holds a static part written once at start (everything that never changes while
// the game runs, already in SDK record layout) and kFrameSlotCount frame slots with the tables
// that change. The writer fills one slot at a time under that slot's sequence counter (odd while
// being written) and then publishes the slot's index; a reader copies the published slot and
// keeps the copy only if the counter was even and unchanged around the copy.
#pragma once

#include "KorvelSdk.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace standin {

inline constexpr char kFrameMagic[16] = "TarvoRailsFrame";
inline constexpr std::uint32_t kFrameLayoutVersion = 1;
inline constexpr std::uint32_t kFrameSlotCount = 3;

// /dev/shm/TarvoRails.<PID namespace>.<pid>: /dev/shm is one for the whole machine, while a PID
// names a process only within its namespace, and games of two namespaces may have the same one.
inline constexpr char kFrameSegmentPrefix[] = "TarvoRails.";
// "TarvoRails.<inode of this process's PID namespace>.": the segments this process can tell apart.
inline std::string frameSegmentPrefix()
{
    struct stat info {};
    const unsigned long long space = ::stat("/proc/self/ns/pid", &info) == 0 ? info.st_ino : 0;
    return kFrameSegmentPrefix + std::to_string(space) + '.';
}
inline std::string frameSegmentName(std::uint32_t pid)
{
    return "/" + frameSegmentPrefix() + std::to_string(pid);
}

// Capacities of the variable-length slot tables.
inline constexpr std::uint32_t kMaxPathTracks = 128;
inline constexpr std::uint32_t kMaxReservationsPerTrain = 24;
inline constexpr std::uint32_t kMaxOccupationsPerTrain = 2;

// Texture paths are few (one per aspect), so a slot carries one aspect index per texture record
// instead of 1,960-byte records; the library expands them while copying.
inline constexpr std::uint32_t kAspectPathSize = sizeof(SignalTextureRecord::texturePath);
inline constexpr std::uint32_t kMaxAspectPaths = 64;

enum FrameTableFlags : std::uint32_t {
    FrameHasPlatforms = 0x1,
    FrameHasReservations = 0x2,
    FrameHasOccupations = 0x4,
};

enum FrameState : std::uint64_t {
    FrameStarting = 0,
    FrameRunning = 1,
    FrameStopped = 2,
};

enum StaticTable : std::uint32_t {
    StaticStations,      // StationRecord
    StaticTracks,        // TrackRecord
    StaticTrackNodes,    // TrackNodeRecord
    StaticPlatforms,     // PlatformRecord
    StaticSignals,       // SignalRecord
    StaticTrainServices, // TrainServiceRecord, one per train, in train order
    StaticTrainDetails,  // TrainDetailRecord
    StaticLineStopLists, // ListExtent per train into StaticLineStops
    StaticLineStops,     // TrainLineStopRecord
    StaticTextureInfo,   // TextureInfo per texture record
    StaticAspectPaths,   // AspectPath
    StaticTableCount
};

enum SlotTable : std::uint32_t {
    SlotTrains,         // TrainRecord, one per train
    SlotSignalStates,   // SignalStateRecord
    SlotTextureAspects, // std::uint16_t per texture record: index into StaticAspectPaths
    SlotPathLists,      // ListExtent per train into SlotPathTracks
    SlotPathTracks,     // std::uint64_t track ids (capacity; SlotHeader::pathTracksUsed are valid)
    SlotReservations,   // TrackUsageRecord (capacity; SlotHeader::reservationCount are valid)
    SlotOccupations,    // TrackUsageRecord (capacity; SlotHeader::occupationCount are valid)
    SlotTableCount
};

struct TableExtent {
    std::uint64_t offset;     // from the segment start (static) or from the slot start (slot tables)
    std::uint32_t count;      // records, or capacity for the variable slot tables
    std::uint32_t recordSize; // bytes per record
};

// One per-train list inside a pool; a negative count means the train has no such list.
struct ListExtent {
    std::uint32_t offset;
    std::int32_t count;
};

struct TextureInfo {
    std::uint64_t signalId;
    std::uint32_t flags; // SignalTextureRecord::flags
    std::uint32_t reserved;
};

struct AspectPath {
    char path[kAspectPathSize];
};

struct alignas(64) FrameHeader {
    char magic[16];
    std::uint32_t layoutVersion;
    std::uint32_t headerSize;
    std::uint32_t pid;
    std::uint32_t slotCount;
    std::uint64_t processStartTicks; // field 22 of /proc/<pid>/stat: tells a reused PID apart
    std::uint64_t totalSize;
    std::uint64_t seed;
    char preset[16];
    std::uint32_t tickHz;
    std::uint32_t tableFlags; // FrameTableFlags
    std::uint64_t slotOffsets[kFrameSlotCount];
    std::uint64_t slotSize;
    TableExtent staticTables[StaticTableCount];
    TableExtent slotTables[SlotTableCount];

    alignas(64) std::atomic<std::uint64_t> state; // FrameState
    std::atomic<std::uint64_t> published;          // (frame number << 8) | slot index; 0 = none yet
    std::atomic<std::uint64_t> heartbeatNs;        // CLOCK_MONOTONIC of the last publication
};

struct alignas(64) SlotHeader {
    std::atomic<std::uint64_t> sequence; // odd while the slot is being written
    std::uint64_t frameNumber;
    std::uint64_t gameTimeMs;
    std::uint64_t publishedNs;
    std::uint32_t reservationCount;
    std::uint32_t occupationCount;
    std::uint32_t pathTracksUsed;
    std::uint32_t blinkPhase;
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "shared atomics must be address-free");
static_assert(std::is_standard_layout_v<FrameHeader> && std::is_standard_layout_v<SlotHeader>);
static_assert(sizeof(TextureInfo) == 16 && sizeof(ListExtent) == 8);

// Orders the plain frame data against a slot's sequence counter. ThreadSanitizer cannot model
// fences (and never sees the other process anyway); its builds, on x86 only, keep the compiler
// barrier, which is all an acquire or release fence amounts to there.
inline void frameFence(std::memory_order order)
{
#if defined(__SANITIZE_THREAD__)
#if !defined(__x86_64__)
#error "ThreadSanitizer builds of the frame exchange assume x86 ordering"
#endif
    (void)order;
    __asm__ __volatile__("" ::: "memory");
#else
    std::atomic_thread_fence(order);
#endif
}

inline std::uint64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000000000ull + std::uint64_t(now.tv_nsec);
}

inline constexpr std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

} // namespace standin
