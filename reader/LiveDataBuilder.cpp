#include "LiveDataBuilder.h"

#include "LiveDataMap.h"

#include <QTime>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace tarvo {

namespace {

// Keys made from literals: copying them into a map costs no allocation and no reference count.
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kLine = QStringLiteral("line");
const QString kSpeed = QStringLiteral("speed");
const QString kSpeedAvailable = QStringLiteral("speedAvailable");
const QString kSpeedDefaulted = QStringLiteral("speedDefaulted");
const QString kPositioned = QStringLiteral("positioned");
const QString kTrack = QStringLiteral("track");
const QString kFraction = QStringLiteral("fraction");
const QString kDirection = QStringLiteral("direction");
const QString kStationId = QStringLiteral("stationId");
const QString kStation = QStringLiteral("station");
const QString kLimit = QStringLiteral("limit");
const QString kTrains = QStringLiteral("trains");
const QString kSignals = QStringLiteral("signals");
const QString kKind = QStringLiteral("kind");
const QString kBalise = QStringLiteral("balise");
const QString kMarker = QStringLiteral("marker");
const QString kAspect = QStringLiteral("aspect");
const QString kSpecificState = QStringLiteral("specificState");
const QString kStateAvailable = QStringLiteral("stateAvailable");
const QString kTexturePath = QStringLiteral("texturePath");
const QString kTextureUrl = QStringLiteral("textureUrl");
const QString kTextureState = QStringLiteral("textureState");
const QString kTrain = QStringLiteral("train");
const QString kBegin = QStringLiteral("begin");
const QString kEnd = QStringLiteral("end");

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
        for (const auto &[key, value] : fields)
            shape.insert(key, value);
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
        return map;
    }

private:
    QVariantMap shape;
    std::array<std::size_t, N> fieldAt{};
};

enum TrainField { TfId, TfName, TfLine, TfSpeed, TfSpeedAvailable, TfSpeedDefaulted, TfPositioned, TfTrack,
                  TfFraction, TfDirection, TrainFieldCount };
enum StationField { StationIdField, StationName, StationFieldCount };
enum TrackField { TrackId, TrackStationId, TrackStation, TrackLimit, TrackTrains, TrackSignals, TrackFieldCount };
enum TrackSignalField { TsId, TsKind, TsBalise, TsMarker, TsFraction, TsDirection, TsAspect, TsSpecificState,
                        TsStateAvailable, TsTexturePath, TsTextureUrl, TrackSignalFieldCount };
enum MapSignalField { MsId, MsTrack, MsKind, MsBalise, MsMarker, MsFraction, MsDirection, MsSpecificState,
                      MsStateAvailable, MsTexturePath, MsTextureState, MapSignalFieldCount };
enum UsageField { UsageTrain, UsageTrack, UsageBegin, UsageEnd, UsageFieldCount };

// Typed defaults of the templates.
const QVariant kText{QString()};
const QVariant kReal{0.0};
const QVariant kFlag{false};
const QVariant kNumber{0};
const QVariant kList{QVariantList()};

const MapShape<TrainFieldCount> &trainShape()
{
    static const MapShape<TrainFieldCount> shape(
        {{{kId, kText}, {kName, kText}, {kLine, kText}, {kSpeed, kReal}, {kSpeedAvailable, kFlag},
          {kSpeedDefaulted, kFlag}, {kPositioned, kFlag}, {kTrack, kText}, {kFraction, kReal},
          {kDirection, kNumber}}});
    return shape;
}

const MapShape<StationFieldCount> &stationShape()
{
    static const MapShape<StationFieldCount> shape({{{kId, kText}, {kName, kText}}});
    return shape;
}

const MapShape<TrackFieldCount> &trackShape()
{
    static const MapShape<TrackFieldCount> shape({{{kId, kText}, {kStationId, kText}, {kStation, kText},
                                                   {kLimit, kReal}, {kTrains, kList}, {kSignals, kList}}});
    return shape;
}

const MapShape<TrackSignalFieldCount> &trackSignalShape()
{
    static const MapShape<TrackSignalFieldCount> shape(
        {{{kId, kText}, {kKind, kText}, {kBalise, kFlag}, {kMarker, kFlag}, {kFraction, kReal},
          {kDirection, kNumber}, {kAspect, kText}, {kSpecificState, kText}, {kStateAvailable, kFlag},
          {kTexturePath, kText}, {kTextureUrl, kText}}});
    return shape;
}

const MapShape<MapSignalFieldCount> &mapSignalShape()
{
    static const MapShape<MapSignalFieldCount> shape(
        {{{kId, kText}, {kTrack, kText}, {kKind, kText}, {kBalise, kFlag}, {kMarker, kFlag}, {kFraction, kReal},
          {kDirection, kNumber}, {kSpecificState, kText}, {kStateAvailable, kFlag}, {kTexturePath, kText},
          {kTextureState, kNumber}}});
    return shape;
}

const MapShape<UsageFieldCount> &usageShape()
{
    static const MapShape<UsageFieldCount> shape(
        {{{kTrain, kText}, {kTrack, kText}, {kBegin, kReal}, {kEnd, kReal}}});
    return shape;
}

// Signal texts repeat (a few aspects and images for thousands of signals): decoding each distinct
// text once shares one string between all its signals, saving an allocation per signal here and
// a free per signal when the user interface drops the map. Keys point into the snapshot.
class TextCache
{
public:
    TextCache() { entries.reserve(64); }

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
    static constexpr std::size_t kMaxEntries = 4096;

    struct Key {
        std::string_view first, second;
        bool joined;
        bool operator==(const Key &other) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key &key) const
        {
            return std::size_t(hashBytes(key.second, hashBytes(key.first, key.joined ? 0x9E3779B97F4A7C15ull : 1)));
        }
    };

    // Eight bytes per step: paths run to a hundred bytes and are hashed for every signal.
    static std::uint64_t hashBytes(std::string_view text, std::uint64_t seed)
    {
        std::uint64_t hash = seed ^ (text.size() * 0xC2B2AE3D27D4EB4Full);
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
            hash ^= hash >> 32;
        }
        std::uint64_t tail = 0;
        if (i < text.size())
            std::memcpy(&tail, text.data() + i, text.size() - i);
        hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53ull;
        return hash ^ (hash >> 29);
    }

    // `first`, or `first` + ":" + `second` when joined, decoded from UTF-8 in one go.
    static QString decode(const Key &key)
    {
        if (!key.joined)
            return QString::fromUtf8(key.first.data(), qsizetype(key.first.size()));
        QByteArray text;
        text.reserve(qsizetype(key.first.size() + 1 + key.second.size()));
        text.append(key.first.data(), qsizetype(key.first.size()));
        text.append(':');
        text.append(key.second.data(), qsizetype(key.second.size()));
        return QString::fromUtf8(text);
    }

    std::unordered_map<Key, QString, KeyHash> entries;
};

// A record's text: up to its first NUL or the end of its array (strnlen scans a word at a time).
template <std::size_t N>
std::string_view fieldText(const char (&field)[N])
{
    return std::string_view(field, ::strnlen(field, N));
}

template <std::size_t N>
QString textOf(const char (&field)[N])
{
    const std::string_view text = fieldText(field);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

constexpr double kKmhPerMs = 3.6;

} // namespace

LiveDataBuilder::LiveDataBuilder(const Snapshot &snapshot, std::uint32_t pid, const ViewRequest &request)
    : snapshot(snapshot), pid(pid), request(request)
{
}

QString LiveDataBuilder::kindName(std::int32_t kind)
{
    static const QString oneWay = QStringLiteral("Sens unique");
    static const QString platformStop = QStringLiteral("Arrêt quai");
    static const QString balise = QStringLiteral("Balise");
    static const QString path = QStringLiteral("Chemin");
    static const QString noEntry = QStringLiteral("Interdiction");
    static const QString marker = QStringLiteral("Repère");
    static const QString unknown = QStringLiteral("Inconnu");
    switch (kind) {
    case korvel::SignalOneWay: return oneWay;
    case korvel::SignalPlatformStop: return platformStop;
    case korvel::SignalBalise: return balise;
    case korvel::SignalPath: return path;
    case korvel::SignalNoEntry: return noEntry;
    case korvel::SignalMarker: return marker;
    default: return unknown;
    }
}

std::uint32_t LiveDataBuilder::trackSlot(std::uint64_t trackId) const
{
    const TrackRecord *track = snapshot.tracks.find(trackId);
    return track ? std::uint32_t(track - snapshot.tracks.data()) : npos;
}

QString LiveDataBuilder::trackText(std::uint64_t trackId, std::uint32_t slot)
{
    if (slot == npos)
        return formatId(trackId);
    QString &text = trackTexts[slot];
    if (text.isNull())
        text = formatId(trackId);
    return text;
}

QString LiveDataBuilder::trainText(std::uint64_t trainId)
{
    const TrainRecord *train = snapshot.trains.find(trainId);
    return train ? trainTexts[std::size_t(train - snapshot.trains.data())] : formatId(trainId);
}

void LiveDataBuilder::buildStations()
{
    static const QString unnamedPrefix = QStringLiteral("Gare ");
    const auto &shape = stationShape();
    stations.reserve(qsizetype(snapshot.stations.size()));
    stationNames.reserve(qsizetype(snapshot.stations.size()));
    for (const StationRecord &record : snapshot.stations) {
        const QString id = formatId(record.id);
        QString name = textOf(record.name);
        if (name.isEmpty())
            name = unnamedPrefix + id;
        stationNames.insert(record.id, name); // a later record of the same id replaces the name
        MapShape<StationFieldCount>::Slots v;
        QVariantMap map = shape.make(v);
        v[StationIdField]->setValue(id);
        v[StationName]->setValue(name);
        stations.append(QVariant(map));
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

    for (std::size_t i = 0; i < count; ++i) {
        const TrainRecord &record = snapshot.trains[i];
        const bool positioned = record.flags & korvel::TrainPositioned;
        const bool speedAvailable = record.flags & korvel::TrainSpeedAvailable;
        const bool speedDefaulted = speedAvailable && (record.flags & korvel::TrainSpeedDefaulted);

        QString line;
        if (const TrainServiceRecord *service = snapshot.trainServices.find(record.id);
            service && (service->flags & korvel::TrainServiceHasLineName))
            line = textOf(service->lineName);

        trainTexts[i] = formatId(record.id);
        MapShape<TrainFieldCount>::Slots v;
        QVariantMap map = shape.make(v);
        v[TfId]->setValue(trainTexts[i]);
        v[TfName]->setValue(textOf(record.name));
        v[TfLine]->setValue(line);
        v[TfSpeed]->setValue(speedAvailable ? kKmhPerMs * record.speed : 0.0);
        v[TfSpeedAvailable]->setValue(speedAvailable);
        v[TfSpeedDefaulted]->setValue(speedDefaulted);
        v[TfPositioned]->setValue(positioned);
        if (positioned) {
            const std::uint32_t slot = trackSlot(record.track);
            v[TfTrack]->setValue(trackText(record.track, slot));
            v[TfFraction]->setValue(record.fraction);
            v[TfDirection]->setValue(int(record.direction));
            ++positionedCount;
            if (firstPositionedTrain == npos)
                firstPositionedTrain = std::uint32_t(i);
            if (slot != npos) {
                trainSlots[i] = slot;
                ++trainsOnSlot[slot];
            }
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
    std::vector<std::uint32_t> filtered;
    filtered.reserve(snapshot.tracks.size());
    for (std::size_t i = 0; i < snapshot.tracks.size(); ++i) {
        const TrackRecord &track = snapshot.tracks[i];
        if (request.stationId != 0 && (track.stationId == 0 || track.stationId != request.stationId))
            continue;
        bool passes = true;
        switch (request.scope) {
        case 0: passes = trainsOnSlot[trackSlot(track.id)] != 0; break;
        case 1: passes = signalsOnSlot[trackSlot(track.id)] != 0; break;
        case 3: passes = track.id == request.trackId; break;
        default: break;
        }
        if (passes)
            filtered.push_back(std::uint32_t(i));
    }

    const std::size_t n = filtered.size();
    filteredCount = int(n);
    pages = n + 499 > 999 ? int((n + 499) / kTracksPerPage) : 1;
    page = int(std::min<std::uint32_t>(std::uint32_t(request.page), std::uint32_t(pages - 1)));
    const std::size_t first = std::size_t(page) * kTracksPerPage;
    const std::size_t last = std::min(first + kTracksPerPage, n);
    if (first < last)
        pageTracks.assign(filtered.begin() + qsizetype(first), filtered.begin() + qsizetype(last));

    // Records sharing an id share the lists of that id.
    listOfSlot.assign(snapshot.tracks.size(), npos);
    for (const std::uint32_t position : pageTracks) {
        const std::uint32_t slot = trackSlot(snapshot.tracks[position].id);
        if (listOfSlot[slot] != npos)
            continue;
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
        const std::uint32_t list = listOfSlot[trainSlots[i]];
        if (list != npos)
            pageTrainLists[list].append(trains.at(qsizetype(i)));
    }
}

void LiveDataBuilder::buildSignals()
{
    static const QString nativePrefix = QStringLiteral("État natif ");
    static const QString unknownAspect = QStringLiteral("Inconnu");
    TextCache texts;
    QHash<QString, QString> textureUrls; // path -> URL text, for the signals of the page
    const auto &entryShape = mapSignalShape();
    const auto &pageShape = trackSignalShape();
    const std::size_t count = snapshot.signalRecords.size();
    mapSignals.reserve(qsizetype(count));

    for (std::size_t i = 0; i < count; ++i) {
        const SignalRecord &record = snapshot.signalRecords[i];
        if (record.kind == korvel::SignalBalise)
            ++baliseCount;

        const SignalStateRecord *state = snapshot.signalStates.find(record.id);
        const bool stateAvailable = state && (state->flags & korvel::SignalStateHasNativeState);
        if (stateAvailable)
            ++signalStateCount;
        QString specificState;
        if (state && (state->flags & korvel::SignalStateHasTexts))
            specificState = texts.get(fieldText(state->stateText), fieldText(state->stateDetail), true);

        QString texturePath;
        if (const SignalTextureRecord *texture = snapshot.signalTextures.find(record.id);
            texture && (texture->flags & korvel::SignalTextureHasPath))
            texturePath = texts.get(fieldText(texture->texturePath));
        if (!texturePath.isEmpty())
            ++signalTextureCount;

        const std::uint32_t slot = signalSlots[i];
        const QString id = formatId(record.id);
        const QString kind = kindName(record.kind);
        const bool balise = record.kind == korvel::SignalBalise;
        const bool marker = record.kind == korvel::SignalMarker;

        if (slot != npos && listOfSlot[slot] != npos) {
            MapShape<TrackSignalFieldCount>::Slots v;
            QVariantMap map = pageShape.make(v);
            v[TsId]->setValue(id);
            v[TsKind]->setValue(kind);
            v[TsBalise]->setValue(balise);
            v[TsMarker]->setValue(marker);
            v[TsFraction]->setValue(record.fraction);
            v[TsDirection]->setValue(int(record.direction));
            v[TsAspect]->setValue(stateAvailable ? nativePrefix + QString::number(state->nativeState) : unknownAspect);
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
        }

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
}

QVariantList LiveDataBuilder::buildTrackMaps()
{
    static const QString outsideStation = QStringLiteral("Hors gare");
    const auto &shape = trackShape();
    QVariantList tracks;
    tracks.reserve(qsizetype(pageTracks.size()));
    for (const std::uint32_t position : pageTracks) {
        const TrackRecord &record = snapshot.tracks[position];
        const std::uint32_t slot = trackSlot(record.id);
        const std::uint32_t list = listOfSlot[slot];
        MapShape<TrackFieldCount>::Slots v;
        QVariantMap map = shape.make(v);
        v[TrackId]->setValue(trackText(record.id, slot));
        if (record.stationId != 0) {
            v[TrackStationId]->setValue(formatId(record.stationId));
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

QVariantList LiveDataBuilder::usageEntries(const std::vector<TrackUsageRecord> &records, const TrainRecord *onlyTrain)
{
    const auto &shape = usageShape();
    QVariantList entries;
    if (!onlyTrain)
        entries.reserve(qsizetype(records.size()));
    for (const TrackUsageRecord &record : records) {
        if (onlyTrain && record.train != onlyTrain->id)
            continue;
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
    trackTexts.resize(trackCount);
    trainsOnSlot.assign(trackCount, 0);
    signalsOnSlot.assign(trackCount, 0);

    buildStations();
    buildTrains();
    groupSignals();
    filterAndPage();
    collectPageTrains();
    buildSignals();

    QVariantMap map = makeStatusMap(QStringLiteral("Connecté · PID ") + QString::number(pid));
    map.insert(QStringLiteral("live"), true);
    map.insert(QStringLiteral("tracks"), buildTrackMaps());
    map.insert(QStringLiteral("trains"), trains);
    map.insert(QStringLiteral("stations"), stations);
    map.insert(QStringLiteral("trackCount"), int(trackCount));
    map.insert(QStringLiteral("stationCount"), int(snapshot.stations.size()));
    map.insert(QStringLiteral("trainCount"), int(snapshot.trains.size()));
    map.insert(QStringLiteral("signalCount"), int(snapshot.signalRecords.size()));
    map.insert(QStringLiteral("baliseCount"), baliseCount);
    map.insert(QStringLiteral("signalStateCount"), signalStateCount);
    map.insert(QStringLiteral("signalTextureCount"), signalTextureCount);
    map.insert(QStringLiteral("page"), page);
    map.insert(QStringLiteral("pages"), pages);
    map.insert(QStringLiteral("filteredCount"), filteredCount);
    map.insert(QStringLiteral("viewRevision"), QVariant(qulonglong(request.viewRevision)));

    // The map item reads the node records itself: one byte array instead of a map per node.
    map.insert(QStringLiteral("mapGeometry"),
               QByteArray(reinterpret_cast<const char *>(snapshot.trackNodes.data()),
                          qsizetype(snapshot.trackNodes.size() * sizeof(TrackNodeRecord))));

    const TrainRecord *selected = nullptr;
    if (request.selectedTrainId != 0)
        selected = snapshot.trains.find(request.selectedTrainId);
    else if (firstPositionedTrain != npos)
        selected = &snapshot.trains[firstPositionedTrain];

    QVariantList path;
    bool pathAvailable = false;
    if (selected) {
        if (const auto found = snapshot.pathTracksByTrain.constFind(selected->id);
            found != snapshot.pathTracksByTrain.constEnd()) {
            pathAvailable = true;
            path.reserve(qsizetype(found->size()));
            for (const std::uint64_t trackId : *found)
                path.append(trackText(trackId, trackSlot(trackId)));
        }
    }
    map.insert(QStringLiteral("pathSize"), QVariant(uint(path.size())));
    map.insert(QStringLiteral("mapPath"), path);
    map.insert(QStringLiteral("pathAvailable"), pathAvailable);
    map.insert(QStringLiteral("mapSignals"), mapSignals);

    if (selected) {
        map.insert(QStringLiteral("selectedTrainId"), trainText(selected->id));
        map.insert(QStringLiteral("selectedTrackId"), (selected->flags & korvel::TrainPositioned)
                                                          ? trackText(selected->track, trackSlot(selected->track))
                                                          : QString());
        map.insert(QStringLiteral("selectedTrain"), textOf(selected->name));
    }

    if (selected && snapshot.reservations)
        map.insert(QStringLiteral("mapReservations"), usageEntries(*snapshot.reservations, selected));
    map.insert(QStringLiteral("reservationsAvailable"), selected && snapshot.reservations.has_value());
    if (snapshot.occupations)
        map.insert(QStringLiteral("mapOccupations"), usageEntries(*snapshot.occupations, nullptr));
    map.insert(QStringLiteral("occupationsAvailable"), snapshot.occupations.has_value());

    map.insert(QStringLiteral("usageStale"), false);
    map.insert(QStringLiteral("positionedCount"), positionedCount);
    map.insert(QStringLiteral("captureMs"), QVariant(qint64(clock.elapsed())));
    map.insert(QStringLiteral("updated"), QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")));
    return map;
}

QVariantMap buildLiveDataMap(const Snapshot &snapshot, std::uint32_t pid, const ViewRequest &request,
                             const QElapsedTimer &clock)
{
    return LiveDataBuilder(snapshot, pid, request).build(clock);
}

} // namespace tarvo
