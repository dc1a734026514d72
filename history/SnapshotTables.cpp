#include "SnapshotTables.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarvo {

namespace {

template <typename Record>
TableBytes recordsOf(const RecordTable<Record> &table)
{
    return TableBytes{reinterpret_cast<const char *>(table.data()), table.size() * sizeof(Record), sizeof(Record)};
}

template <typename Record>
TableBytes recordsOf(const std::optional<std::vector<Record>> &table)
{
    if (!table)
        return TableBytes{nullptr, 0, sizeof(Record), false};
    return TableBytes{reinterpret_cast<const char *>(table->data()), table->size() * sizeof(Record), sizeof(Record)};
}

template <typename Value>
void append(QByteArray &out, const Value &value)
{
    out.append(reinterpret_cast<const char *>(&value), sizeof(Value));
}

template <typename Value>
void appendAll(QByteArray &out, const std::vector<Value> &values)
{
    out.append(reinterpret_cast<const char *>(values.data()), qsizetype(values.size() * sizeof(Value)));
}

template <typename Map>
std::vector<std::uint64_t> sortedKeys(const Map &map)
{
    std::vector<std::uint64_t> keys;
    keys.reserve(std::size_t(map.size()));
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    return keys;
}

// [u64 key][u32 count][count values] for every key, in key order.
template <typename Value>
QByteArray serialiseLists(const QHash<std::uint64_t, std::vector<Value>> &lists)
{
    QByteArray out;
    for (const std::uint64_t key : sortedKeys(lists)) {
        const std::vector<Value> &values = lists.value(key);
        append(out, key);
        append(out, std::uint32_t(values.size()));
        appendAll(out, values);
    }
    return out;
}

template <typename Value>
bool parseLists(const QByteArray &bytes, QHash<std::uint64_t, std::vector<Value>> &lists)
{
    const char *at = bytes.constData();
    const char *const end = at + bytes.size();
    while (at != end) {
        std::uint64_t key = 0;
        std::uint32_t count = 0;
        if (std::size_t(end - at) < sizeof key + sizeof count)
            return false;
        std::memcpy(&key, at, sizeof key);
        std::memcpy(&count, at + sizeof key, sizeof count);
        at += sizeof key + sizeof count;
        if (std::uint64_t(end - at) / sizeof(Value) < count)
            return false;
        std::vector<Value> values(count);
        if (count != 0)
            std::memcpy(values.data(), at, count * sizeof(Value));
        at += count * sizeof(Value);
        lists.insert(key, std::move(values));
    }
    return true;
}

template <typename Record>
bool parseRecords(const QByteArray &bytes, std::vector<Record> &records)
{
    if (bytes.size() % qsizetype(sizeof(Record)) != 0)
        return false;
    records.resize(std::size_t(bytes.size()) / sizeof(Record));
    if (!records.empty()) // an empty vector's data() may be null, which memcpy may not be given
        std::memcpy(static_cast<void *>(records.data()), bytes.constData(), std::size_t(bytes.size()));
    return true;
}

template <typename Record>
bool parseTable(const std::optional<QByteArray> &bytes, RecordTable<Record> &table)
{
    std::vector<Record> records;
    if (!bytes || !parseRecords(*bytes, records))
        return false;
    table.assign(std::move(records));
    return true;
}

template <typename Record>
bool parseOptional(const std::optional<QByteArray> &bytes, std::optional<std::vector<Record>> &table)
{
    if (!bytes) {
        table.reset();
        return true;
    }
    table.emplace();
    return parseRecords(*bytes, *table);
}

} // namespace

SnapshotTables::SnapshotTables(const Snapshot &snapshot)
{
    std::vector<PlatformRecord> platformRecords;
    for (const std::uint64_t key : sortedKeys(snapshot.platformsByKey)) {
        const std::vector<PlatformRecord> &group = snapshot.platformsByKey.value(key);
        platformRecords.insert(platformRecords.end(), group.begin(), group.end());
    }
    appendAll(platforms, platformRecords);
    lineStops = serialiseLists(snapshot.lineStopsByTrain);
    paths = serialiseLists(snapshot.pathTracksByTrain);

    auto at = [this](HistoryTable table) -> TableBytes & { return tables[std::size_t(table)]; };
    at(HistoryTable::Info) = TableBytes{reinterpret_cast<const char *>(&snapshot.info), sizeof(SnapshotInfo),
                                        sizeof(SnapshotInfo)};
    at(HistoryTable::Trains) = recordsOf(snapshot.trains);
    at(HistoryTable::TrainServices) = recordsOf(snapshot.trainServices);
    at(HistoryTable::TrainDetails) = recordsOf(snapshot.trainDetails);
    at(HistoryTable::Tracks) = recordsOf(snapshot.tracks);
    at(HistoryTable::Stations) = recordsOf(snapshot.stations);
    at(HistoryTable::Platforms) = TableBytes{platforms.constData(), std::size_t(platforms.size()), sizeof(PlatformRecord)};
    at(HistoryTable::SignalRecords) = recordsOf(snapshot.signalRecords);
    at(HistoryTable::TrackNodes) = recordsOf(snapshot.trackNodes);
    at(HistoryTable::SignalStates) = recordsOf(snapshot.signalStates);
    at(HistoryTable::SignalTextures) = recordsOf(snapshot.signalTextures);
    at(HistoryTable::LineStops) = TableBytes{lineStops.constData(), std::size_t(lineStops.size()), 1};
    at(HistoryTable::Paths) = TableBytes{paths.constData(), std::size_t(paths.size()), 1};
    at(HistoryTable::Reservations) = recordsOf(snapshot.reservations);
    at(HistoryTable::Occupations) = recordsOf(snapshot.occupations);
}

bool sameRecord(HistoryTable table, const char *a, const char *b, std::uint32_t recordSize)
{
    if (table != HistoryTable::SignalTextures)
        return std::memcmp(a, b, recordSize) == 0;
    const auto *x = reinterpret_cast<const SignalTextureRecord *>(a);
    const auto *y = reinterpret_cast<const SignalTextureRecord *>(b);
    if (x->id != y->id || x->flags != y->flags)
        return false;
    const std::size_t length = korvel::recordText(x->texturePath).size();
    return std::memcmp(x->texturePath, y->texturePath, std::min(length + 1, sizeof x->texturePath)) == 0;
}

void canonicaliseRecords(HistoryTable table, char *records, std::size_t count)
{
    if (table != HistoryTable::SignalTextures)
        return;
    auto *texture = reinterpret_cast<SignalTextureRecord *>(records);
    for (std::size_t i = 0; i < count; ++i, ++texture) {
        std::memset(texture->opaque0, 0, sizeof texture->opaque0);
        std::memset(texture->opaque1, 0, sizeof texture->opaque1);
        const std::size_t length = korvel::recordText(texture->texturePath).size();
        if (length < sizeof texture->texturePath)
            std::memset(texture->texturePath + length, 0, sizeof texture->texturePath - length);
    }
}

std::shared_ptr<const Snapshot> rebuildSnapshot(const DecodedTables &tables)
{
    auto at = [&tables](HistoryTable table) -> const std::optional<QByteArray> & { return tables[std::size_t(table)]; };
    auto snapshot = std::make_shared<Snapshot>();
    const std::optional<QByteArray> &info = at(HistoryTable::Info);
    if (!info || info->size() != qsizetype(sizeof(SnapshotInfo)))
        return nullptr;
    std::memcpy(&snapshot->info, info->constData(), sizeof(SnapshotInfo));

    std::vector<PlatformRecord> platforms;
    const bool parsed = parseTable(at(HistoryTable::Trains), snapshot->trains)
        && parseTable(at(HistoryTable::TrainServices), snapshot->trainServices)
        && parseTable(at(HistoryTable::TrainDetails), snapshot->trainDetails)
        && parseTable(at(HistoryTable::Tracks), snapshot->tracks)
        && parseTable(at(HistoryTable::Stations), snapshot->stations)
        && at(HistoryTable::Platforms) && parseRecords(*at(HistoryTable::Platforms), platforms)
        && parseTable(at(HistoryTable::SignalRecords), snapshot->signalRecords)
        && parseTable(at(HistoryTable::TrackNodes), snapshot->trackNodes)
        && parseTable(at(HistoryTable::SignalStates), snapshot->signalStates)
        && parseTable(at(HistoryTable::SignalTextures), snapshot->signalTextures)
        && at(HistoryTable::LineStops) && parseLists(*at(HistoryTable::LineStops), snapshot->lineStopsByTrain)
        && at(HistoryTable::Paths) && parseLists(*at(HistoryTable::Paths), snapshot->pathTracksByTrain)
        && parseOptional(at(HistoryTable::Reservations), snapshot->reservations)
        && parseOptional(at(HistoryTable::Occupations), snapshot->occupations);
    if (!parsed)
        return nullptr;
    for (const PlatformRecord &platform : platforms)
        snapshot->platformsByKey[platform.groupKey].push_back(platform);
    return snapshot;
}

} // namespace tarvo
