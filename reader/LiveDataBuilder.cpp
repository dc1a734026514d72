/*
 * Turns one snapshot of track, train, station and signal records into the nested QVariantMap of
 * live data. build() runs its steps in a fixed order: station names come first, trains and signals
 * are counted per track slot, the filter uses those counts to pick one page of tracks, and the
 * lists of that page are filled last. A slot is the position of the first track record with an id,
 * or npos. With a BuildMemory, records are compared with those of the previous build and unchanged
 * QVariants are shared; the memory is refilled at the end.
 */
#include "LiveDataBuilder.h"

#include "DisplayText.h"
#include "live/LiveDataKeys.h"
#include "live/LiveDataMap.h"
#include "live/SignalText.h"

#include <QTime>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace tarvo {

namespace {

// The maps of one kind all have the same keys and value types. Each is made by copying a
// template map and writing the values in place through pointers to its nodes: no key
// comparisons, no key allocations (the keys are literals, shared by every copy), one node
// allocation per key, and QVariant::setValue writes into the existing value when the template
// already holds that type.
template <std::size_t N>
class MapShape
{
public:
    using Slots = std::array<QVariant *, N>;

    // The keys with a value of the type each field will hold, in field order.
    explicit MapShape(const std::array<std::pair<QString, QVariant>, N> &fields)
    {
        // QMap sorts by key, so its nodes do not stand in field order. The loop below notes which
        // field each node belongs to: if the key of field 3 sorts first, fieldAt[0] is 3.
        for (const auto &[key, value] : fields)
            shape.insert(key, value);
        // A key given twice would leave fewer than N nodes, and make() would then step past the
        // end of the map.
        Q_ASSERT(std::size_t(shape.size()) == N);
        std::size_t position = 0;
        for (auto it = shape.cbegin(); it != shape.cend(); ++it, ++position) {
            const auto field = std::find_if(fields.begin(), fields.end(),
                                            [&](const auto &entry) { return entry.first == it.key(); });
            fieldAt[position] = std::size_t(field - fields.begin());
        }
    }

    // A new map of this shape; `values[field]` points at that field's value in it.
    QVariantMap make(Slots &values) const
    {
        QVariantMap map = shape;
        auto it = map.begin(); // detaches: copies the nodes
        for (std::size_t position = 0; position < N; ++position, ++it)
            values[fieldAt[position]] = &it.value();
        // The nodes stay where they are when the map is returned, so the pointers remain valid.
        // They bypass QMap's copy-on-write: write the values before the map is copied into a
        // QVariant, or a late write would show in that copy too.
        return map;
    }

private:
    QVariantMap shape;
    std::array<std::size_t, N> fieldAt{};
};

// In these enums each enumerator is an index into the field array of the matching shape function,
// so both must keep the same order. Swapping TfName and TfLine here alone would put names under
// key::line, and as both are texts nothing would fail.
enum TrainField { TfId, TfName, TfLine, TfSpeed, TfSpeedAvailable, TfSpeedDefaulted, TfPositioned, TfTrack,
                  TfFraction, TfDirection, TrainFieldCount };
enum StationField { StationIdField, StationName, StationFieldCount };
enum TrackField { TrackId, TrackStationId, TrackStation, TrackLimit, TrackTrains, TrackSignals, TrackFieldCount };
enum TrackSignalField { TsId, TsKind, TsBalise, TsMarker, TsFraction, TsDirection, TsAspect, TsSpecificState,
                        TsStateAvailable, TsTexturePath, TsTextureUrl, TrackSignalFieldCount };
// Unlike the signals of the page, these entries name their track and give the native state as a
// number; they have neither aspect text nor texture URL.
enum MapSignalField { MsId, MsTrack, MsKind, MsBalise, MsMarker, MsFraction, MsDirection, MsSpecificState,
                      MsStateAvailable, MsTexturePath, MsTextureState, MapSignalFieldCount };
enum StationPlaceField { SpId, SpName, SpX, SpY, SpWidth, SpHeight, SpTracks, StationPlaceFieldCount };
enum UsageField { UsageTrain, UsageTrack, UsageBegin, UsageEnd, UsageFieldCount };

// Typed defaults of the templates.
const QVariant kText{QString()};
// 0.0 makes this a double and the 0 of kNumber an int. With an int here, writing a speed would
// have to change the type of the value instead of overwriting it in place.
const QVariant kReal{0.0};
const QVariant kFlag{false};
const QVariant kNumber{0};
const QVariant kList{QVariantList()};

// The static shape is made on the first call and shared by later builds, as in the other shape
// functions; the language guarantees one initialisation even when several threads call at once.
const MapShape<TrainFieldCount> &trainShape()
{
    static const MapShape<TrainFieldCount> shape(
        {{{key::id, kText}, {key::name, kText}, {key::line, kText}, {key::speed, kReal}, {key::speedAvailable, kFlag},
          {key::speedDefaulted, kFlag}, {key::positioned, kFlag}, {key::track, kText}, {key::fraction, kReal},
          {key::direction, kNumber}}});
    return shape;
}

const MapShape<StationFieldCount> &stationShape()
{
    static const MapShape<StationFieldCount> shape({{{key::id, kText}, {key::name, kText}}});
    return shape;
}

// key::tracks is a number here, the count of nodes, while build() puts the list of track maps
// under the same key at the top level.
const MapShape<StationPlaceFieldCount> &stationPlaceShape()
{
    static const MapShape<StationPlaceFieldCount> shape({{{key::id, kText}, {key::name, kText}, {key::x, kReal}, {key::y, kReal},
                                                          {key::width, kReal}, {key::height, kReal},
                                                          {key::tracks, kNumber}}});
    return shape;
}

const MapShape<TrackFieldCount> &trackShape()
{
    static const MapShape<TrackFieldCount> shape({{{key::id, kText}, {key::stationId, kText}, {key::station, kText},
                                                   {key::limit, kReal}, {key::trains, kList}, {key::trackSignals, kList}}});
    return shape;
}

const MapShape<TrackSignalFieldCount> &trackSignalShape()
{
    static const MapShape<TrackSignalFieldCount> shape(
        {{{key::id, kText}, {key::kind, kText}, {key::balise, kFlag}, {key::marker, kFlag}, {key::fraction, kReal},
          {key::direction, kNumber}, {key::aspect, kText}, {key::specificState, kText}, {key::stateAvailable, kFlag},
          {key::texturePath, kText}, {key::textureUrl, kText}}});
    return shape;
}

const MapShape<MapSignalFieldCount> &mapSignalShape()
{
    static const MapShape<MapSignalFieldCount> shape(
        {{{key::id, kText}, {key::track, kText}, {key::kind, kText}, {key::balise, kFlag}, {key::marker, kFlag}, {key::fraction, kReal},
          {key::direction, kNumber}, {key::specificState, kText}, {key::stateAvailable, kFlag}, {key::texturePath, kText},
          {key::textureState, kNumber}}});
    return shape;
}

const MapShape<UsageFieldCount> &usageShape()
{
    static const MapShape<UsageFieldCount> shape(
        {{{key::train, kText}, {key::track, kText}, {key::begin, kReal}, {key::end, kReal}}});
    return shape;
}

// Signal texts repeat (a few aspects and images for thousands of signals): decoding each distinct
// text once shares one string between all its signals, saving an allocation per signal here and
// a free per signal when the user interface drops the map. Keys point into the snapshot.
class TextCache
{
public:
    TextCache() { entries.reserve(64); }

    // Looks the bytes up and decodes only on a miss; the QString returned shares its data with the
    // stored one. The joined flag is part of the key because the same bytes give different
    // results: "A" and "B" joined become "A:B", while unjoined only "A" is decoded.
    QString get(std::string_view first, std::string_view second = {}, bool joined = false)
    {
        const Key key{first, second, joined};
        if (const auto found = entries.find(key); found != entries.end())
            return found->second;
        QString text = decode(key);
        // Texts that do not repeat are not worth keeping.
        if (entries.size() < kMaxEntries)
            entries.emplace(key, text);
        return text;
    }

private:
    // Once this many texts are stored, get() still decodes and returns new ones but stores no
    // more, so memory stays bounded while the stored texts go on being found.
    static constexpr std::size_t kMaxEntries = 4096;

    // The views own nothing, so the cache must not outlive the snapshot; buildSignals makes a new
    // one per call.
    struct Key {
        std::string_view first, second;
        bool joined;
        bool operator==(const Key &other) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key &key) const
        {
            // The hash of the first text seeds that of the second, so both and their order count.
            // A collision costs only a comparison, since operator== decides.
            return std::size_t(hashBytes(key.second, hashBytes(key.first, key.joined ? 0x9E3779B97F4A7C15ull : 1)));
        }
    };

    // Eight bytes per step: paths run to a hundred bytes and are hashed for every signal.
    static std::uint64_t hashBytes(std::string_view text, std::uint64_t seed)
    {
        // The length goes into the seed because the tail is filled up with zero bytes: otherwise
        // "ab" and "ab" followed by a NUL would hash alike.
        std::uint64_t hash = seed ^ (text.size() * 0xC2B2AE3D27D4EB4Full);
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            // memcpy reads the word at whatever alignment the text has; a cast pointer would need
            // an aligned address.
            std::memcpy(&word, text.data() + i, 8);
            hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
            hash ^= hash >> 32;
        }
        std::uint64_t tail = 0;
        // A text of 20 bytes takes two full words and leaves 4 bytes for the tail; a length
        // divisible by eight leaves the tail at 0. The test also keeps the null pointer of a
        // default string_view away from memcpy.
        if (i < text.size())
            std::memcpy(&tail, text.data() + i, text.size() - i);
        hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53ull;
        return hash ^ (hash >> 29);
    }

    // `first` (a path, kept exactly), or the shown text `first` + ":" + `second` when joined,
    // decoded from UTF-8 in one go.
    static QString decode(const Key &key)
    {
        // buildSignals makes a file URL from this text, so it must stay the path itself and does
        // not go through DisplayText::shown.
        if (!key.joined)
            return QString::fromUtf8(key.first.data(), qsizetype(key.first.size()));
        QByteArray text;
        text.reserve(qsizetype(key.first.size() + 1 + key.second.size()));
        text.append(key.first.data(), qsizetype(key.first.size()));
        // The colon is added even when the second text is empty: "stop" with nothing after it
        // becomes "stop:" before DisplayText::shown receives it.
        text.append(':');
        text.append(key.second.data(), qsizetype(key.second.size()));
        return DisplayText::shown(QString::fromUtf8(text));
    }

    std::unordered_map<Key, QString, KeyHash> entries;
};

// A name from a record, as shown.
template <std::size_t N>
QString textOf(const char (&field)[N])
{
    // Bytes that are not valid UTF-8 become replacement characters in the decoding below, so a
    // damaged name still gives a text and no error.
    const std::string_view text = korvel::recordText(field);
    return DisplayText::shown(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

// Whole tables compared byte for byte (the records have no padding), unless they are one table.
template <typename Record>
bool sameRecords(const RecordTable<Record> &a, const RecordTable<Record> &b)
{
    // The cheapest tests come first: shared storage needs no reading, and tables of different size
    // cannot match. Empty tables skip memcmp, as their pointers may be null. Numbers are compared
    // by their bits, so 0.0 against -0.0 counts as a change, which costs only a rebuild.
    return a.sharesRecordsWith(b)
        || (a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Record)) == 0));
}

template <typename Record>
bool sameRecord(const Record &a, const Record &b)
{
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// The record of `id` in the previous snapshot's table. Tables keep their order from one capture
// to the next, so the record at the same position is tried first; that shortcut is only sound
// when no id repeats (find gives the first record of an id).
template <typename Table, typename Record>
const Record *previousRecord(const Table &before, const Table &now, const Record *current, std::uint64_t id)
{
    // The current record must point into the table `now`, as its position comes from the distance
    // to data(): a record at position 7 is first looked for at position 7 before. Without a
    // current record the search by id still runs, because the id may have had a record earlier.
    if (current && !before.hasDuplicateIds()) {
        const std::size_t position = std::size_t(current - now.data());
        if (position < before.size() && before[position].id == id)
            return &before[position];
    }
    return before.find(id);
}

// Whether two text arrays hold the same text: one scan for the end, then one comparison that
// includes the NUL (when there is one).
template <std::size_t N>
bool sameText(const char (&a)[N], const char (&b)[N])
{
    const std::size_t length = korvel::recordText(a).size();
    // Including the NUL tells a text from a longer one that starts the same: for "A1" and "A12"
    // three bytes are compared and the third differs. A text that fills the array has no NUL, so
    // all N bytes are compared.
    return std::memcmp(a, b, length < N ? length + 1 : N) == 0;
}

// Whether two signal states give the same values (the bytes the conversion does not read may differ).
bool sameState(const SignalStateRecord *a, const SignalStateRecord *b)
{
    if (a == b)
        return true;
    // Exactly one of the two is missing at this point, so the result is false: a state that
    // appeared or vanished is a change.
    if (!a || !b)
        return a == b;
    constexpr std::uint32_t read = korvel::SignalStateHasNativeState | korvel::SignalStateHasTexts;
    if ((a->flags & read) != (b->flags & read))
        return false;
    // The flags are known to agree here, so those of `a` speak for both. Values whose flag is not
    // set are left out of the comparison, since they are not shown.
    if ((a->flags & korvel::SignalStateHasNativeState) && a->nativeState != b->nativeState)
        return false;
    return !(a->flags & korvel::SignalStateHasTexts)
           || (sameText(a->stateText, b->stateText) && sameText(a->stateDetail, b->stateDetail));
}

bool sameTexture(const TextureTable &now, const TextureEntry *a, const TextureTable &before, const TextureEntry *b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return a == b;
    if ((a->flags & korvel::SignalTextureHasPath) != (b->flags & korvel::SignalTextureHasPath))
        return false;
    // Each path is looked up through the table its entry belongs to, and the texts are compared,
    // not the entries. Two entries without a path count as equal whatever else they hold.
    return !(a->flags & korvel::SignalTextureHasPath) || now.path(*a) == before.path(*b);
}

// A missing service and a service without the line name flag count as the same, because both show
// an empty line.
bool sameLine(const TrainServiceRecord *a, const TrainServiceRecord *b)
{
    const bool aHas = a && (a->flags & korvel::TrainServiceHasLineName);
    const bool bHas = b && (b->flags & korvel::TrainServiceHasLineName);
    return aHas == bHas && (!aHas || sameText(a->lineName, b->lineName));
}

// Speeds and limits are multiplied by this: a record value of 25 is shown as 90.
constexpr double kKmhPerMs = 3.6;

} // namespace

LiveDataBuilder::LiveDataBuilder(const Snapshot &snapshot, std::uint32_t pid, const ViewRequest &request)
    : snapshot(snapshot), pid(pid), request(request)
{
}

LiveDataBuilder::LiveDataBuilder(const SnapshotPtr &snapshot, std::uint32_t pid, const ViewRequest &request,
                                 BuildMemory &memory)
    : snapshot(*snapshot), pid(pid), request(request), memory(&memory), snapshotHolder(snapshot),
      previous(std::exchange(memory, BuildMemory())) // a build that fails leaves nothing stale behind
{
    // This points into the snapshot that `previous` owns, so previous.snapshot has to stay in
    // place until the build is done.
    before = previous.snapshot.get();
    // These vectors are taken over for their storage alone: later steps assign or overwrite each
    // element before reading it, so no old slot or count carries over.
    trainSlots = std::move(previous.trainSlots);
    trainsOnSlot = std::move(previous.trainsOnSlot);
    signalSlots = std::move(previous.signalSlots);
    signalsOnSlot = std::move(previous.signalsOnSlot);
    listOfSlot = std::move(previous.listOfSlot);
    // Texts by position stay right while the ids keep their positions.
    if (before && sameRecords(before->tracks, snapshot->tracks))
        trackTexts = std::move(previous.trackTexts);
}

void LiveDataBuilder::keepForNextBuild()
{
    // Runs as the last step of build(), because the text and slot vectors are moved away below and
    // trackText() and trainText() cannot work after that. The Qt lists are only shared, which
    // costs a reference count each.
    if (!memory)
        return;
    BuildMemory &next = *memory;
    // Keeping the snapshot alive gives the next build the old records to compare with; the values
    // kept below belong to exactly this snapshot and must be replaced together with it.
    next.snapshot = snapshotHolder;
    next.stations = stations;
    next.stationNames = stationNames;
    next.stationPlaces = stationPlaces;
    next.trains = trains;
    next.mapSignals = mapSignals;
    next.pageSignals = pageSignals;
    next.occupations = occupations;
    next.geometry = geometry;
    next.trackTexts = std::move(trackTexts);
    next.trainTexts = std::move(trainTexts);
    next.trainSlots = std::move(trainSlots);
    next.trainsOnSlot = std::move(trainsOnSlot);
    next.signalSlots = std::move(signalSlots);
    next.signalsOnSlot = std::move(signalsOnSlot);
    next.listOfSlot = std::move(listOfSlot);
}

QString LiveDataBuilder::kindName(std::int32_t kind)
{
    return SignalText::kindName(kind);
}

std::uint32_t LiveDataBuilder::trackSlot(std::uint64_t trackId) const
{
    const TrackRecord *track = snapshot.tracks.find(trackId);
    // find() returns a pointer into the table, so its distance from data() is the position. npos
    // stands for an id without a track record, and callers must test for it before they index by
    // slot.
    return track ? std::uint32_t(track - snapshot.tracks.data()) : npos;
}

std::uint32_t LiveDataBuilder::slotOfTrackAt(std::size_t position) const
{
    // Records that repeat an id share the slot of the first one: with the ids 5, 8, 5, position 2
    // gives slot 0. Without repeats the position is already the slot, which saves the lookup.
    return snapshot.tracks.hasDuplicateIds() ? trackSlot(snapshot.tracks[position].id) : std::uint32_t(position);
}

QString LiveDataBuilder::trackText(std::uint64_t trackId, std::uint32_t slot)
{
    // An id without a track record has no place in trackTexts, so its text is made again on each
    // call.
    if (slot == npos)
        return formatId(trackId);
    QString &text = trackTexts[slot];
    // A null string marks a text not made yet. Texts are therefore made only for tracks that are
    // shown somewhere, and at most once per slot.
    if (text.isNull())
        text = formatId(trackId);
    return text;
}

QString LiveDataBuilder::trainText(std::uint64_t trainId)
{
    const TrainRecord *train = snapshot.trains.find(trainId);
    // Reads the texts that buildTrains() stores, so it may only be called after that step. A train
    // without a record, which a usage record may name, gets its id formatted directly.
    return train ? trainTexts[std::size_t(train - snapshot.trains.data())] : formatId(trainId);
}

void LiveDataBuilder::buildStations()
{
    // Names and list are taken over together: buildStationPlaces() and buildTrackMaps() read
    // stationNames later and need it filled on this path too.
    if (before && sameRecords(before->stations, snapshot.stations)) {
        stations = previous.stations;
        stationNames = previous.stationNames;
        return;
    }
    const auto &shape = stationShape();
    stations.reserve(qsizetype(snapshot.stations.size()));
    stationNames.reserve(qsizetype(snapshot.stations.size()));
    for (const StationRecord &record : snapshot.stations) {
        const QString id = formatId(record.id);
        QString name = textOf(record.name);
        // The test comes after the conversion for display, so a name that is left empty by it also
        // gets the substitute made from the id.
        if (name.isEmpty())
            name = unnamedStationName(id);
        stationNames.insert(record.id, name); // a later record of the same id replaces the name
        MapShape<StationFieldCount>::Slots v;
        QVariantMap map = shape.make(v);
        v[StationIdField]->setValue(id);
        v[StationName]->setValue(name);
        stations.append(QVariant(map));
    }
}

void LiveDataBuilder::buildStationPlaces()
{
    // Places move only with the geometry, the tracks' stations or the stations themselves.
    if (before && sameRecords(before->trackNodes, snapshot.trackNodes) && sameRecords(before->tracks, snapshot.tracks)
        && sameRecords(before->stations, snapshot.stations)) {
        stationPlaces = previous.stationPlaces;
        return;
    }
    // With `nodes` at 0 the bounds mean nothing yet; the first node sets them.
    struct Place {
        double sumX = 0, sumY = 0;
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        int nodes = 0;
    };
    // By the position of the station's first record: records repeating an id add to that one.
    std::vector<Place> places(snapshot.stations.size());
    for (const TrackNodeRecord &node : snapshot.trackNodes) {
        // A single NaN or infinity would spoil the sums of the whole station, so such a node is
        // left out of the count as well.
        if (!std::isfinite(node.x) || !std::isfinite(node.y))
            continue;
        // A node carries the id of its track, and the track leads to the station. Nodes without a
        // track record, a station id or a station record belong to no place.
        const TrackRecord *track = snapshot.tracks.find(node.id);
        if (!track || track->stationId == 0)
            continue;
        const StationRecord *station = snapshot.stations.find(track->stationId);
        if (!station)
            continue;
        Place &place = places[std::size_t(station - snapshot.stations.data())];
        // The first node replaces the zeros instead of being compared with them. Nodes at x 100
        // and 140 thus give a width of 40; starting from 0 it would be 140.
        place.minX = place.nodes ? std::min(place.minX, node.x) : node.x;
        place.maxX = place.nodes ? std::max(place.maxX, node.x) : node.x;
        place.minY = place.nodes ? std::min(place.minY, node.y) : node.y;
        place.maxY = place.nodes ? std::max(place.maxY, node.y) : node.y;
        place.sumX += node.x;
        place.sumY += node.y;
        ++place.nodes;
    }
    std::vector<std::uint32_t> order;
    // Stations without a usable node get no place, which also rules out a division by zero in the
    // averages below.
    for (std::uint32_t i = 0; i < places.size(); ++i)
        if (places[i].nodes > 0)
            order.push_back(i);
    // Stations with the most nodes come first; the stable sort keeps the table order among equals,
    // so the list does not change between builds without cause.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return places[a].nodes > places[b].nodes; });
    const auto &shape = stationPlaceShape();
    stationPlaces.reserve(qsizetype(order.size()));
    for (const std::uint32_t i : order) {
        const Place &place = places[i];
        const std::uint64_t id = snapshot.stations[i].id;
        MapShape<StationPlaceFieldCount>::Slots v;
        QVariantMap map = shape.make(v);
        v[SpId]->setValue(formatId(id));
        v[SpName]->setValue(stationNames.value(id));
        // The position is the average of the nodes, not the middle of the bounds: nodes at x 0, 0
        // and 30 give 10, with a width of 30.
        v[SpX]->setValue(place.sumX / place.nodes);
        v[SpY]->setValue(place.sumY / place.nodes);
        v[SpWidth]->setValue(place.maxX - place.minX);
        v[SpHeight]->setValue(place.maxY - place.minY);
        v[SpTracks]->setValue(place.nodes);
        stationPlaces.append(QVariant(map));
    }
}

void LiveDataBuilder::buildTrains()
{
    const auto &shape = trainShape();
    const std::size_t count = snapshot.trains.size();
    trains.reserve(qsizetype(count));
    trainTexts.resize(count);
    trainSlots.assign(count, npos);
    const QString noTrack;
    static const QString noLine;
    // Previous trains are matched by position, so the index must be valid in both the old records
    // and the old list; without an earlier build the count is 0 and nothing is shared.
    const std::size_t previousCount = before ? std::min(before->trains.size(), std::size_t(previous.trains.size())) : 0;
    const bool servicesShared = before && before->trainServices.sharesRecordsWith(snapshot.trainServices);

    for (std::size_t i = 0; i < count; ++i) {
        const TrainRecord &record = snapshot.trains[i];
        const bool positioned = record.flags & korvel::TrainPositioned;
        const bool speedAvailable = record.flags & korvel::TrainSpeedAvailable;
        // The defaulted flag counts only together with an available speed, so the map cannot show
        // a defaulted speed that is not there.
        const bool speedDefaulted = speedAvailable && (record.flags & korvel::TrainSpeedDefaulted);
        const TrainServiceRecord *service = snapshot.trainServices.find(record.id);

        // The previous map of the train at this position, when it is the same train: its texts
        // are shared, and the whole map when nothing it shows has changed.
        const TrainRecord *was = i < previousCount && before->trains[i].id == record.id ? &before->trains[i] : nullptr;
        const bool sameService = was && (servicesShared || sameLine(service, before->trainServices.find(record.id)));
        trainTexts[i] = was && i < previous.trainTexts.size() ? previous.trainTexts[i] : formatId(record.id);
        if (positioned) {
            ++positionedCount;
            // build() selects this train when the request names none.
            if (firstPositionedTrain == npos)
                firstPositionedTrain = std::uint32_t(i);
        }
        std::uint32_t slot = npos;
        if (positioned) {
            slot = trackSlot(record.track);
            // A positioned train whose track has no record keeps npos: it appears in no track's
            // list, but its own map still shows the track's id.
            if (slot != npos) {
                trainSlots[i] = slot;
                ++trainsOnSlot[slot];
            }
        }
        // The slot, the counts and the text of this train are already set above, since later steps
        // need them for unchanged trains too. Only the making of the map is skipped.
        if (was && sameService && sameRecord(*was, record)) {
            trains.append(previous.trains.at(qsizetype(i)));
            continue;
        }

        // A train that merely moved has a changed record but usually the same name and line, so
        // those strings are taken from its old map instead of being decoded again.
        QString name, line;
        if (was && sameText(was->name, record.name))
            name = previous.trains.at(qsizetype(i)).toMap().value(key::name).toString();
        else
            name = textOf(record.name);
        if (sameService)
            line = previous.trains.at(qsizetype(i)).toMap().value(key::line).toString();
        else if (service && (service->flags & korvel::TrainServiceHasLineName))
            line = textOf(service->lineName);

        MapShape<TrainFieldCount>::Slots v;
        QVariantMap map = shape.make(v);
        v[TfId]->setValue(trainTexts[i]);
        v[TfName]->setValue(std::move(name));
        v[TfLine]->setValue(std::move(line));
        // Without an available speed the map holds 0.0, so a reader of the map needs
        // speedAvailable to tell a standing train from an unknown speed.
        v[TfSpeed]->setValue(speedAvailable ? kKmhPerMs * record.speed : 0.0);
        v[TfSpeedAvailable]->setValue(speedAvailable);
        v[TfSpeedDefaulted]->setValue(speedDefaulted);
        v[TfPositioned]->setValue(positioned);
        if (positioned) {
            v[TfTrack]->setValue(trackText(record.track, slot));
            v[TfFraction]->setValue(record.fraction);
            v[TfDirection]->setValue(int(record.direction));
        } else {
            v[TfTrack]->setValue(noTrack);
            v[TfFraction]->setValue(0.0);
            v[TfDirection]->setValue(0);
        }
        trains.append(QVariant(map));
    }
}

void LiveDataBuilder::groupSignals()
{
    // Must run before filterAndPage(), which uses the counts for the scope with signals and to
    // reserve the lists. Signals on a track without a record keep npos and are not counted, yet
    // they still get their map entry.
    const std::size_t count = snapshot.signalRecords.size();
    signalSlots.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t slot = trackSlot(snapshot.signalRecords[i].track);
        signalSlots[i] = slot;
        if (slot != npos)
            ++signalsOnSlot[slot];
    }
}

void LiveDataBuilder::filterAndPage()
{
    // Holds positions in the track table, not slots, so each record that repeats an id stays a row
    // of its own.
    std::vector<std::uint32_t> filtered;
    filtered.reserve(snapshot.tracks.size());
    for (std::size_t i = 0; i < snapshot.tracks.size(); ++i) {
        const TrackRecord &track = snapshot.tracks[i];
        // A requested station of 0 means no station filter. With a filter set, tracks outside any
        // station are dropped.
        if (request.stationId != 0 && (track.stationId == 0 || track.stationId != request.stationId))
            continue;
        bool passes = true;
        switch (request.scope) {
        // Counts are kept per slot, so the position is translated first; all the records of one id
        // then pass or fail together.
        case LiveData::Scope::TracksWithTrain: passes = trainsOnSlot[slotOfTrackAt(i)] != 0; break;
        case LiveData::Scope::TracksWithSignals: passes = signalsOnSlot[slotOfTrackAt(i)] != 0; break;
        case LiveData::Scope::OneTrack: passes = track.id == request.trackId; break;
        case LiveData::Scope::AllTracks: break;
        }
        if (passes)
            filtered.push_back(std::uint32_t(i));
    }

    const std::size_t n = filtered.size();
    filteredCount = int(n);
    // Up to 500 tracks the sum is at most 999 and there is one page, even when no track passed the
    // filter. With 501 the sum is 1000 and the division decides.
    pages = n + 499 > 999 ? int((n + 499) / kTracksPerPage) : 1;
    // Pages count from 0 and a request beyond the end gets the last one: asking for page 7 of 3
    // gives page 2. This keeps the reply useful when a filter shrinks the list.
    page = int(std::min<std::uint32_t>(std::uint32_t(request.page), std::uint32_t(pages - 1)));
    const std::size_t first = std::size_t(page) * kTracksPerPage;
    const std::size_t last = std::min(first + kTracksPerPage, n);
    if (first < last)
        pageTracks.assign(filtered.begin() + qsizetype(first), filtered.begin() + qsizetype(last));

    // Records sharing an id share the lists of that id.
    listOfSlot.assign(snapshot.tracks.size(), npos);
    for (const std::uint32_t position : pageTracks) {
        const std::uint32_t slot = slotOfTrackAt(position);
        if (listOfSlot[slot] != npos)
            continue;
        // Both lists are added together, so one index serves for the trains and the signals. It is
        // read before the lists grow and thus names the new pair.
        listOfSlot[slot] = std::uint32_t(pageTrainLists.size());
        pageTrainLists.emplace_back().reserve(trainsOnSlot[slot]);
        pageSignalLists.emplace_back().reserve(signalsOnSlot[slot]);
    }
}

void LiveDataBuilder::collectPageTrains()
{
    if (pageTrainLists.empty())
        return;
    for (std::size_t i = 0; i < trainSlots.size(); ++i) {
        if (trainSlots[i] == npos)
            continue;
        // npos here means that the track is not on the page. The lists take the finished maps from
        // `trains`, so buildTrains() must have run, and they keep the order of the trains.
        const std::uint32_t list = listOfSlot[trainSlots[i]];
        if (list != npos)
            pageTrainLists[list].append(trains.at(qsizetype(i)));
    }
}

void LiveDataBuilder::buildSignals()
{
    TextCache texts;
    // Making a URL is costly compared with a lookup, and many signals share an image, so each path
    // is converted once per build.
    QHash<QString, QString> textureUrls; // path -> URL text, for the signals of the page
    const auto &entryShape = mapSignalShape();
    const auto &pageShape = trackSignalShape();
    const std::size_t count = snapshot.signalRecords.size();
    // Entries are shared with the previous list until the first signal that changed; only from
    // there on is a new list made (most of the time none is).
    const std::size_t previousCount =
        before ? std::min(before->signalRecords.size(), std::size_t(previous.mapSignals.size())) : 0;
    // Tables the capture found unchanged are the previous ones: their records need no comparing.
    const bool recordsShared = before && before->signalRecords.sharesRecordsWith(snapshot.signalRecords);
    const bool statesShared = before && before->signalStates.sharesRecordsWith(snapshot.signalStates);
    const bool texturesShared = before && before->signalTextures.sharesRecordsWith(snapshot.signalTextures);
    bool listStarted = false;
    // Called at the first signal that needs a new entry, with its position. If that is signal 40,
    // entries 0 to 39 are known to be unchanged and are taken from the old list; from then on each
    // signal must append its own.
    const auto startList = [&](std::size_t shared) {
        mapSignals.reserve(qsizetype(count));
        for (std::size_t j = 0; j < shared; ++j)
            mapSignals.append(previous.mapSignals.at(qsizetype(j)));
        listStarted = true;
    };

    for (std::size_t i = 0; i < count; ++i) {
        const SignalRecord &record = snapshot.signalRecords[i];
        // The counters come before the shortcut for unchanged signals, because they cover the
        // whole snapshot and start from nothing in each build.
        if (record.kind == korvel::SignalBalise)
            ++baliseCount;

        const SignalStateRecord *state = snapshot.signalStates.find(record.id);
        const bool stateAvailable = state && (state->flags & korvel::SignalStateHasNativeState);
        if (stateAvailable)
            ++signalStateCount;
        const TextureEntry *texture = snapshot.signalTextures.find(record.id);
        // A texture flagged as having a path but with an empty one is treated as having none, so
        // it is neither counted nor turned into a URL.
        const bool hasPath = texture && (texture->flags & korvel::SignalTextureHasPath)
            && !snapshot.signalTextures.path(*texture).empty();
        if (hasPath)
            ++signalTextureCount;

        const std::uint32_t slot = signalSlots[i];
        const bool onPage = slot != npos && listOfSlot[slot] != npos;
        // The signal's record, state and texture must all match, since its maps show values from
        // each of them. The position test comes first and guards the access to the old record.
        const bool unchanged =
            i < previousCount && (recordsShared || sameRecord(before->signalRecords[i], record))
            && (statesShared
                || sameState(state, previousRecord(before->signalStates, snapshot.signalStates, state, record.id)))
            && (texturesShared
                || sameTexture(snapshot.signalTextures, texture, before->signalTextures,
                               previousRecord(before->signalTextures, snapshot.signalTextures, texture, record.id)));
        if (unchanged) {
            const auto shown = onPage ? previous.pageSignals.constFind(std::uint32_t(i)) : previous.pageSignals.constEnd();
            // An unchanged signal may be new on the page, for instance after the page was turned.
            // It then has no page map to share and goes on below, where that map is made while its
            // entry in mapSignals is still reused.
            if (!onPage || shown != previous.pageSignals.constEnd()) {
                if (onPage) {
                    pageSignalLists[listOfSlot[slot]].append(*shown);
                    // Stored under the signal's position for the next build, which can share it
                    // only if it was kept here.
                    pageSignals.insert(std::uint32_t(i), *shown);
                }
                if (listStarted)
                    mapSignals.append(previous.mapSignals.at(qsizetype(i)));
                continue;
            }
        }

        QString specificState;
        if (state && (state->flags & korvel::SignalStateHasTexts))
            specificState = texts.get(korvel::recordText(state->stateText), korvel::recordText(state->stateDetail), true);
        QString texturePath;
        if (hasPath)
            texturePath = texts.get(snapshot.signalTextures.path(*texture));

        const QString id = formatId(record.id);
        const QString kind = kindName(record.kind);
        const bool balise = record.kind == korvel::SignalBalise;
        const bool marker = record.kind == korvel::SignalMarker;

        if (onPage) {
            MapShape<TrackSignalFieldCount>::Slots v;
            QVariantMap map = pageShape.make(v);
            v[TsId]->setValue(id);
            v[TsKind]->setValue(kind);
            v[TsBalise]->setValue(balise);
            v[TsMarker]->setValue(marker);
            v[TsFraction]->setValue(record.fraction);
            v[TsDirection]->setValue(int(record.direction));
            // Without a native state, 0 is passed along with false, so the pointer is not read
            // when there is no state record.
            v[TsAspect]->setValue(SignalText::aspect(stateAvailable, stateAvailable ? state->nativeState : 0));
            v[TsSpecificState]->setValue(specificState);
            v[TsStateAvailable]->setValue(stateAvailable);
            v[TsTexturePath]->setValue(texturePath);
            if (!texturePath.isEmpty()) {
                auto url = textureUrls.constFind(texturePath);
                if (url == textureUrls.constEnd())
                    url = textureUrls.insert(texturePath, QUrl::fromLocalFile(texturePath).toString());
                v[TsTextureUrl]->setValue(*url);
            } else {
                v[TsTextureUrl]->setValue(QString());
            }
            pageSignalLists[listOfSlot[slot]].append(QVariant(map));
            // Stores the QVariant just appended, so the track's list and the next build share one
            // map.
            pageSignals.insert(std::uint32_t(i), pageSignalLists[listOfSlot[slot]].constLast());
        }

        // Reached by an unchanged signal that only needed its page map. If a new list was started
        // its old entry must still be appended, or later entries would move out of step with the
        // signals.
        if (unchanged) {
            if (listStarted)
                mapSignals.append(previous.mapSignals.at(qsizetype(i)));
            continue;
        }
        if (!listStarted)
            startList(i);
        MapShape<MapSignalFieldCount>::Slots v;
        QVariantMap map = entryShape.make(v);
        v[MsId]->setValue(id);
        v[MsTrack]->setValue(trackText(record.track, slot));
        v[MsKind]->setValue(kind);
        v[MsBalise]->setValue(balise);
        v[MsMarker]->setValue(marker);
        v[MsFraction]->setValue(record.fraction);
        v[MsDirection]->setValue(int(record.direction));
        v[MsSpecificState]->setValue(std::move(specificState));
        v[MsStateAvailable]->setValue(stateAvailable);
        v[MsTexturePath]->setValue(std::move(texturePath));
        v[MsTextureState]->setValue(stateAvailable ? int(state->nativeState) : 0);
        mapSignals.append(QVariant(map));
    }
    // The list was never started, so each signal matched the one at its position and there are no
    // more than before. Signals removed from the end only shorten the list: 3000 before and 2990
    // now keep the first 2990.
    if (!listStarted) // every signal as before
        mapSignals = count == std::size_t(previous.mapSignals.size()) ? previous.mapSignals
                                                                      : previous.mapSignals.mid(0, qsizetype(count));
}

QVariantList LiveDataBuilder::buildTrackMaps()
{
    static const QString outsideStation = QStringLiteral("Hors gare");
    const auto &shape = trackShape();
    QVariantList tracks;
    tracks.reserve(qsizetype(pageTracks.size()));
    for (const std::uint32_t position : pageTracks) {
        const TrackRecord &record = snapshot.tracks[position];
        const std::uint32_t slot = slotOfTrackAt(position);
        // Never npos: filterAndPage() gave each slot on the page its lists. Rows that repeat an id
        // read the same lists here.
        const std::uint32_t list = listOfSlot[slot];
        MapShape<TrackFieldCount>::Slots v;
        QVariantMap map = shape.make(v);
        v[TrackId]->setValue(trackText(record.id, slot));
        if (record.stationId != 0) {
            v[TrackStationId]->setValue(formatId(record.stationId));
            // An id without a station record yields an empty name, while the text for tracks
            // outside a station is kept for the id 0.
            v[TrackStation]->setValue(stationNames.value(record.stationId));
        } else {
            v[TrackStationId]->setValue(QString());
            v[TrackStation]->setValue(outsideStation);
        }
        v[TrackLimit]->setValue(kKmhPerMs * record.speedLimit);
        v[TrackTrains]->setValue(pageTrainLists[list]);
        v[TrackSignals]->setValue(pageSignalLists[list]);
        tracks.append(QVariant(map));
    }
    return tracks;
}

QVariantList LiveDataBuilder::usageEntries(const std::vector<TrackUsageRecord> &records, const TrainRecord *onlyTrain,
                                           const std::vector<TrackUsageRecord> *previousRecords,
                                           const QVariantList *previousEntries)
{
    const auto &shape = usageShape();
    QVariantList entries;
    if (!onlyTrain)
        entries.reserve(qsizetype(records.size()));
    // An entry depends on its record alone: the same record at the same position shares it.
    const std::size_t previousCount =
        previousRecords && previousEntries ? std::min(previousRecords->size(), std::size_t(previousEntries->size())) : 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TrackUsageRecord &record = records[i];
        // With a train given, skipped records make the entries shorter than the records, so
        // positions no longer match. Such a result must not come back as previousEntries; build()
        // shares only lists made without a train.
        if (onlyTrain && record.train != onlyTrain->id)
            continue;
        // The old entry is the right one only because both old arguments come from the same build
        // and hold one entry per record.
        if (i < previousCount && sameRecord((*previousRecords)[i], record)) {
            entries.append(previousEntries->at(qsizetype(i)));
            continue;
        }
        MapShape<UsageFieldCount>::Slots v;
        QVariantMap map = shape.make(v);
        v[UsageTrain]->setValue(trainText(record.train));
        v[UsageTrack]->setValue(trackText(record.track, trackSlot(record.track)));
        v[UsageBegin]->setValue(record.begin);
        v[UsageEnd]->setValue(record.end);
        entries.append(QVariant(map));
    }
    return entries;
}

QVariantMap LiveDataBuilder::build(const QElapsedTimer &clock)
{
    const std::size_t trackCount = snapshot.tracks.size();
    trackTexts.resize(trackCount); // kept texts stay: the ids have kept their positions
    // The counts are increased by buildTrains() and groupSignals(), so they have to start at 0 in
    // each build, also when the vectors come from the previous one.
    trainsOnSlot.assign(trackCount, 0);
    signalsOnSlot.assign(trackCount, 0);

    buildStations();
    buildStationPlaces();
    buildTrains();
    groupSignals();
    filterAndPage();
    collectPageTrains();
    // Comes after the paging because it fills the signal lists of the page, and before
    // buildTrackMaps(), which copies those lists into the rows.
    buildSignals();

    QVariantMap map = makeStatusMap(QStringLiteral("Connecté · PID ") + QString::number(pid));
    map.insert(key::live, true);
    map.insert(key::tracks, buildTrackMaps());
    map.insert(key::trains, trains);
    map.insert(key::stations, stations);
    map.insert(key::mapStations, stationPlaces);
    // These counts describe the whole snapshot whatever the filter; only the page, the number of
    // pages and filteredCount follow the request.
    map.insert(key::trackCount, int(trackCount));
    map.insert(key::stationCount, int(snapshot.stations.size()));
    map.insert(key::trainCount, int(snapshot.trains.size()));
    map.insert(key::signalCount, int(snapshot.signalRecords.size()));
    map.insert(key::baliseCount, baliseCount);
    map.insert(key::signalStateCount, signalStateCount);
    map.insert(key::signalTextureCount, signalTextureCount);
    map.insert(key::page, page);
    map.insert(key::pages, pages);
    map.insert(key::filteredCount, filteredCount);
    map.insert(key::viewRevision, QVariant(qulonglong(request.viewRevision)));

    // The map item reads the node records itself: one byte array instead of a map per node. The
    // same bytes as before are the same array, which also tells the map item nothing moved.
    if (before && sameRecords(before->trackNodes, snapshot.trackNodes))
        geometry = previous.geometry;
    else
        geometry = QByteArray(reinterpret_cast<const char *>(snapshot.trackNodes.data()),
                              qsizetype(snapshot.trackNodes.size() * sizeof(TrackNodeRecord)));
    // The array holds its own copy of the records, so the map stays valid after the snapshot is
    // gone. Whoever reads it must use the layout of TrackNodeRecord.
    map.insert(key::mapGeometry, geometry);

    const TrainRecord *selected = nullptr;
    // A requested train that is no longer in the snapshot selects nothing; the first positioned
    // train stands in only when the request names none.
    if (request.selectedTrainId != 0)
        selected = snapshot.trains.find(request.selectedTrainId);
    else if (firstPositionedTrain != npos)
        selected = &snapshot.trains[firstPositionedTrain];

    QVariantList path;
    bool pathAvailable = false;
    if (selected) {
        if (const auto found = snapshot.pathTracksByTrain.constFind(selected->id);
            found != snapshot.pathTracksByTrain.constEnd()) {
            // Separates a train with a known but empty path from one without path data: pathSize
            // is 0 in both cases.
            pathAvailable = true;
            path.reserve(qsizetype(found->size()));
            for (const std::uint64_t trackId : *found)
                path.append(trackText(trackId, trackSlot(trackId)));
        }
    }
    map.insert(key::pathSize, QVariant(uint(path.size())));
    map.insert(key::mapPath, path);
    map.insert(key::pathAvailable, pathAvailable);
    map.insert(key::mapSignals, mapSignals);

    if (selected) {
        map.insert(key::selectedTrainId, trainText(selected->id));
        // The selected train may have no position, and then the track id is empty, not the id left
        // in its record.
        map.insert(key::selectedTrackId, (selected->flags & korvel::TrainPositioned)
                                                          ? trackText(selected->track, trackSlot(selected->track))
                                                          : QString());
        map.insert(key::selectedTrain, textOf(selected->name));
    }

    if (selected && snapshot.reservations)
        map.insert(key::mapReservations, usageEntries(*snapshot.reservations, selected, nullptr, nullptr));
    // Needs a selected train as well, since reservations are listed for that train alone. With a
    // train that has reserved nothing this is true and the list is empty.
    map.insert(key::reservationsAvailable, selected && snapshot.reservations.has_value());
    if (snapshot.occupations) {
        // The old entries can be shared only if the previous snapshot had occupations and the
        // build made entries from them; both are optional.
        const bool sharable = before && before->occupations && previous.occupations;
        occupations = usageEntries(*snapshot.occupations, nullptr, sharable ? &*before->occupations : nullptr,
                                   sharable ? &*previous.occupations : nullptr);
        map.insert(key::mapOccupations, *occupations);
    }
    map.insert(key::occupationsAvailable, snapshot.occupations.has_value());

    map.insert(key::usageStale, false);
    map.insert(key::positionedCount, positionedCount);
    // Read near the end, so the time covers the building of the map as well as whatever ran since
    // the caller started the clock.
    map.insert(key::captureMs, QVariant(qint64(clock.elapsed())));
    map.insert(key::updated, QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")));
    // Must follow the last use of the id texts, because it moves them into the memory. A builder
    // is therefore good for one build.
    keepForNextBuild();
    return map;
}

QVariantMap buildLiveDataMap(const Snapshot &snapshot, std::uint32_t pid, const ViewRequest &request,
                             const QElapsedTimer &clock)
{
    // Makes a builder without memory, so nothing is shared with an earlier build and nothing is
    // kept for a later one.
    return LiveDataBuilder(snapshot, pid, request).build(clock);
}

QVariantMap buildLiveDataMap(const SnapshotPtr &snapshot, std::uint32_t pid, const ViewRequest &request,
                             const QElapsedTimer &clock, BuildMemory &memory)
{
    // The same memory must be passed from call to call for anything to be shared. It is emptied
    // when the builder is made and refilled at the end, so two builds must not use it at the same
    // time.
    return LiveDataBuilder(snapshot, pid, request, memory).build(clock);
}

} // namespace tarvo
