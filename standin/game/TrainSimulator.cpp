/*
 * Moves trains along circular routes and keeps two trains from holding the same track. Each placed
 * train owns a window of route steps, from `behind` steps back to `ahead` steps on from its head,
 * and the per-track arrays holder and holds mirror these windows. The constructor finds where
 * trains may wait, places them and makes the first reservations. On each advance a train extends
 * its window block by block, sets its speed by the distance to the window's end, moves, and frees
 * the tracks its tail has left. The write methods only read this state and turn it into records,
 * so they belong after advance.
 */
#include "TrainSimulator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace standin {

namespace {

constexpr double kArrivalTolerance = 0.05; // metres
constexpr double kCreepSpeed = 0.6;        // m/s: the last metres before the stop mark
constexpr double kReservationMargin = 150; // metres reserved beyond the braking distance
constexpr double kSignalMargin = 8;        // metres a train stands short of a signal
// Bounds the loop in reserveAhead, so one call adds at most this many blocks even when the braking
// distance asks for more.
constexpr int kMaxBlocksPerTick = 4;

// Extends the last record when it covers the same track (a stop splits one track into two steps).
std::uint32_t appendUsage(TrackUsageRecord *records, std::uint32_t count, std::uint32_t firstOfTrain,
                          std::uint64_t train, std::uint64_t track, double a, double b)
{
    // The ends arrive in travel order, so a train running from 0.8 to 0.3 is stored as begin 0.3,
    // end 0.8.
    const double begin = std::min(a, b);
    const double end = std::max(a, b);
    // firstOfTrain stops a merge into the previous train's record when both trains have a record
    // on the same track.
    if (count > firstOfTrain && records[count - 1].track == track) {
        records[count - 1].begin = std::min(records[count - 1].begin, begin);
        records[count - 1].end = std::max(records[count - 1].end, end);
        return count;
    }
    records[count] = {train, track, begin, end};
    return count + 1;
}

std::int32_t directionOf(const RouteStep &step)
{
    return step.to >= step.from ? 1 : -1;
}

} // namespace

TrainSimulator::TrainSimulator(const RailNetwork &network, const Options &options)
    : network(network)
    , options(options)
    , states(network.trains.size())
    , holder(network.tracks.size(), 0)
    , holds(network.tracks.size(), 0)
{
    // Block signals per track; a train may end what it holds in front of one, or at a stop.
    std::vector<std::uint32_t> signalStart(network.tracks.size() + 1, 0);
    // The rule test adds 0 or 1, so block signals alone are counted. The prefix sums below then
    // give each track its range in blockSignals.
    for (const SignalSetup &setup : network.signalSetups)
        signalStart[setup.track + 1] += setup.rule == SignalRule::Block;
    for (std::size_t t = 1; t < signalStart.size(); ++t)
        signalStart[t] += signalStart[t - 1];
    std::vector<std::uint32_t> blockSignals(signalStart.back());
    std::vector<std::uint32_t> fill(signalStart.begin(), signalStart.end() - 1);
    for (std::uint32_t s = 0; s < network.signalSetups.size(); ++s) {
        if (network.signalSetups[s].rule == SignalRule::Block)
            blockSignals[fill[network.signalSetups[s].track]++] = s;
    }
    stepEnds.resize(network.routes.size());
    for (std::size_t r = 0; r < network.routes.size(); ++r) {
        const TrainRoute &route = network.routes[r];
        std::vector<StepEnd> &ends = stepEnds[r];
        ends.reserve(route.steps.size());
        for (const RouteStep &step : route.steps) {
            // In stations trains wait only at their stops.
            const bool openLine = network.tracks[step.track].stationId == 0 && !network.noStanding[step.track];
            StepEnd end{step.length, step.stopAtEnd, step.stopAtEnd || openLine};
            // The test that from and to differ also protects the division below from a zero
            // divisor.
            if (!step.stopAtEnd && end.mayWait && step.to != step.from) {
                for (std::uint32_t i = signalStart[step.track]; i < signalStart[step.track + 1]; ++i) {
                    const SignalRecord &signal = network.signalRecords[blockSignals[i]];
                    if (signal.direction != directionOf(step))
                        continue;
                    // Distance from the step's start to the signal, in travel direction. On a 1000
                    // m track with the signal at 0.6, a step from 0 to 1 gives 600 m and a step
                    // from 1 to 0 gives 400 m.
                    const double at = (signal.fraction - step.from) / (step.to - step.from) * step.length;
                    if (at < 0 || at > step.length)
                        continue;
                    // Of several signals on one step the first one met wins: signals at 600 m and
                    // 300 m give a standing point of 292 m. A signal less than the margin into the
                    // step gives 0, not a negative offset.
                    end.standAt = std::min(end.blockEnd ? end.standAt : step.length, std::max(0.0, at - kSignalMargin));
                    end.blockEnd = true;
                }
            }
            ends.push_back(end);
        }
    }

    for (std::size_t i = 0; i < network.trains.size(); ++i) {
        const TrainSetup &setup = network.trains[i];
        const TrainRoute &route = network.routes[setup.route];
        TrainState &state = states[i];
        const double distance = std::fmod(setup.startDistance, route.length);
        // Finds the first step starting beyond the distance and goes back one. With starts 0, 400
        // and 900, a distance of 500 gives step 1 and offset 100.
        const auto after = std::upper_bound(route.startDistance.begin(), route.startDistance.end(), distance);
        state.step = std::uint32_t(std::max<std::ptrdiff_t>(0, after - route.startDistance.begin() - 1));
        const RouteStep &step = route.steps[state.step];
        state.offset = std::clamp(distance - route.startDistance[state.step], 0.0, step.length);
        // Picks trains 3, 7, 11 and so on. A train at a stop has its offset at the full length of
        // the stop's step, which is also where an arrival leaves it.
        if (i % 4 == 3) {
            // Some trains begin the run waiting at a platform; the first one is on its way.
            state.step = route.nextStop[state.step];
            state.offset = route.steps[state.step].length;
            state.atStop = true;
            // Spreads the departures: train 3 has about 54% of its dwell left, train 7 has 20%.
            state.dwell = setup.dwellSeconds * (0.2 + 0.8 * double(i % 7) / 7.0);
        } else {
            const double limit = network.tracks[step.track].speedLimit;
            state.speed = std::min(limit, setup.maxSpeed) * setup.cruiseFactor * 0.8;
        }
    }

    // The two deadlock trains go first, while all tracks are still free; the loop below leaves
    // them out because they already hold their tracks.
    if (options.deadlock)
        placeDeadlock();
    for (std::uint32_t i = 0; i < states.size(); ++i) {
        if (std::find(deadlocked.begin(), deadlocked.end(), i) == deadlocked.end())
            place(i);
    }
    // Reservations wait until all trains are placed, so that no train finds its starting place
    // taken by another one's way ahead.
    for (std::uint32_t i = 0; i < states.size(); ++i) {
        if (network.trains[i].inDepot || !states[i].placed)
            continue;
        reserveAhead(i);
        // A train that starts closer to the end of its way than it needs to brake starts slower.
        TrainState &state = states[i];
        // The highest speed from which the train can still stop: with a deceleration of 0.5 and
        // 100 m left it is 10 m/s. Trains that start at speed 0 keep it.
        state.speed = std::min(state.speed, std::sqrt(2 * network.trains[i].deceleration * distanceToLimit(i)));
    }
    // Comes last because only a train that found a place can be chosen.
    if (options.stuckTrain)
        chooseStuckTrain();
}

std::uint32_t TrainSimulator::stepAt(const TrainRoute &route, const TrainState &state, std::int64_t relative) const
{
    const std::int64_t n = std::int64_t(route.steps.size());
    // The remainder of a negative number is negative in C++, so the length is added and the
    // remainder taken again. With 5 steps, step 1 and relative -3, the result goes from -2 to 3.
    return std::uint32_t(((std::int64_t(state.step) + relative) % n + n) % n);
}

double TrainSimulator::fractionAt(const RouteStep &step, double offset) const
{
    // A step without length counts as already travelled; dividing by it would give no usable
    // fraction.
    if (step.length <= 0)
        return step.to;
    const double fraction = step.from + (step.to - step.from) * std::clamp(offset / step.length, 0.0, 1.0);
    // Rounding must not carry a position past the track's end.
    return std::clamp(fraction, 0.0, 1.0);
}

double TrainSimulator::distanceToLimit(std::uint32_t train) const
{
    const TrainState &state = states[train];
    const TrainRoute &route = network.routes[network.trains[train].route];
    const std::vector<StepEnd> &ends = stepEnds[network.trains[train].route];
    // Sums the held steps from the head and then cuts the last one back to its standing point.
    // With the head 200 m into a 500 m step and a next step of 800 m to stand at 592 m, the result
    // is 892 m.
    double distance = -state.offset;
    for (std::uint32_t k = 0; k <= state.ahead; ++k)
        distance += route.steps[stepAt(route, state, k)].length;
    const std::uint32_t end = stepAt(route, state, state.ahead);
    distance -= route.steps[end].length - ends[end].standAt;
    // A head already past the standing point would give a negative distance, which the square
    // roots built on this value could not take.
    return std::max(0.0, distance);
}

std::uint32_t TrainSimulator::tailSteps(std::uint32_t train) const
{
    // The same walk as the occupations: back from the head over the train's length, on at most
    // kMaxOccupationsPerTrain tracks.
    const TrainSetup &setup = network.trains[train];
    const TrainRoute &route = network.routes[setup.route];
    const TrainState &state = states[train];
    const std::uint32_t stepCount = std::uint32_t(route.steps.size());
    double head = state.offset;
    double tail = setup.length;
    std::uint32_t records = 0;
    std::int64_t previous = -1;
    std::uint32_t deepest = 0;
    // state.behind caps the walk, so a caller wanting the full reach must raise it first, as place
    // does. With offset 50, length 200 and earlier steps of 100 m and 300 m, the tail shrinks to
    // 150, 50 and -250, and the result is 2.
    for (std::uint32_t walked = 0; walked < stepCount && walked <= state.behind && tail > 0; ++walked) {
        const std::uint32_t track = route.steps[stepAt(route, state, -std::int64_t(walked))].track;
        if (records >= kMaxOccupationsPerTrain && previous != std::int64_t(track))
            break;
        // A head at offset 0 has not entered its step yet, so the step uses up neither train
        // length nor a record.
        if (head > 0) {
            if (previous != std::int64_t(track))
                ++records;
            previous = track;
            tail -= head;
            deepest = walked;
        }
        head = route.steps[stepAt(route, state, -std::int64_t(walked) - 1)].length;
    }
    return deepest;
}

bool TrainSimulator::windowFree(std::uint32_t train, const TrainState &state) const
{
    const TrainRoute &route = network.routes[network.trains[train].route];
    if (!state.atStop && network.noStanding[route.steps[state.step].track])
        return false;
    for (std::int64_t k = -std::int64_t(state.behind); k <= std::int64_t(state.ahead); ++k) {
        // holder stores the train index plus one, which leaves 0 for a free track; train 0 appears
        // as 1.
        const std::uint32_t h = holder[route.steps[stepAt(route, state, k)].track];
        if (h != 0 && h != train + 1)
            return false;
    }
    return true;
}

void TrainSimulator::acquire(std::uint32_t train, std::uint32_t track)
{
    // The caller must have made sure that the track is free or already this train's, as windowFree
    // and extend do. Otherwise the count would grow under another train's name.
    if (holder[track] == 0) {
        holder[track] = train + 1;
        if (touched)
            touched->push_back(track);
    }
    // One train can hold a track through several steps, for example where a stop splits it.
    // Counting the steps keeps the track held until the last of them is released.
    ++holds[track];
}

void TrainSimulator::release(std::uint32_t track)
{
    // The first test keeps the unsigned count from wrapping below zero. A report goes out only
    // when the track really becomes free.
    if (holds[track] > 0 && --holds[track] == 0) {
        holder[track] = 0;
        if (touched)
            touched->push_back(track);
    }
}

void TrainSimulator::place(std::uint32_t train)
{
    const TrainSetup &setup = network.trains[train];
    if (setup.inDepot)
        return;
    const TrainRoute &route = network.routes[setup.route];
    const std::uint32_t stepCount = std::uint32_t(route.steps.size());
    TrainState &state = states[train];
    // Where another train already stands, the next free place along the route: at a stop, or
    // on open line, where it cannot stand in the way of a train it waits for.
    for (std::uint32_t attempt = 0; attempt < stepCount; ++attempt) {
        // tailSteps never looks further back than `behind`, so it is set to the whole route for
        // the measurement and then replaced by the result.
        state.behind = stepCount;
        state.ahead = 0;
        state.behind = tailSteps(train);
        const std::uint32_t track = route.steps[state.step].track;
        const bool waitable = state.atStop || network.tracks[track].stationId == 0;
        if (waitable && windowFree(train, state)) {
            // Taken before extend is tried, since extend builds on a window the train already
            // holds.
            for (std::int64_t k = -std::int64_t(state.behind); k <= 0; ++k)
                acquire(train, route.steps[stepAt(route, state, k)].track);
            // Between two signals only with the rest of its block: a train never waits where
            // no signal says why. One placed past its signal is already in the next block.
            const StepEnd &end = stepEnds[setup.route][state.step];
            // A train at a stop passes the first test, because its standing point is the full
            // length of the step. This matters since extend refuses a train that is still
            // dwelling.
            if ((end.blockEnd && state.offset <= end.standAt) || extend(train)) {
                state.placed = true;
                return;
            }
            // A failed extend has acquired nothing and left `ahead` at 0, so releasing these steps
            // undoes the whole attempt.
            for (std::int64_t k = -std::int64_t(state.behind); k <= 0; ++k)
                release(route.steps[stepAt(route, state, k)].track);
        }
        // A waiting train tries the next stop at its platform end, while a running one tries the
        // middle of the following step.
        if (state.atStop) {
            state.step = route.nextStop[(state.step + 1) % stepCount];
            state.offset = route.steps[state.step].length;
        } else {
            state.step = (state.step + 1) % stepCount;
            state.offset = route.steps[state.step].length / 2;
        }
    }
    // After a full round without a free place the train holds nothing, and `placed` is not set, so
    // advance and the write methods treat it as having no position.
    state.behind = 0;
}

bool TrainSimulator::eligibleForFault(std::uint32_t train) const
{
    const TrainSetup &setup = network.trains[train];
    return setup.hasLine && !setup.inDepot && !setup.speedDefaulted;
}

void TrainSimulator::placeDeadlock()
{
    // Two trains of one route, each in its half of a single-track section, heading for the other.
    for (const std::vector<std::uint32_t> &section : network.singleSections) {
        // In a section of 4 tracks, one train is put on track 1 running forward and the other on
        // track 2 running backward, so each needs the track the other holds.
        const std::uint32_t middle = std::uint32_t(section.size() / 2);
        for (std::uint32_t r = 0; r < network.routes.size(); ++r) {
            const TrainRoute &route = network.routes[r];
            std::int64_t onward = -1;
            std::int64_t backward = -1;
            for (std::uint32_t s = 0; s < route.steps.size(); ++s) {
                const RouteStep &step = route.steps[s];
                if (step.track == section[middle - 1] && directionOf(step) > 0)
                    onward = s;
                if (step.track == section[middle] && directionOf(step) < 0)
                    backward = s;
            }
            // A route qualifies only if it runs through the section both ways, with one matching
            // step for each direction.
            if (onward < 0 || backward < 0)
                continue;
            std::vector<std::uint32_t> pair;
            for (std::uint32_t i = 0; i < network.trains.size() && pair.size() < 2; ++i) {
                if (network.trains[i].route == r && eligibleForFault(i))
                    pair.push_back(i);
            }
            if (pair.size() < 2)
                continue;
            for (std::size_t p = 0; p < 2; ++p) {
                TrainState &state = states[pair[p]];
                state.step = std::uint32_t(p == 0 ? onward : backward);
                state.offset = stepEnds[r][state.step].standAt; // head to head at the track's end
                state.speed = 0;
                state.dwell = 0;
                state.atStop = false;
                // Same measurement as in place: the full route first, then the steps the train
                // really covers.
                state.behind = std::uint32_t(route.steps.size());
                state.ahead = 0;
                state.behind = tailSteps(pair[p]);
                for (std::int64_t k = -std::int64_t(state.behind); k <= 0; ++k)
                    acquire(pair[p], route.steps[stepAt(route, state, k)].track);
                state.placed = true;
            }
            // Remembered so that the constructor does not place these two again and
            // chooseStuckTrain does not pick one of them.
            deadlocked = pair;
            return;
        }
    }
    // Thrown out of the constructor, so a network that cannot show the requested deadlock gives no
    // simulator at all.
    throw std::runtime_error("no single-track section with two trains to meet in it");
}

void TrainSimulator::chooseStuckTrain()
{
    for (std::uint32_t i = 0; i < states.size(); ++i) {
        if (eligibleForFault(i) && states[i].placed && !states[i].atStop
            && std::find(deadlocked.begin(), deadlocked.end(), i) == deadlocked.end()) {
            // Only names the train; it runs normally until advanceTrain finds a suitable moment to
            // halt it.
            stuck = i;
            return;
        }
    }
    throw std::runtime_error("no train to stop");
}

bool TrainSimulator::extend(std::uint32_t train)
{
    const TrainSetup &setup = network.trains[train];
    const TrainRoute &route = network.routes[setup.route];
    const std::vector<StepEnd> &ends = stepEnds[setup.route];
    TrainState &state = states[train];
    const std::uint32_t stepCount = std::uint32_t(route.steps.size());
    // A stuck train keeps what it holds but gets nothing more, and a dwelling train takes no way
    // out before its time is up.
    if (state.stuck || (state.atStop && state.dwell > 0))
        return false;
    // The next stop is as far as a train reserves before it has stopped there.
    if (!(state.atStop && state.ahead == 0) && route.steps[stepAt(route, state, state.ahead)].stopAtEnd)
        return false;

    // Records the reservations would take: one per track in a row.
    std::uint32_t records = 0;
    std::int64_t previous = -1;
    // At a stop the current step is behind the train, so counting begins with the next one, as in
    // writeReservations.
    for (std::uint32_t k = state.atStop ? 1 : 0; k <= state.ahead; ++k) {
        const std::uint32_t track = route.steps[stepAt(route, state, k)].track;
        records += previous != std::int64_t(track);
        previous = track;
    }
    // The whole block up to the next signal or stop, and on through the tracks where no train
    // may wait; a block longer than the reservations can hold ends earlier, where one may.
    std::uint32_t target = state.ahead;
    std::uint32_t lastWaitable = state.ahead;
    // Looks ahead for at most one round of the route and changes nothing while looking. If no
    // block end turns up and the limit is not reached, target stays at `ahead` and the call fails.
    for (std::uint32_t k = state.ahead + 1; k <= state.ahead + stepCount; ++k) {
        const std::uint32_t s = stepAt(route, state, k);
        const std::uint32_t track = route.steps[s].track;
        // A block is taken whole or not at all: one track held by another train ends the attempt
        // before anything is acquired.
        if (holder[track] != 0 && holder[track] != train + 1)
            return false;
        records += previous != std::int64_t(track);
        previous = track;
        if (records > kMaxReservationsPerTrain) {
            // If the limit is passed at step 6 and the last step where a train may wait was 4, the
            // window ends at 4. With no such step since `ahead`, the call fails below.
            target = lastWaitable;
            break;
        }
        if (ends[s].mayWait)
            lastWaitable = k;
        if (ends[s].blockEnd) {
            target = k;
            break;
        }
    }
    if (target == state.ahead)
        return false;
    // Reached only after the scan found all these tracks free or already this train's, which is
    // what acquire relies on.
    for (std::uint32_t k = state.ahead + 1; k <= target; ++k)
        acquire(train, route.steps[stepAt(route, state, k)].track);
    state.ahead = target;
    return true;
}

void TrainSimulator::reserveAhead(std::uint32_t train)
{
    const TrainSetup &setup = network.trains[train];
    const TrainState &state = states[train];
    // Braking distance plus the margin: at 20 m/s with a deceleration of 0.5 that is 400 + 150 =
    // 550 m.
    const double wanted = state.speed * state.speed / (2 * setup.deceleration) + kReservationMargin;
    // A successful extend lengthens distanceToLimit, so it must be measured again on each pass.
    for (int blocks = 0; blocks < kMaxBlocksPerTick && distanceToLimit(train) < wanted; ++blocks) {
        if (!extend(train))
            break;
    }
}

void TrainSimulator::releaseTail(std::uint32_t train)
{
    const TrainRoute &route = network.routes[network.trains[train].route];
    TrainState &state = states[train];
    const std::uint32_t tail = std::min(tailSteps(train), state.behind);
    // Frees the steps between the tail and the old end of the window: with `behind` at 5 and the
    // tail 2 steps back, steps 3, 4 and 5 are released.
    for (std::uint32_t k = tail + 1; k <= state.behind; ++k)
        release(route.steps[stepAt(route, state, -std::int64_t(k))].track);
    state.behind = tail;
}

void TrainSimulator::advanceTrain(std::uint32_t train, double seconds, double gameTime)
{
    const TrainSetup &setup = network.trains[train];
    const TrainRoute &route = network.routes[setup.route];
    const std::vector<StepEnd> &ends = stepEnds[setup.route];
    TrainState &state = states[train];
    const std::uint32_t stepCount = std::uint32_t(route.steps.size());
    if (state.atStop) {
        state.speed = 0;
        state.dwell = std::max(0.0, state.dwell - seconds);
        if (state.dwell > 0)
            return;
        reserveAhead(train);
        if (state.ahead == 0)
            return; // ready, but the way out is held
        // Departure: the next step starts where the stop was.
        state.atStop = false;
        state.step = (state.step + 1) % stepCount;
        state.offset = 0;
        // The window itself stays the same, only the head moves within it; the released tail
        // follows in later ticks once the train is running.
        --state.ahead;
        ++state.behind;
        return;
    }

    // Comes before the speed is chosen, so that a block that has just become free already counts
    // in distanceToLimit and the train does not brake for it.
    reserveAhead(train);
    if (stuck == train && !state.stuck && state.speed > 0 && route.steps[stepAt(route, state, state.ahead)].stopAtEnd) {
        // On open line with its way reserved up to the platform: nothing ahead shows a stop.
        const std::uint32_t track = route.steps[state.step].track;
        state.stuck = network.tracks[track].stationId == 0 && !network.noStanding[track];
    }

    const RouteStep &step = route.steps[state.step];
    const double limit = network.tracks[step.track].speedLimit;
    const double wander = 1.0 + 0.05 * std::sin(gameTime * 0.11 + setup.speedPhase);
    // The wander changes the cruising speed by up to 5% either way, but the track's limit still
    // caps the result.
    double target = std::min(limit, setup.maxSpeed * setup.cruiseFactor * wander);
    if (!step.stopAtEnd) {
        // Slow down in time for a lower limit on the next track.
        const RouteStep &next = route.steps[(state.step + 1) % stepCount];
        const double nextLimit = std::min(network.tracks[next.track].speedLimit, setup.maxSpeed);
        const double toStepEnd = std::max(0.0, step.length - state.offset);
        // The speed from which braking reaches the next limit exactly at the step's end: with a
        // limit of 10 m/s, a deceleration of 0.5 and 300 m to go, it is 20 m/s.
        target = std::min(target, std::sqrt(nextLimit * nextLimit + 2 * setup.deceleration * toStepEnd));
    }
    const double toLimit = distanceToLimit(train);
    // The braking curve falls to zero with the distance, so without the creep speed a train would
    // come ever closer to its mark without arriving.
    target = std::min(target, std::max(std::sqrt(2 * setup.deceleration * toLimit), kCreepSpeed));
    if (state.stuck)
        target = 0;

    if (state.speed < target)
        state.speed = std::min(target, state.speed + setup.acceleration * seconds);
    else
        state.speed = std::max(target, state.speed - 2 * setup.deceleration * seconds);

    const double move = state.speed * seconds;
    // A train waiting at a signal comes through here again each tick: its distance is 0, so its
    // speed is set back to 0 until a reservation moves the limit.
    if (move >= toLimit - kArrivalTolerance) {
        // At the end of what it holds: at a stop, or in front of a signal it may not pass yet.
        const std::uint32_t end = stepAt(route, state, state.ahead);
        // The old offset belongs to an earlier step and means nothing on the last one.
        if (end != state.step)
            state.offset = 0;
        state.behind += state.ahead;
        state.ahead = 0;
        state.step = end;
        // The maximum keeps a train that is already past the standing point from being pulled
        // back.
        state.offset = std::max(state.offset, ends[end].standAt);
        state.speed = 0;
        if (route.steps[end].stopAtEnd && state.offset >= route.steps[end].length) {
            state.atStop = true;
            state.dwell = setup.dwellSeconds;
        }
    } else {
        state.offset += move;
        // One tick can cross several short steps. From offset 95 on a 100 m step, a move of 10 m
        // ends 5 m into the next one.
        while (state.ahead > 0 && state.offset >= route.steps[state.step].length) {
            state.offset -= route.steps[state.step].length;
            state.step = (state.step + 1) % stepCount;
            --state.ahead;
            ++state.behind;
        }
        state.offset = std::min(state.offset, route.steps[state.step].length);
    }
    // Must follow the move, because the tail is measured back from the new head position.
    releaseTail(train);
}

void TrainSimulator::advance(double seconds, double gameTime, std::vector<TrackMove> &moves,
                             std::vector<std::uint32_t> &touchedTracks)
{
    // acquire and release report through this pointer during the loop. It is null during
    // construction, so the first placements and reservations are not reported.
    touched = &touchedTracks;
    // Trains move in index order, so a track freed by one train is available to later ones in the
    // same tick and to earlier ones in the next.
    for (std::uint32_t i = 0; i < states.size(); ++i) {
        const TrainSetup &setup = network.trains[i];
        if (setup.inDepot || !states[i].placed)
            continue;
        const TrainRoute &route = network.routes[setup.route];
        const std::uint32_t before = route.steps[states[i].step].track;
        const double offset = states[i].offset;
        advanceTrain(i, seconds, gameTime);
        const std::uint32_t after = route.steps[states[i].step].track;
        // One move covers the whole tick and names only the first and last track, even if the head
        // crossed others between them. Going to another step on the same track gives no move.
        if (before != after)
            moves.push_back({std::int32_t(before), std::int32_t(after)});
        // Reported even without a change of track, because approaches depends on where the head
        // stands relative to a signal. A track can appear more than once in the list.
        if (before != after || offset != states[i].offset)
            touchedTracks.push_back(after);
    }
    touched = nullptr;
}

bool TrainSimulator::approaches(std::int32_t train, std::uint32_t track, double fraction, std::int32_t direction) const
{
    if (train < 0 || std::size_t(train) >= states.size())
        return false;
    const TrainState &state = states[std::size_t(train)];
    const TrainRoute &route = network.routes[network.trains[std::size_t(train)].route];
    // A train at a stop heads on along its next step, once it holds it.
    std::uint32_t first = 0;
    double headFraction = fractionAt(route.steps[state.step], state.offset);
    if (state.atStop) {
        if (state.ahead == 0)
            return false;
        first = 1;
        headFraction = route.steps[stepAt(route, state, 1)].from;
    }
    for (std::uint32_t k = first; k <= state.ahead; ++k) {
        const RouteStep &step = route.steps[stepAt(route, state, k)];
        if (step.track != track)
            continue;
        // The first held step on the signal's track decides, and running against the signal's
        // direction does not count as approaching.
        if (directionOf(step) != direction)
            return false;
        // A later step lies wholly ahead of the head, so the signal on it has not been passed yet.
        if (k != first)
            return true;
        // On the head's own track the positions decide: running forward at 0.4 approaches a signal
        // at 0.6, but at 0.7 it has been passed.
        return direction > 0 ? headFraction < fraction : headFraction > fraction;
    }
    return false;
}

std::vector<std::uint32_t> TrainSimulator::occupiedTracks() const
{
    // A track appears once per train head on it, since SignalController counts these entries into
    // its occupancy.
    std::vector<std::uint32_t> tracks;
    for (std::size_t i = 0; i < states.size(); ++i) {
        const TrainSetup &setup = network.trains[i];
        if (!setup.inDepot && states[i].placed)
            tracks.push_back(network.routes[setup.route].steps[states[i].step].track);
    }
    return tracks;
}

void TrainSimulator::writeTrains(TrainRecord *records, bool whole) const
{
    for (std::size_t i = 0; i < states.size(); ++i) {
        const TrainSetup &setup = network.trains[i];
        TrainRecord &record = records[i];
        // Id and name are written only on a whole pass. Later passes leave them alone, so the same
        // buffer must be given again with the trains in the same order.
        if (whole) {
            record = TrainRecord{};
            record.id = setup.id;
            korvel::setRecordText(record.name, setup.name);
        }
        if (setup.inDepot || !states[i].placed) {
            // Not positioned: whatever the other fields hold must be ignored.
            record.track = network.tracks[setup.staleTrack].id;
            record.speed = 0;
            record.fraction = 0.37;
            record.direction = 1;
            record.flags = 0;
            continue;
        }
        const TrainState &state = states[i];
        const RouteStep &step = network.routes[setup.route].steps[state.step];
        record.track = network.tracks[step.track].id;
        record.fraction = fractionAt(step, state.offset);
        record.direction = directionOf(step);
        record.flags = korvel::TrainPositioned | korvel::TrainSpeedAvailable;
        if (setup.speedDefaulted) {
            record.flags |= korvel::TrainSpeedDefaulted;
            // Such a train reports the lower of the track's limit and its own maximum, not the
            // speed it is really moving at.
            record.speed = std::min(network.tracks[step.track].speedLimit, setup.maxSpeed);
        } else {
            record.speed = state.speed;
        }
    }
}

std::uint32_t TrainSimulator::writePaths(ListExtent *lists, std::uint64_t *pool, std::uint32_t capacity) const
{
    std::uint32_t used = 0;
    for (std::size_t i = 0; i < states.size(); ++i) {
        const TrainSetup &setup = network.trains[i];
        if (!options.paths || setup.inDepot || !states[i].placed) {
            // A count of -1 marks a train without any path, which differs from the count of 0
            // given below for an empty one.
            lists[i] = {0, -1};
            continue;
        }
        ListExtent &list = lists[i];
        list = {used, 0};
        if (!setup.hasLine)
            continue; // shunting moves have no calculated path, but an empty one
        const TrainRoute &route = network.routes[setup.route];
        const std::uint32_t stepCount = std::uint32_t(route.steps.size());
        const TrainState &state = states[i];
        std::uint32_t step = state.atStop ? (state.step + 1) % stepCount : state.step;
        const std::uint32_t stop = route.nextStop[step];
        std::int64_t previous = -1;
        for (std::uint32_t walked = 0; walked < stepCount; ++walked) {
            const std::uint32_t track = route.steps[step].track;
            if (std::int64_t(track) != previous) {
                // A path that meets either limit is cut short there but keeps the tracks already
                // written.
                if (used >= capacity || std::uint32_t(list.count) >= kMaxPathTracks)
                    break;
                pool[used++] = network.tracks[track].id;
                ++list.count;
                previous = track;
            }
            // Tested after the track is written, so the stop's own track is part of the path.
            if (step == stop)
                break;
            step = (step + 1) % stepCount;
        }
    }
    return used;
}

std::uint32_t TrainSimulator::writeReservations(TrackUsageRecord *records, std::uint32_t capacity) const
{
    // What each train holds ahead of its head, up to the end of its way.
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < states.size() && count < capacity; ++i) {
        const TrainSetup &setup = network.trains[i];
        if (setup.inDepot || !states[i].placed)
            continue;
        const TrainRoute &route = network.routes[setup.route];
        const TrainState &state = states[i];
        const std::uint32_t first = count;
        // One pass adds at most one record, so checking the capacity once per step is enough.
        for (std::uint32_t k = state.atStop ? 1 : 0; k <= state.ahead && count < capacity; ++k) {
            const RouteStep &current = route.steps[stepAt(route, state, k)];
            // The first step begins at the head, and later ones are covered from their start.
            const double from = fractionAt(current, k == 0 ? state.offset : 0.0);
            count = appendUsage(records, count, first, setup.id, network.tracks[current.track].id, from, current.to);
        }
    }
    return count;
}

std::uint32_t TrainSimulator::writeOccupations(TrackUsageRecord *records, std::uint32_t capacity) const
{
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < states.size() && count < capacity; ++i) {
        const TrainSetup &setup = network.trains[i];
        if (setup.inDepot || !states[i].placed)
            continue;
        const TrainRoute &route = network.routes[setup.route];
        const std::uint32_t stepCount = std::uint32_t(route.steps.size());
        const TrainState &state = states[i];
        // From the head back along the route over the tracks it still holds (tailSteps).
        double head = state.offset;
        double tail = setup.length;
        const std::uint32_t first = count;
        for (std::uint32_t walked = 0; walked < stepCount && walked <= state.behind && count < capacity && tail > 0;
             ++walked) {
            const RouteStep &current = route.steps[stepAt(route, state, -std::int64_t(walked))];
            const std::uint64_t track = network.tracks[current.track].id;
            if (count - first >= kMaxOccupationsPerTrain && records[count - 1].track != track)
                break;
            if (head > 0) {
                // With 50 m of train left and the head end at 300 m, the record covers 250 to 300
                // m. If the train reaches beyond the step, the maximum ends the record at the
                // step's start.
                count = appendUsage(records, count, first, setup.id, track,
                                    fractionAt(current, std::max(0.0, head - tail)), fractionAt(current, head));
                tail -= head;
            }
            // Further back the train fills a step from its far end, so the whole length takes the
            // place of the head's offset.
            head = route.steps[stepAt(route, state, -std::int64_t(walked) - 1)].length;
        }
    }
    return count;
}

} // namespace standin
