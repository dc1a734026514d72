/*
 * Translates a snapshot into the QVariantMap form of the live data and back. Going out,
 * toLiveDataMap starts from a status map and fills it table by table, turning ids into text and
 * the positions held by track cards into nested entries. Coming back, liveSnapshotFromMap restores
 * the geometry first, because nodes are looked up in it, then the train and signal tables, then
 * the cards that point into them. The round trip loses some data: waits, alerts, the capture
 * moment and estimated speeds are neither written nor read here, so they come back with their
 * defaults.
 */
#include "LiveSnapshotMap.h"

#include "LiveDataKeys.h"
#include "LiveDataMap.h"
#include "SignalText.h"

#include <QUrl>
#include <QVariantList>

#include <unordered_map>

namespace tarvo {

namespace {

QString idText(const std::optional<std::uint64_t> &id)
{
    // No selection is written as an empty text rather than as sixteen zeros, which optionalId
    // would read back as a selected id 0.
    return id ? formatId(*id) : QString();
}

} // namespace

QVariantMap toTrainMap(const TrainEntry &train)
{
    QVariantMap map;
    map.insert(key::id, formatId(train.id));
    map.insert(key::name, train.name);
    map.insert(key::line, train.line);
    // The estimated speed is left out, so a speed of 0 with speedAvailable false means unknown,
    // not stopped.
    map.insert(key::speed, train.speed);
    map.insert(key::speedAvailable, train.speedAvailable);
    map.insert(key::speedDefaulted, train.speedDefaulted);
    map.insert(key::positioned, train.positioned);
    // Without a position the place is written as an empty text and zeros, whatever the entry
    // itself holds in these fields.
    map.insert(key::track, train.positioned ? formatId(train.track) : QString());
    map.insert(key::fraction, train.positioned ? train.fraction : 0.0);
    map.insert(key::direction, train.positioned ? train.direction : 0);
    return map;
}

namespace {

// An entry of the flat signal list. It stands alone, so it carries the id of its track, unlike the
// entries nested in a track card. The detail text, the availability flag and the image path go
// through the snapshot's accessors, which hide them once the states are forgotten.
QVariantMap mapSignalMap(const LiveSnapshot &snapshot, const LiveSignal &signal)
{
    QVariantMap map;
    map.insert(key::id, formatId(signal.id));
    map.insert(key::track, formatId(signal.track));
    map.insert(key::kind, SignalText::kindName(signal.kind));
    map.insert(key::balise, signal.balise());
    map.insert(key::marker, signal.marker());
    map.insert(key::fraction, signal.fraction);
    map.insert(key::direction, signal.direction);
    map.insert(key::specificState, snapshot.specificStateShown(signal));
    map.insert(key::stateAvailable, snapshot.stateShown(signal));
    map.insert(key::texturePath, snapshot.texturePathShown(signal));
    map.insert(key::textureState, signal.stateAvailable ? int(signal.nativeState) : 0);
    return map;
}

// An entry nested in a track card. It has no track id, since the card around it gives one, and no
// textureState; signalFrom allows for both on the way back.
QVariantMap trackSignalMap(const LiveSnapshot &snapshot, const LiveSignal &signal)
{
    const bool forgotten = snapshot.header.signalStatesForgotten;
    QVariantMap map;
    map.insert(key::id, formatId(signal.id));
    map.insert(key::kind, SignalText::kindName(signal.kind));
    map.insert(key::balise, signal.balise());
    map.insert(key::marker, signal.marker());
    map.insert(key::fraction, signal.fraction);
    map.insert(key::direction, signal.direction);
    // The flag is tested before the signal's own state, because the entry in the shared table can
    // still say that a state is available.
    map.insert(key::aspect, forgotten ? QStringLiteral("Périmé")
                                      : SignalText::aspect(signal.stateAvailable, signal.nativeState));
    map.insert(key::specificState, snapshot.specificStateShown(signal));
    map.insert(key::stateAvailable, snapshot.stateShown(signal));
    const QString &path = snapshot.texturePathShown(signal);
    map.insert(key::texturePath, path);
    map.insert(key::textureUrl, path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString());
    return map;
}

// The node is not written: it is a position in this snapshot's geometry, and usageFrom finds it
// again from the track id.
QVariantList usageList(const std::vector<UsageEntry> &entries)
{
    QVariantList list;
    list.reserve(qsizetype(entries.size()));
    for (const UsageEntry &usage : entries)
        list.append(QVariantMap{{key::train, formatId(usage.train)},
                                {key::track, formatId(usage.track)},
                                {key::begin, usage.begin},
                                {key::end, usage.end}});
    return list;
}

} // namespace

QVariantMap toLiveDataMap(const LiveSnapshot &snapshot)
{
    const LiveHeader &header = snapshot.header;
    // The status map provides the empty values. An insert on a key that is already there replaces
    // its value, so the code below only has to overwrite what the snapshot knows.
    QVariantMap map = makeStatusMap(header.status);
    map.insert(key::statusDetail, header.statusDetail);
    // With no capture, no train and no card, the short status map is the whole answer. A snapshot
    // that is not live but still has trains or a page is written in full.
    if (!header.live && snapshot.trains->empty() && snapshot.page->empty()) {
        if (header.signalStatesForgotten) {
            // A status map a selection went over: its selection, and the signal counts forgotten.
            map.insert(key::mapSignals, QVariantList());
            map.insert(key::signalStateCount, 0);
            map.insert(key::signalTextureCount, 0);
            map.insert(key::selectedTrainId, idText(header.selectedTrainId));
            map.insert(key::selectedTrackId, idText(header.selectedTrackId));
            map.insert(key::selectedTrain, header.selectedTrain);
        }
        return map;
    }

    map.insert(key::live, header.live);
    // Built before the cards, which pick their trains out of this list by position. It must
    // therefore keep the order and length of the train table, one entry per train.
    QVariantList trains;
    trains.reserve(qsizetype(snapshot.trains->size()));
    for (const TrainEntry &train : *snapshot.trains)
        trains.append(toTrainMap(train));
    map.insert(key::trains, trains);

    QVariantList tracks;
    for (const TrackCard &card : *snapshot.page) {
        QVariantList cardTrains, cardSignals;
        // Positions must lie inside this snapshot's own train and signal tables, as neither lookup
        // here recovers from one outside. Position 2 stands for the third entry of the table.
        for (const std::uint32_t position : card.trains)
            cardTrains.append(trains.at(qsizetype(position)));
        for (const std::uint32_t position : card.trackSignals)
            cardSignals.append(trackSignalMap(snapshot, (*snapshot.signalTable)[position]));
        // A station id of 0 means outside a station and is written as an empty text, which parseId
        // turns back into 0.
        tracks.append(QVariantMap{{key::id, formatId(card.id)},
                                  {key::stationId, card.stationId ? formatId(card.stationId) : QString()},
                                  {key::station, card.station},
                                  {key::limit, card.limit},
                                  {key::trains, cardTrains},
                                  {key::trackSignals, cardSignals}});
    }
    map.insert(key::tracks, tracks);

    QVariantList stations;
    for (const StationEntry &station : *snapshot.stations)
        stations.append(QVariantMap{{key::id, formatId(station.id)}, {key::name, station.name}});
    map.insert(key::stations, stations);

    QVariantList places;
    // Whether the name is the station's own is not written; the way back works it out by comparing
    // names.
    for (const StationPlace &place : *snapshot.stationPlaces)
        places.append(QVariantMap{{key::id, formatId(place.id)}, {key::name, place.name}, {key::x, place.x},
                                  {key::y, place.y}, {key::width, place.width}, {key::height, place.height},
                                  {key::tracks, place.tracks}});
    map.insert(key::mapStations, places);

    map.insert(key::trackCount, header.trackCount);
    map.insert(key::stationCount, header.stationCount);
    map.insert(key::trainCount, header.trainCount);
    map.insert(key::signalCount, header.signalCount);
    map.insert(key::baliseCount, header.baliseCount);
    map.insert(key::signalStateCount, header.signalStateCount);
    map.insert(key::signalTextureCount, header.signalTextureCount);
    map.insert(key::page, header.page);
    map.insert(key::pages, header.pages);
    map.insert(key::filteredCount, header.filteredCount);
    // No revision means that the tables suit any view, so nothing is inserted: a 0 here would be
    // taken for revision 0.
    if (header.viewRevision)
        map.insert(key::viewRevision, QVariant(qulonglong(*header.viewRevision)));
    map.insert(key::mapGeometry, snapshot.geometry->bytes());

    QVariantList path;
    for (const PathStep &step : *snapshot.path)
        path.append(formatId(step.track));
    map.insert(key::mapPath, path);
    // The size counts only an available path: three steps give 3 when pathAvailable is true and 0
    // when it is false, whatever mapPath lists.
    map.insert(key::pathSize, header.pathAvailable ? QVariant(uint(path.size())) : QVariant(0));
    map.insert(key::pathAvailable, header.pathAvailable);
    map.insert(key::pathStale, header.pathStale);

    QVariantList signalList;
    signalList.reserve(qsizetype(snapshot.signalTable->size()));
    for (const LiveSignal &signal : *snapshot.signalTable)
        signalList.append(mapSignalMap(snapshot, signal));
    map.insert(key::mapSignals, signalList);

    map.insert(key::selectedTrainId, idText(header.selectedTrainId));
    map.insert(key::selectedTrackId, idText(header.selectedTrackId));
    map.insert(key::selectedTrain, header.selectedTrain);
    map.insert(key::mapReservations, usageList(*snapshot.reservations));
    map.insert(key::reservationsAvailable, header.reservationsAvailable);
    map.insert(key::mapOccupations, usageList(*snapshot.occupations));
    map.insert(key::occupationsAvailable, header.occupationsAvailable);
    map.insert(key::usageStale, header.usageStale);
    map.insert(key::positionedCount, header.positionedCount);
    map.insert(key::captureMs, QVariant(header.captureMs));
    map.insert(key::updated, header.updated);
    return map;
}

namespace {

// The inverse of idText. A missing key and an empty text both arrive as an empty string and give
// no value. A text that is present but does not parse gives the id 0, which still counts as a
// value.
std::optional<std::uint64_t> optionalId(const QVariant &value)
{
    const QString text = value.toString();
    if (text.isEmpty())
        return std::nullopt;
    return parseId(text);
}

// The result is a position in the geometry passed in, so this must be the one stored in the same
// snapshot; in another geometry the number could mean a different track.
std::uint32_t nodeOf(const NetworkGeometry &geometry, std::uint64_t id)
{
    return geometry.nodeOf(id);
}

TrainEntry trainFrom(const QVariantMap &map, const NetworkGeometry &geometry)
{
    TrainEntry train;
    train.id = parseId(map.value(key::id).toString());
    train.name = map.value(key::name).toString();
    train.line = map.value(key::line).toString();
    train.speed = map.value(key::speed).toDouble();
    train.speedAvailable = map.value(key::speedAvailable).toBool();
    train.speedDefaulted = map.value(key::speedDefaulted).toBool();
    train.positioned = map.value(key::positioned).toBool();
    const QString track = map.value(key::track).toString();
    train.track = parseId(track);
    // Looked up only for a positioned train with a track text. An empty text parses to 0, which
    // would otherwise be searched for as if it were a real id.
    train.node = train.positioned && !track.isEmpty() ? nodeOf(geometry, train.track) : kNoNode;
    train.fraction = map.value(key::fraction).toDouble();
    train.direction = map.value(key::direction).toInt();
    return train;
}

// The map holds the display name and not the code, so each known kind is named in turn and
// compared; this needs the names to differ from one another. The name of a balise matches at the
// third kind tried and gives 3. When neither the name nor the flags tell the kind, the result is
// -1, which is no SignalKind: the code of an unlisted kind does not survive the trip.
std::int32_t kindFrom(const QVariantMap &map)
{
    const QString name = map.value(key::kind).toString();
    // A kind added to the enum has to be added to this list as well, or its name will not be
    // recognised here.
    for (const SignalKind kind : {SignalKind::OneWay, SignalKind::PlatformStop, SignalKind::Balise, SignalKind::Path,
                                  SignalKind::NoEntry, SignalKind::Marker})
        if (SignalText::kindName(std::int32_t(kind)) == name)
            return std::int32_t(kind);
    // Flags without a kind name still say what the symbol is.
    if (map.value(key::balise).toBool())
        return std::int32_t(SignalKind::Balise);
    if (map.value(key::marker).toBool())
        return std::int32_t(SignalKind::Marker);
    return -1;
}

// The track is a parameter because the two sorts of signal entry keep it in different places: an
// entry of mapSignals has its own track key, while an entry nested in a card belongs to the card's
// track.
LiveSignal signalFrom(const QVariantMap &map, const NetworkGeometry &geometry, std::uint64_t track)
{
    LiveSignal signal;
    signal.id = parseId(map.value(key::id).toString());
    signal.track = track;
    signal.node = nodeOf(geometry, track);
    signal.kind = kindFrom(map);
    signal.fraction = map.value(key::fraction).toDouble();
    signal.direction = map.value(key::direction).toInt();
    signal.stateAvailable = map.value(key::stateAvailable).toBool();
    // Entries made by trackSignalMap lack this key and so get 0.
    signal.nativeState = map.value(key::textureState).toInt();
    signal.specificState = map.value(key::specificState).toString();
    signal.texturePath = map.value(key::texturePath).toString();
    return signal;
}

// Gives one entry per list item, in the same order. An item that is not a map reads as an empty
// one, so its ids and fractions are all 0.
std::vector<UsageEntry> usageFrom(const QVariantList &list, const NetworkGeometry &geometry)
{
    std::vector<UsageEntry> entries;
    entries.reserve(std::size_t(list.size()));
    for (const QVariant &value : list) {
        const QVariantMap map = value.toMap();
        UsageEntry usage;
        usage.train = parseId(map.value(key::train).toString());
        usage.track = parseId(map.value(key::track).toString());
        usage.node = nodeOf(geometry, usage.track);
        usage.begin = map.value(key::begin).toDouble();
        usage.end = map.value(key::end).toDouble();
        entries.push_back(usage);
    }
    return entries;
}

// Freezes a finished vector into a table. It is taken by value so that callers can move theirs in
// without copying the entries. An empty one is replaced by the shared empty table of its kind,
// which saves an allocation.
template <typename Entry>
LiveTable<Entry> tableOf(std::vector<Entry> entries)
{
    if (entries.empty())
        return emptyLiveTable<Entry>();
    return std::make_shared<const std::vector<Entry>>(std::move(entries));
}

} // namespace

// Missing keys are tolerated: they read as empty texts, zeros, false or empty lists, so a bare
// status map gives a snapshot with empty tables. The keys whose absence means something else are
// treated separately below.
LiveSnapshotPtr liveSnapshotFromMap(const QVariantMap &map)
{
    auto snapshot = std::make_shared<LiveSnapshot>();
    LiveHeader &header = snapshot->header;
    header.status = map.value(key::status).toString();
    header.statusDetail = map.value(key::statusDetail).toString();
    header.live = map.value(key::live).toBool();
    header.updated = map.value(key::updated).toString();
    header.captureMs = map.value(key::captureMs).toLongLong();
    // Searched for rather than read with value(), which would turn a missing key into revision 0
    // instead of leaving the field unset.
    if (const auto revision = map.constFind(key::viewRevision); revision != map.constEnd())
        header.viewRevision = revision->toULongLong();
    // The counts are taken as stored and not recounted from the tables, which may hold less:
    // filteredCount, for one, covers all pages while only one page is listed.
    header.trackCount = map.value(key::trackCount).toInt();
    header.stationCount = map.value(key::stationCount).toInt();
    header.signalCount = map.value(key::signalCount).toInt();
    header.trainCount = map.value(key::trainCount).toInt();
    header.baliseCount = map.value(key::baliseCount).toInt();
    header.positionedCount = map.value(key::positionedCount).toInt();
    header.signalStateCount = map.value(key::signalStateCount).toInt();
    header.signalTextureCount = map.value(key::signalTextureCount).toInt();
    header.page = map.value(key::page).toInt();
    // The default matches a fresh header: a map without this key has one page, not none.
    header.pages = map.value(key::pages, 1).toInt();
    header.filteredCount = map.value(key::filteredCount).toInt();
    header.selectedTrainId = optionalId(map.value(key::selectedTrainId));
    header.selectedTrackId = optionalId(map.value(key::selectedTrackId));
    header.selectedTrain = map.value(key::selectedTrain).toString();
    header.pathAvailable = map.value(key::pathAvailable).toBool();
    header.pathStale = map.value(key::pathStale).toBool();
    header.reservationsAvailable = map.value(key::reservationsAvailable).toBool();
    header.occupationsAvailable = map.value(key::occupationsAvailable).toBool();
    header.usageStale = map.value(key::usageStale).toBool();

    // Must come before the tables, whose nodes are resolved against it. Without the key the
    // snapshot keeps the empty geometry it was made with.
    if (const auto bytes = map.constFind(key::mapGeometry); bytes != map.constEnd())
        snapshot->geometry = NetworkGeometry::fromBytes(bytes->toByteArray());
    // Refers to the object held by the snapshot, so snapshot->geometry must not be assigned again
    // while the conversions below use it.
    const NetworkGeometry &geometry = *snapshot->geometry;

    std::vector<TrainEntry> trains;
    std::unordered_map<std::uint64_t, std::uint32_t> trainPositions;
    for (const QVariant &value : map.value(key::trains).toList()) {
        trains.push_back(trainFrom(value.toMap(), geometry));
        // emplace keeps the first position of a repeated id. For the ids A, B, A the index holds A
        // at 0 and B at 1; the third row stays in the table, but no card will point to it.
        trainPositions.emplace(trains.back().id, std::uint32_t(trains.size() - 1));
    }

    std::vector<LiveSignal> signalTable;
    std::unordered_map<std::uint64_t, std::uint32_t> signalPositions;
    for (const QVariant &value : map.value(key::mapSignals).toList()) {
        const QVariantMap entry = value.toMap();
        signalTable.push_back(signalFrom(entry, geometry, parseId(entry.value(key::track).toString())));
        signalPositions.emplace(signalTable.back().id, std::uint32_t(signalTable.size() - 1));
    }

    std::vector<TrackCard> page;
    for (const QVariant &value : map.value(key::tracks).toList()) {
        const QVariantMap track = value.toMap();
        TrackCard card;
        card.id = parseId(track.value(key::id).toString());
        card.stationId = parseId(track.value(key::stationId).toString());
        card.station = track.value(key::station).toString();
        card.limit = track.value(key::limit).toDouble();
        for (const QVariant &trainValue : track.value(key::trains).toList()) {
            const TrainEntry train = trainFrom(trainValue.toMap(), geometry);
            auto found = trainPositions.find(train.id);
            // A train already in the table wins over the card's copy of it. One that the trains
            // list lacks is appended, so that the card has a position to store: after two known
            // trains it goes to position 2, and a later card naming the same train finds it there.
            if (found == trainPositions.end()) {
                trains.push_back(train);
                found = trainPositions.emplace(train.id, std::uint32_t(trains.size() - 1)).first;
            }
            card.trains.push_back(found->second);
        }
        for (const QVariant &signalValue : track.value(key::trackSignals).toList()) {
            const QVariantMap entry = signalValue.toMap();
            const std::uint64_t id = parseId(entry.value(key::id).toString());
            auto found = signalPositions.find(id);
            // A signal known from mapSignals keeps that entry, which also carries the native
            // state. Only one missing there is built from the card's entry, with the card's id as
            // its track.
            if (found == signalPositions.end()) {
                signalTable.push_back(signalFrom(entry, geometry, card.id));
                found = signalPositions.emplace(id, std::uint32_t(signalTable.size() - 1)).first;
            }
            card.trackSignals.push_back(found->second);
        }
        page.push_back(std::move(card));
    }

    std::vector<StationEntry> stations;
    for (const QVariant &value : map.value(key::stations).toList()) {
        const QVariantMap station = value.toMap();
        stations.push_back({parseId(station.value(key::id).toString()), station.value(key::name).toString()});
    }

    std::vector<StationPlace> places;
    for (const QVariant &value : map.value(key::mapStations).toList()) {
        const QVariantMap entry = value.toMap();
        StationPlace place;
        const QString id = entry.value(key::id).toString();
        place.id = parseId(id);
        place.name = entry.value(key::name).toString();
        // The made-up name is rebuilt from the id text exactly as the map gives it. For
        // "00000000000000FF" a place called "Gare 00000000000000FF" is unnamed, and any other name
        // counts as the station's own.
        place.named = place.name != unnamedStationName(id);
        place.x = entry.value(key::x).toDouble();
        place.y = entry.value(key::y).toDouble();
        place.width = entry.value(key::width).toDouble();
        place.height = entry.value(key::height).toDouble();
        place.tracks = entry.value(key::tracks).toInt();
        places.push_back(place);
    }

    std::vector<PathStep> path;
    for (const QVariant &value : map.value(key::mapPath).toList()) {
        const std::uint64_t track = parseId(value.toString());
        // Only track ids were written, so each node is found again here; the steps keep the order
        // of the list.
        path.push_back({track, nodeOf(geometry, track)});
    }

    // The train and signal vectors are frozen only now, because the card loop above may still
    // append to both. They are moved from here, so nothing after this may read them.
    snapshot->trains = tableOf(std::move(trains));
    snapshot->signalTable = tableOf(std::move(signalTable));
    snapshot->page = tableOf(std::move(page));
    snapshot->stations = tableOf(std::move(stations));
    snapshot->stationPlaces = tableOf(std::move(places));
    snapshot->path = tableOf(std::move(path));
    snapshot->reservations = tableOf(usageFrom(map.value(key::mapReservations).toList(), geometry));
    snapshot->occupations = tableOf(usageFrom(map.value(key::mapOccupations).toList(), geometry));
    return snapshot;
}

} // namespace tarvo
