// A generated network: the SDK tables that never change while the game runs, plus what the
// simulation needs to move trains and switch signals.
#pragma once

#include "KorvelSdk.h"
#include "SharedFrameLayout.h"
#include "SignalIndicationCatalog.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

inline constexpr std::int32_t kNoTrack = -1;

// One stretch a train covers on one track, fractions in the track's own sense (linkA → linkB).
struct RouteStep {
    std::uint32_t track;
    float from;
    float to;
    double length; // metres
    bool stopAtEnd;
};

// A cyclic itinerary: the last step leads back into the first.
struct TrainRoute {
    std::vector<RouteStep> steps;
    std::vector<double> startDistance;   // distance from the route's start to each step's start
    std::vector<std::uint32_t> nextStop; // from each step, the first step (itself included) ending at a stop
    double length = 0;
    std::vector<std::uint32_t> stopStations; // station index of each stop, in route order
    std::vector<std::uint32_t> stopPlatforms;
    std::string lineName;
    int category = 0; // TrainCategory
};

enum TrainCategory : int { CategoryTer, CategoryIntercites, CategoryTgv, CategoryFret, CategoryManoeuvre };

struct TrainSetup {
    std::uint64_t id;
    std::string name;
    std::uint32_t route;
    double startDistance;
    double maxSpeed;     // m/s
    double acceleration; // m/s²
    double deceleration;
    double length; // metres
    double dwellSeconds;
    double cruiseFactor; // share of the limit the driver keeps to
    double speedPhase;   // offset of the slow speed wander
    bool inDepot;        // never positioned: its record keeps a stale track
    bool speedDefaulted; // reports the limit as a default speed instead of a measurement
    bool hasLine;
    std::uint32_t staleTrack;
};

enum class SignalRule : std::uint8_t { Fixed, Block, OneWay, PlatformStop, Balise, Blinking };

struct SignalSetup {
    std::uint32_t track;
    SignalRule rule;
    Aspect clearAspect; // Block: the aspect with nothing ahead
    Aspect stopAspect;  // Block: the aspect with the protected tracks occupied
    std::array<std::int32_t, 3> watched; // own track, the next one ahead, the one beyond (kNoTrack = none)
    std::int32_t stateRecord;            // position in the signal-state table, -1 = none
    std::int32_t textureRecord;          // position in the signal-texture table, -1 = none
    bool emptyTexturePath;               // texture record flagged as having a path, but an empty one
    bool corruptTexture;                 // points at the image that does not decode
};

struct RailNetwork {
    std::vector<StationRecord> stations;
    std::vector<TrackRecord> tracks;
    std::vector<TrackNodeRecord> nodes;
    std::vector<double> trackLength;
    std::vector<PlatformRecord> platforms;
    std::vector<SignalRecord> signalRecords;
    std::vector<SignalSetup> signalSetups;

    std::vector<TrainRoute> routes;
    std::vector<TrainSetup> trains;
    std::vector<TrainServiceRecord> services;
    std::vector<TrainDetailRecord> details;
    std::vector<ListExtent> lineStopLists;
    std::vector<TrainLineStopRecord> lineStops;

    std::vector<std::uint32_t> stateSignals; // signal index of each signal-state record
    std::vector<std::uint32_t> stateFlags;   // flags of each signal-state record
    std::vector<std::uint32_t> textureSignals;
    std::vector<TextureInfo> textureInfos;

    // Tracks where a train must not wait: throats and single-track sections; a train enters one
    // only with its way reserved through to beyond it.
    std::vector<std::uint8_t> noStanding;
    // Single-track sections of two tracks or more, each from a to b of its line.
    std::vector<std::vector<std::uint32_t>> singleSections;

    int junctionCount = 0;
};

} // namespace standin
