// Moves the trains along their routes under block working: a train runs only over tracks it holds
// (the ones under it and the ones it reserved ahead), and reserves ahead only tracks no other train
// holds, a block at a time up to the next signal or stop. Speeds follow the track limits, the
// driver's habits and the braking curve towards the end of what it holds; trains wait at
// platforms and turn back at termini.
#pragma once

#include "RailNetwork.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace standin {

// A positioned train's head passed from one track to another (kNoTrack at either end for none).
struct TrackMove {
    std::int32_t left;
    std::int32_t entered;
};

class TrainSimulator
{
public:
    struct Options {
        bool paths = true;
        bool deadlock = false;   // two trains meet head-on in a single-track section at start
        bool stuckTrain = false; // one train stops on open line for no reason and stays there
    };

    // Throws std::runtime_error when a requested fault has no place in this network.
    TrainSimulator(const RailNetwork &network, const Options &options);

    // Advances game time by `seconds`; appends every head that changed track to `moves` and every
    // track whose holder changed or under a moving head to `touched` (repeats allowed).
    void advance(double seconds, double gameTime, std::vector<TrackMove> &moves, std::vector<std::uint32_t> &touched);

    // Tracks under the heads of the positioned trains (one entry per train, repeats allowed).
    std::vector<std::uint32_t> occupiedTracks() const;

    // The train holding `track` (occupied or reserved), or -1.
    std::int32_t holderOf(std::int32_t track) const
    {
        return track >= 0 ? std::int32_t(holder[std::size_t(track)]) - 1 : -1;
    }
    // Does `train` hold the way past the point (`track`, `fraction`) in `direction` with its head
    // still before it?
    bool approaches(std::int32_t train, std::uint32_t track, double fraction, std::int32_t direction) const;

    // Train indices of the provoked deadlock and of the stuck train (empty without the switch).
    const std::vector<std::uint32_t> &deadlockedTrains() const { return deadlocked; }
    std::optional<std::uint32_t> stuckTrain() const { return stuck; }

    // Whole records (ids and names included) or only the moving fields.
    void writeTrains(TrainRecord *records, bool whole) const;
    // Per-train path lists into `pool`; returns the ids written.
    std::uint32_t writePaths(ListExtent *lists, std::uint64_t *pool, std::uint32_t capacity) const;
    std::uint32_t writeReservations(TrackUsageRecord *records, std::uint32_t capacity) const;
    std::uint32_t writeOccupations(TrackUsageRecord *records, std::uint32_t capacity) const;

private:
    // The train holds the steps [step - behind, step + ahead] of its route.
    struct TrainState {
        std::uint32_t step = 0;
        double offset = 0; // metres into the step
        double speed = 0;  // m/s
        double dwell = 0;  // seconds left at the platform
        bool atStop = false; // head at the end of a stop step: dwelling, or waiting to leave
        bool stuck = false;
        bool placed = false; // false: no free place on its route, kept out of the game
        std::uint32_t behind = 0;
        std::uint32_t ahead = 0;
    };
    // Per route step: where a train stands when what it holds ends with this step, and whether
    // a reservation may end there.
    struct StepEnd {
        double standAt; // metres into the step
        bool blockEnd;  // a stop, or a block signal facing the train on a track where it may wait
        bool mayWait;
    };

    std::uint32_t stepAt(const TrainRoute &route, const TrainState &state, std::int64_t relative) const;
    double fractionAt(const RouteStep &step, double offset) const;
    double distanceToLimit(std::uint32_t train) const;
    std::uint32_t tailSteps(std::uint32_t train) const;
    bool windowFree(std::uint32_t train, const TrainState &state) const;
    void acquire(std::uint32_t train, std::uint32_t track);
    void release(std::uint32_t track);
    bool extend(std::uint32_t train);
    void reserveAhead(std::uint32_t train);
    void releaseTail(std::uint32_t train);
    void advanceTrain(std::uint32_t train, double seconds, double gameTime);
    void place(std::uint32_t train);
    void placeDeadlock();
    void chooseStuckTrain();
    bool eligibleForFault(std::uint32_t train) const;

    const RailNetwork &network;
    Options options;
    std::vector<TrainState> states;
    std::vector<std::vector<StepEnd>> stepEnds; // per route
    std::vector<std::uint32_t> holder;          // per track: train index + 1, 0 = free
    std::vector<std::uint16_t> holds;           // per track: steps of the holder's window on it
    std::vector<std::uint32_t> *touched = nullptr;
    std::vector<std::uint32_t> deadlocked;
    std::optional<std::uint32_t> stuck;
};

} // namespace standin
