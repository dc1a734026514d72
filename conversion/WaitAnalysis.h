// Why each stopped train stands, worked out for every capture on the reader's thread, and the
// alerts raised from it. Carries from one capture to the next what the captures alone do not
// tell: where each train stood (for the speeds the game does not measure), since when each train
// has stood, and when each alert began.
#pragma once

#include "live/IdIndex.h"
#include "live/LiveSnapshot.h"
#include "sdk/Snapshot.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

namespace tarvo {

struct WaitSettings {
    static constexpr int kDefaultLongWaitSeconds = 180;
    static constexpr int kShortestLongWaitSeconds = 10;
    static constexpr int kLongestLongWaitSeconds = 86400;
    // A train standing longer than this raises "Attente longue".
    qint64 longWaitMs = qint64(kDefaultLongWaitSeconds) * 1000;
};

// The speed of one train judged from its positions in two captures; `known` false when the game
// measures it, or when two positions with a length between them are not there.
struct SpeedEstimate {
    double kmh = 0;
    bool known = false;
};

class WaitAnalysis
{
public:
    // A train stopped without a visible cause is raised only once it has stood so for this long:
    // a driver's pause or a capture between two frames of the game is no fault.
    static constexpr qint64 kNoCauseGraceMs = 10000;
    // A wait holds at most this many members of its cycle; the cycle's alert holds them all.
    static constexpr std::size_t kMostCycleMembersPerWait = 64;
    // Beyond what a train holds, the tracks of its path looked at for the train that holds its way.
    static constexpr std::size_t kMostTracksBeyond = 64;

    // Native states that tell a train to stand: "Sémaphore", "Carré", "Accès interdit", "Arrêt à
    // quai". The other states let it on or only warn.
    static bool stopping(std::int32_t nativeState);

    // Per record of `snapshot.trains`, the speed of the trains whose speed is not measured, from
    // their positions in the capture analysed before (none before a first one).
    void estimateSpeeds(const Snapshot &snapshot, const NetworkGeometry &geometry, qint64 momentMs,
                        std::vector<SpeedEstimate> &estimates);

    struct Result {
        LiveTable<TrainWait> waits;
        LiveTable<WaitAlert> alerts;
    };
    // The waits and alerts of `snapshot`, whose trains converted are `trains` (in record order);
    // remembers this capture for the next. Linear in the sizes of the tables.
    Result analyse(const Snapshot &snapshot, const std::vector<TrainEntry> &trains, const NetworkGeometry &geometry,
                   const QHash<std::uint64_t, QString> *stationNames, qint64 momentMs, const WaitSettings &settings);

    // The metres of the track at node `node`, from the places of its neighbours (its node lies at
    // its middle); negative when the geometry gives none.
    static double trackLength(const NetworkGeometry &geometry, std::uint32_t node);

private:
    struct Position {
        std::uint64_t train = 0;
        std::uint64_t track = 0;
        double fraction = 0;
        int direction = 0;
        bool positioned = false;
    };
    // One train standing, as the next capture carries it on.
    struct Stop {
        std::uint64_t train = 0;
        qint64 since = 0;
        qint64 noCauseSince = 0; // 0 unless it stands without a visible cause
        qint64 noCauseAlert = 0; // when its alert began during this stop, 0 for none
        qint64 longWaitAlert = 0;
    };
    // A deadlock alert raised during its members' current stops.
    struct CycleAlert {
        std::vector<std::uint64_t> sorted;   // its members by id
        std::vector<qint64> memberSince;    // their stops, in that order
        qint64 startedMs = 0;
    };
    // A track some train holds: its first occupant and first reserver, 0 for none.
    struct Holders {
        std::uint64_t occupant = 0;
        std::uint64_t reserver = 0;
        std::uint32_t stamp = 0; // the stopped train whose own it is, while that train is looked at
    };

    // trackLength, worked out once per node and geometry.
    double lengthOf(const NetworkGeometry &geometry, std::uint32_t node);
    void indexSignals(const Snapshot &snapshot);
    void indexUsage(const Snapshot &snapshot);
    std::uint32_t holdersOf(std::uint64_t track) const { return holderIndex.find(track); }
    const Stop *stopOf(std::uint64_t train) const;
    void remember(const Snapshot &snapshot, qint64 momentMs);

    // Carried from the capture before.
    qint64 lastMomentMs = 0;
    std::vector<Position> positions;
    IdIndex positionIndex;
    std::vector<Stop> stops;
    IdIndex stopIndex;
    std::vector<CycleAlert> cycleAlerts;
    LiveTable<TrainWait> lastWaits = emptyLiveTable<TrainWait>();
    LiveTable<WaitAlert> lastAlerts = emptyLiveTable<WaitAlert>();

    // The signals by track, made again when the signal records change.
    RecordTable<::SignalRecord> indexedSignals;
    bool signalsIndexed = false;
    IdIndex signalTrackIndex;
    std::vector<std::uint32_t> signalStart, signalOrder;
    IdIndex blockIndex;                   // tracks with block (path) signals
    std::vector<std::uint8_t> blockSenses; // per such track: a bit per sense they face (+, −, none)

    std::uint64_t lengthsRevision = 0;
    std::vector<float> lengths; // per node: its length, -1 for none, -2 until worked out

    // Rebuilt for every capture, kept for their memory.
    IdIndex holderIndex;
    std::vector<Holders> holders;
    std::vector<std::uint32_t> usageStart, usageHolders;
};

} // namespace tarvo
