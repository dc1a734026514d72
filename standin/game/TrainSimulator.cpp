/*
 * Keeps one position per train, as a route step and metres into it, and derives the published
 * records from that. advance() changes the states; the write methods only read them, so calls made
 * between two advances describe the same instant. Entry i of the states belongs to train i of the
 * network, which is held by reference and must outlive the simulator. A waiting train stays at the
 * end of its stop step with dwell above zero, and paths and reservations therefore start from the
 * step after it.
 */
#include "TrainSimulator.h"

#include <algorithm>
#include <cmath>

namespace standin {

namespace {

constexpr double kArrivalTolerance = 0.05; // metres
constexpr double kCreepSpeed = 0.6;        // m/s: the last metres before the stop mark
constexpr double kReservationMargin = 150; // metres reserved beyond the braking distance

// Extends the last record when it covers the same track (a stop splits one track into two steps).
std::uint32_t appendUsage(TrackUsageRecord *records, std::uint32_t count, std::uint32_t firstOfTrain,
                          std::uint64_t train, std::uint64_t track, double a, double b)
{
    // A step may run down its track, so the ends are sorted and the direction is lost here.
    const double begin = std::min(a, b);
    const double end = std::max(a, b);
    // The comparison with firstOfTrain keeps a train from extending the record of the train before
    // it. Within one train, 0.2 to 0.5 followed by 0.5 to 0.9 on the same track becomes 0.2 to
    // 0.9.
    if (count > firstOfTrain && records[count - 1].track == track) {
        records[count - 1].begin = std::min(records[count - 1].begin, begin);
        records[count - 1].end = std::max(records[count - 1].end, end);
        return count;
    }
    records[count] = {train, track, begin, end};
    return count + 1;
}

} // namespace

TrainSimulator::TrainSimulator(const RailNetwork &network, bool pathsAvailable)
    : network(network)
    , pathsAvailable(pathsAvailable)
    , states(network.trains.size())
{
    for (std::size_t i = 0; i < network.trains.size(); ++i) {
        const TrainSetup &setup = network.trains[i];
        const TrainRoute &route = network.routes[setup.route];
        TrainState &state = states[i];
        // A start distance beyond the route's length wraps round to its beginning.
        const double distance = std::fmod(setup.startDistance, route.length);
        // Finds the first step that starts after the distance; the one before it contains the
        // train. With starts 0, 400 and 900 and a distance of 500, the search gives index 2, so
        // the train is on step 1 at offset 100.
        const auto after = std::upper_bound(route.startDistance.begin(), route.startDistance.end(), distance);
        state.step = std::uint32_t(std::max<std::ptrdiff_t>(0, after - route.startDistance.begin() - 1));
        const RouteStep &step = route.steps[state.step];
        state.offset = std::clamp(distance - route.startDistance[state.step], 0.0, step.length);
        if (i % 4 == 0) {
            // Some trains begin the run waiting at a platform.
            state.step = route.nextStop[state.step];
            state.offset = route.steps[state.step].length;
            // The remaining wait varies from 20 % to about 89 % of the full dwell, which spreads
            // the first departures. Train 4 gets 0.2 + 0.8 * 4/7, about 66 %.
            state.dwell = setup.dwellSeconds * (0.2 + 0.8 * double(i % 7) / 7.0);
        } else {
            const double limit = network.tracks[step.track].speedLimit;
            state.speed = std::min(limit, setup.maxSpeed) * setup.cruiseFactor * 0.8;
        }
    }
}

double TrainSimulator::fractionAt(const RouteStep &step, double offset) const
{
    // A step without length would divide by zero below.
    if (step.length <= 0)
        return step.to;
    // Steps can run either way: from 1 to 0 over 200 m, an offset of 50 m gives 0.75.
    const double fraction = step.from + (step.to - step.from) * std::clamp(offset / step.length, 0.0, 1.0);
    // Rounding must not carry a position past the track's end.
    return std::clamp(fraction, 0.0, 1.0);
}

double TrainSimulator::distanceToStop(const TrainRoute &route, const TrainState &state) const
{
    // The next stop may be the current step itself, in which case only the rest of this step
    // counts.
    const std::uint32_t stop = route.nextStop[state.step];
    double distance = route.startDistance[stop] + route.steps[stop].length
        - (route.startDistance[state.step] + state.offset);
    // A negative result means the stop lies beyond the point where the route starts over. On a
    // 1000 m route, a train at 900 m with a stop at 100 m gets -800, corrected to 200.
    if (distance < 0)
        distance += route.length;
    return distance;
}

void TrainSimulator::advanceTrain(const TrainSetup &setup, TrainState &state, double seconds, double gameTime)
{
    const TrainRoute &route = network.routes[setup.route];
    const std::uint32_t stepCount = std::uint32_t(route.steps.size());
    // Waiting uses up the whole call: the train departs at the start of the next step, and time
    // left over from the dwell is not turned into movement.
    if (state.dwell > 0) {
        state.speed = 0;
        state.dwell -= seconds;
        if (state.dwell <= 0) {
            // Departure: the next step starts where the stop was.
            state.dwell = 0;
            state.step = (state.step + 1) % stepCount;
            state.offset = 0;
        }
        return;
    }

    const RouteStep &step = route.steps[state.step];
    const double limit = network.tracks[step.track].speedLimit;
    const double wander = 1.0 + 0.05 * std::sin(gameTime * 0.11 + setup.speedPhase);
    // The track limit stays outside the product, so the 5 % variation cannot lift the target above
    // it.
    double target = std::min(limit, setup.maxSpeed * setup.cruiseFactor * wander);
    if (!step.stopAtEnd) {
        // Slow down in time for a lower limit on the next track.
        const RouteStep &next = route.steps[(state.step + 1) % stepCount];
        const double nextLimit = std::min(network.tracks[next.track].speedLimit, setup.maxSpeed);
        const double toStepEnd = std::max(0.0, step.length - state.offset);
        // Highest speed from which the planned deceleration still reaches the next limit at the
        // step's end. For a next limit of 20 m/s, 0.5 m/s² and 300 m left, it is the root of 400 +
        // 300, about 26.5 m/s.
        target = std::min(target, std::sqrt(nextLimit * nextLimit + 2 * setup.deceleration * toStepEnd));
    }
    const double toStop = distanceToStop(route, state);
    // The braking curve falls to zero at the stop mark, and following it exactly would make the
    // last metres endless. With 0.5 m/s² and 0.1 m left it gives 0.32 m/s, which the floor raises
    // to 0.6.
    target = std::min(target, std::max(std::sqrt(2 * setup.deceleration * toStop), kCreepSpeed));

    // Slowing down may use twice the deceleration the curves are computed with, so a train that is
    // above its curve can get back to it.
    if (state.speed < target)
        state.speed = std::min(target, state.speed + setup.acceleration * seconds);
    else
        state.speed = std::max(target, state.speed - 2 * setup.deceleration * seconds);

    const double move = state.speed * seconds;
    // Tested before the offset moves, so a long time step cannot carry a train past its stop. The
    // position is set exactly to the end of the stop step, whatever small distance was left or
    // overrun.
    if (move >= toStop - kArrivalTolerance) {
        state.step = route.nextStop[state.step];
        state.offset = route.steps[state.step].length;
        state.speed = 0;
        state.dwell = setup.dwellSeconds;
        return;
    }
    state.offset += move;
    // One call can cross several short steps. The arrival test above has already kept the move
    // short of the stop, so none is skipped here.
    while (state.offset >= route.steps[state.step].length) {
        state.offset -= route.steps[state.step].length;
        state.step = (state.step + 1) % stepCount;
    }
}

void TrainSimulator::advance(double seconds, double gameTime, std::vector<TrackMove> &moves)
{
    for (std::size_t i = 0; i < states.size(); ++i) {
        const TrainSetup &setup = network.trains[i];
        if (setup.inDepot)
            continue;
        const TrainRoute &route = network.routes[setup.route];
        const std::uint32_t before = route.steps[states[i].step].track;
        advanceTrain(setup, states[i], seconds, gameTime);
        const std::uint32_t after = route.steps[states[i].step].track;
        // Only the tracks before and after the call are compared. Crossing several gives a single
        // move from first to last, and passing to another step on the same track gives none.
        if (before != after)
            moves.push_back({std::int32_t(before), std::int32_t(after)});
    }
}

std::vector<std::uint32_t> TrainSimulator::occupiedTracks() const
{
    std::vector<std::uint32_t> tracks;
    for (std::size_t i = 0; i < states.size(); ++i) {
        const TrainSetup &setup = network.trains[i];
        // These are indices into network.tracks, not track ids.
        if (!setup.inDepot)
            tracks.push_back(network.routes[setup.route].steps[states[i].step].track);
    }
    return tracks;
}

void TrainSimulator::writeTrains(TrainRecord *records, bool whole) const
{
    for (std::size_t i = 0; i < states.size(); ++i) {
        const TrainSetup &setup = network.trains[i];
        TrainRecord &record = records[i];
        // Ids and names are written only here, so a record needs one whole write before the
        // shorter updates make sense.
        if (whole) {
            record = TrainRecord{};
            record.id = setup.id;
            korvel::setRecordText(record.name, setup.name);
        }
        if (setup.inDepot) {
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
        record.direction = step.to >= step.from ? 1 : -1;
        record.flags = korvel::TrainPositioned | korvel::TrainSpeedAvailable;
        // The flag tells the reader that the speed is a ceiling, the lower of track limit and
        // train maximum, and not the simulated speed.
        if (setup.speedDefaulted) {
            record.flags |= korvel::TrainSpeedDefaulted;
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
        // A count of -1 says that no path is available, as distinct from the count of 0 for an
        // empty one.
        if (!pathsAvailable || setup.inDepot) {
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
        // A waiting train already stands at its stop, so its path begins with the next step and
        // leads to the stop after that.
        std::uint32_t step = state.dwell > 0 ? (state.step + 1) % stepCount : state.step;
        const std::uint32_t stop = route.nextStop[step];
        std::int64_t previous = -1;
        for (std::uint32_t walked = 0; walked < stepCount; ++walked) {
            const std::uint32_t track = route.steps[step].track;
            // Successive steps on one track give one id: tracks 4, 4, 7 are written as 4, 7.
            if (std::int64_t(track) != previous) {
                // A full pool or list ends the path early without an error; the count still
                // matches the ids written.
                if (used >= capacity || std::uint32_t(list.count) >= kMaxPathTracks)
                    break;
                pool[used++] = network.tracks[track].id;
                ++list.count;
                previous = track;
            }
            // Checked after the track was added, so the path includes the track of the stop.
            if (step == stop)
                break;
            step = (step + 1) % stepCount;
        }
    }
    return used;
}

std::uint32_t TrainSimulator::writeReservations(TrackUsageRecord *records, std::uint32_t capacity) const
{
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < states.size() && count < capacity; ++i) {
        const TrainSetup &setup = network.trains[i];
        if (setup.inDepot)
            continue;
        const TrainRoute &route = network.routes[setup.route];
        const std::uint32_t stepCount = std::uint32_t(route.steps.size());
        const TrainState &state = states[i];
        std::uint32_t step = state.step;
        double offset = state.offset;
        if (state.dwell > 0) {
            step = (step + 1) % stepCount;
            offset = 0;
        }
        // Braking distance plus the margin: 20 m/s at 0.5 m/s² needs 400 m, so 550 m are wanted. A
        // standing train still asks for 150 m.
        const double wanted = state.speed * state.speed / (2 * setup.deceleration) + kReservationMargin;
        const std::uint32_t first = count;
        double reserved = 0;
        for (std::uint32_t walked = 0; walked < stepCount && count < capacity; ++walked) {
            if (count - first >= kMaxReservationsPerTrain)
                break;
            const RouteStep &current = route.steps[step];
            count = appendUsage(records, count, first, setup.id, network.tracks[current.track].id,
                                fractionAt(current, offset), current.to);
            reserved += current.length - offset;
            // A reservation does not go beyond a stop. Elsewhere it covers at least two steps,
            // even when the first alone is long enough.
            if (current.stopAtEnd || (reserved >= wanted && walked >= 1))
                break;
            step = (step + 1) % stepCount;
            offset = 0;
        }
    }
    return count;
}

std::uint32_t TrainSimulator::writeOccupations(TrackUsageRecord *records, std::uint32_t capacity) const
{
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < states.size() && count < capacity; ++i) {
        const TrainSetup &setup = network.trains[i];
        if (setup.inDepot)
            continue;
        const TrainRoute &route = network.routes[setup.route];
        const std::uint32_t stepCount = std::uint32_t(route.steps.size());
        const TrainState &state = states[i];
        // From the head back along the route, over at most two tracks.
        std::uint32_t step = state.step;
        // head is the position in the current step, tail the train length still to be placed. A
        // 200 m train at offset 50 covers those 50 m and then the last 150 m of the step behind.
        double head = state.offset;
        double tail = setup.length;
        const std::uint32_t first = count;
        for (std::uint32_t walked = 0; walked < stepCount && count < capacity && tail > 0; ++walked) {
            const RouteStep &current = route.steps[step];
            const std::uint64_t track = network.tracks[current.track].id;
            // At the record limit the walk goes on only while the step lies on the last record's
            // track, because that extends the record and adds none.
            if (count - first >= kMaxOccupationsPerTrain && records[count - 1].track != track)
                break;
            // A head exactly at the start of a step covers nothing there, so the walk moves on to
            // the step behind.
            if (head > 0) {
                count = appendUsage(records, count, first, setup.id, track,
                                    fractionAt(current, std::max(0.0, head - tail)), fractionAt(current, head));
                tail -= head;
            }
            // stepCount is added first because the index is unsigned; step 0 leads to the last
            // step.
            step = (step + stepCount - 1) % stepCount;
            head = route.steps[step].length;
        }
    }
    return count;
}

} // namespace standin
