/*
 * Builds a whole railway network from a preset and a seed: stations on a loose grid, lines between
 * them, the tracks of both, signals, routes and trains. The steps run in one fixed order, because
 * each works on what the earlier ones left in the members. Tracks are first kept as parallel
 * arrays indexed by track number and later copied into the SDK records, whose links are ids
 * instead of indices. The layout steps share one random generator, so adding, removing or
 * reordering a draw changes everything drawn after it for the same seed.
 */
#include "NetworkGenerator.h"

#include "FrenchNameGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <tuple>

namespace standin {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kChainLength = 3;      // tracks per platform
// Metres between the centre lines of neighbouring platform tracks.
constexpr double kPlatformSpacing = 7.0;
constexpr double kThroatLength = 45.0;
constexpr double kSpurTrackLength = 45.0;
constexpr int kMinTracksPerLine = 5; // two double-track positions around one single
// Share of the preset's tracks meant for spurs; budgetTracks() lowers it when the lines would
// otherwise fall below their minimum.
constexpr double kSpurShare = 0.04;
constexpr double kTrackSpacing = 4.0;    // metres between the two tracks of a double line
constexpr double kSingleTrackShare = 0.3; // lines with a long single-track section

// Disjoint sets of station indices. connectStations() uses them to tell whether two stations are
// already connected, directly or through others.
struct UnionFind {
    std::vector<std::uint32_t> parent;
    explicit UnionFind(std::size_t size)
        : parent(size)
    {
        std::iota(parent.begin(), parent.end(), 0u);
    }
    std::uint32_t find(std::uint32_t x)
    {
        // Each round points x at its grandparent and moves there, which shortens the chain for
        // later lookups. With parents 3->2->1->0, find(3) makes 3 point at 1 and then reaches the
        // root 0.
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    }
    bool join(std::uint32_t a, std::uint32_t b)
    {
        a = find(a);
        b = find(b);
        // Equal roots mean that the two are already connected; a link between them would close a
        // loop, and the caller learns this from the false.
        if (a == b)
            return false;
        parent[a] = b;
        return true;
    }
};

// The sign tells on which side of the direction (ax, ay) the vector (bx, by) lies; 0 means that
// they are parallel.
double cross(double ax, double ay, double bx, double by)
{
    return ax * by - ay * bx;
}

// Two segments cross when the ends of each lie on different sides of the other. For (0,0)-(2,2)
// and (0,2)-(2,0) the four products are 4, -4, -4 and 4, so they cross. Zero counts as "not
// positive", so segments on one common line give four zeros and do not cross.
template <typename P>
bool segmentsCross(P p1, P p2, P q1, P q2)
{
    const double d1 = cross(p2.x - p1.x, p2.y - p1.y, q1.x - p1.x, q1.y - p1.y);
    const double d2 = cross(p2.x - p1.x, p2.y - p1.y, q2.x - p1.x, q2.y - p1.y);
    const double d3 = cross(q2.x - q1.x, q2.y - q1.y, p1.x - q1.x, p1.y - q1.y);
    const double d4 = cross(q2.x - q1.x, q2.y - q1.y, p2.x - q1.x, p2.y - q1.y);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

// Appends the raw bytes of a value at the running offset, in the machine's byte order and without
// padding. The order of the calls therefore is the field layout, and the caller has to keep the
// sum of the sizes within the array.
void writeOpaque(std::uint8_t *bytes, std::size_t &offset, const void *value, std::size_t size)
{
    std::memcpy(bytes + offset, value, size);
    offset += size;
}

// Converts km/h to m/s, the unit of the speed limits and train speeds in this generator: 90 km/h
// is 25 m/s.
constexpr double kmh(double value)
{
    return value / 3.6;
}

} // namespace

// The salt for the ids comes from the seed alone, apart from the random stream, so an id depends
// on the seed, its space and its index but not on how many draws came before. The stream also
// takes in the station count, so presets of different sizes do not start from the same state.
NetworkGenerator::NetworkGenerator(const NetworkPreset &preset, std::uint64_t seed, const GenerationOptions &options)
    : preset(preset)
    , seed(seed)
    , idSalt(DeterministicRandom::mix(seed ^ 0x7a7e0c0de5eedull))
    , options(options)
    , random(DeterministicRandom::mix(seed) ^ std::uint64_t(preset.stations) * 0x9e3779b97f4a7c15ull)
{
}

std::uint64_t NetworkGenerator::makeId(IdSpace space, std::uint64_t index) const
{
    // A bijection of (space, index): ids are unique within the network and look arbitrary.
    const std::uint64_t id = DeterministicRandom::mix(idSalt ^ (std::uint64_t(space) << 56) ^ index);
    // 0 means "none" in the link and station fields of the records, so it must not be the id of an
    // object. Spaces are kept apart by the top byte of the hashed value, which holds as long as an
    // index stays below 2^56.
    return id != 0 ? id : (std::uint64_t(space) << 56) | 1;
}

// Adds one entry to each of the parallel track arrays, which must keep the same length. The
// returned index is the track's number everywhere else, including its place in the written tables
// and its id. Both links start as -1, "none", and are set by the caller once the neighbours exist.
std::uint32_t NetworkGenerator::addTrack(Point position, double length, std::int32_t station, double speedLimit)
{
    trackPosition.push_back(position);
    trackLength.push_back(length);
    trackStation.push_back(station);
    trackLimit.push_back(speedLimit);
    linkA.push_back(-1);
    linkB.push_back(-1);
    return std::uint32_t(trackPosition.size() - 1);
}

// Throats must exist before the lines are shaped between them, the shapes' lengths before the
// tracks are shared out, and all tracks before the tables and signals. The result is moved out and
// the working members are not reset, so one generator gives one network.
RailNetwork NetworkGenerator::generate()
{
    placeStations();
    connectStations();
    orientStations();
    buildYards();
    shapeLines();
    budgetTracks();
    buildLines();
    buildSpurs();
    // Yards, lines and spurs together must use up the preset's count exactly; this stops the
    // generation if a change to one of the steps breaks the sums made in budgetTracks().
    if (trackPosition.size() != std::size_t(preset.tracks))
        throw std::runtime_error("track budget not met");
    writeTrackTables();
    markSingleTrack();
    writeStationsAndPlatforms();
    placeSignals();
    buildRoutes();
    buildTrains();
    return std::move(network);
}

// Lays a grid with about a fifth more cells than stations, in the proportions of the world, and
// puts one station into each chosen cell. With 10 stations and a world twice as wide as high,
// sqrt(24) rounds to 5 columns, and 12 / 5 rounds up to 3 rows, so 15 cells are available.
void NetworkGenerator::placeStations()
{
    const int count = preset.stations;
    const double aspect = preset.worldWidth / preset.worldHeight;
    const int columns = std::max(1, int(std::lround(std::sqrt(count * 1.2 * aspect))));
    const int rows = std::max(1, int(std::ceil(count * 1.2 / columns)));
    const double cellWidth = preset.worldWidth / columns;
    const double cellHeight = preset.worldHeight / rows;

    std::vector<std::uint32_t> cells(std::size_t(columns) * std::size_t(rows));
    std::iota(cells.begin(), cells.end(), 0u);
    // A Fisher-Yates shuffle: each place from the last down to the second swaps with a random one
    // not after it. Its first entries then are a random choice of distinct cells.
    for (std::size_t i = cells.size(); i > 1; --i)
        std::swap(cells[i - 1], cells[random.below(std::uint32_t(i))]);
    cells.resize(std::size_t(count));
    // Sorting the chosen cells numbers the stations row by row, so stations with close indices
    // tend to lie close together.
    std::sort(cells.begin(), cells.end());

    FrenchNameGenerator names(random);
    stations.resize(std::size_t(count));
    for (int s = 0; s < count; ++s) {
        const int column = int(cells[std::size_t(s)] % std::uint32_t(columns));
        const int row = int(cells[std::size_t(s)] / std::uint32_t(columns));
        Station &station = stations[std::size_t(s)];
        // The shift of up to 0.3 cell keeps the centre between 0.2 and 0.8 of its cell, so two
        // stations stay at least 0.4 of a cell width or height apart. Braces evaluate from left to
        // right, which fixes the draw for x before the one for y.
        station.centre = {-preset.worldWidth / 2 + (column + 0.5 + random.uniform(-0.3, 0.3)) * cellWidth,
                          -preset.worldHeight / 2 + (row + 0.5 + random.uniform(-0.3, 0.3)) * cellHeight};
        // A few unnamed halts: the TCO names them after their id.
        station.name = (s % 13 == 4) ? std::string() : names.stationName();
    }
}

// Takes the candidate links from short to long and keeps those that connect two separate groups,
// which gives a shortest spanning tree over the candidates. Groups still apart are then attached,
// and some of the unused links are added to form loops. The stations learn their lines only at the
// end, when the list is final.
void NetworkGenerator::connectStations()
{
    struct Candidate {
        std::uint32_t a;
        std::uint32_t b;
        double distance;
    };
    const std::size_t count = stations.size();
    // Candidate pairs: near neighbours only, so lines stay short and rarely cross.
    std::vector<Candidate> candidates;
    for (std::uint32_t a = 0; a < count; ++a) {
        std::vector<std::pair<double, std::uint32_t>> nearest;
        for (std::uint32_t b = 0; b < count; ++b) {
            if (a == b)
                continue;
            const double dx = stations[b].centre.x - stations[a].centre.x;
            const double dy = stations[b].centre.y - stations[a].centre.y;
            nearest.emplace_back(dx * dx + dy * dy, b);
            // With more than 64 stations the list is cut back to its six nearest whenever it
            // outgrows 64 entries. A dropped entry already has six smaller ones before it, so the
            // final choice is the same as from the full list.
            if (count > 64 && nearest.size() > 64) {
                std::nth_element(nearest.begin(), nearest.begin() + 6, nearest.end());
                nearest.resize(6);
            }
        }
        std::sort(nearest.begin(), nearest.end());
        if (nearest.size() > 6)
            nearest.resize(6);
        // A link may be found from both of its ends. Writing the smaller index first makes the two
        // finds identical, so the duplicate can be removed below.
        for (const auto &[squared, b] : nearest) {
            if (a < b)
                candidates.push_back({a, b, std::sqrt(squared)});
            else
                candidates.push_back({b, a, std::sqrt(squared)});
        }
    }
    // Equal distances are ordered by the station indices. That leaves no order to chance and puts
    // the two copies of a link side by side, as std::unique needs.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &l, const Candidate &r) {
        return l.distance != r.distance ? l.distance < r.distance : (l.a != r.a ? l.a < r.a : l.b < r.b);
    });
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [](const Candidate &l, const Candidate &r) { return l.a == r.a && l.b == r.b; }),
                     candidates.end());

    auto crossesExisting = [&](std::uint32_t a, std::uint32_t b) {
        for (const Line &line : lines) {
            // Lines that share a station with the new link meet it there, which is not a crossing.
            // The test uses straight lines between centres; the curves are shaped later.
            if (line.a == a || line.a == b || line.b == a || line.b == b)
                continue;
            if (segmentsCross(stations[a].centre, stations[b].centre, stations[line.a].centre,
                              stations[line.b].centre))
                return true;
        }
        return false;
    };

    // Spanning tree first (every station reachable), then a share of the remaining short links.
    UnionFind components(count);
    std::vector<bool> used(candidates.size(), false);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (components.join(candidates[i].a, candidates[i].b)) {
            lines.emplace_back(candidates[i].a, candidates[i].b);
            used[i] = true;
        }
    }
    // Isolated groups (rare): join each to its nearest station in the main group.
    for (std::uint32_t s = 1; s < count; ++s) {
        // Station 0's group is the main one. Joining a station brings its whole group along, so
        // the other members are skipped when the loop reaches them.
        if (components.find(s) == components.find(0))
            continue;
        std::uint32_t best = 0;
        double bestDistance = 1e300;
        for (std::uint32_t t = 0; t < count; ++t) {
            if (components.find(t) != components.find(0))
                continue;
            const double d = std::hypot(stations[t].centre.x - stations[s].centre.x,
                                        stations[t].centre.y - stations[s].centre.y);
            if (d < bestDistance) {
                bestDistance = d;
                best = t;
            }
        }
        components.join(s, best);
        lines.emplace_back(std::min(s, best), std::max(s, best));
    }
    std::vector<int> degree(count, 0);
    for (const Line &line : lines) {
        ++degree[line.a];
        ++degree[line.b];
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate &candidate = candidates[i];
        // The draw stands last on purpose of order: it happens only for unused links whose ends
        // both have fewer than four lines, and moving it would shift all later draws. The limit of
        // four holds for these extra links only; the tree is built without it.
        if (used[i] || degree[candidate.a] >= 4 || degree[candidate.b] >= 4 || !random.chance(0.45))
            continue;
        if (crossesExisting(candidate.a, candidate.b))
            continue;
        lines.emplace_back(candidate.a, candidate.b);
        ++degree[candidate.a];
        ++degree[candidate.b];
    }
    for (std::uint32_t l = 0; l < lines.size(); ++l) {
        stations[lines[l].a].lines.push_back(l);
        stations[lines[l].b].lines.push_back(l);
    }
}

void NetworkGenerator::orientStations()
{
    // The yard lies along the mean direction of the station's lines (angles doubled, so that
    // opposite directions agree).
    for (std::uint32_t s = 0; s < stations.size(); ++s) {
        Station &station = stations[s];
        double sumCos = 0;
        double sumSin = 0;
        for (std::uint32_t l : station.lines) {
            const std::uint32_t other = lines[l].a == s ? lines[l].b : lines[l].a;
            const double angle = std::atan2(stations[other].centre.y - station.centre.y,
                                            stations[other].centre.x - station.centre.x);
            // Doubling makes opposite directions equal: lines at 0 and 180 degrees become 0 and
            // 360, add up instead of cancelling, and halving the result gives an axis at 0
            // degrees.
            sumCos += std::cos(2 * angle);
            sumSin += std::sin(2 * angle);
        }
        const double axisAngle = (sumCos == 0 && sumSin == 0) ? 0.0 : std::atan2(sumSin, sumCos) / 2;
        station.axis = {std::cos(axisAngle), std::sin(axisAngle)};
    }
    for (Line &line : lines) {
        const Station &a = stations[line.a];
        const Station &b = stations[line.b];
        const double dx = b.centre.x - a.centre.x;
        const double dy = b.centre.y - a.centre.y;
        // A side is an index into the station's two throats: 1 at the end the axis points to, 0 at
        // the other. The line takes the end that faces the other station, and a line exactly
        // across the axis gets 1. For b the direction is reversed, as seen from b.
        line.sideA = (a.axis.x * dx + a.axis.y * dy) >= 0 ? 1 : 0;
        line.sideB = (b.axis.x * -dx + b.axis.y * -dy) >= 0 ? 1 : 0;
    }
}

// Each station becomes two throat tracks with parallel platforms between them, each platform a
// chain of three tracks. In a chain linkA leads towards throat 0 and linkB towards throat 1, and
// positions on a track run the same way, from 0 to 1.
void NetworkGenerator::buildYards()
{
    for (std::uint32_t s = 0; s < stations.size(); ++s) {
        Station &station = stations[s];
        // One or two platforms more than lines, within 2 to 6: a station with three lines gets
        // four or five.
        station.platformCount = std::clamp(int(station.lines.size()) + 1 + int(random.below(2)), 2, 6);
        station.yardLength = 180.0 + 30.0 * station.platformCount;
        const Point axis = station.axis;
        const Point across = {-axis.y, axis.x};
        // With four platforms the yard is 300 m long and the throats' positions lie 150 + 45 = 195
        // m from the centre.
        const double throatOffset = station.yardLength / 2 + kThroatLength;
        // A throat points outwards on both sides: its linkA is set below to a platform track, and
        // its linkB stays -1 until buildLines() brings a line to it.
        for (int side = 0; side < 2; ++side) {
            const double sign = side == 0 ? -1.0 : 1.0;
            station.throats[std::size_t(side)] =
                addTrack({station.centre.x + axis.x * sign * throatOffset, station.centre.y + axis.y * sign * throatOffset},
                         kThroatLength, std::int32_t(s), kmh(30));
        }
        const int through = station.platformCount / 2;
        for (int p = 0; p < station.platformCount; ++p) {
            // Centres the platforms on the axis: four of them lie at -10.5, -3.5, 3.5 and 10.5 m.
            // The one with index platformCount / 2 gets the highest speed limit.
            const double offset = (p - (station.platformCount - 1) / 2.0) * kPlatformSpacing;
            const double limit = p == through ? kmh(60) : (p % 2 ? kmh(40) : kmh(30));
            std::array<std::uint32_t, 3> chain{};
            for (int i = 0; i < kChainLength; ++i) {
                // Middle of the i-th third of the yard, measured from the centre: -100, 0 and 100
                // m for a yard of 300 m.
                const double along = -station.yardLength / 2 + (i + 0.5) * station.yardLength / kChainLength;
                chain[std::size_t(i)] = addTrack({station.centre.x + axis.x * along + across.x * offset,
                                                  station.centre.y + axis.y * along + across.y * offset},
                                                 station.yardLength / kChainLength, std::int32_t(s), limit);
            }
            for (int i = 0; i < kChainLength; ++i) {
                const std::uint32_t track = chain[std::size_t(i)];
                linkA[track] = std::int32_t(i == 0 ? station.throats[0] : chain[std::size_t(i - 1)]);
                linkB[track] = std::int32_t(i == kChainLength - 1 ? station.throats[1] : chain[std::size_t(i + 1)]);
            }
            station.chains.push_back(chain);
        }
        // Throats name the first platform inwards; every other platform and line names the throat.
        linkA[station.throats[0]] = std::int32_t(station.chains[0][0]);
        linkA[station.throats[1]] = std::int32_t(station.chains[0][kChainLength - 1]);
    }
}

// Samples a cubic Bezier curve from throat to throat, as 257 points at equal steps of the
// parameter. The points are not equally far apart, so shapeLines() and buildLines() add up the
// distances between them.
std::vector<NetworkGenerator::Point> NetworkGenerator::bezierLine(const Line &line) const
{
    const Station &a = stations[line.a];
    const Station &b = stations[line.b];
    const Point start = trackPosition[a.throats[std::size_t(line.sideA)]];
    const Point end = trackPosition[b.throats[std::size_t(line.sideB)]];
    const double signA = line.sideA == 1 ? 1.0 : -1.0;
    const double signB = line.sideB == 1 ? 1.0 : -1.0;
    // At least 1, so that throats at the same place do not cause a division by zero.
    const double distance = std::max(1.0, std::hypot(end.x - start.x, end.y - start.y));
    const Point direct = {(end.x - start.x) / distance, (end.y - start.y) / distance};
    // Leave along the yard, but already turned towards the other station: gentle curves, no loops.
    auto blend = [](Point axis, double sign, Point towards) {
        // The pull towards the other station weighs more than the yard's axis, so the two cannot
        // cancel out: with the axis pointing exactly away, 1.2 - 1 = 0.2 is left in the right
        // direction.
        const Point mixed = {axis.x * sign + towards.x * 1.2, axis.y * sign + towards.y * 1.2};
        const double length = std::hypot(mixed.x, mixed.y);
        return length > 1e-9 ? Point{mixed.x / length, mixed.y / length} : towards;
    };
    const Point outA = blend(a.axis, signA, direct);
    // The curve leaves b as well, so b's handle uses the reversed direction. Both control points
    // lie at 0.3 of the distance from their throats.
    const Point outB = blend(b.axis, signB, {-direct.x, -direct.y});
    const Point c1 = {start.x + outA.x * distance * 0.3, start.y + outA.y * distance * 0.3};
    const Point c2 = {end.x + outB.x * distance * 0.3, end.y + outB.y * distance * 0.3};
    constexpr int kSamples = 256;
    std::vector<Point> points;
    points.reserve(kSamples + 1);
    for (int i = 0; i <= kSamples; ++i) {
        const double t = double(i) / kSamples;
        const double u = 1 - t;
        points.push_back({u * u * u * start.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * end.x,
                          u * u * u * start.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * end.y});
    }
    return points;
}

// Stores one curve per line, under the same index as the line, and its length. The curves start at
// the throats, so buildYards() must have run.
void NetworkGenerator::shapeLines()
{
    lineShapes.reserve(lines.size());
    for (Line &line : lines) {
        lineShapes.push_back(bezierLine(line));
        const std::vector<Point> &shape = lineShapes.back();
        double length = 0;
        for (std::size_t i = 1; i < shape.size(); ++i)
            length += std::hypot(shape[i].x - shape[i - 1].x, shape[i].y - shape[i - 1].y);
        // Keeps the sum of the lengths above zero for the division in budgetTracks().
        line.length = std::max(length, 1.0);
    }
}

// Splits what the yards leave of the preset's tracks between spurs and lines, so that the later
// steps can use exactly that many.
void NetworkGenerator::budgetTracks()
{
    const std::int64_t yardTracks = std::int64_t(trackPosition.size());
    const std::int64_t minimumLines = std::int64_t(lines.size()) * kMinTracksPerLine;
    std::int64_t spurs = std::int64_t(std::lround(preset.tracks * kSpurShare));
    std::int64_t lineTracks = preset.tracks - yardTracks - spurs;
    // The lines' minimum goes before the spurs. With 200 tracks, 140 of them in yards, and 11
    // lines, 8 spur tracks would leave 52 for lines that need 55; the spurs then shrink to 5.
    if (lineTracks < minimumLines) {
        spurs = std::max<std::int64_t>(0, preset.tracks - yardTracks - minimumLines);
        lineTracks = preset.tracks - yardTracks - spurs;
    }
    // Even without a spur track the lines cannot have five each.
    if (lineTracks < minimumLines)
        throw std::runtime_error("too few tracks for this many stations");
    spurBudget = std::uint32_t(spurs);

    // Share the line tracks by length (largest remainders first), at least five per line.
    double totalLength = 0;
    for (const Line &line : lines)
        totalLength += line.length;
    std::int64_t assigned = 0;
    std::vector<std::pair<double, std::uint32_t>> remainders;
    for (std::uint32_t l = 0; l < lines.size(); ++l) {
        const double share = double(lineTracks) * lines[l].length / totalLength;
        // Rounded down, but not below the minimum, so the sum can miss the budget either way; the
        // two loops below correct it.
        lines[l].trackCount = std::uint32_t(std::max<double>(kMinTracksPerLine, std::floor(share)));
        assigned += lines[l].trackCount;
        remainders.emplace_back(share - std::floor(share), l);
    }
    std::sort(remainders.begin(), remainders.end(), [](const auto &l, const auto &r) {
        return l.first != r.first ? l.first > r.first : l.second < r.second;
    });
    // Lines that lost most by rounding down come first. Shares of 6.7 and 8.3 out of 15 give 6 and
    // 8, and the track left over goes to the first line.
    for (std::size_t i = 0; assigned < lineTracks; i = (i + 1) % remainders.size()) {
        ++lines[remainders[i].second].trackCount;
        ++assigned;
    }
    // Raising short lines to five can overshoot the budget. While it does, the average is above
    // five, so the line with the most tracks can give one up without falling below the minimum.
    while (assigned > lineTracks) {
        auto longest = std::max_element(lines.begin(), lines.end(),
                                        [](const Line &l, const Line &r) { return l.trackCount < r.trackCount; });
        --longest->trackCount;
        --assigned;
    }
}

// Places each line's tracks along its curve and links them between the two throats. Both track
// lists have one entry per position, counted from a to b; in a single-track section they hold the
// same track.
void NetworkGenerator::buildLines()
{
    constexpr std::array kLineSpeeds = {kmh(80), kmh(100), kmh(120), kmh(140), kmh(160)};
    for (std::uint32_t l = 0; l < lines.size(); ++l) {
        Line &line = lines[l];
        const std::vector<Point> &shape = lineShapes[l];
        std::vector<double> along(shape.size(), 0.0);
        for (std::size_t i = 1; i < shape.size(); ++i)
            along[i] = along[i - 1] + std::hypot(shape[i].x - shape[i - 1].x, shape[i].y - shape[i - 1].y);
        const double total = along.back() > 0 ? along.back() : 1.0;
        // Double track, but for a single-track section in the middle: a long one on some lines,
        // a single position on lines with an odd number of tracks.
        const std::uint32_t tracks = line.trackCount;
        // An odd count needs an odd number of single positions, since each of the others takes two
        // tracks. With 20 tracks and a long section, 20 / 4 = 5 becomes 6 to leave an even 14,
        // which makes 7 double positions and 13 in all.
        std::uint32_t single = tracks % 2;
        if (tracks >= 9 && random.chance(kSingleTrackShare)) {
            single = std::max<std::uint32_t>(2, tracks / 4);
            single += (tracks - single) % 2;
        }
        const std::uint32_t doubled = (tracks - single) / 2;
        const std::uint32_t n = doubled + single; // positions along the line
        // Without a section both bounds are n, an empty range. Otherwise at least one double
        // position stays on each side, because five tracks or more give two double positions or
        // more; placeSignals() relies on this. In the example of 20 tracks the section covers
        // positions 3 to 8.
        line.singleBegin = single > 0 ? doubled / 2 : n;
        line.singleEnd = single > 0 ? line.singleBegin + single : n;
        const double base = kLineSpeeds[random.below(kLineSpeeds.size())];
        // A slower stretch on some lines (a curve, works).
        const bool slowStretch = n >= 12 && random.chance(0.35);
        // The stretch begins at position 3 or later and ends before the last two positions, so it
        // never meets a station approach. With n = 12 it starts at 3 to 5 and lasts three to five
        // positions.
        const std::uint32_t slowStart = slowStretch ? 3 + random.below(n - 9) : 0;
        const std::uint32_t slowEnd = slowStretch ? slowStart + 3 + random.below(3) : 0;

        std::size_t sample = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            // The line is cut into n equal parts and the track sits in the middle of its part. The
            // targets only grow, so the search for the curve sample goes on from the last one.
            const double target = (i + 0.5) * total / n;
            while (sample + 1 < along.size() && along[sample + 1] < target)
                ++sample;
            const std::size_t next = std::min(sample + 1, along.size() - 1);
            const double span = along[next] - along[sample];
            // Place of the target between two samples, from 0 to 1; samples that coincide give 0
            // instead of a division by zero.
            const double t = span > 0 ? (target - along[sample]) / span : 0.0;
            const Point position = {shape[sample].x + (shape[next].x - shape[sample].x) * t,
                                    shape[sample].y + (shape[next].y - shape[sample].y) * t};
            double limit = base;
            if (i < 2 || i + 2 >= n)
                limit = std::min(base, kmh(60)); // station approach
            else if (i >= slowStart && i < slowEnd)
                limit = base * 0.65;
            if (i >= line.singleBegin && i < line.singleEnd) {
                // One track entered in both lists, so trains of both directions use it.
                const std::uint32_t track = addTrack(position, total / n, -1, limit);
                line.tracks.push_back(track);
                line.backTracks.push_back(track);
                continue;
            }
            // The trains from a run on the left of the line, those from b on the right.
            const double nx = -(shape[next].y - shape[sample].y);
            const double ny = shape[next].x - shape[sample].x;
            const double norm = std::hypot(nx, ny) > 0 ? std::hypot(nx, ny) : 1.0;
            // (nx, ny) stands at right angles to the curve and is as long as the piece between the
            // samples; dividing by that length makes the shift 2 m to each side.
            const double side = kTrackSpacing / 2 / norm;
            line.tracks.push_back(addTrack({position.x + nx * side, position.y + ny * side}, total / n, -1, limit));
            line.backTracks.push_back(addTrack({position.x - nx * side, position.y - ny * side}, total / n, -1, limit));
        }
        const std::uint32_t throatA = stations[line.a].throats[std::size_t(line.sideA)];
        const std::uint32_t throatB = stations[line.b].throats[std::size_t(line.sideB)];
        // The order of the two lists matters. The shared tracks of a single section are written
        // twice, and the links from line.tracks, written last, stay. At its ends the section
        // therefore names the neighbours in line.tracks, while those in line.backTracks name the
        // section without being named back.
        for (const std::vector<std::uint32_t> *chain : {&line.backTracks, &line.tracks}) {
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t track = (*chain)[i];
                linkA[track] = std::int32_t(i == 0 ? throatA : (*chain)[i - 1]);
                linkB[track] = std::int32_t(i + 1 == n ? throatB : (*chain)[i + 1]);
            }
        }
        for (const auto &[station, side, first] : {std::tuple{line.a, line.sideA, line.tracks.front()},
                                                   std::tuple{line.b, line.sideB, line.tracks.back()}}) {
            Station &s = stations[station];
            // A throat has one outward link, which goes to the first line built on that side, to
            // its track in line.tracks. The others name the throat but are not named by it;
            // beyond() gives -1 for a move that enters from them.
            if (!s.throatLinked[std::size_t(side)]) {
                linkB[s.throats[std::size_t(side)]] = std::int32_t(first);
                s.throatLinked[std::size_t(side)] = true;
            }
        }
    }
}

// Uses up the spur budget with short branches off the lines. A spur's first track names its
// junction track through linkA, but that track does not name the spur, so the links along the line
// stay as they are.
void NetworkGenerator::buildSpurs()
{
    std::vector<bool> isRoot(trackPosition.size(), false);
    std::uint32_t remaining = spurBudget;
    while (remaining > 0) {
        // Two to five tracks, or all that remain when five or fewer do. A remainder of one is
        // avoided: 5 taken out of 6 becomes 6. A spur of a single track comes up only when the
        // whole budget is one.
        std::uint32_t length = remaining <= 5 ? remaining : 2 + random.below(4);
        if (remaining - length == 1)
            ++length;
        // A junction in open country: a line track that is neither near a station nor a junction yet.
        std::int32_t root = -1;
        // The number of tries is limited, since a small network may have no suitable track left.
        for (int attempt = 0; attempt < 200 && root < 0; ++attempt) {
            const Line &line = lines[random.below(std::uint32_t(lines.size()))];
            if (line.tracks.size() < 6)
                continue;
            // Gives positions 2 to size - 3. For a line of six positions these are 2 and 3, and
            // the look at both neighbours below stays inside the list.
            const std::uint32_t index = 2 + random.below(std::uint32_t(line.tracks.size()) - 4);
            const std::uint32_t candidate = line.tracks[index];
            if (isRoot[candidate] || isRoot[line.tracks[index - 1]] || isRoot[line.tracks[index + 1]])
                continue;
            root = std::int32_t(candidate);
        }
        // Falls back to the second position of a random line without further conditions, so the
        // loop goes on and the budget is still used up. Each line has at least three positions, so
        // this track has both links.
        if (root < 0)
            root = std::int32_t(lines[random.below(std::uint32_t(lines.size()))].tracks[1]);
        isRoot[std::size_t(root)] = true;

        // Both links of a line track were set by buildLines(). The line's direction at the
        // junction is taken from one neighbour to the other, and the spur leaves at 20 degrees to
        // one side of it.
        const Point origin = trackPosition[std::size_t(root)];
        const Point before = trackPosition[std::size_t(linkA[std::size_t(root)])];
        const Point after = trackPosition[std::size_t(linkB[std::size_t(root)])];
        double tx = after.x - before.x;
        double ty = after.y - before.y;
        const double norm = std::hypot(tx, ty);
        tx = norm > 0 ? tx / norm : 1.0;
        ty = norm > 0 ? ty / norm : 0.0;
        const double turn = (random.chance(0.5) ? 1.0 : -1.0) * 20.0 * kPi / 180.0;
        const double dx = tx * std::cos(turn) - ty * std::sin(turn);
        const double dy = tx * std::sin(turn) + ty * std::cos(turn);

        Spur spur;
        for (std::uint32_t i = 0; i < length; ++i) {
            const double distance = kSpurTrackLength * (i + 1);
            const std::uint32_t track =
                addTrack({origin.x + dx * distance, origin.y + dy * distance}, kSpurTrackLength, -1, kmh(20));
            // Keeps the vector as long as the track arrays, which have just grown.
            isRoot.push_back(false);
            linkA[track] = std::int32_t(i == 0 ? std::uint32_t(root) : spur.tracks.back());
            // The last track of the spur keeps linkB at -1 and is a dead end.
            if (i > 0)
                linkB[spur.tracks.back()] = std::int32_t(track);
            spur.tracks.push_back(track);
        }
        spurs.push_back(std::move(spur));
        remaining -= length;
    }
}

// Copies the working arrays into the records. Record t describes track t in each of the tables,
// and links turn from indices into ids, with -1 becoming 0.
void NetworkGenerator::writeTrackTables()
{
    const std::size_t count = trackPosition.size();
    network.tracks.resize(count);
    network.nodes.resize(count);
    network.trackLength = trackLength;
    for (std::size_t t = 0; t < count; ++t) {
        const std::uint64_t id = makeId(IdTrack, t);
        network.tracks[t] = {id, trackStation[t] >= 0 ? makeId(IdStation, std::uint64_t(trackStation[t])) : 0,
                             trackLimit[t]};
        network.nodes[t] = {id, linkA[t] >= 0 ? makeId(IdTrack, std::uint64_t(linkA[t])) : 0,
                            linkB[t] >= 0 ? makeId(IdTrack, std::uint64_t(linkB[t])) : 0, trackPosition[t].x,
                            trackPosition[t].y};
    }
    // Junctions as a map counts them: distinct connections per node, each counted once.
    std::vector<std::uint32_t> degree(count, 0);
    for (std::size_t t = 0; t < count; ++t) {
        for (const std::int32_t link : {linkA[t], linkB[t]}) {
            if (link < 0)
                continue;
            // When two tracks name each other, only the one with the lower index counts the
            // connection; a one-way link is counted by the track that names it. Tracks 3 and 4
            // naming each other add one to each, at t = 3. A line track with a spur has two
            // neighbours and the spur's one-way link, so it reaches 3 and is a junction.
            const bool namedBack = linkA[std::size_t(link)] == std::int32_t(t) || linkB[std::size_t(link)] == std::int32_t(t);
            if (!namedBack || std::size_t(link) > t) {
                ++degree[t];
                ++degree[std::size_t(link)];
            }
        }
    }
    network.junctionCount = int(std::count_if(degree.begin(), degree.end(), [](std::uint32_t d) { return d > 2; }));
}

// Flags the throats and the single-track positions, indexed by track.
void NetworkGenerator::markSingleTrack()
{
    network.noStanding.assign(trackPosition.size(), 0);
    for (const Station &station : stations) {
        for (const std::uint32_t throat : station.throats)
            network.noStanding[throat] = 1;
    }
    for (const Line &line : lines) {
        for (std::uint32_t j = line.singleBegin; j < line.singleEnd; ++j)
            network.noStanding[line.tracks[j]] = 1;
        // Only sections of two tracks or more are listed as sections; a lone single position, as
        // on a short line with an odd track count, just carries the flag.
        if (line.singleEnd - line.singleBegin >= 2)
            network.singleSections.emplace_back(line.tracks.begin() + line.singleBegin, line.tracks.begin() + line.singleEnd);
    }
}

void NetworkGenerator::writeStationsAndPlatforms()
{
    network.stations.resize(stations.size());
    for (std::uint32_t s = 0; s < stations.size(); ++s) {
        StationRecord &record = network.stations[s];
        record.id = makeId(IdStation, s);
        korvel::setRecordText(record.name, stations[s].name);
        for (std::uint32_t p = 0; p < stations[s].chains.size(); ++p) {
            PlatformRecord platform{};
            // Platforms are numbered through all stations: the size before the append is the new
            // record's index and the source of its id.
            const std::uint64_t platformId = makeId(IdPlatform, network.platforms.size());
            std::memcpy(platform.opaqueHead, &platformId, sizeof platformId);
            platform.groupKey = record.id;
            std::size_t offset = 0;
            const std::uint32_t number = p + 1;
            const float length = float(stations[s].yardLength);
            const std::uint64_t firstTrack = makeId(IdTrack, stations[s].chains[p][0]);
            const std::uint64_t lastTrack = makeId(IdTrack, stations[s].chains[p][kChainLength - 1]);
            // The fields follow each other without gaps: number and length take four bytes each
            // and the two track ids eight each, so the label begins at byte 24.
            writeOpaque(platform.opaque, offset, &number, sizeof number);
            writeOpaque(platform.opaque, offset, &length, sizeof length);
            writeOpaque(platform.opaque, offset, &firstTrack, sizeof firstTrack);
            writeOpaque(platform.opaque, offset, &lastTrack, sizeof lastTrack);
            const std::string label = "Voie " + std::to_string(number);
            // Copies the text without its end mark. The record was zero-initialised, so the bytes
            // after the label are zero.
            std::memcpy(platform.opaque + offset, label.data(), std::min<std::size_t>(label.size(), 31));
            network.platforms.push_back(platform);
        }
    }
}

// Next track in a direction of travel: positive goes from position 0 to 1 and so to linkB,
// otherwise to linkA. The result is -1 at a dead end.
std::int32_t NetworkGenerator::aheadOf(std::uint32_t track, std::int32_t direction) const
{
    return direction > 0 ? linkB[track] : linkA[track];
}

// Continues through a track entered from the other one and leaves by the opposite link. This does
// not depend on which way the track is laid, unlike aheadOf(). An unknown track gives -1 again, so
// the calls can be chained.
std::int32_t NetworkGenerator::beyond(std::int32_t from, std::int32_t track) const
{
    if (track < 0)
        return -1;
    if (linkA[std::size_t(track)] == from)
        return linkB[std::size_t(track)];
    if (linkB[std::size_t(track)] == from)
        return linkA[std::size_t(track)];
    return -1; // entered through a throat that does not name us: the way on is not known
}

// Collects possible places for each kind, decides how many signals each kind gets, picks places
// and sorts them by track, and then writes the records and setups. The sort has to come first,
// because a signal's final index gives its id and selects the test cases with missing records.
void NetworkGenerator::placeSignals()
{
    // Candidate sites per kind code, in priority groups; each kind takes its share of the
    // preset's signal count from its groups in order, spread evenly within a group.
    struct Kind {
        std::int32_t code;
        double share;
        std::vector<std::vector<SignalSite>> groups;
    };
    // The shares add up to 1. The order of the entries matters too, as the corrections for
    // rounding go through the kinds from the top.
    std::vector<Kind> kinds = {
        {korvel::SignalPath, 0.28, {}},    {korvel::SignalBalise, 0.22, {}}, {korvel::SignalPlatformStop, 0.14, {}}, {korvel::SignalMarker, 0.12, {}},
        {korvel::SignalOneWay, 0.10, {}},  {korvel::SignalNoEntry, 0.10, {}}, {2, 0.02, {}},                 {-1, 0.02, {}},
    };
    // The code must be one of those in the table above; the search result is used without a test.
    auto kind = [&](std::int32_t code) -> Kind & {
        return *std::find_if(kinds.begin(), kinds.end(), [code](const Kind &k) { return k.code == code; });
    };
    for (Kind &k : kinds)
        k.groups.resize(2);

    // Runs on across all lines, so that every seventh block position gets the slow aspect as its
    // clear one, even where single lines have fewer than seven.
    std::uint32_t blockNumber = 0;
    for (const Line &line : lines) {
        const std::uint32_t n = std::uint32_t(line.tracks.size());
        // The track at position j that carries trains in `direction` (+1: from a to b).
        auto on = [&line](std::uint32_t j, std::int32_t direction) {
            return direction > 0 ? line.tracks[j] : line.backTracks[j];
        };
        // Within a single-track section a signal looks along the section only: its last track
        // leads into both chains beyond it.
        auto facesAlong = [&line, n](std::uint32_t j, std::int32_t direction) {
            if (j < line.singleBegin || j >= line.singleEnd)
                return true;
            // For a section covering positions 3 to 8, a signal in direction +1 may stand on 3 to
            // 7 and one in direction -1 on 4 to 8.
            return direction > 0 ? j + 1 < line.singleEnd : j > line.singleBegin;
        };
        // Exit signals leaving each station and in front of the single-track section, then block
        // signals every five tracks.
        kind(korvel::SignalPath).groups[0].push_back({on(0, 1), 1, SignalRule::Block, AspectVoieLibre, AspectCarre});
        kind(korvel::SignalPath).groups[0].push_back({on(n - 1, -1), -1, SignalRule::Block, AspectVoieLibre, AspectCarre});
        if (line.singleBegin < line.singleEnd) {
            // The positions just outside the section exist on both sides, since buildLines()
            // leaves at least one double position there.
            kind(korvel::SignalPath).groups[0].push_back({on(line.singleBegin - 1, 1), 1, SignalRule::Block, AspectVoieLibre, AspectCarre});
            kind(korvel::SignalPath).groups[0].push_back({on(line.singleEnd, -1), -1, SignalRule::Block, AspectVoieLibre, AspectCarre});
        }
        kind(korvel::SignalBalise).groups[0].push_back({on(1, 1), 1, SignalRule::Balise, AspectBaliseInactive, AspectBaliseActive});
        kind(korvel::SignalBalise).groups[0].push_back({on(n - 2, -1), -1, SignalRule::Balise, AspectBaliseInactive, AspectBaliseActive});
        // Keeps five positions free at the far end as well: with n = 13 only position 5 qualifies,
        // because 10 + 5 is more than 13.
        for (std::uint32_t j = 5; j + 5 <= n; j += 5) {
            const Aspect clear = (++blockNumber % 7 == 0) ? AspectRalentissement : AspectVoieLibre;
            for (const std::int32_t direction : {1, -1}) {
                if (facesAlong(j, direction))
                    kind(korvel::SignalPath).groups[1].push_back({on(j, direction), direction, SignalRule::Block, clear, AspectSemaphore});
            }
            // The balise stands one position before the block signal as its train sees it: at j -
            // 1 for trains from a, at j + 1 for those from b.
            kind(korvel::SignalBalise).groups[1].push_back({on(j - 1, 1), 1, SignalRule::Balise, AspectBaliseInactive, AspectBaliseActive});
            kind(korvel::SignalBalise).groups[1].push_back({on(j + 1, -1), -1, SignalRule::Balise, AspectBaliseInactive, AspectBaliseActive});
        }
        for (std::uint32_t j = 2; j < n; j += 4)
            kind(korvel::SignalMarker).groups[0].push_back({on(j, 1), 1, SignalRule::Fixed, AspectRepere, AspectRepere});
        for (std::uint32_t j = 3; j < n; j += 7) {
            // A step of 7 makes j odd and even by turns, so the directions alternate: 3 gives +1,
            // 10 gives -1 and 17 gives +1.
            const std::int32_t direction = j % 2 ? 1 : -1;
            if (facesAlong(j, direction))
                kind(korvel::SignalOneWay).groups[1].push_back({on(j, direction), direction, SignalRule::OneWay, AspectVoieLibre, AspectSemaphore});
            kind(2).groups[0].push_back({on(j, -direction), -direction, SignalRule::Fixed, AspectEteint, AspectEteint});
            kind(-1).groups[0].push_back({on(j, direction), direction, SignalRule::Fixed, AspectIndetermine, AspectIndetermine});
        }
    }
    for (const Station &station : stations) {
        for (const auto &chain : station.chains) {
            // chain[1] is the middle track, where appendLeg() lets trains stop. It gets one signal
            // for each direction, because trains can leave a platform at either end.
            kind(korvel::SignalPlatformStop).groups[0].push_back({chain[1], 1, SignalRule::PlatformStop, AspectDepartQuai, AspectArretQuai});
            kind(korvel::SignalPlatformStop).groups[0].push_back({chain[1], -1, SignalRule::PlatformStop, AspectDepartQuai, AspectArretQuai});
            kind(korvel::SignalNoEntry).groups[1].push_back({chain[0], -1, SignalRule::Fixed, AspectInterdiction, AspectInterdiction});
            kind(korvel::SignalNoEntry).groups[1].push_back({chain[kChainLength - 1], 1, SignalRule::Fixed, AspectInterdiction, AspectInterdiction});
        }
    }
    for (const Spur &spur : spurs) {
        kind(korvel::SignalNoEntry).groups[0].push_back({spur.tracks.back(), 1, SignalRule::Fixed, AspectInterdiction, AspectInterdiction});
        kind(korvel::SignalOneWay).groups[0].push_back({spur.tracks.front(), 1, SignalRule::OneWay, AspectVoieLibre, AspectSemaphore});
    }

    // Counts per kind: shares of the total by largest remainder, at least one of each.
    const std::uint32_t total = std::uint32_t(preset.signalCount);
    std::vector<std::uint32_t> counts(kinds.size());
    std::uint32_t assigned = 0;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        counts[k] = std::max<std::uint32_t>(1, std::uint32_t(std::floor(total * kinds[k].share)));
        assigned += counts[k];
    }
    // What rounding down leaves over goes out one by one from the top of the table. For 30 signals
    // the kinds get 8, 6, 4, 3, 3, 3, 1 and 1, which is 29, so the first kind becomes 9.
    for (std::size_t k = 0; assigned < total; k = (k + 1) % kinds.size(), ++assigned)
        ++counts[k];
    for (std::size_t k = 0; assigned > total; k = (k + 1) % kinds.size()) {
        // The minimum of one can push the sum over the total; kinds with a single signal are
        // spared when it is cut back.
        if (counts[k] > 1) {
            --counts[k];
            --assigned;
        }
    }

    struct Placed {
        SignalSite site;
        std::int32_t kind;
        double fraction;
    };
    std::vector<Placed> placed;
    placed.reserve(total);
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        std::uint32_t wanted = counts[k];
        std::vector<SignalSite> all;
        for (const auto &group : kinds[k].groups)
            all.insert(all.end(), group.begin(), group.end());
        // A kind may have no place at all, for example where no line or spur offered one. It then
        // uses the middle track of each line.
        if (all.empty()) {
            for (const Line &line : lines)
                all.push_back({line.tracks[line.tracks.size() / 2], 1, SignalRule::Fixed, AspectEteint, AspectEteint});
        }
        for (const auto &group : kinds[k].groups) {
            if (wanted == 0 || group.empty())
                continue;
            const std::uint32_t take = std::min<std::uint32_t>(wanted, std::uint32_t(group.size()));
            // Steps evenly through the group: 3 out of 10 takes entries 0, 3 and 6. The product is
            // made in 64 bits so that it cannot overflow before the division.
            for (std::uint32_t i = 0; i < take; ++i)
                placed.push_back({group[std::size_t(std::uint64_t(i) * group.size() / take)], kinds[k].code,
                                  random.uniform(0.12, 0.88)});
            wanted -= take;
        }
        // More signals of this kind than sites: several on one track.
        for (std::uint32_t i = 0; i < wanted; ++i)
            placed.push_back({all[std::size_t(std::uint64_t(i) * all.size() / wanted)], kinds[k].code,
                              random.uniform(0.12, 0.88)});
    }
    // Table order follows the tracks, as a game lists the objects along its network.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed &l, const Placed &r) {
        return l.site.track != r.site.track ? l.site.track < r.site.track : l.fraction < r.fraction;
    });

    // Blinking signals among the path signals, about one in forty.
    std::vector<std::size_t> pathSignals;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (placed[i].kind == korvel::SignalPath)
            pathSignals.push_back(i);
    }
    const std::size_t blinking = std::min(pathSignals.size(), std::max<std::size_t>(2, pathSignals.size() / 40));
    // Divides the path signals into equal parts and takes the middle of each: for 200 signals,
    // five blink, at 20, 60, 100, 140 and 180. With no path signals the count is 0 and nothing is
    // divided.
    for (std::size_t b = 0; b < blinking; ++b)
        placed[pathSignals[(2 * b + 1) * pathSignals.size() / (2 * blinking)]].site.rule = SignalRule::Blinking;

    network.signalRecords.resize(placed.size());
    network.signalSetups.resize(placed.size());
    bool corruptAssigned = false;
    std::uint32_t withPath = 0;
    for (std::uint32_t i = 0; i < placed.size(); ++i) {
        const Placed &p = placed[i];
        network.signalRecords[i] = {makeId(IdSignal, i), network.tracks[p.site.track].id, p.fraction,
                                    p.site.direction, p.kind};
        SignalSetup &setup = network.signalSetups[i];
        setup.track = p.site.track;
        setup.rule = p.site.rule;
        setup.clearAspect = p.site.clearAspect;
        setup.stopAspect = p.site.stopAspect;
        const std::int32_t ahead = aheadOf(p.site.track, p.site.direction);
        // The signal's own track and the next two in its direction. Entries are -1 where the line
        // ends or the way on is not known.
        setup.watched = {std::int32_t(p.site.track), ahead, beyond(std::int32_t(p.site.track), ahead)};

        // States: by default every signal has one with its number and both texts.
        setup.stateRecord = -1;
        const bool stateMissing = options.missingStates && i % 23 == 7;
        // Of the signals picked by missingStates, the even ones get no record and the odd ones a
        // record with no flags: 7 has none, 30 has an empty one, 53 has none again.
        if (!stateMissing || (i / 23) % 2 == 1) {
            setup.stateRecord = std::int32_t(network.stateSignals.size());
            network.stateSignals.push_back(i);
            network.stateFlags.push_back(stateMissing ? 0u : (korvel::SignalStateHasNativeState | korvel::SignalStateHasTexts));
        }
        // Images: by default every signal has one.
        setup.textureRecord = -1;
        setup.emptyTexturePath = false;
        setup.corruptTexture = false;
        const bool textureMissing = options.missingTextures && i % 23 == 13;
        // Three forms of a missing image take turns: signal 13 has no texture record, 36 has a
        // record without the path flag, and 59 has the flag but an empty path.
        const std::uint32_t variant = (i / 23) % 3;
        if (!textureMissing || variant != 0) {
            setup.textureRecord = std::int32_t(network.textureInfos.size());
            const bool hasPath = !textureMissing || variant == 2;
            setup.emptyTexturePath = textureMissing && variant == 2;
            network.textureSignals.push_back(i);
            network.textureInfos.push_back({network.signalRecords[i].id, hasPath ? std::uint32_t(korvel::SignalTextureHasPath) : 0u, 0});
            if (hasPath && !setup.emptyTexturePath) {
                // The first signal with a usable path is always chosen when the option is set, so
                // even a small network has one; after that it is each 97th.
                setup.corruptTexture = options.corruptTexture && (!corruptAssigned || withPath % 97 == 0);
                corruptAssigned = corruptAssigned || setup.corruptTexture;
                ++withPath;
            }
        }
    }
}

// Depends only on the route and the station, so a train leaves from the platform where the
// previous leg brought it. Route 5 at station 2 with four platforms uses 7 % 4 = 3.
std::uint32_t NetworkGenerator::platformFor(std::uint32_t station, std::uint32_t routeIndex) const
{
    return (routeIndex + station) % std::uint32_t(stations[station].platformCount);
}

// from and to are positions on the track; from > to means travel against its direction. The step's
// length is the covered part in metres: 1.0 to 0.5 on a 100 m track is 50.
void NetworkGenerator::addStep(TrainRoute &route, std::uint32_t track, double from, double to, bool stop) const
{
    route.steps.push_back({track, float(from), float(to), std::abs(to - from) * trackLength[track], stop});
}

// Adds the steps from the middle of one platform to the middle of the next station's. The two
// stations must share a line, as the search result is used without a test. Since a leg starts
// where the last one stopped, at 0.5 of the middle track, legs can be joined in either direction,
// including a return through the same throat.
void NetworkGenerator::appendLeg(TrainRoute &route, std::uint32_t from, std::uint32_t to, std::uint32_t routeIndex) const
{
    const Station &a = stations[from];
    const Station &b = stations[to];
    const std::uint32_t lineIndex = *std::find_if(a.lines.begin(), a.lines.end(), [&](std::uint32_t l) {
        return (lines[l].a == from && lines[l].b == to) || (lines[l].a == to && lines[l].b == from);
    });
    const Line &line = lines[lineIndex];
    const bool forward = line.a == from;
    const int sideOut = forward ? line.sideA : line.sideB;
    const int sideIn = forward ? line.sideB : line.sideA;
    constexpr int middle = kChainLength / 2;

    // From the middle of the departure platform to the throat facing the line.
    const auto &departure = a.chains[platformFor(from, routeIndex)];
    // Side 1 lies at the end where positions grow, so the train runs each track upwards; towards
    // side 0 it runs them downwards and the chain in reverse.
    if (sideOut == 1) {
        addStep(route, departure[middle], 0.5, 1.0, false);
        for (int i = middle + 1; i < kChainLength; ++i)
            addStep(route, departure[std::size_t(i)], 0.0, 1.0, false);
    } else {
        addStep(route, departure[middle], 0.5, 0.0, false);
        for (int i = middle - 1; i >= 0; --i)
            addStep(route, departure[std::size_t(i)], 1.0, 0.0, false);
    }
    addStep(route, a.throats[std::size_t(sideOut)], 0.0, 1.0, false); // throats point outwards
    if (forward) {
        for (std::uint32_t track : line.tracks)
            addStep(route, track, 0.0, 1.0, false);
    } else {
        // Back tracks are listed from a to b like the others, so a train from b goes through them
        // from the end.
        for (auto it = line.backTracks.rbegin(); it != line.backTracks.rend(); ++it)
            addStep(route, *it, 1.0, 0.0, false);
    }
    addStep(route, b.throats[std::size_t(sideIn)], 1.0, 0.0, false);
    const std::uint32_t platform = platformFor(to, routeIndex);
    const auto &arrival = b.chains[platform];
    if (sideIn == 0) {
        for (int i = 0; i < middle; ++i)
            addStep(route, arrival[std::size_t(i)], 0.0, 1.0, false);
        addStep(route, arrival[middle], 0.0, 0.5, true);
    } else {
        for (int i = kChainLength - 1; i > middle; --i)
            addStep(route, arrival[std::size_t(i)], 1.0, 0.0, false);
        addStep(route, arrival[middle], 1.0, 0.5, true);
    }
    // One entry for each step with stopAtEnd, in the same order; buildTrains() pairs them by
    // counting.
    route.stopStations.push_back(to);
    route.stopPlatforms.push_back(platform);
}

// Adds what is derived from the steps: the distance at which each begins, the total, and for each
// step the index of the next one that ends in a stop. A step that ends in a stop names itself.
void NetworkGenerator::finishRoute(TrainRoute &route)
{
    const std::size_t n = route.steps.size();
    route.startDistance.resize(n);
    double distance = 0;
    for (std::size_t i = 0; i < n; ++i) {
        route.startDistance[i] = distance;
        distance += route.steps[i].length;
    }
    route.length = distance;
    // The route is a cycle: walk it twice backwards so the first steps see the last stop.
    route.nextStop.assign(n, 0);
    std::uint32_t next = 0;
    // Take four steps with a stop only at step 2. The first pass leaves 0 at step 3, as no stop
    // has been seen yet; the second begins with the 2 from the first pass and sets step 3 to 2,
    // its next stop after the wrap.
    for (std::size_t pass = 0; pass < 2; ++pass) {
        for (std::size_t i = n; i-- > 0;) {
            if (route.steps[i].stopAtEnd)
                next = std::uint32_t(i);
            route.nextStop[i] = next;
        }
    }
}

// A run up and down the spur that begins and ends at 0.2 of its first track, so the cycle closes
// without entering the line. It has stops but no stop stations.
TrainRoute NetworkGenerator::shuntingRoute(const Spur &spur) const
{
    TrainRoute route;
    const std::vector<std::uint32_t> &t = spur.tracks;
    if (t.size() == 1) {
        addStep(route, t[0], 0.2, 0.8, true);
        addStep(route, t[0], 0.8, 0.2, true);
    } else {
        addStep(route, t.front(), 0.2, 1.0, false);
        for (std::size_t i = 1; i + 1 < t.size(); ++i)
            addStep(route, t[i], 0.0, 1.0, false);
        addStep(route, t.back(), 0.0, 0.7, true);
        addStep(route, t.back(), 0.7, 0.0, false);
        // Visits the inner tracks in reverse, from size - 2 down to 1; the two ends have their own
        // steps.
        for (std::size_t i = t.size() - 1; i-- > 1;)
            addStep(route, t[i], 1.0, 0.0, false);
        addStep(route, t.front(), 1.0, 0.2, true);
    }
    route.category = CategoryManoeuvre;
    route.lineName = "Manœuvre de dépôt";
    finishRoute(route);
    return route;
}

// Unnamed stations get a number counted from 1: index 4 becomes "Halte 5".
std::string NetworkGenerator::stationLabel(std::uint32_t station) const
{
    return stations[station].name.empty() ? "Halte " + std::to_string(station + 1) : stations[station].name;
}

// Makes the routes for line trains only; those for shunting are added in buildTrains(). Each is a
// random walk along the lines and back again, a closed cycle.
void NetworkGenerator::buildRoutes()
{
    const int trainCount = preset.trains;
    int lineTrains = 0;
    // Must be the same test as in buildTrains(), or the number of routes no longer fits the number
    // of line trains.
    for (int i = 0; i < trainCount; ++i)
        lineTrains += !(i % 29 == 5 && !spurs.empty());
    // One route for every three line trains, rounded up: 10 trains get 4 routes.
    const std::uint32_t routeCount = std::uint32_t(std::max(1, (lineTrains + 2) / 3));
    // Route r takes entry r % 10, so out of ten routes six are TER, one Intercités, one TGV and
    // two Fret.
    constexpr std::array kCategories = {CategoryTer, CategoryTer,        CategoryTer, CategoryTer,   CategoryTer,
                                        CategoryTer, CategoryIntercites, CategoryTgv, CategoryFret, CategoryFret};
    // Indexed by the route's category, so the order has to follow the values of that enumeration.
    constexpr std::array kCategoryLabels = {"TER", "Intercités", "TGV", "Fret"};

    for (std::uint32_t r = 0; r < routeCount; ++r) {
        // A walk of three to six stations without revisits, run there and back.
        std::vector<std::uint32_t> walk = {random.below(std::uint32_t(stations.size()))};
        const std::uint32_t wanted = 3 + random.below(4);
        while (walk.size() < wanted) {
            std::vector<std::uint32_t> options;
            for (std::uint32_t l : stations[walk.back()].lines) {
                const std::uint32_t other = lines[l].a == walk.back() ? lines[l].b : lines[l].a;
                if (std::find(walk.begin(), walk.end(), other) == walk.end())
                    options.push_back(other);
            }
            // All neighbours are already in the walk, so it stays shorter than wanted.
            if (options.empty())
                break;
            walk.push_back(options[random.below(std::uint32_t(options.size()))]);
        }
        if (walk.size() < 2) {
            const std::uint32_t l = stations[walk[0]].lines.front();
            walk.push_back(lines[l].a == walk[0] ? lines[l].b : lines[l].a);
        }
        TrainRoute route;
        route.category = kCategories[r % kCategories.size()];
        // For a walk A, B, C the legs stop at B, C, B and A. All use the same route index and
        // therefore the same platform at a station, so the last stop is where the first leg
        // begins.
        for (std::size_t i = 0; i + 1 < walk.size(); ++i)
            appendLeg(route, walk[i], walk[i + 1], r);
        for (std::size_t i = walk.size() - 1; i > 0; --i)
            appendLeg(route, walk[i], walk[i - 1], r);
        char number[16];
        std::snprintf(number, sizeof number, "%02u", r + 1);
        route.lineName = std::string(kCategoryLabels[route.category]) + " " + number + " · " + stationLabel(walk.front())
            + " – " + stationLabel(walk.back());
        finishRoute(route);
        network.routes.push_back(std::move(route));
    }
}

// Creates the trains in two passes: the first deals the line trains out to the routes and counts
// them, the second needs these counts to spread them along their route. Each train adds one entry
// to the service, detail, stop list and train tables, which therefore share its index.
void NetworkGenerator::buildTrains()
{
    struct CategoryProfile {
        const char *prefix;
        std::uint32_t numberBase;
        std::uint32_t numberSpan;
        double maxSpeed;
        double acceleration;
        double deceleration;
        double length;
        double dwell;
        std::uint16_t cars;
        std::uint32_t tonnes;
    };
    // Indexed by the route's category, with shunting as the last entry.
    constexpr std::array<CategoryProfile, 5> kProfiles = {{
        {"TER ", 830000, 70000, kmh(140), 0.9, 0.8, 110, 15, 3, 160},
        {"Intercités ", 3000, 7000, kmh(160), 0.6, 0.7, 260, 25, 8, 480},
        {"TGV ", 6100, 900, kmh(160), 0.7, 0.8, 400, 30, 10, 420},
        {"Fret ", 40000, 60000, kmh(100), 0.35, 0.5, 550, 20, 22, 1600},
        // A shunting move's stop at the end of its spur shows no cause in a capture (no path, no
        // signal facing it): kept short, below the grace before a reader calls it unexplained.
        {"Manœuvre ", 100, 900, kmh(30), 0.5, 0.6, 60, 6, 1, 90},
    }};

    // Taken before shunting routes are appended below, so line trains are dealt out among line
    // routes only.
    const std::uint32_t routeCount = std::uint32_t(network.routes.size());
    const int trainCount = preset.trains;
    std::vector<std::uint32_t> onRoute(routeCount, 0);
    std::vector<std::uint32_t> ordinal(std::size_t(trainCount), 0);
    std::vector<std::int64_t> routeOf(std::size_t(trainCount), -1);
    std::uint32_t lineTrain = 0;
    for (int i = 0; i < trainCount; ++i) {
        if (i % 29 == 5 && !spurs.empty())
            continue;
        const std::uint32_t route = lineTrain++ % routeCount;
        routeOf[std::size_t(i)] = route;
        ordinal[std::size_t(i)] = onRoute[route]++;
    }

    for (int i = 0; i < trainCount; ++i) {
        TrainSetup train{};
        train.id = makeId(IdTrain, std::uint64_t(i));
        const bool shunting = routeOf[std::size_t(i)] < 0;
        if (shunting) {
            // Appending may move the routes in memory, so the reference to this train's route is
            // taken only afterwards. Each shunting train gets a route of its own.
            network.routes.push_back(shuntingRoute(spurs[std::size_t(i) % spurs.size()]));
            train.route = std::uint32_t(network.routes.size() - 1);
        } else {
            train.route = std::uint32_t(routeOf[std::size_t(i)]);
        }
        const TrainRoute &route = network.routes[train.route];
        const CategoryProfile &profile = kProfiles[std::size_t(route.category)];
        const double spacing = shunting ? 1.0 : 1.0 / onRoute[train.route];
        // Three trains on a route begin in the ranges 0 to 0.13, 0.33 to 0.47 and 0.67 to 0.8 of
        // its length. The random part is at most 0.4 of a slot, so two neighbours start at least
        // 0.6 of a slot apart.
        train.startDistance = (shunting ? random.uniform(0, 1) : (ordinal[std::size_t(i)] + random.uniform(0, 0.4)) * spacing)
            * route.length;
        train.maxSpeed = profile.maxSpeed;
        train.acceleration = profile.acceleration * random.uniform(0.85, 1.15);
        train.deceleration = profile.deceleration;
        train.length = profile.length;
        train.dwellSeconds = profile.dwell * random.uniform(0.7, 1.3);
        train.cruiseFactor = random.uniform(0.85, 1.0);
        train.speedPhase = random.uniform(0, 2 * kPi);
        train.hasLine = !shunting;
        // The special cases depend on the train's index and not on the seed, so the same trains
        // show them in each network of a preset.
        train.inDepot = !shunting && i % 19 == 3;
        train.speedDefaulted = i % 11 == 6;
        train.staleTrack = route.steps.front().track;
        if (i % 17 != 9)
            train.name = profile.prefix + std::to_string(profile.numberBase + random.below(profile.numberSpan));

        TrainServiceRecord service{};
        service.id = train.id;
        service.flags = train.hasLine ? std::uint32_t(korvel::TrainServiceHasLineName) : 0u;
        std::size_t offset = 0;
        const std::uint32_t routeNumber = train.route + 1;
        const std::uint32_t category = std::uint32_t(route.category);
        // The way back ends where the route set out, so the last stop is its starting station.
        // Shunting routes have no stop stations and get 0.
        const std::uint64_t first = route.stopStations.empty() ? 0 : network.stations[route.stopStations.back()].id;
        const std::uint64_t last = route.stopStations.empty() ? 0 : network.stations[route.stopStations.front()].id;
        writeOpaque(service.opaque, offset, &routeNumber, sizeof routeNumber);
        writeOpaque(service.opaque, offset, &category, sizeof category);
        writeOpaque(service.opaque, offset, &first, sizeof first);
        writeOpaque(service.opaque, offset, &last, sizeof last);
        // Shunting moves keep a stale text without the flag: only the flag says there is a line.
        korvel::setRecordText(service.lineName, route.lineName);
        network.services.push_back(service);

        TrainDetailRecord detail{};
        detail.id = train.id;
        offset = 0;
        const float maxSpeed = float(train.maxSpeed);
        const float acceleration = float(train.acceleration);
        writeOpaque(detail.opaque, offset, &train.length, sizeof train.length);
        writeOpaque(detail.opaque, offset, &maxSpeed, sizeof maxSpeed);
        writeOpaque(detail.opaque, offset, &acceleration, sizeof acceleration);
        writeOpaque(detail.opaque, offset, &profile.cars, sizeof profile.cars);
        const std::uint16_t shortCategory = std::uint16_t(route.category);
        writeOpaque(detail.opaque, offset, &shortCategory, sizeof shortCategory);
        writeOpaque(detail.opaque, offset, &profile.tonnes, sizeof profile.tonnes);
        network.details.push_back(detail);

        if (train.hasLine) {
            // The offset is the pool's size before this train's stops are added, so the list must
            // be written before the loop below.
            network.lineStopLists.push_back(
                {std::uint32_t(network.lineStops.size()), std::int32_t(route.stopStations.size())});
            double distance = 0;
            std::size_t stop = 0;
            // The distance runs from the start of the route to the end of the stopping step. The
            // counter stop moves on only at such steps, which keeps it level with stopStations and
            // stopPlatforms.
            for (std::size_t s = 0; s < route.steps.size() && stop < route.stopStations.size(); ++s) {
                distance += route.steps[s].length;
                if (!route.steps[s].stopAtEnd)
                    continue;
                TrainLineStopRecord record{};
                record.station = network.stations[route.stopStations[stop]].id;
                offset = 0;
                // Platforms count from 1, like the numbers and labels in
                // writeStationsAndPlatforms().
                const std::uint32_t platform = route.stopPlatforms[stop] + 1;
                const std::uint32_t dwell = std::uint32_t(std::lround(train.dwellSeconds));
                writeOpaque(record.opaque, offset, &platform, sizeof platform);
                writeOpaque(record.opaque, offset, &dwell, sizeof dwell);
                writeOpaque(record.opaque, offset, &distance, sizeof distance);
                network.lineStops.push_back(record);
                ++stop;
            }
        } else {
            // A shunting train still needs an entry, or the lists of later trains would shift; -1
            // marks it as having no list, which is not the same as an empty one.
            network.lineStopLists.push_back({0, -1});
        }
        network.trains.push_back(std::move(train));
    }
}

} // namespace standin
