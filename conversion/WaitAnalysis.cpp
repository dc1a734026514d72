/*
 * Explains why trains stand still: at a platform, at a signal, behind another train, or in a ring
 * of trains waiting for each other. For each capture estimateSpeeds() must run before analyse(),
 * because analyse() ends by replacing the remembered positions that the estimate is measured from.
 * analyse() indexes track holders and signals, follows each standing train's path to what blocks
 * it, looks for cycles among the blockers, and then dates stops and alerts from the previous
 * capture's. One object therefore has to see the captures of one run in time order.
 */
#include "WaitAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace tarvo {

namespace {

constexpr double kKmhPerMs = 3.6;
constexpr std::uint32_t npos = IdIndex::npos;
constexpr float kUnknownLength = -2; // trackLength gives -1 or a length

bool speedMeasured(const TrainEntry &train)
{
    // A defaulted speed is a number the train was given without a measurement, so a 0 there does
    // not prove that it stands.
    return train.speedAvailable && !train.speedDefaulted;
}

bool recordSpeedMeasured(const TrainRecord &record)
{
    return (record.flags & korvel::TrainSpeedAvailable) && !(record.flags & korvel::TrainSpeedDefaulted);
}

// +1 when a train running from track `from` to track `to` (ids, 0: none) goes through `node`'s
// track towards its linkB, -1 towards its linkA, 0 when its links do not tell.
int senseThrough(const GeometryNode &node, std::uint64_t from, std::uint64_t to)
{
    // With linkA 4 and linkB 6, a run from 4 to 6 gives 1 and from 6 to 4 gives -1; one known end
    // is enough. The tests against 0 keep an unknown id from matching a link that is 0 because the
    // track ends there.
    if ((to != 0 && node.linkB == to) || (from != 0 && node.linkA == from))
        return 1;
    if ((to != 0 && node.linkA == to) || (from != 0 && node.linkB == from))
        return -1;
    return 0;
}

int signOf(int direction)
{
    return direction > 0 ? 1 : direction < 0 ? -1 : 0;
}

// The kinds of signal that tell a train to stand or go: one-way, platform stop, path (exit and
// block) signals and no-entry boards. Balises, markers and codes the game does not document do not.
bool governs(std::int32_t kind)
{
    return kind == korvel::SignalOneWay || kind == korvel::SignalPlatformStop || kind == korvel::SignalPath
        || kind == korvel::SignalNoEntry;
}

// Signals are grouped per track by the sense of the trains they face.
std::size_t groupOf(std::int32_t direction)
{
    // The group number is also a bit position in blockSenses: 0 for positive directions, 1 for
    // negative ones, 2 for signals without a direction.
    return direction > 0 ? 0 : direction < 0 ? 1 : 2;
}

} // namespace

bool WaitAnalysis::stopping(std::int32_t nativeState)
{
    return nativeState == 3 || nativeState == 4 || nativeState == 14 || nativeState == 15;
}

// Estimates a track's length from node positions: half the distance to each linked neighbour,
// added up. Neighbours 100 and 60 away give 50 + 30 = 80. With only the first one known, its half
// is doubled to 100. The result is -1 when neither side is usable.
double WaitAnalysis::trackLength(const NetworkGeometry &geometry, std::uint32_t node)
{
    const std::vector<GeometryNode> &nodes = geometry.nodes();
    if (node >= nodes.size())
        return -1;
    const GeometryNode &self = nodes[node];
    double sum = 0;
    int sides = 0;
    for (const std::uint64_t link : {self.linkA, self.linkB}) {
        const std::uint32_t other = link == 0 ? npos : geometry.nodeOf(link);
        // A link that is absent, unknown or leads back to the same node says nothing about the
        // length.
        if (other == npos || other == node)
            continue;
        const double half = std::hypot(nodes[other].x - self.x, nodes[other].y - self.y) / 2;
        if (!std::isfinite(half))
            continue;
        sum += half;
        ++sides;
    }
    const double length = sides == 2 ? sum : 2 * sum;
    return sides > 0 && std::isfinite(length) && length > 0 ? length : -1;
}

// Caches trackLength per node for one geometry revision. A node of npos lies past the end of the
// list and gives -1, so callers can pass the result of nodeOf unchecked.
double WaitAnalysis::lengthOf(const NetworkGeometry &geometry, std::uint32_t node)
{
    // Node numbers belong to one revision, so a new one discards every cached length.
    if (geometry.revision() != lengthsRevision) {
        lengthsRevision = geometry.revision();
        lengths.assign(geometry.nodes().size(), kUnknownLength);
    }
    if (node >= lengths.size())
        return -1;
    // A failed estimate is stored as -1, which differs from the unknown mark, so it is not tried
    // again. Both marks are exact in a float, which makes the equality test reliable.
    if (lengths[node] == kUnknownLength)
        lengths[node] = float(trackLength(geometry, node));
    return double(lengths[node]);
}

// Judges the speed of positioned trains without a measured one by how far they moved since the
// last analysed capture. A train that cannot be judged stays unknown, which is not the same as 0:
// analyse() takes a known 0 as standing.
void WaitAnalysis::estimateSpeeds(const Snapshot &snapshot, const NetworkGeometry &geometry, qint64 momentMs,
                                  std::vector<SpeedEstimate> &estimates)
{
    const std::size_t count = snapshot.trains.size();
    estimates.assign(count, SpeedEstimate{});
    const qint64 interval = momentMs - lastMomentMs;
    // Without an earlier capture, or when the clock stood still or went back, there is no time
    // span to divide by.
    if (lastMomentMs == 0 || interval <= 0 || positions.empty())
        return;
    const double seconds = double(interval) / 1000.0;
    for (std::size_t i = 0; i < count; ++i) {
        const TrainRecord &record = snapshot.trains[i];
        if (recordSpeedMeasured(record) || !(record.flags & korvel::TrainPositioned))
            continue;
        const Position *was = nullptr;
        // The train list rarely changes order, so the same position is tried before the index.
        if (i < positions.size() && positions[i].train == record.id) {
            was = &positions[i];
        } else if (const std::uint32_t found = positionIndex.find(record.id); found != npos) {
            was = &positions[found];
        }
        if (!was || !was->positioned)
            continue;
        // An unmoved train needs no track length, so it is known to stand even where the geometry
        // gives none.
        if (was->track == record.track && was->fraction == record.fraction) {
            estimates[i] = {0, true};
            continue;
        }
        const double here = lengthOf(geometry, geometry.nodeOf(record.track));
        double metres = -1;
        // On the same track the change in fraction is scaled by the length. From 0.20 to 0.25 on
        // 80 m is 4 m; over 250 ms that is 16 m/s, or 57.6 km/h.
        if (was->track == record.track) {
            if (here >= 0)
                metres = std::abs(record.fraction - was->fraction) * here;
        } else if (const double there = lengthOf(geometry, geometry.nodeOf(was->track)); here >= 0 && there >= 0) {
            // What it still had of the track it left, and what it ran of the one it is on.
            const double left = was->direction < 0 ? was->fraction : 1 - was->fraction;
            const double ran = record.direction < 0 ? 1 - record.fraction : record.fraction;
            // The two tracks are taken as neighbours. Leaving a 60 m track at 0.9 and standing at
            // 0.1 of an 80 m one, both forwards, gives 6 + 8 = 14 m. The clamps keep a fraction
            // outside 0 to 1 from adding or removing distance.
            metres = std::clamp(left, 0.0, 1.0) * there + std::clamp(ran, 0.0, 1.0) * here;
        }
        if (metres >= 0 && std::isfinite(metres))
            estimates[i] = {metres / seconds * kKmhPerMs, true};
    }
}

// Stores what the next estimateSpeeds() measures from. Unpositioned trains are stored too, with
// their flag off, so that positions stay parallel to the train records.
void WaitAnalysis::remember(const Snapshot &snapshot, qint64 momentMs)
{
    const std::size_t count = snapshot.trains.size();
    positions.resize(count);
    positionIndex.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const TrainRecord &record = snapshot.trains[i];
        positions[i] = {record.id, record.track, record.fraction, int(record.direction),
                        bool(record.flags & korvel::TrainPositioned)};
        positionIndex.insert(record.id, std::uint32_t(i));
    }
    lastMomentMs = momentMs;
}

void WaitAnalysis::indexSignals(const Snapshot &snapshot)
{
    // Signals hardly ever change: a capture that did not share them with the one before is
    // compared with them, which costs a fraction of indexing them again.
    if (signalsIndexed
        && (indexedSignals.sharesRecordsWith(snapshot.signalRecords)
            || (indexedSignals.size() == snapshot.signalRecords.size()
                && (snapshot.signalRecords.empty()
                    || std::memcmp(indexedSignals.data(), snapshot.signalRecords.data(),
                                   snapshot.signalRecords.size() * sizeof(::SignalRecord))
                           == 0)))) {
        // The new table is taken even when its contents are equal: if the next capture shares it,
        // the cheap test succeeds and the byte comparison is skipped.
        indexedSignals = snapshot.signalRecords;
        return;
    }
    indexedSignals = snapshot.signalRecords;
    signalsIndexed = true;
    // Per track and sense, the signals that can hold a train, along the track: a query is then a
    // binary search, however many signals share a track.
    const std::size_t count = snapshot.signalRecords.size();
    signalTrackIndex.reserve(count);
    blockIndex.reserve(count);
    blockSenses.clear();
    std::vector<std::uint32_t> slotOf(count, npos);
    std::uint32_t tracks = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const ::SignalRecord &signal = snapshot.signalRecords[i];
        // Block signals are noted before the filter below, because closing a block depends on
        // their track and sense but not on their place along it.
        if (signal.kind == korvel::SignalPath) {
            std::uint32_t block = blockIndex.find(signal.track);
            if (block == npos) {
                block = std::uint32_t(blockSenses.size());
                blockIndex.insert(signal.track, block);
                blockSenses.push_back(0);
            }
            // One bit per group: a track with a forward signal and one without a direction ends up
            // with 0b101.
            blockSenses[block] |= std::uint8_t(1u << groupOf(signal.direction));
        }
        // A fraction that is not a number would break the ordering that the sort below relies on.
        if (!governs(signal.kind) || !std::isfinite(signal.fraction))
            continue;
        std::uint32_t slot = signalTrackIndex.find(signal.track);
        if (slot == npos) {
            slot = tracks++;
            signalTrackIndex.insert(signal.track, slot);
        }
        slotOf[i] = slot;
    }
    // Each track has three groups, and each count is stored one place later so that the running
    // sum turns counts into starts. One track with two forward signals and one without a direction
    // gives 0, 2, 0, 1 and then 0, 2, 2, 3: group 1 is empty and group 2 runs from 2 to 3. The
    // extra last element closes the final group.
    signalStart.assign(std::size_t(tracks) * 3 + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (slotOf[i] != npos)
            ++signalStart[slotOf[i] * 3 + groupOf(snapshot.signalRecords[i].direction) + 1];
    }
    std::partial_sum(signalStart.begin(), signalStart.end(), signalStart.begin());
    signalOrder.assign(signalStart.back(), 0);
    // The write cursors are a copy, because signalStart must still hold the group bounds
    // afterwards.
    std::vector<std::uint32_t> fill(signalStart.begin(), signalStart.end() - 1);
    for (std::size_t i = 0; i < count; ++i) {
        if (slotOf[i] != npos)
            signalOrder[fill[slotOf[i] * 3 + groupOf(snapshot.signalRecords[i].direction)]++] = std::uint32_t(i);
    }
    for (std::size_t group = 0; group + 1 < signalStart.size(); ++group) {
        // The stable sort keeps signals at the same fraction in record order, so the choice among
        // them does not vary.
        std::stable_sort(signalOrder.begin() + signalStart[group], signalOrder.begin() + signalStart[group + 1],
                         [&](std::uint32_t l, std::uint32_t r) {
                             return snapshot.signalRecords[l].fraction < snapshot.signalRecords[r].fraction;
                         });
    }
}

// Builds two views of the usage records: for each track who occupies and who reserves it, and for
// each train the tracks it holds. A capture without one of the tables simply adds nothing from it.
void WaitAnalysis::indexUsage(const Snapshot &snapshot)
{
    const std::size_t reserved = snapshot.reservations ? snapshot.reservations->size() : 0;
    const std::size_t occupied = snapshot.occupations ? snapshot.occupations->size() : 0;
    holderIndex.reserve(reserved + occupied);
    holders.clear();
    const std::size_t trainCount = snapshot.trains.size();
    usageStart.assign(trainCount + 1, 0);
    usageHolders.clear();
    std::vector<std::uint32_t> trainOf; // per usage record: its train's position, npos for none
    trainOf.reserve(reserved + occupied);
    std::uint64_t lastTrain = 0;
    std::uint32_t lastPosition = npos;
    const auto add = [&](const std::vector<TrackUsageRecord> &records, bool occupation) {
        for (const TrackUsageRecord &usage : records) {
            std::uint32_t held = holderIndex.find(usage.track);
            if (held == npos) {
                held = std::uint32_t(holders.size());
                holderIndex.insert(usage.track, held);
                holders.push_back({});
            }
            std::uint64_t &who = occupation ? holders[held].occupant : holders[held].reserver;
            // The first train recorded for a track keeps it; later records do not replace it.
            // Occupant and reserver are kept apart because they lead to different causes.
            if (who == 0)
                who = usage.train;
            // A train's records come together: its position is looked up once for them.
            if (usage.train != lastTrain || trainOf.empty()) {
                // The test for an empty trainOf forces a lookup for the very first record, whose
                // train id could equal the starting value of lastTrain.
                const TrainRecord *train = snapshot.trains.find(usage.train);
                lastTrain = usage.train;
                lastPosition = train ? std::uint32_t(train - snapshot.trains.data()) : npos;
            }
            const std::uint32_t position = lastPosition;
            trainOf.push_back(position);
            // Until the end of this method usageHolders follows the record order; only then is it
            // regrouped by train.
            usageHolders.push_back(held);
            if (position != npos)
                ++usageStart[position + 1];
        }
    };
    if (snapshot.occupations)
        add(*snapshot.occupations, true);
    if (snapshot.reservations)
        add(*snapshot.reservations, false);
    // Per train, the tracks it holds.
    std::partial_sum(usageStart.begin(), usageStart.end(), usageStart.begin());
    // A counting sort by train: afterwards the tracks of train i lie from usageStart[i] up to
    // usageStart[i + 1]. Records of trains that are not in the capture are left out here, but
    // their tracks still count as held.
    std::vector<std::uint32_t> byTrain(usageStart.back());
    std::vector<std::uint32_t> fill(usageStart.begin(), usageStart.end() - 1);
    for (std::size_t k = 0; k < trainOf.size(); ++k) {
        if (trainOf[k] != npos)
            byTrain[fill[trainOf[k]]++] = usageHolders[k];
    }
    usageHolders = std::move(byTrain);
}

const WaitAnalysis::Stop *WaitAnalysis::stopOf(std::uint64_t train) const
{
    // Looks in the previous capture's stops. Null means the train was not standing then. The
    // pointer is good only until analyse() replaces the list at its end.
    const std::uint32_t found = stopIndex.find(train);
    return found == npos ? nullptr : &stops[found];
}

// Works in four passes: a cause for each standing train, cycles among the trains they wait for,
// start times and alerts, then sorting and sharing of the results. The stops and cycle alerts of
// the last capture are read throughout and replaced only after the third pass. `trains` must be
// parallel to the snapshot's train records.
WaitAnalysis::Result WaitAnalysis::analyse(const Snapshot &snapshot, const std::vector<TrainEntry> &trains,
                                           const NetworkGeometry &geometry,
                                           const QHash<std::uint64_t, QString> *stationNames, qint64 momentMs,
                                           const WaitSettings &settings)
{
    indexUsage(snapshot);
    indexSignals(snapshot);
    const std::vector<GeometryNode> &nodes = geometry.nodes();
    const std::size_t count = std::min(trains.size(), snapshot.trains.size());

    // The signal at the end of `track` for a train running through it in `sense` (0: unknown):
    // the last one it meets there of those that face it and can hold it. A signal governs the way
    // out of its track in its direction, wherever it stands along it.
    const auto lastSignal = [&](std::uint64_t track, int sense) -> const ::SignalRecord * {
        const std::uint32_t slot = signalTrackIndex.find(track);
        if (slot == npos)
            return nullptr;
        const ::SignalRecord *best = nullptr;
        for (const std::size_t group : {std::size_t(0), std::size_t(1), std::size_t(2)}) {
            // Signals facing the other way are skipped; those without a direction count both ways,
            // and an unknown sense lets all three groups through.
            if ((sense > 0 && group == 1) || (sense < 0 && group == 0))
                continue;
            const std::uint32_t begin = signalStart[slot * 3 + group], end = signalStart[slot * 3 + group + 1];
            if (begin == end)
                continue;
            // Each group is sorted by fraction, so the last signal met is the group's end when
            // running up the track and its start when running down.
            const ::SignalRecord &found = snapshot.signalRecords[signalOrder[sense < 0 ? begin : end - 1]];
            if (!best || (sense >= 0 ? found.fraction > best->fraction : found.fraction < best->fraction))
                best = &found;
        }
        return best;
    };
    const auto senseOn = [&](std::uint32_t node, std::uint64_t from, std::uint64_t to) {
        return node != npos ? senseThrough(nodes[node], from, to) : 0;
    };

    std::vector<TrainWait> waits;
    waits.reserve(stops.size() + 16);
    // These three lists are matched to waits by position, so waits must not be reordered before
    // the cycle search is done.
    std::vector<std::uint64_t> heldBy;   // per wait: the train holding the track beyond what it holds
    std::vector<double> reachOfTrack;    // per wait: metres to that track
    std::vector<std::uint64_t> beyondOf; // per wait: that track
    for (std::size_t i = 0; i < count; ++i) {
        const TrainEntry &train = trains[i];
        if (!train.positioned)
            continue;
        if (snapshot.trains.hasDuplicateIds() && snapshot.trains.find(train.id) != &snapshot.trains[i])
            continue; // a repeated id is the first record's train
        // A train whose speed is neither measured nor estimated is not taken as standing and gets
        // no wait.
        const bool standing = speedMeasured(train) ? train.speed == 0 : (train.speedEstimated && train.estimatedSpeed == 0);
        if (!standing)
            continue;

        // Stamping marks all tracks of this train, and the next train's number makes the marks
        // void without clearing them. Counting from 1 leaves 0 for tracks nobody in this loop has
        // stamped.
        const auto stamp = std::uint32_t(i + 1);
        for (std::uint32_t k = usageStart[i]; k < usageStart[i + 1]; ++k)
            holders[usageHolders[k]].stamp = stamp;
        const auto ownHeld = [&](std::uint64_t track) {
            // The track under its head counts as its own even when no usage record says so.
            if (track == train.track)
                return true;
            const std::uint32_t held = holdersOf(track);
            return held != npos && holders[held].stamp == stamp;
        };

        // From its head along its path through what it holds; the signal at the end of that; then
        // on through the block beyond, to the first track another train holds. Lengths are looked
        // up only for the distance to what holds it.
        const int sense = signOf(train.direction);
        const std::vector<std::uint64_t> *tracks = nullptr;
        if (const auto path = snapshot.pathTracksByTrain.constFind(train.id); path != snapshot.pathTracksByTrain.constEnd())
            tracks = &*path;
        // Without a path (shunting moves have none), the track its head faces.
        std::vector<std::uint64_t> facing;
        if ((!tracks || tracks->empty()) && train.node != npos && sense != 0) {
            const GeometryNode &node = nodes[train.node];
            if (const std::uint64_t next = sense > 0 ? node.linkB : node.linkA; next != 0) {
                facing = {train.track, next};
                tracks = &facing;
            }
        }
        const std::size_t pathLength = tracks ? tracks->size() : 0;
        // A path may begin with the track the train is on, which must not be walked or measured
        // twice. On track 10 with path 10, 11, 12, 13 the walk starts at index 1.
        const std::size_t first = pathLength > 0 && tracks->front() == train.track ? 1 : 0;
        const auto senseAt = [&](std::size_t at, std::uint32_t node) {
            // The sense comes from the neighbours on the path; before the path's first track comes
            // the one the train stands on.
            return senseOn(node, at > 0 ? (*tracks)[at - 1] : train.track, at + 1 < pathLength ? (*tracks)[at + 1] : 0);
        };
        std::size_t k = first;
        // If the train of that example holds 11, this stops at 12: heldEnd is 2, the signal is
        // looked for on 11, and the search for another train starts at 12.
        while (k < pathLength && ownHeld((*tracks)[k]))
            ++k;
        const std::size_t heldEnd = k;
        const std::uint64_t lastHeld = heldEnd > first ? (*tracks)[heldEnd - 1] : train.track;
        const std::uint32_t lastNode = heldEnd > first ? geometry.nodeOf(lastHeld) : train.node;
        // If it holds nothing further, the signal is sought on its own track, in its own
        // direction.
        const int lastSense = heldEnd > first ? senseAt(heldEnd - 1, lastNode) : sense;
        const ::SignalRecord *signal = lastSignal(lastHeld, lastSense);
        std::uint64_t beyond = 0;
        // An index equal to pathLength stands for no blocking track found.
        std::size_t beyondAt = pathLength;
        for (std::size_t walked = 0; k < pathLength && walked < kMostTracksBeyond; ++k, ++walked) {
            const std::uint64_t track = (*tracks)[k];
            // The holder is checked before the signal, so a track that is held and also has a
            // block signal still names its holder.
            if (const std::uint32_t held = holdersOf(track); held != npos && holders[held].stamp != stamp) {
                beyond = track;
                beyondAt = k;
                break;
            }
            // A block signal facing it there closes the block it would enter.
            if (const std::uint32_t block = blockIndex.find(track); block != npos) {
                const int through = senseAt(k, geometry.nodeOf(track));
                // The masks select groups: forwards 0 and 2, backwards 1 and 2, and all three when
                // the sense is unknown.
                const unsigned faces = through > 0 ? 0b101u : through < 0 ? 0b110u : 0b111u;
                // Leaving here keeps beyondAt at pathLength, so a train behind the next block
                // signal is not blamed.
                if (blockSenses[block] & faces)
                    break;
            }
        }

        // Metres from its head to the start of the path's track `at`.
        const double ownLength = lengthOf(geometry, train.node);
        const double ahead = sense > 0 ? 1 - train.fraction : train.fraction;
        // Without a length, a direction and a finite fraction the head cannot be placed, and
        // distances counted from it become -1.
        const bool placed = ownLength >= 0 && sense != 0 && std::isfinite(train.fraction);
        const auto metresTo = [&](std::size_t at) {
            double metres = placed ? std::clamp(ahead, 0.0, 1.0) * ownLength : -1;
            for (std::size_t j = first; j < at && metres >= 0; ++j) {
                const double length = lengthOf(geometry, geometry.nodeOf((*tracks)[j]));
                // One unknown length makes the whole distance unknown rather than too short. At
                // 0.25 forwards on an 80 m track, with 50 m of track 11 in between, track 12
                // starts at 60 + 50 = 110 m.
                metres = length >= 0 ? metres + length : -1;
            }
            return metres;
        };
        const auto signalMetres = [&]() {
            const double into = lastSense > 0 ? signal->fraction : 1 - signal->fraction;
            // On its own track the distance is the gap between head and signal: from 0.25 to 0.75
            // of 80 m is 40 m, and 0 when the head is already past. Further on, it is the way to
            // the last held track plus the part of it before the signal. This runs only once a
            // signal has been found.
            if (heldEnd == first)
                return placed ? std::max(0.0, (std::clamp(into, 0.0, 1.0) - (1 - std::clamp(ahead, 0.0, 1.0))) * ownLength)
                              : -1.0;
            const double start = metresTo(heldEnd - 1);
            const double length = lengthOf(geometry, lastNode);
            return start >= 0 && length >= 0 && lastSense != 0 ? start + std::clamp(into, 0.0, 1.0) * length : -1.0;
        };

        TrainWait wait;
        wait.train = train.id;
        std::uint64_t holder = 0;
        WaitCause heldCause = WaitCause::NoVisibleCause;
        if (beyondAt < pathLength) {
            if (const std::uint32_t held = holdersOf(beyond); held != npos) {
                // A train that is on the track outranks one that has merely reserved it.
                holder = holders[held].occupant != 0 ? holders[held].occupant : holders[held].reserver;
                heldCause = holders[held].occupant != 0 ? WaitCause::TrackOccupied : WaitCause::RouteReserved;
            }
        }
        const SignalStateRecord *state = signal ? snapshot.signalStates.find(signal->id) : nullptr;
        const bool signalStops = state && (state->flags & korvel::SignalStateHasNativeState) && stopping(state->nativeState);
        const TrackRecord *track = snapshot.tracks.find(train.track);
        const std::uint64_t station = track ? track->stationId : 0;
        // The platform is tested first, so a train at a station is shown as stopped there even if
        // a signal or another train also holds it.
        if (station != 0 && snapshot.platformsByKey.contains(station) && snapshot.stations.find(station)) {
            wait.cause = WaitCause::AtPlatform;
            wait.station = station;
            wait.stationName = stationNames ? stationNames->value(station) : QString();
        } else if (signalStops) {
            wait.cause = WaitCause::AtSignal;
            wait.blockerSignal = signal->id;
            wait.blockerTrack = signal->track;
            // The train beyond is named along with the signal, as the likely reason the signal
            // stops it; 0 when none was found.
            wait.blockerTrain = holder;
            wait.distance = signalMetres();
        } else if (holder != 0) {
            wait.cause = heldCause;
            wait.blockerTrain = holder;
            wait.blockerTrack = beyond;
            wait.distance = metresTo(beyondAt);
        }
        // If the cause is the held track, its distance is already known. For a platform or signal
        // the wait's distance means something else, so the way to the held track is measured
        // separately for a possible deadlock.
        const double reach = holder != 0 ? (wait.cause == heldCause ? wait.distance : metresTo(beyondAt)) : -1.0;
        waits.push_back(std::move(wait));
        // The holder is noted whatever the cause is, so trains shown at a signal or platform can
        // still be part of a cycle.
        heldBy.push_back(holder);
        reachOfTrack.push_back(reach);
        beyondOf.push_back(beyond);
    }

    // Cycles of the waits-for graph: each wait names at most one train, so one walk per wait not
    // yet visited finds every cycle and visits each wait once.
    const std::size_t waiting = waits.size();
    IdIndex waitIndex;
    waitIndex.reserve(waiting);
    for (std::size_t k = 0; k < waiting; ++k)
        waitIndex.insert(waits[k].train, std::uint32_t(k));
    std::vector<std::uint8_t> colour(waiting, 0); // 0 not seen, 1 on this walk, 2 done
    std::vector<std::uint32_t> walk;
    std::vector<std::vector<std::uint64_t>> cycles;
    for (std::size_t start = 0; start < waiting; ++start) {
        if (colour[start] != 0)
            continue;
        walk.clear();
        std::uint32_t at = std::uint32_t(start);
        // A walk ends at a train that waits for nobody, at one whose holder is not standing, at
        // one done by an earlier walk, or back on itself. Only the last is a new cycle.
        while (at != npos && colour[at] == 0) {
            colour[at] = 1;
            walk.push_back(at);
            at = heldBy[at] != 0 ? waitIndex.find(heldBy[at]) : npos;
        }
        if (at != npos && colour[at] == 1) {
            // The walk may lead into the cycle from outside: in A, B, C and back to B, the cycle
            // is B and C, and A keeps its own cause.
            const auto first = std::find(walk.begin(), walk.end(), at);
            // A train that appears to wait for itself is not a deadlock.
            if (walk.end() - first >= 2) {
                // In waiting order, from its smallest id: the same cycle reads the same every time.
                std::vector<std::uint32_t> members(first, walk.end());
                const auto lowest = std::min_element(members.begin(), members.end(), [&](std::uint32_t l, std::uint32_t r) {
                    return waits[l].train < waits[r].train;
                });
                // Rotating keeps who waits for whom: 7, 3, 5 becomes 3, 5, 7, where each still
                // waits for the next and the last for the first.
                std::rotate(members.begin(), lowest, members.end());
                std::vector<std::uint64_t> ids;
                ids.reserve(members.size());
                for (const std::uint32_t member : members)
                    ids.push_back(waits[member].train);
                // The list in each wait is cut to a limit, while the alert further down carries
                // every member.
                const std::vector<std::uint64_t> shown(ids.begin(),
                                                       ids.begin() + std::ptrdiff_t(std::min(ids.size(), kMostCycleMembersPerWait)));
                for (std::size_t m = 0; m < members.size(); ++m) {
                    TrainWait &wait = waits[members[m]];
                    const std::uint64_t next = ids[(m + 1) % ids.size()];
                    TrainWait deadlocked;
                    deadlocked.train = wait.train;
                    deadlocked.cause = WaitCause::Deadlock;
                    deadlocked.blockerTrain = next;
                    deadlocked.blockerTrack = beyondOf[members[m]]; // the track the next one holds
                    deadlocked.distance = reachOfTrack[members[m]];
                    deadlocked.cycle = shown;
                    // The whole wait is replaced, so no signal or station of its former cause
                    // remains in it.
                    wait = std::move(deadlocked);
                }
                cycles.push_back(std::move(ids));
            }
        }
        // Marking the walk as done ensures that a later walk running into it does not report the
        // cycle again.
        for (const std::uint32_t visited : walk)
            colour[visited] = 2;
    }
    // Since when each stands, and the alerts it raises.
    std::vector<Stop> nextStops;
    nextStops.reserve(waiting);
    std::vector<WaitAlert> alerts;
    for (TrainWait &wait : waits) {
        const Stop *was = stopOf(wait.train);
        // The start and the alerts carry over only from a train that stood in the last capture;
        // one that has moved starts afresh. noCauseSince begins at 0, so a capture with a visible
        // cause restarts the grace period.
        Stop stop{wait.train, was ? was->since : momentMs, 0, was ? was->noCauseAlert : 0, was ? was->longWaitAlert : 0};
        wait.stoppedSinceMs = stop.since;
        if (wait.cause == WaitCause::NoVisibleCause) {
            stop.noCauseSince = was && was->noCauseSince != 0 ? was->noCauseSince : momentMs;
            if (stop.noCauseAlert == 0 && momentMs - stop.noCauseSince >= kNoCauseGraceMs)
                stop.noCauseAlert = momentMs;
            // Once raised, this alert keeps its start for the whole stop, and returns with it if
            // the cause disappears again.
            if (stop.noCauseAlert != 0)
                alerts.push_back({AlertKind::NoVisibleCause, {wait.train}, stop.noCauseAlert});
        }
        // The time counts from the start of the stop, not of the present cause: with a limit of
        // 60000, a train standing since 100000 raises the alert at the first capture from 160000
        // on. Deadlocks and waits without a cause do not start it, but once started it lasts until
        // the train moves.
        if (stop.longWaitAlert == 0 && wait.cause != WaitCause::Deadlock && wait.cause != WaitCause::NoVisibleCause
            && momentMs - stop.since >= settings.longWaitMs)
            stop.longWaitAlert = momentMs;
        if (stop.longWaitAlert != 0)
            alerts.push_back({AlertKind::LongWait, {wait.train}, stop.longWaitAlert});
        nextStops.push_back(stop);
    }
    IdIndex nextStopIndex;
    nextStopIndex.reserve(waiting);
    for (std::size_t k = 0; k < waiting; ++k)
        nextStopIndex.insert(nextStops[k].train, std::uint32_t(k));
    const auto sinceNow = [&](std::uint64_t train) {
        const std::uint32_t found = nextStopIndex.find(train);
        // -1 equals no recorded start, so a member that has left fails the comparisons below.
        return found == npos ? qint64(-1) : nextStops[found].since;
    };

    // A deadlock that comes back while its members still stand where they stood keeps its alert's
    // start: one alert per cycle and stop.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> cyclesByLowest;
    // Grouping by smallest id means a new cycle is compared with only a few old ones.
    for (std::size_t c = 0; c < cycleAlerts.size(); ++c)
        cyclesByLowest[cycleAlerts[c].sorted.front()].push_back(c);
    std::vector<CycleAlert> nextCycles;
    for (const CycleAlert &kept : cycleAlerts) {
        bool standing = true;
        for (std::size_t m = 0; m < kept.sorted.size() && standing; ++m)
            standing = sinceNow(kept.sorted[m]) == kept.memberSince[m];
        if (standing)
            nextCycles.push_back(kept);
    }
    for (std::vector<std::uint64_t> &members : cycles) {
        CycleAlert cycle;
        cycle.sorted = members;
        // Sorted ids compare as a set, so the same trains waiting in another order count as the
        // same cycle. memberSince follows this order.
        std::sort(cycle.sorted.begin(), cycle.sorted.end());
        cycle.memberSince.reserve(cycle.sorted.size());
        for (const std::uint64_t member : cycle.sorted)
            cycle.memberSince.push_back(sinceNow(member));
        cycle.startedMs = momentMs;
        bool known = false;
        if (const auto same = cyclesByLowest.find(cycle.sorted.front()); same != cyclesByLowest.end()) {
            for (const std::size_t c : same->second) {
                if (cycleAlerts[c].sorted == cycle.sorted && cycleAlerts[c].memberSince == cycle.memberSince) {
                    // If trains 3 and 5 locked at 1000, came free at 1250 without moving and lock
                    // again at 1500, the alert still starts at 1000.
                    cycle.startedMs = cycleAlerts[c].startedMs;
                    known = true;
                    break;
                }
            }
        }
        alerts.push_back({AlertKind::Deadlock, std::move(members), cycle.startedMs});
        // A known cycle has unmoved members, so the loop above already kept it; adding it here
        // would store it twice.
        if (!known)
            nextCycles.push_back(std::move(cycle));
    }
    // Cycles that keep forming anew among trains that never move are remembered within bounds.
    const std::size_t mostCycles = std::max<std::size_t>(64, 2 * waiting);
    // New cycles are appended, so the oldest are at the front and go first. With 10 waits 64 are
    // kept, with 50 waits 100.
    if (nextCycles.size() > mostCycles)
        nextCycles.erase(nextCycles.begin(), nextCycles.begin() + std::ptrdiff_t(nextCycles.size() - mostCycles));
    // Replaced only now, because the passes above still compared with the old lists.
    cycleAlerts = std::move(nextCycles);
    stops = std::move(nextStops);
    stopIndex = std::move(nextStopIndex);

    // Longest stop first, with the id to settle ties. A fixed order is also what lets the
    // comparison with the last result recognise an unchanged list.
    std::sort(waits.begin(), waits.end(), [](const TrainWait &l, const TrainWait &r) {
        return l.stoppedSinceMs != r.stoppedSinceMs ? l.stoppedSinceMs < r.stoppedSinceMs : l.train < r.train;
    });
    std::sort(alerts.begin(), alerts.end(), [](const WaitAlert &l, const WaitAlert &r) {
        if (l.startedMs != r.startedMs)
            return l.startedMs < r.startedMs;
        if (l.kind != r.kind)
            return l.kind < r.kind;
        return l.trains < r.trains;
    });
    // An unchanged list is returned as the same shared table instead of a new copy.
    if (waits != *lastWaits)
        lastWaits = waits.empty() ? emptyLiveTable<TrainWait>() : std::make_shared<const std::vector<TrainWait>>(std::move(waits));
    if (alerts != *lastAlerts)
        lastAlerts = alerts.empty() ? emptyLiveTable<WaitAlert>() : std::make_shared<const std::vector<WaitAlert>>(std::move(alerts));
    // Done last, so that the next capture's speeds are measured from this one.
    remember(snapshot, momentMs);
    return {lastWaits, lastAlerts};
}

} // namespace tarvo
