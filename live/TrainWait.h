// Why a train stands still, worked out for every capture and every past moment, and the alerts
// raised from it. Tables of the live snapshot like the others: immutable, shared by pointer.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace tarvo {

// What holds a stopped train, most specific first.
enum class WaitCause : std::uint8_t {
    AtPlatform,     // standing at a platform of a station
    AtSignal,       // the signal ahead on its path shows a stopping state
    TrackOccupied,  // the first track beyond what it holds is occupied by another train
    RouteReserved,  // that track is reserved by another train
    Deadlock,       // a cycle of trains each waiting for the next
    NoVisibleCause, // nothing the capture shows explains it
};

// One stopped train. `blockerTrain` is the train that holds the way (for a deadlock: the next one
// in the cycle), `blockerSignal` the signal it stands before; 0 when there is none.
struct TrainWait {
    std::uint64_t train = 0;
    WaitCause cause = WaitCause::NoVisibleCause;
    std::uint64_t blockerTrain = 0;
    std::uint64_t blockerSignal = 0;
    std::uint64_t blockerTrack = 0;   // the track held by the blocker, or the signal's track
    std::uint64_t station = 0;        // AtPlatform: the station
    QString stationName;              // AtPlatform: its name as shown
    qint64 stoppedSinceMs = 0;        // the moment (ms since the epoch) it was first seen standing
    double distance = -1;             // metres to what holds it; negative when the geometry gives none
    std::vector<std::uint64_t> cycle; // Deadlock: every member of the cycle, in waiting order
    bool operator==(const TrainWait &) const = default;
};

enum class AlertKind : std::uint8_t {
    LongWait,       // a train waiting longer than the threshold
    Deadlock,       // a cycle of trains
    NoVisibleCause, // a train stopped without a visible cause
};

// An alert that holds at the moment of the snapshot. One per train and cause (per cycle for a
// deadlock); it lasts while its cause lasts.
struct WaitAlert {
    AlertKind kind = AlertKind::LongWait;
    std::vector<std::uint64_t> trains; // the train, or the cycle's members
    qint64 startedMs = 0;              // ms since the epoch
    bool operator==(const WaitAlert &) const = default;
};

} // namespace tarvo
