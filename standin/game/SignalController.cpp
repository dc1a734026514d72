/*
 * Keeps a cached aspect per signal and brings it up to date as trains move. The constructor builds
 * an index from tracks to the signals watching them and evaluates all signals once. After that,
 * applyMoves and touchTracks put signals on a dirty list, and update empties that list and reports
 * the aspects that differ. Both must run after the simulator has moved and before update, because
 * evaluation reads the simulator's present holders and head positions.
 */
#include "SignalController.h"

namespace standin {

SignalController::SignalController(const RailNetwork &network, const Options &options, const TrainSimulator &simulator)
    : network(network)
    , options(options)
    , simulator(simulator)
    , occupancy(network.tracks.size(), 0)
    , watchStart(network.tracks.size() + 1, 0)
    , aspects(network.signalSetups.size(), AspectEteint)
    , dirtyMark(network.signalSetups.size(), 0)
{
    for (std::uint32_t track : simulator.occupiedTracks())
        ++occupancy[track];

    // Track → the signals watching it, as one flat array.
    for (const SignalSetup &setup : network.signalSetups) {
        for (std::int32_t track : setup.watched) {
            if (track >= 0)
                ++watchStart[std::size_t(track) + 1];
        }
    }
    // Turns the counts into range starts: with 2, 0 and 1 watchers on tracks 0, 1 and 2, the array
    // goes from 0, 2, 0, 1 to 0, 2, 2, 3, which leaves track 1 an empty range.
    for (std::size_t t = 1; t < watchStart.size(); ++t)
        watchStart[t] += watchStart[t - 1];
    watchers.resize(watchStart.back());
    // Filling advances these cursors, so they are a copy; markTrack still needs the untouched
    // starts in watchStart.
    std::vector<std::uint32_t> fill(watchStart.begin(), watchStart.end() - 1);
    for (std::uint32_t s = 0; s < network.signalSetups.size(); ++s) {
        for (std::int32_t track : network.signalSetups[s].watched) {
            if (track >= 0)
                watchers[fill[std::size_t(track)]++] = s;
        }
        if (network.signalSetups[s].rule == SignalRule::Blinking)
            blinkingSignals.push_back(s);
        // Needs occupancy filled beforehand, since platform stops and balises are decided from it.
        aspects[s] = evaluate(s);
    }
}

Aspect SignalController::evaluatePath(std::uint32_t signal, bool warns) const
{
    const SignalSetup &setup = network.signalSetups[signal];
    const SignalRecord &record = network.signalRecords[signal];
    const auto &[own, ahead, beyond] = setup.watched;
    const std::int32_t onOwn = simulator.holderOf(own);
    const std::int32_t approaching =
        simulator.approaches(onOwn, setup.track, record.fraction, record.direction) ? onOwn : -1;
    const std::int32_t onAhead = simulator.holderOf(ahead);
    bool stop = false;
    // If train 3 approaches, the signal opens only while train 3 also holds the track ahead. A
    // free track ahead is negative, so it differs from 3 and gives a stop as well.
    if (approaching >= 0)
        stop = onAhead != approaching; // the end of what the train in front of it holds
    else
        stop = onOwn >= 0 || onAhead >= 0; // a train past it, or coming the other way
    if (stop)
        return setup.rule == SignalRule::Block ? setup.stopAspect : AspectSemaphore;
    if (warns) {
        const std::int32_t onBeyond = simulator.holderOf(beyond);
        if (onBeyond >= 0 && onBeyond != approaching)
            return AspectAvertissement;
    }
    return setup.rule == SignalRule::Block ? setup.clearAspect : AspectVoieLibre;
}

Aspect SignalController::evaluate(std::uint32_t signal) const
{
    const SignalSetup &setup = network.signalSetups[signal];
    switch (setup.rule) {
    case SignalRule::Fixed:
        return setup.clearAspect;
    case SignalRule::Blinking:
        if (options.blinking)
            return (options.blinkStuck || phase == 0) ? AspectClignotantAllume : AspectClignotantEteint;
        return evaluatePath(signal, true);
    case SignalRule::Block:
        return evaluatePath(signal, true);
    case SignalRule::OneWay:
        return evaluatePath(signal, false);
    case SignalRule::PlatformStop:
    case SignalRule::Balise:
        return occupied(setup.watched[0]) ? setup.stopAspect : setup.clearAspect;
    }
    return AspectIndetermine;
}

void SignalController::markSignal(std::uint32_t signal)
{
    // The mark keeps a signal from being listed twice, for example when it watches both the track
    // a train left and the one it entered.
    if (!dirtyMark[signal]) {
        dirtyMark[signal] = 1;
        dirty.push_back(signal);
    }
}

void SignalController::markTrack(std::uint32_t track)
{
    for (std::uint32_t i = watchStart[track]; i < watchStart[track + 1]; ++i)
        markSignal(watchers[i]);
}

void SignalController::applyMoves(const std::vector<TrackMove> &moves)
{
    for (const TrackMove &move : moves) {
        // Only a change between empty and occupied can alter a signal that reads occupancy; a
        // count going from 2 to 1 marks nothing.
        if (move.left >= 0 && --occupancy[std::size_t(move.left)] == 0)
            markTrack(std::uint32_t(move.left));
        if (move.entered >= 0 && occupancy[std::size_t(move.entered)]++ == 0)
            markTrack(std::uint32_t(move.entered));
    }
}

void SignalController::touchTracks(const std::vector<std::uint32_t> &tracks)
{
    for (std::uint32_t track : tracks)
        markTrack(track);
}

void SignalController::update(std::uint64_t elapsedMs, std::vector<std::uint32_t> &changed)
{
    const std::uint32_t period = std::uint32_t(options.blinkMilliseconds > 0 ? options.blinkMilliseconds : 500);
    // With a 500 ms period, 750 ms gives phase 1 (off) and 1250 ms gives phase 0 (on).
    const std::uint32_t newPhase = (options.blinking && !options.blinkStuck) ? std::uint32_t((elapsedMs / period) % 2) : 0;
    if (newPhase != phase) {
        phase = newPhase;
        for (std::uint32_t signal : blinkingSignals)
            markSignal(signal);
    }
    for (std::uint32_t signal : dirty) {
        dirtyMark[signal] = 0;
        const Aspect aspect = evaluate(signal);
        if (aspect != aspects[signal]) {
            aspects[signal] = aspect;
            changed.push_back(signal);
        }
    }
    dirty.clear();
}

} // namespace standin
