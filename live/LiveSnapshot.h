// One capture (or one moment of the past) as the window sees it: a small header and one table per
// kind of entry, every table immutable and shared by pointer. A table whose records did not change
// since the previous capture is the previous snapshot's table itself, so that consecutive
// snapshots share almost all their memory and dropping one frees a handful of blocks. Ids are the
// game's 64-bit numbers; positions in the geometry (`node`) are resolved once, by the conversion.
// Staleness and a new selection are new headers over the same tables (see withStale and
// withSelection), never rewrites of the entries.
#pragma once

#include "NetworkGeometry.h"
#include "TrainWait.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo {

inline constexpr std::uint32_t kNoNode = NetworkGeometry::npos;

// The game's signal kinds (the codes of its records).
enum class SignalKind : std::int32_t {
    OneWay = 0,
    PlatformStop = 1,
    Balise = 3,
    Path = 4,
    NoEntry = 5,
    Marker = 6,
};

struct TrainEntry {
    std::uint64_t id = 0;
    QString name;
    QString line;               // the service's line name, empty without one
    double speed = 0;           // km/h; 0 when not available
    bool speedAvailable = false;
    bool speedDefaulted = false;
    bool positioned = false;
    std::uint64_t track = 0;    // 0 when not positioned
    std::uint32_t node = kNoNode; // the track's node, kNoNode when none (or not positioned)
    double fraction = 0;        // 0 to 1 along the track
    int direction = 0;          // its sign is the direction
    // Without a measured speed: the speed judged from its positions in successive captures,
    // never to be shown as measured ("≈ 40 km/h").
    double estimatedSpeed = 0;
    bool speedEstimated = false;
    bool operator==(const TrainEntry &) const = default;
};

struct StationEntry {
    std::uint64_t id = 0;
    QString name;               // a station without a name is "Gare " and its id text
    bool operator==(const StationEntry &) const = default;
};

// Where a station's track nodes lie: their mean position and extent in world units.
struct StationPlace {
    std::uint64_t id = 0;
    QString name;
    bool named = false;         // false: the name is the one made for a station without one
    double x = 0, y = 0;
    double width = 0, height = 0;
    int tracks = 0;             // its nodes
    bool operator==(const StationPlace &) const = default;
};

struct LiveSignal {
    std::uint64_t id = 0;
    std::uint64_t track = 0;
    std::uint32_t node = kNoNode;
    std::int32_t kind = 0;      // a SignalKind, or another code ("Inconnu")
    double fraction = 0;
    int direction = 0;
    bool stateAvailable = false;
    std::int32_t nativeState = 0; // 0 without a state
    QString specificState;      // the game's state text and detail as shown ("text:detail"), or empty
    QString texturePath;        // the image's local path, empty without one
    bool balise() const { return kind == std::int32_t(SignalKind::Balise); }
    bool marker() const { return kind == std::int32_t(SignalKind::Marker); }
    bool operator==(const LiveSignal &) const = default;
};

// A reservation or an occupation of a track by a train, between two fractions of the track.
struct UsageEntry {
    std::uint64_t train = 0;
    std::uint64_t track = 0;
    std::uint32_t node = kNoNode;
    double begin = 0;
    double end = 0;
    bool operator==(const UsageEntry &) const = default;
};

// One track of the page of the list mode, with its trains and signals as positions in the
// snapshot's train and signal tables.
struct TrackCard {
    std::uint64_t id = 0;
    std::uint64_t stationId = 0; // 0 outside a station
    QString station;            // the station's name, "Hors gare" outside
    double limit = 0;           // km/h
    std::vector<std::uint32_t> trains;
    std::vector<std::uint32_t> trackSignals;
    bool operator==(const TrackCard &) const = default;
};

// One track of the selected train's calculated path.
struct PathStep {
    std::uint64_t track = 0;
    std::uint32_t node = kNoNode;
    bool operator==(const PathStep &) const = default;
};

template <typename Entry>
using LiveTable = std::shared_ptr<const std::vector<Entry>>;

// The shared empty table of a kind.
template <typename Entry>
const LiveTable<Entry> &emptyLiveTable()
{
    static const LiveTable<Entry> none = std::make_shared<const std::vector<Entry>>();
    return none;
}

struct LiveHeader {
    QString status;             // "Connecté · PID …", an error, "Déconnecté", …
    QString statusDetail;       // the SDK's own text of the last error, or empty
    bool live = false;          // the tables come from a capture
    QString updated;            // "HH:mm:ss.zzz" of the conversion, or empty
    qint64 captureMs = 0;       // capture plus conversion, milliseconds
    qint64 momentMs = 0;        // when the capture was made, ms since the epoch (0: unknown)
    std::optional<std::uint64_t> viewRevision; // the view the tables were built for; none: any
    int trackCount = 0, stationCount = 0, signalCount = 0, trainCount = 0, baliseCount = 0;
    int positionedCount = 0, signalStateCount = 0, signalTextureCount = 0;
    int page = 0, pages = 1, filteredCount = 0;
    std::optional<std::uint64_t> selectedTrainId;
    std::optional<std::uint64_t> selectedTrackId;
    QString selectedTrain;      // the selected train's name
    bool pathAvailable = false, pathStale = false;
    bool reservationsAvailable = false, occupationsAvailable = false, usageStale = false;
    bool waitsAvailable = false; // the waits and alerts were worked out for these tables
    // Every signal's state and image forgotten (a stale or re-selected snapshot): read a signal
    // through LiveSnapshot::stateShown and its siblings.
    bool signalStatesForgotten = false;
};

struct LiveSnapshot {
    LiveHeader header;
    LiveTable<TrainEntry> trains = emptyLiveTable<TrainEntry>();
    LiveTable<StationEntry> stations = emptyLiveTable<StationEntry>();
    LiveTable<StationPlace> stationPlaces = emptyLiveTable<StationPlace>(); // largest first
    LiveTable<LiveSignal> signalTable = emptyLiveTable<LiveSignal>();     // every signal
    LiveTable<TrackCard> page = emptyLiveTable<TrackCard>();
    LiveTable<PathStep> path = emptyLiveTable<PathStep>();
    LiveTable<UsageEntry> reservations = emptyLiveTable<UsageEntry>(); // of the selected train
    LiveTable<UsageEntry> occupations = emptyLiveTable<UsageEntry>();  // of every train
    LiveTable<TrainWait> waits = emptyLiveTable<TrainWait>();          // every stopped train, longest first
    LiveTable<WaitAlert> alerts = emptyLiveTable<WaitAlert>();         // holding now, oldest first
    NetworkGeometryPtr geometry = NetworkGeometry::empty();

    // A signal as it is shown now: without its state and image once they are forgotten.
    bool stateShown(const LiveSignal &signal) const
    {
        return signal.stateAvailable && !header.signalStatesForgotten;
    }
    const QString &specificStateShown(const LiveSignal &signal) const;
    const QString &texturePathShown(const LiveSignal &signal) const;

    // Position of a train in `trains`, npos when it is not there.
    std::uint32_t trainPosition(std::uint64_t trainId) const;
};

using LiveSnapshotPtr = std::shared_ptr<const LiveSnapshot>;

// A snapshot with only a status text: not live, every table empty.
LiveSnapshotPtr makeStatusSnapshot(const QString &status, const QString &statusDetail = QString());

// The same tables no longer current: the path, reservations and occupations put aside and marked
// stale, every signal's state and image forgotten.
LiveSnapshotPtr withStale(const LiveSnapshotPtr &snapshot);

// The same tables with another train selected (none when `trainId` is empty): its name and track
// from the train table, the path and usage put aside until the next capture brings them (not
// stale), the signals' states and images forgotten.
LiveSnapshotPtr withSelection(const LiveSnapshotPtr &snapshot, std::optional<std::uint64_t> trainId);

// The path put aside and unavailable (a reply whose path does not belong to a selected train).
LiveSnapshotPtr withoutPath(const LiveSnapshotPtr &snapshot);

// The same tables under another status text (a replay names what it shows).
LiveSnapshotPtr withStatus(const LiveSnapshotPtr &snapshot, const QString &status);

} // namespace tarvo
