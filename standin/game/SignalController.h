// Signal aspects: block, exit and one-way signals show a stop unless the train in front of them
// holds the way beyond them, and announce a train two tracks ahead; platform signals and balises
// follow the train on their own track; a few signals blink on one shared clock. Only signals
// that watch a track whose holder or occupation changed are re-evaluated.
#pragma once

#include "RailNetwork.h"
#include "TrainSimulator.h"

#include <cstdint>
#include <vector>

namespace standin {

class SignalController
{
public:
    struct Options {
        int blinkMilliseconds = 500; // length of each blink phase
        bool blinking = true;        // false: blinking signals behave as block signals
        bool blinkStuck = false;     // blinking signals stay in the "on" phase
    };

    SignalController(const RailNetwork &network, const Options &options, const TrainSimulator &simulator);

    void applyMoves(const std::vector<TrackMove> &moves);
    // Tracks whose holder changed or where a head moved.
    void touchTracks(const std::vector<std::uint32_t> &tracks);
    // Re-evaluates what may have changed at `elapsedMs` of real time; appends changed signals.
    void update(std::uint64_t elapsedMs, std::vector<std::uint32_t> &changed);

    Aspect aspectOf(std::uint32_t signal) const { return aspects[signal]; }
    std::uint32_t blinkPhase() const { return phase; }

private:
    Aspect evaluate(std::uint32_t signal) const;
    Aspect evaluatePath(std::uint32_t signal, bool warns) const;
    bool occupied(std::int32_t track) const { return track >= 0 && occupancy[std::size_t(track)] > 0; }
    void markTrack(std::uint32_t track);
    void markSignal(std::uint32_t signal);

    const RailNetwork &network;
    Options options;
    const TrainSimulator &simulator;
    std::vector<std::uint16_t> occupancy;  // positioned train heads per track
    std::vector<std::uint32_t> watchStart; // per track, into `watchers` (one past the end at track + 1)
    std::vector<std::uint32_t> watchers;
    std::vector<Aspect> aspects;
    std::vector<std::uint32_t> blinkingSignals;
    std::vector<std::uint8_t> dirtyMark;
    std::vector<std::uint32_t> dirty;
    std::uint32_t phase = 0;
};

} // namespace standin
