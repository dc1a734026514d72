// Moves the trains along their routes: speeds follow the track limits, the driver's habits and
// the braking curve towards the next stop; trains wait at platforms and turn back at termini.
#pragma once

#include "RailNetwork.h"

#include <cstdint>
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
    TrainSimulator(const RailNetwork &network, bool pathsAvailable);

    // Advances game time by `seconds`; appends every head that changed track to `moves`.
    void advance(double seconds, double gameTime, std::vector<TrackMove> &moves);

    // Tracks under the heads of the positioned trains (one entry per train, repeats allowed).
    std::vector<std::uint32_t> occupiedTracks() const;

    // Whole records (ids and names included) or only the moving fields.
    void writeTrains(TrainRecord *records, bool whole) const;
    // Per-train path lists into `pool`; returns the ids written.
    std::uint32_t writePaths(ListExtent *lists, std::uint64_t *pool, std::uint32_t capacity) const;
    std::uint32_t writeReservations(TrackUsageRecord *records, std::uint32_t capacity) const;
    std::uint32_t writeOccupations(TrackUsageRecord *records, std::uint32_t capacity) const;

private:
    struct TrainState {
        std::uint32_t step = 0;
        double offset = 0; // metres into the step
        double speed = 0;  // m/s
        double dwell = 0;  // seconds left at the platform; > 0 while stopped
    };

    double distanceToStop(const TrainRoute &route, const TrainState &state) const;
    double fractionAt(const RouteStep &step, double offset) const;
    void advanceTrain(const TrainSetup &setup, TrainState &state, double seconds, double gameTime);

    const RailNetwork &network;
    bool pathsAvailable;
    std::vector<TrainState> states;
};

} // namespace standin
