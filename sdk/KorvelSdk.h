// Binary contract with the KorvelSDK library: handles, status codes, record layouts
// and the 21 entry points. Pure C++ (no Qt) so that the stand-in library shares it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

using SdkStatus = std::uint32_t;
using SessionHandle = std::uint64_t;
using SnapshotHandle = std::uint64_t;

namespace korvel {

// Only 0 and 8 carry meaning for the TCO; the others are the library's own vocabulary.
enum Status : SdkStatus {
    // The only value checkStatus accepts as success; any other value makes it throw.
    StatusOk = 0,
    // Also raised on this side: SdkSession::open passes it to checkStatus when the library's
    // version does not match, although GetVersion itself succeeded.
    StatusFailed = 1,
    StatusInvalidArgument = 2,
    StatusNoSuchProcess = 3,
    StatusInvalidHandle = 4,
    StatusBufferTooSmall = 5,
    StatusProcessGone = 6,
    StatusNotAGame = 7,
    StatusUnavailable = 8, // from a copy operation: the table is absent in this snapshot
};

// Passed as the first argument of OpenProcess, ahead of the process id.
constexpr std::uint32_t kOpenProcessAccess = 2;
// SdkSession::open compares bridge, major and minor for equality and leaves patch out, so with a
// matching bridge 0.7.0 and 0.7.5 both pass while 0.8.0 is refused. A newer library is therefore
// rejected just like an older one until these constants change.
constexpr std::uint32_t kRequiredBridge = 2;
constexpr std::uint32_t kRequiredMajor = 0;
constexpr std::uint32_t kRequiredMinor = 7;

// Reads a fixed text array up to its first NUL or its end, never beyond. The one decoder of
// record texts: the conversion runs it for every signal of every capture.
template <std::size_t N>
constexpr std::string_view recordText(const char (&field)[N])
{
    // memchr cannot run during constant evaluation, so the loop below serves that case and both
    // branches must return the same length. With N = 4, "ab" followed by NULs gives 2, and "abcd"
    // without a NUL gives the full 4.
    if (!std::is_constant_evaluated()) { // memchr scans a word at a time
        const void *nul = std::memchr(field, '\0', N);
        // The view points into the record itself and copies nothing, so it must not outlive the
        // record or be kept across a refill of its table.
        return std::string_view(field, nul ? std::size_t(static_cast<const char *>(nul) - field) : N);
    }
    // The bound is tested before the character is read, so a field without a NUL stops at N
    // instead of reading one past the end.
    std::size_t length = 0;
    while (length < N && field[length] != '\0')
        ++length;
    return std::string_view(field, length);
}

// Writes text into a fixed array, truncated so that a NUL always fits when possible.
template <std::size_t N>
inline void setRecordText(char (&field)[N], std::string_view text)
{
    const std::size_t length = text.size() < N ? text.size() : N;
    // Clearing the whole field first leaves no remains of an earlier, longer text behind a shorter
    // one, and supplies the NUL that ends a text shorter than N.
    std::memset(field, 0, N);
    if (length != 0) // an empty view may carry a null pointer, which memcpy must not see
        std::memcpy(field, text.data(), length);
}

} // namespace korvel

// Filled by GetVersion. Five 32-bit fields make 20 bytes without padding.
struct VersionInfo {
    // Set by the caller before the call: SdkSession::open stores sizeof(VersionInfo) here, then
    // reads the other fields after a status of 0.
    std::uint32_t size;
    std::uint32_t bridge;
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t patch;
};

// Only the leading size is named; the other 108 bytes hold the place of the library's fields, so
// that it has the full 112 bytes to write into.
struct SnapshotInfo {
    std::uint32_t size;
    std::uint8_t opaque[108];
};

namespace korvel {
// Single-bit masks, to be tested with & and not with ==, since several can be set together: 0x6
// means TrainPositioned and TrainSpeedAvailable.
enum TrainFlags : std::uint32_t {
    TrainPositioned = 0x2,
    TrainSpeedAvailable = 0x4,
    TrainSpeedDefaulted = 0x8,
};
} // namespace korvel

// Four 8-byte fields and two 4-byte ones put the name at offset 40, and 40 + 264 = 304 is a
// multiple of 8, so an array of these has no gaps between records.
struct TrainRecord {
    std::uint64_t id;
    std::uint64_t track;
    double speed;
    double fraction;
    std::int32_t direction;
    std::uint32_t flags;
    // Read it with recordText: a text that fills all 264 characters has no NUL, and a plain C
    // string read would run into the next record.
    char name[264];
};

namespace korvel {
// A mask for one bit of a wider flags word; other bits may be set beside it, so compare with &.
enum TrainServiceFlags : std::uint32_t { TrainServiceHasLineName = 0x100 };
} // namespace korvel

// The opaque block is there for position: 8 + 4 + 124 = 136 is where lineName must start. Naming a
// field inside it means shrinking the block by the same number of bytes.
struct TrainServiceRecord {
    std::uint64_t id;
    std::uint32_t flags;
    std::uint8_t opaque[124];
    char lineName[264];
};

// Only the id is named; the 32 opaque bytes keep the 40-byte stride of the table, without which
// the second record would be read from the wrong place.
struct TrainDetailRecord {
    std::uint64_t id;
    std::uint8_t opaque[32];
};

// Ids are not assumed to be unique: LiveDataBuilder resolves a repeated id to the position of the
// first record that has it.
struct TrackRecord {
    std::uint64_t id;
    std::uint64_t stationId;
    double speedLimit;
};

struct StationRecord {
    std::uint64_t id;
    char name[264];
};

// groupKey lies between two opaque blocks. The first 8 bytes are not named as an id here, unlike
// in the neighbouring records, so code must not treat them as one.
struct PlatformRecord {
    std::uint8_t opaqueHead[8];
    std::uint64_t groupKey;
    std::uint8_t opaque[272];
};

namespace korvel {
// The values are not contiguous: 2 has no name, so they cannot serve as indexes into a packed
// table. LiveDataBuilder::kindName gives a code without a name the text "Inconnu".
enum SignalKind : std::int32_t {
    SignalOneWay = 0,
    SignalPlatformStop = 1,
    SignalBalise = 3,
    SignalPath = 4,
    SignalNoEntry = 5,
    SignalMarker = 6,
};
} // namespace korvel

// The track is given by id, not by table position; LiveDataBuilder looks up the slot and keeps
// npos when there is none.
struct SignalRecord {
    std::uint64_t id;
    std::uint64_t track;
    double fraction;
    std::int32_t direction;
    // Held as a plain integer and not as SignalKind, so a code that the enum does not list still
    // arrives unchanged.
    std::int32_t kind;
};

// Five 8-byte fields, 40 bytes. linkA and linkB are 64-bit values like the id, not pointers, and
// must not be dereferenced.
struct TrackNodeRecord {
    std::uint64_t id;
    std::uint64_t linkA;
    std::uint64_t linkB;
    double x;
    double y;
};

namespace korvel {
// Independent bits, so a state can carry both: 0x2 | 0x4 = 0x6.
enum SignalStateFlags : std::uint32_t {
    SignalStateHasTexts = 0x2,
    SignalStateHasNativeState = 0x4,
};
} // namespace korvel

// The two 4-byte opaque fields spell out bytes that lie between the named ones: the first moves
// nativeState to offset 16, the second moves stateText to 24. Removing either shifts what follows
// it.
struct SignalStateRecord {
    std::uint64_t id;
    std::uint32_t flags;
    std::uint8_t opaque0[4];
    std::int32_t nativeState;
    std::uint8_t opaque1[4];
    char stateText[32];
    char stateDetail[64];
};

namespace korvel {
enum SignalTextureFlags : std::uint32_t { SignalTextureHasPath = 0x2 };
} // namespace korvel

// By far the largest record: 936 bytes precede the path and 1024 hold it, 1960 in all, so a table
// of 1000 takes nearly 2 MB. Passing these by reference matters more than for the small records.
struct SignalTextureRecord {
    std::uint64_t id;
    std::uint8_t opaque0[16];
    std::uint32_t flags;
    std::uint8_t opaque1[908];
    char texturePath[1024];
};

// One layout for two tables, since CopyTrackReservations and CopyTrackOccupations both fill it.
// Nothing in a record tells which table it came from, so the two must be kept apart by whoever
// holds them.
struct TrackUsageRecord {
    std::uint64_t train;
    std::uint64_t track;
    double begin;
    double end;
};

// Kept with the snapshot but never interpreted by the TCO.
struct TrainLineStopRecord {
    // The record does not name its train: CopyTrainLineStops takes the train as an argument, so
    // the caller must remember which train a list belongs to.
    std::uint64_t station;
    std::uint8_t opaque[32];
};

// The library writes whole arrays of these into the caller's buffer, so a wrong size would
// misplace the records after the first. Trivial copying allows raw bytes to be stored and moved,
// and standard layout is what offsetof relies on below. The last assertion has no semicolon
// because the place of use supplies it.
#define TARVO_CHECK_RECORD(Type, Size)                                                                          \
    static_assert(sizeof(Type) == (Size), #Type " has the wrong size");                                         \
    static_assert(std::is_trivially_copyable_v<Type> && std::is_standard_layout_v<Type>, #Type " must be POD")

// A new record type needs its own line here; nothing else compares its size with the library's.
TARVO_CHECK_RECORD(VersionInfo, 20);
TARVO_CHECK_RECORD(SnapshotInfo, 112);
TARVO_CHECK_RECORD(TrainRecord, 304);
TARVO_CHECK_RECORD(TrainServiceRecord, 400);
TARVO_CHECK_RECORD(TrainDetailRecord, 40);
TARVO_CHECK_RECORD(TrackRecord, 24);
TARVO_CHECK_RECORD(StationRecord, 272);
TARVO_CHECK_RECORD(PlatformRecord, 288);
TARVO_CHECK_RECORD(SignalRecord, 32);
TARVO_CHECK_RECORD(TrackNodeRecord, 40);
TARVO_CHECK_RECORD(SignalStateRecord, 120);
TARVO_CHECK_RECORD(SignalTextureRecord, 1960);
TARVO_CHECK_RECORD(TrackUsageRecord, 32);
TARVO_CHECK_RECORD(TrainLineStopRecord, 40);
#undef TARVO_CHECK_RECORD

// Sizes alone miss an exchange of equally wide fields: swapping speed and fraction in TrainRecord
// keeps 304 bytes but would mix up their values. The offsets below turn such a change into a
// compile error.
static_assert(offsetof(VersionInfo, patch) == 16);
static_assert(offsetof(TrainRecord, track) == 8 && offsetof(TrainRecord, speed) == 16);
static_assert(offsetof(TrainRecord, fraction) == 24 && offsetof(TrainRecord, direction) == 32);
static_assert(offsetof(TrainRecord, flags) == 36 && offsetof(TrainRecord, name) == 40);
// 8 bytes of id, 4 of flags and 124 opaque bytes give 136.
static_assert(offsetof(TrainServiceRecord, flags) == 8 && offsetof(TrainServiceRecord, lineName) == 136);
static_assert(offsetof(TrackRecord, stationId) == 8 && offsetof(TrackRecord, speedLimit) == 16);
static_assert(offsetof(StationRecord, name) == 8);
static_assert(offsetof(PlatformRecord, groupKey) == 8);
static_assert(offsetof(SignalRecord, track) == 8 && offsetof(SignalRecord, fraction) == 16);
static_assert(offsetof(SignalRecord, direction) == 24 && offsetof(SignalRecord, kind) == 28);
static_assert(offsetof(TrackNodeRecord, linkA) == 8 && offsetof(TrackNodeRecord, linkB) == 16);
static_assert(offsetof(TrackNodeRecord, x) == 24 && offsetof(TrackNodeRecord, y) == 32);
static_assert(offsetof(SignalStateRecord, flags) == 8 && offsetof(SignalStateRecord, nativeState) == 16);
// stateDetail follows the 32 characters of stateText: 24 + 32 = 56.
static_assert(offsetof(SignalStateRecord, stateText) == 24 && offsetof(SignalStateRecord, stateDetail) == 56);
// 8 + 16 = 24 for the flags, then 4 + 908 more bytes give 936 for the path.
static_assert(offsetof(SignalTextureRecord, flags) == 24 && offsetof(SignalTextureRecord, texturePath) == 936);
static_assert(offsetof(TrackUsageRecord, track) == 8 && offsetof(TrackUsageRecord, begin) == 16);
static_assert(offsetof(TrackUsageRecord, end) == 24);

// The 21 entry points in resolution order: X(name, return type, parameter list, argument list).
#define TARVO_SDK_ENTRY_POINTS(X)                                                                                      \
    X(GetVersion, SdkStatus, (VersionInfo * info), (info))                                                             \
    X(GetSnapshotInfo, SdkStatus, (SnapshotHandle snapshot, SnapshotInfo * info), (snapshot, info))                    \
    X(CopyTrainServices, SdkStatus,                                                                                    \
      (SnapshotHandle snapshot, TrainServiceRecord * buffer, std::uint32_t capacity, std::uint32_t * count),           \
      (snapshot, buffer, capacity, count))                                                                             \
    X(CopyTrainDetails, SdkStatus,                                                                                     \
      (SnapshotHandle snapshot, TrainDetailRecord * buffer, std::uint32_t capacity, std::uint32_t * count),            \
      (snapshot, buffer, capacity, count))                                                                             \
    X(CopyPlatforms, SdkStatus,                                                                                        \
      (SnapshotHandle snapshot, PlatformRecord * buffer, std::uint32_t capacity, std::uint32_t * count),               \
      (snapshot, buffer, capacity, count))                                                                             \
    X(CopyTrainLineStops, SdkStatus,                                                                                   \
      (SnapshotHandle snapshot, std::uint64_t train, TrainLineStopRecord * buffer, std::uint32_t capacity,             \
       std::uint32_t * count),                                                                                         \
      (snapshot, train, buffer, capacity, count))                                                                      \
    X(OpenProcess, SdkStatus, (std::uint32_t access, std::uint32_t pid, SessionHandle * session),                      \
      (access, pid, session))                                                                                          \
    X(CloseSession, void, (SessionHandle session), (session))                                                          \
    X(CaptureSnapshot, SdkStatus, (SessionHandle session, SnapshotHandle * snapshot), (session, snapshot))             \
    X(ReleaseSnapshot, void, (SnapshotHandle snapshot), (snapshot))                                                    \
    X(CopyTrains, SdkStatus,                                                                                           \
      (SnapshotHandle snapshot, TrainRecord * buffer, std::uint32_t capacity, std::uint32_t * count),                  \
      (snapshot, buffer, capacity, count))                                                                             \
    X(CopyTracks, SdkStatus,                                                                                           \
      (SnapshotHandle snapshot, TrackRecord * buffer, std::uint32_t capacity, std::uint32_t * count),                  \
      (snapshot, buffer, capacity, count))                                                                             \
    X(CopyStations, SdkStatus,                                                                                         \
      (SnapshotHandle snapshot, StationRecord * buffer, std::uint32_t capacity, std::uint32_t * count),                \
      (snapshot, buffer, capacity, count))                                                                             \
    X(CopySignals, SdkStatus,                                                                                          \
      (SnapshotHandle snapshot, SignalRecord * buffer, std::uint32_t capacity, std::uint32_t * count),                 \
      (snapshot, buffer, capacity, count))                                                                             \
    X(CopySignalStates, SdkStatus,                                                                                     \
      (SnapshotHandle snapshot, SignalStateRecord * buffer, std::uint32_t capacity, std::uint32_t * count),            \
      (snapshot, buffer, capacity, count))                                                                             \
    X(CopySignalTextures, SdkStatus,                                                                                   \
      (SnapshotHandle snapshot, SignalTextureRecord * buffer, std::uint32_t capacity, std::uint32_t * count),          \
      (snapshot, buffer, capacity, count))                                                                             \
    X(CopyTrackNodes, SdkStatus,                                                                                       \
      (SnapshotHandle snapshot, TrackNodeRecord * buffer, std::uint32_t capacity, std::uint32_t * count),              \
      (snapshot, buffer, capacity, count))                                                                             \
    X(CopyTrainPathTracks, SdkStatus,                                                                                  \
      (SnapshotHandle snapshot, std::uint64_t train, std::uint64_t * buffer, std::uint32_t capacity,                   \
       std::uint32_t * count),                                                                                         \
      (snapshot, train, buffer, capacity, count))                                                                      \
    X(CopyTrackReservations, SdkStatus,                                                                                \
      (SnapshotHandle snapshot, TrackUsageRecord * buffer, std::uint32_t capacity, std::uint32_t * count),             \
      (snapshot, buffer, capacity, count))                                                                             \
    X(CopyTrackOccupations, SdkStatus,                                                                                 \
      (SnapshotHandle snapshot, TrackUsageRecord * buffer, std::uint32_t capacity, std::uint32_t * count),             \
      (snapshot, buffer, capacity, count))                                                                             \
    X(StatusString, const char *, (std::uint32_t status), (status))

// Function pointer types, e.g. TarvoInternal_CopyTracks_fn.
#define TARVO_SDK_DECLARE_FN_TYPE(name, ret, params, args) using TarvoInternal_##name##_fn = ret(*) params;
// Expands to one alias per entry; the first becomes a pointer to a function that takes VersionInfo
// * and returns SdkStatus. The argument list goes unused here.
TARVO_SDK_ENTRY_POINTS(TARVO_SDK_DECLARE_FN_TYPE)
#undef TARVO_SDK_DECLARE_FN_TYPE

// One slot per entry point, in resolution order.
struct SdkFunctionTable {
// Slots start out null, so one must be filled before it is called.
#define TARVO_SDK_DECLARE_SLOT(name, ret, params, args) TarvoInternal_##name##_fn name = nullptr;
    // Slots and names expand from the same list, so the n-th slot belongs to the n-th name.
    // Reordering the list moves both together.
    TARVO_SDK_ENTRY_POINTS(TARVO_SDK_DECLARE_SLOT)
#undef TARVO_SDK_DECLARE_SLOT
};

// The names, in resolution order, as the library exports them.
inline constexpr const char *kSdkEntryPointNames[] = {
#define TARVO_SDK_DECLARE_NAME(name, ret, params, args) "TarvoInternal_" #name,
    TARVO_SDK_ENTRY_POINTS(TARVO_SDK_DECLARE_NAME)
#undef TARVO_SDK_DECLARE_NAME
};
// Adding or removing an entry stops the build here until the count is changed too, which makes a
// change of the contract deliberate.
static_assert(std::size(kSdkEntryPointNames) == 21);

// The entry points as the library defines them and as the TCO calls them.
extern "C" {
// C linkage keeps the symbols free of C++ name mangling, so they match the strings in
// kSdkEntryPointNames. It also rules out overloads: two entries cannot share a name and differ
// only in parameters.
#define TARVO_SDK_DECLARE_FUNCTION(name, ret, params, args) ret TarvoInternal_##name params;
TARVO_SDK_ENTRY_POINTS(TARVO_SDK_DECLARE_FUNCTION)
#undef TARVO_SDK_DECLARE_FUNCTION
}
