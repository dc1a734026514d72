// The conversion of a capture into a live snapshot, one rule per kind of table, each in a file of
// its own: GeometryConversion.cpp, StationConversion.cpp (stations and their places),
// TrainConversion.cpp, SignalConversion.cpp, UsageConversion.cpp (path, reservations,
// occupations) and PageConversion.cpp (the page of track cards). Each rule shares the previous
// snapshot's table whole when the records it reads did not change.
#pragma once

#include "ViewRequest.h"
#include "WaitAnalysis.h"
#include "live/LiveSnapshot.h"
#include "sdk/Snapshot.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

namespace tarvo::conversion {

inline constexpr std::uint32_t npos = 0xffffffffu;

// What the rules of one conversion share: the capture, the one before it with the snapshot made
// from it (both null for a conversion from scratch), and what earlier rules worked out.
struct Context {
    Context(const Snapshot &snapshot, const Snapshot *before, const LiveSnapshot *previous, const ViewRequest &request)
        : snapshot(snapshot), before(before), previous(previous), request(request)
    {
    }

    const Snapshot &snapshot;
    const Snapshot *before = nullptr;
    const LiveSnapshot *previous = nullptr;
    const ViewRequest &request;

    // Filled by the rules, in the order Convert.cpp runs them.
    NetworkGeometryPtr geometry;
    bool geometryUnchanged = false;
    const QHash<std::uint64_t, QString> *stationNames = nullptr;
    std::vector<std::uint32_t> trainSlots; // per train: its track's slot, npos when none
    std::vector<std::uint32_t> trainsOnSlot; // per track slot: positioned trains on it
    std::vector<std::uint32_t> signalSlots; // per signal
    std::vector<std::uint32_t> signalsOnSlot; // per track slot
    std::uint32_t firstPositionedTrain = npos;
    // Per train record, its speed judged from its positions (empty: none judged).
    std::vector<SpeedEstimate> speedEstimates;

    // Position of the first track record with this id, npos when the id is not a track.
    std::uint32_t trackSlot(std::uint64_t trackId) const
    {
        const TrackRecord *track = snapshot.tracks.find(trackId);
        return track ? std::uint32_t(track - snapshot.tracks.data()) : npos;
    }
    // The slot of the track record at `position` (its own position unless an id repeats).
    std::uint32_t slotOfTrackAt(std::size_t position) const
    {
        return snapshot.tracks.hasDuplicateIds() ? trackSlot(snapshot.tracks[position].id) : std::uint32_t(position);
    }
    std::uint32_t nodeOf(std::uint64_t trackId) const { return geometry->nodeOf(trackId); }
};

// What one conversion keeps for the next beyond the snapshot itself.
struct Kept {
    QHash<std::uint64_t, QString> stationNames;
    // Which track slot each signal stands on, and how many signals each slot has: they change
    // only with the signal records or the tracks.
    std::vector<std::uint32_t> signalSlots, signalsOnSlot;
};

void convertGeometry(Context &context, LiveSnapshot &out);
void convertStations(Context &context, LiveSnapshot &out, Kept &kept, const Kept *previousKept);
void convertStationPlaces(Context &context, LiveSnapshot &out);
void convertTrains(Context &context, LiveSnapshot &out);
void convertSignals(Context &context, LiveSnapshot &out, Kept &kept, const Kept *previousKept);
void convertPage(Context &context, LiveSnapshot &out);
void convertPathAndUsage(Context &context, LiveSnapshot &out);

} // namespace tarvo::conversion
