// Stations and where they lie: a station's name as shown (or the one made for a station without
// one), and per station with nodes the centre and extent of its tracks' nodes, largest first.
#include "RecordComparison.h"
#include "TableConversion.h"
#include "live/LiveDataMap.h"

#include <algorithm>
#include <cmath>

namespace tarvo::conversion {

void convertStations(Context &context, LiveSnapshot &out, Kept &kept, const Kept *previousKept)
{
    const Snapshot &snapshot = context.snapshot;
    if (context.before && context.previous && previousKept && sameRecords(context.before->stations, snapshot.stations)) {
        out.stations = context.previous->stations;
        kept.stationNames = previousKept->stationNames;
        context.stationNames = &kept.stationNames;
        return;
    }
    std::vector<StationEntry> stations;
    stations.reserve(snapshot.stations.size());
    kept.stationNames.clear();
    kept.stationNames.reserve(qsizetype(snapshot.stations.size()));
    for (const StationRecord &record : snapshot.stations) {
        QString name = textOf(record.name);
        if (name.isEmpty())
            name = unnamedStationName(formatId(record.id));
        kept.stationNames.insert(record.id, name); // a later record of the same id replaces the name
        stations.push_back({record.id, std::move(name)});
    }
    out.stations = std::make_shared<const std::vector<StationEntry>>(std::move(stations));
    context.stationNames = &kept.stationNames;
}

void convertStationPlaces(Context &context, LiveSnapshot &out)
{
    const Snapshot &snapshot = context.snapshot;
    // Places move only with the geometry, the tracks' stations or the stations themselves.
    if (context.before && context.previous && context.geometryUnchanged && sameRecords(context.before->tracks, snapshot.tracks)
        && sameRecords(context.before->stations, snapshot.stations)) {
        out.stationPlaces = context.previous->stationPlaces;
        return;
    }
    struct Place {
        double sumX = 0, sumY = 0;
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        int nodes = 0;
    };
    // By the position of the station's first record: records repeating an id add to that one.
    std::vector<Place> places(snapshot.stations.size());
    for (const TrackNodeRecord &node : snapshot.trackNodes) {
        if (!std::isfinite(node.x) || !std::isfinite(node.y))
            continue;
        const TrackRecord *track = snapshot.tracks.find(node.id);
        if (!track || track->stationId == 0)
            continue;
        const StationRecord *station = snapshot.stations.find(track->stationId);
        if (!station)
            continue;
        Place &place = places[std::size_t(station - snapshot.stations.data())];
        place.minX = place.nodes ? std::min(place.minX, node.x) : node.x;
        place.maxX = place.nodes ? std::max(place.maxX, node.x) : node.x;
        place.minY = place.nodes ? std::min(place.minY, node.y) : node.y;
        place.maxY = place.nodes ? std::max(place.maxY, node.y) : node.y;
        place.sumX += node.x;
        place.sumY += node.y;
        ++place.nodes;
    }
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 0; i < places.size(); ++i)
        if (places[i].nodes > 0)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return places[a].nodes > places[b].nodes; });
    std::vector<StationPlace> entries;
    entries.reserve(order.size());
    for (const std::uint32_t i : order) {
        const Place &place = places[i];
        StationPlace entry;
        entry.id = snapshot.stations[i].id;
        entry.name = context.stationNames->value(entry.id);
        entry.named = entry.name != unnamedStationName(formatId(entry.id));
        entry.x = place.sumX / place.nodes;
        entry.y = place.sumY / place.nodes;
        entry.width = place.maxX - place.minX;
        entry.height = place.maxY - place.minY;
        entry.tracks = place.nodes;
        entries.push_back(std::move(entry));
    }
    out.stationPlaces = std::make_shared<const std::vector<StationPlace>>(std::move(entries));
}

} // namespace tarvo::conversion
