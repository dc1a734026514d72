/*
 * Builds made-up live snapshots for tests: a random country-like rail network with stations, lines
 * and trains, and a plain grid with a train on each node. The random network grows in stages that
 * need their order: city centres, stations around them, track nodes per station, lines joining
 * those nodes, then trains placed on the line nodes. One id counter runs through the station and
 * line stages, so lines can refer to station tracks by id. A single seeded generator feeds all the
 * random choices, so adding or moving a draw changes what is generated after it.
 */
#include "NationalNetwork.h"

#include <QRandomGenerator>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tarvo::fixtures {

namespace {

constexpr double kWidth = 350000;
constexpr double kHeight = 220000;
constexpr double kLineStep = 3000;

// Joins one random entry from each list. There are at most 12 * 11 * 5 = 660 different results, so
// large networks repeat names and stations must be told apart by id.
QString placeName(QRandomGenerator &random)
{
    static const QStringList first{QStringLiteral("Bel"), QStringLiteral("Mont"), QStringLiteral("Ver"),
                                   QStringLiteral("Cha"), QStringLiteral("Roche"), QStringLiteral("Val"),
                                   QStringLiteral("Fon"), QStringLiteral("Lan"), QStringLiteral("Saint-Mar"),
                                   QStringLiteral("Bour"), QStringLiteral("Ville"), QStringLiteral("Pont")};
    static const QStringList second{QStringLiteral("lac"), QStringLiteral("ville"), QStringLiteral("mont"),
                                    QStringLiteral("taine"), QStringLiteral("ron"), QStringLiteral("bert"),
                                    QStringLiteral("gny"), QStringLiteral("court"), QStringLiteral("nay"),
                                    QStringLiteral("ières"), QStringLiteral("essac")};
    // The repeated blank entries weight the draw: 3 names in 7 get no suffix.
    static const QStringList suffix{QString(), QString(), QString(), QStringLiteral("-sur-Loire"),
                                    QStringLiteral("-les-Bains"), QStringLiteral(" Centre"), QStringLiteral(" Nord")};
    return first[int(random.bounded(first.size()))] + second[int(random.bounded(second.size()))]
        + suffix[int(random.bounded(suffix.size()))];
}

// Returns a mutable snapshot so that the builders can fill it in before handing it out as a
// LiveSnapshotPtr.
std::shared_ptr<LiveSnapshot> liveHeader()
{
    auto snapshot = std::make_shared<LiveSnapshot>();
    LiveHeader &header = snapshot->header;
    header.live = true;
    header.status = QStringLiteral("Connecté");
    header.occupationsAvailable = true;
    header.reservationsAvailable = true;
    return snapshot;
}

} // namespace

LiveSnapshotPtr nationalNetwork(int stations, int trains, quint32 seed)
{
    QRandomGenerator random(seed);
    struct City {
        double x, y, spread;
    };
    std::vector<City> cities;
    for (int c = 0; c < 40; ++c)
        cities.push_back({random.bounded(kWidth), random.bounded(kHeight), 4000 + random.bounded(16000.0)});

    struct Station {
        double x, y;
        int tracks;
        QString name;
    };
    std::vector<Station> places;
    for (int s = 0; s < stations; ++s) {
        Station station;
        // The first 40 stations sit exactly on the city centres with 12 to 30 tracks. With fewer
        // than 40 stations, only these exist.
        if (s < int(cities.size())) {
            // The cities' main stations.
            station.x = cities[std::size_t(s)].x;
            station.y = cities[std::size_t(s)].y;
            station.tracks = 12 + int(random.bounded(19));
        } else if (random.bounded(10) < 7) {
            const City &city = cities[random.bounded(quint32(cities.size()))];
            const double angle = random.bounded(6.2831853);
            // With the uniform angle this gives a normal scatter around the city, spread being the
            // deviation on each axis. A draw of 0.5 with a spread of 10000 lands about 11774 away.
            // Capping the draw below 0.999 keeps the logarithm finite and the distance under about
            // 3.72 spreads.
            const double distance = city.spread * std::sqrt(-2 * std::log(1 - random.bounded(0.999)));
            station.x = std::clamp(city.x + distance * std::cos(angle), 0.0, kWidth);
            station.y = std::clamp(city.y + distance * std::sin(angle), 0.0, kHeight);
            // Usually 1 to 3 tracks; one station in twelve gets 4 to 8 more.
            station.tracks = 1 + int(random.bounded(3)) + (random.bounded(12) == 0 ? 4 + int(random.bounded(5)) : 0);
        } else {
            // The remaining three in ten are small stops scattered evenly over the whole area.
            station.x = random.bounded(kWidth);
            station.y = random.bounded(kHeight);
            station.tracks = 1 + int(random.bounded(2));
        }
        station.name = placeName(random);
        places.push_back(std::move(station));
    }

    std::vector<GeometryNode> nodes;
    // Node ids start at 1 because 0 stands for "no neighbour" in a node's links.
    std::uint64_t nextId = 1;
    std::vector<std::uint64_t> firstNode(places.size());
    auto result = liveHeader();
    std::vector<StationPlace> stationPlaces;
    std::vector<StationEntry> stationEntries;
    for (std::size_t s = 0; s < places.size(); ++s) {
        const Station &station = places[s];
        StationPlace place;
        place.id = 0x10000000 + s;
        place.name = station.name;
        place.named = true;
        place.tracks = station.tracks;
        // Parallel tracks 25 apart, each a node, chained.
        double minX = 0, maxX = 0, minY = 0, maxY = 0, sumX = 0, sumY = 0;
        firstNode[s] = nextId;
        for (int t = 0; t < station.tracks; ++t) {
            // Tracks fill two columns, so t = 5 lies at x + 120, y + 50.
            const double x = station.x + (t % 2) * 120;
            const double y = station.y + (t / 2) * 25;
            const std::uint64_t id = nextId++;
            // The chain ends keep a 0 link. Line nodes added later point to a station's first
            // node, but that node is not changed to point back.
            nodes.push_back({id, t > 0 ? id - 1 : 0, t + 1 < station.tracks ? id + 1 : 0, x, y});
            // The first track sets the bounds; starting from the zeros above would stretch the box
            // to the origin.
            minX = t ? std::min(minX, x) : x;
            maxX = t ? std::max(maxX, x) : x;
            minY = t ? std::min(minY, y) : y;
            maxY = t ? std::max(maxY, y) : y;
            sumX += x;
            sumY += y;
        }
        // The division relies on every station having at least one track, which all three branches
        // above ensure.
        place.x = sumX / station.tracks;
        place.y = sumY / station.tracks;
        place.width = maxX - minX;
        place.height = maxY - minY;
        stationPlaces.push_back(place);
        stationEntries.push_back({place.id, place.name});
    }

    // Lines to the two nearest stations, a node every kLineStep; the lines' nodes are the tracks
    // the trains run on.
    std::vector<std::uint64_t> lineNodes;
    QSet<quint64> joined;
    for (std::size_t s = 0; s < places.size(); ++s) {
        // The station's own index marks an empty slot, so a lone station gets no line. Slot 0
        // holds the nearest: distances 9, 5, 7 leave 5 and 7.
        std::pair<double, std::size_t> nearest[2] = {{1e300, s}, {1e300, s}};
        for (std::size_t o = 0; o < places.size(); ++o) {
            if (o == s)
                continue;
            const double d = std::hypot(places[o].x - places[s].x, places[o].y - places[s].y);
            if (d < nearest[1].first) {
                nearest[1] = {d, o};
                if (nearest[1].first < nearest[0].first)
                    std::swap(nearest[0], nearest[1]);
            }
        }
        for (const auto &[distance, other] : nearest) {
            // Each line once, whichever station found it.
            const quint64 pair = (quint64(std::min(s, other)) << 32) | quint64(std::max(s, other));
            // Ordering the indices makes the key symmetric: 3 to 8 and 8 to 3 both give (3 << 32)
            // | 8.
            if (other == s || joined.contains(pair))
                continue;
            joined.insert(pair);
            // At least 2 steps, so even the shortest line has one node of its own. A distance of
            // 10000 gives 3 steps and two nodes, about 3333 apart.
            const int steps = std::max(2, int(distance / kLineStep));
            for (int k = 1; k < steps; ++k) {
                const double t = double(k) / steps;
                const std::uint64_t id = nextId++;
                const std::uint64_t previous = k == 1 ? firstNode[s] : id - 1;
                const std::uint64_t next = k + 1 == steps ? firstNode[other] : id + 1;
                nodes.push_back({id, previous, next, places[s].x + t * (places[other].x - places[s].x),
                                 places[s].y + t * (places[other].y - places[s].y)});
                lineNodes.push_back(id);
            }
        }
    }
    // The nodes are moved away here, so later code must read them through the geometry.
    result->geometry = std::make_shared<const NetworkGeometry>(std::move(nodes));
    const NetworkGeometry &geometry = *result->geometry;

    std::vector<TrainEntry> trainTable;
    std::vector<UsageEntry> occupations;
    // Without lines there is no track to run on, so no trains are made whatever number was asked
    // for.
    for (int t = 0; t < trains && !lineNodes.empty(); ++t) {
        TrainEntry train;
        train.id = 0x20000000 + std::uint64_t(t);
        train.name = QStringLiteral("TER %1").arg(860000 + t);
        train.positioned = true;
        // Drawn independently for each train, so several can share a track.
        train.track = lineNodes[random.bounded(quint32(lineNodes.size()))];
        train.node = geometry.nodeOf(train.track);
        train.fraction = random.bounded(1.0);
        train.direction = random.bounded(2) ? 1 : -1;
        train.speed = random.bounded(160.0);
        train.speedAvailable = true;
        occupations.push_back({train.id, train.track, train.node, 0, 1});
        trainTable.push_back(std::move(train));
    }
    if (!trainTable.empty()) {
        result->header.selectedTrainId = trainTable.front().id;
        result->header.selectedTrackId = trainTable.front().track;
        result->header.selectedTrain = trainTable.front().name;
    }
    // Largest stations first, ties in creation order. The station entries are not sorted, so the
    // two lists must be matched by id, not by index.
    std::stable_sort(stationPlaces.begin(), stationPlaces.end(),
                     [](const StationPlace &a, const StationPlace &b) { return a.tracks > b.tracks; });
    // The counts are read before the vectors are moved below. The track count covers station and
    // line nodes alike.
    result->header.stationCount = int(stationPlaces.size());
    result->header.trainCount = int(trainTable.size());
    result->header.trackCount = int(geometry.nodes().size());
    result->stationPlaces = std::make_shared<const std::vector<StationPlace>>(std::move(stationPlaces));
    result->stations = std::make_shared<const std::vector<StationEntry>>(std::move(stationEntries));
    result->trains = std::make_shared<const std::vector<TrainEntry>>(std::move(trainTable));
    result->occupations = std::make_shared<const std::vector<UsageEntry>>(std::move(occupations));
    return result;
}

// Each row is a separate chain of nodes with no link to other rows. Both arguments must be at
// least 1, because the first train is selected without an empty check.
LiveSnapshotPtr trainGrid(int columns, int rows)
{
    auto result = liveHeader();
    std::vector<GeometryNode> nodes;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            // Ids run row by row from 1: with 4 columns, row 1, column 2 gets id 7.
            const std::uint64_t id = 1 + std::uint64_t(row * columns + column);
            nodes.push_back({id, column > 0 ? id - 1 : 0, column + 1 < columns ? id + 1 : 0, column * 1000.0,
                             row * 1000.0});
        }
    result->geometry = std::make_shared<const NetworkGeometry>(std::move(nodes));
    std::vector<TrainEntry> trainTable;
    std::vector<UsageEntry> occupations;
    for (std::uint32_t i = 0; i < result->geometry->nodes().size(); ++i) {
        TrainEntry train;
        train.id = 0x30000000 + i;
        train.name = QStringLiteral("IC %1").arg(i);
        train.positioned = true;
        // Reading the id back from the geometry keeps track and node index in agreement whatever
        // order it stores nodes in.
        train.track = result->geometry->nodes()[i].id;
        train.node = i;
        train.fraction = 0.5;
        // Trains 0, 3, 6 and so on run backwards, so both directions appear.
        train.direction = i % 3 == 0 ? -1 : 1;
        occupations.push_back({train.id, train.track, i, 0, 1});
        trainTable.push_back(std::move(train));
    }
    result->header.selectedTrainId = trainTable.front().id;
    result->header.selectedTrackId = trainTable.front().track;
    result->trains = std::make_shared<const std::vector<TrainEntry>>(std::move(trainTable));
    result->occupations = std::make_shared<const std::vector<UsageEntry>>(std::move(occupations));
    return result;
}

} // namespace tarvo::fixtures
