// Builds a deterministic network from a preset and a seed: stations with yards of parallel
// platform tracks between two throats, lines curving from throat to throat, dead-end sidings
// branching off the lines, signals of every kind along the tracks, and trains with cyclic routes.
#pragma once

#include "DeterministicRandom.h"
#include "NetworkPreset.h"
#include "RailNetwork.h"

#include <array>
#include <cstdint>
#include <vector>

namespace standin {

struct GenerationOptions {
    bool missingStates = false;   // some signals without a state, or with a state that says nothing
    bool missingTextures = false; // some signals without an image
    bool corruptTexture = false;  // some signals point at an image that does not decode
};

class NetworkGenerator
{
public:
    NetworkGenerator(const NetworkPreset &preset, std::uint64_t seed, const GenerationOptions &options);

    // Throws std::runtime_error when the preset's sizes cannot be met.
    RailNetwork generate();

private:
    struct Point {
        double x;
        double y;
    };
    struct Station {
        Point centre;
        Point axis; // unit vector from throat 0 to throat 1
        int platformCount = 0;
        double yardLength = 0;
        std::array<std::uint32_t, 2> throats{};
        std::vector<std::array<std::uint32_t, 3>> chains; // platform tracks, from the throat-0 side
        std::vector<std::uint32_t> lines;
        std::array<bool, 2> throatLinked{};
        std::string name;
    };
    struct Line {
        Line(std::uint32_t a, std::uint32_t b)
            : a(a)
            , b(b)
        {
        }
        std::uint32_t a;
        std::uint32_t b;
        int sideA = 0; // throat of a the line leaves from
        int sideB = 0;
        double length = 0;
        std::uint32_t trackCount = 0;
        // Both chains from a to b: `tracks` carries the trains from a to b, `backTracks` those from
        // b to a. Where the line is single track, [singleBegin, singleEnd), the two are the same.
        std::vector<std::uint32_t> tracks;
        std::vector<std::uint32_t> backTracks;
        std::uint32_t singleBegin = 0;
        std::uint32_t singleEnd = 0;
    };
    struct Spur {
        std::vector<std::uint32_t> tracks; // from the junction to the dead end
    };
    struct SignalSite {
        std::uint32_t track;
        std::int32_t direction;
        SignalRule rule;
        Aspect clearAspect;
        Aspect stopAspect;
    };

    enum IdSpace : std::uint64_t { IdStation = 1, IdTrack, IdPlatform, IdSignal, IdTrain };

    std::uint64_t makeId(IdSpace space, std::uint64_t index) const;
    std::uint32_t addTrack(Point position, double length, std::int32_t station, double speedLimit);

    void placeStations();
    void connectStations();
    void orientStations();
    void buildYards();
    void shapeLines();
    void budgetTracks();
    void buildLines();
    void buildSpurs();
    void writeTrackTables();
    void markSingleTrack();
    void writeStationsAndPlatforms();
    void placeSignals();
    void buildRoutes();
    void buildTrains();

    void appendLeg(TrainRoute &route, std::uint32_t from, std::uint32_t to, std::uint32_t routeIndex) const;
    static void finishRoute(TrainRoute &route);
    TrainRoute shuntingRoute(const Spur &spur) const;
    void addStep(TrainRoute &route, std::uint32_t track, double from, double to, bool stop) const;
    std::int32_t aheadOf(std::uint32_t track, std::int32_t direction) const;
    std::int32_t beyond(std::int32_t from, std::int32_t track) const;
    std::uint32_t platformFor(std::uint32_t station, std::uint32_t routeIndex) const;
    std::string stationLabel(std::uint32_t station) const;
    std::vector<Point> bezierLine(const Line &line) const;

    NetworkPreset preset;
    std::uint64_t seed;
    std::uint64_t idSalt;
    GenerationOptions options;
    DeterministicRandom random;
    RailNetwork network;

    std::vector<Station> stations;
    std::vector<Line> lines;
    std::vector<Spur> spurs;
    std::vector<std::vector<Point>> lineShapes;
    std::uint32_t spurBudget = 0;

    // Tracks while they are built; links are track indices, -1 = none.
    std::vector<Point> trackPosition;
    std::vector<double> trackLength;
    std::vector<std::int32_t> trackStation;
    std::vector<double> trackLimit;
    std::vector<std::int32_t> linkA;
    std::vector<std::int32_t> linkB;
};

} // namespace standin
