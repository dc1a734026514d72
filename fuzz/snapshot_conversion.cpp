// One capture and its conversion into the live data map, with every table served from the fuzz
// input through the fake SDK: records of any bytes (unterminated texts, any flags and kinds, any
// ids, NaN and infinite numbers), tables of any length, absent tables and failing copies; and
// tables far larger than any network (over the capture's budget, or claiming four billion
// records, or tens of thousands of copies of the same few records, one id on all of them).
#include "FuzzCheck.h"
#include "reader/LiveDataBuilder.h"
#include "reader/SdkSession.h"
#include "reader/SnapshotConversion.h"
#include "sdk/Exception.h"
#include "sdk/SdkFunctionTable.h"
#include "sdk/SdkLoader.h"
#include "sdk/SnapshotBudget.h"
#include "tests/reader/FakeSdk.h"

#include <QVariantList>
#include <QVariantMap>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using tarvo::ViewRequest;

namespace {

enum Table {
    Trains, TrainServices, TrainDetails, Tracks, Stations, Platforms, Signals, TrackNodes, SignalStates,
    SignalTextures, Reservations, Occupations, LineStops, PathTracks, TableCount
};

struct TableInput {
    SdkStatus sizingStatus = 0; // 8: the table is absent
    SdkStatus fillingStatus = 0;
    bool gapsForOddTrains = false; // per-train tables: absent for trains with an odd id
    std::uint32_t count = 0;   // what the sizing call reports
    std::uint32_t records = 0; // records in `bytes`, served in turn to fill `count`
    std::vector<std::uint8_t> bytes; // `records` records end to end
};

// The operation of each table, in the order of the enumeration.
const char *const kOperations[TableCount] = {
    "CopyTrains", "CopyTrainServices", "CopyTrainDetails", "CopyTracks", "CopyStations", "CopyPlatforms",
    "CopySignals", "CopyTrackNodes", "CopySignalStates", "CopySignalTextures", "CopyTrackReservations",
    "CopyTrackOccupations", "CopyTrainLineStops", "CopyTrainPathTracks"};

const std::size_t kRecordSizes[TableCount] = {
    sizeof(TrainRecord), sizeof(TrainServiceRecord), sizeof(TrainDetailRecord), sizeof(TrackRecord),
    sizeof(StationRecord), sizeof(PlatformRecord), sizeof(SignalRecord), sizeof(TrackNodeRecord),
    sizeof(SignalStateRecord), sizeof(SignalTextureRecord), sizeof(TrackUsageRecord), sizeof(TrackUsageRecord),
    sizeof(TrainLineStopRecord), sizeof(std::uint64_t)};

TableInput tables[TableCount];

// The library's two-call form, answering with whatever the input asked for.
SdkStatus serve(const TableInput &table, std::size_t recordSize, void *buffer, std::uint32_t capacity,
                std::uint32_t *count)
{
    if (!count)
        return korvel::StatusInvalidArgument;
    if (table.sizingStatus == korvel::StatusUnavailable) {
        *count = 0;
        return korvel::StatusUnavailable;
    }
    *count = table.count;
    if (!buffer)
        return capacity == 0 ? table.sizingStatus : SdkStatus(korvel::StatusInvalidArgument);
    if (table.fillingStatus != korvel::StatusOk)
        return table.fillingStatus;
    if (capacity < table.count)
        return korvel::StatusBufferTooSmall;
    // The records of the input in turn, as many times as the count needs.
    auto *out = static_cast<std::uint8_t *>(buffer);
    const std::size_t block = std::size_t(table.records) * recordSize;
    for (std::size_t done = 0, total = std::size_t(table.count) * recordSize; done < total; done += block)
        std::memcpy(out + done, table.bytes.data(), std::min(block, total - done));
    return korvel::StatusOk;
}

template <Table T, typename Record>
SdkStatus copyTable(SnapshotHandle, Record *buffer, std::uint32_t capacity, std::uint32_t *count)
{
    return serve(tables[T], sizeof(Record), buffer, capacity, count);
}

template <Table T, typename Record>
SdkStatus copyTrainTable(SnapshotHandle, std::uint64_t train, Record *buffer, std::uint32_t capacity,
                         std::uint32_t *count)
{
    if (tables[T].gapsForOddTrains && (train & 1)) {
        *count = 0;
        return korvel::StatusUnavailable;
    }
    return serve(tables[T], sizeof(Record), buffer, capacity, count);
}

// Ids drawn from 0..6, so that records of different tables name each other.
std::uint64_t narrow(std::uint64_t id)
{
    return id % 7;
}

void narrowIds(TrainRecord &r) { r.id = narrow(r.id); r.track = narrow(r.track); }
void narrowIds(TrainServiceRecord &r) { r.id = narrow(r.id); }
void narrowIds(TrainDetailRecord &r) { r.id = narrow(r.id); }
void narrowIds(TrackRecord &r) { r.id = narrow(r.id); r.stationId = narrow(r.stationId); }
void narrowIds(StationRecord &r) { r.id = narrow(r.id); }
void narrowIds(PlatformRecord &r) { r.groupKey = narrow(r.groupKey); }
void narrowIds(SignalRecord &r) { r.id = narrow(r.id); r.track = narrow(r.track); }
void narrowIds(TrackNodeRecord &r) { r.id = narrow(r.id); r.linkA = narrow(r.linkA); r.linkB = narrow(r.linkB); }
void narrowIds(SignalStateRecord &r) { r.id = narrow(r.id); }
void narrowIds(SignalTextureRecord &r) { r.id = narrow(r.id); }
void narrowIds(TrackUsageRecord &r) { r.train = narrow(r.train); r.track = narrow(r.track); }
void narrowIds(TrainLineStopRecord &r) { r.station = narrow(r.station); }
void narrowIds(std::uint64_t &trackId) { trackId = narrow(trackId); }

template <typename Record>
void readTable(FuzzedDataProvider &input, TableInput &table, bool smallIds)
{
    const std::uint8_t mode = input.ConsumeIntegral<std::uint8_t>();
    table.sizingStatus = korvel::StatusOk;
    table.fillingStatus = korvel::StatusOk;
    if ((mode & 7) == 6)
        table.sizingStatus = korvel::StatusUnavailable;
    else if ((mode & 7) == 7)
        ((mode & 8) ? table.sizingStatus : table.fillingStatus) = input.ConsumeIntegralInRange<SdkStatus>(1, 9);
    table.gapsForOddTrains = (mode & 16) != 0;

    table.count = input.ConsumeIntegralInRange<std::uint32_t>(0, 40);
    table.records = table.count;
    const std::vector<std::uint8_t> pattern =
        input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 700));
    table.bytes.assign(std::size_t(table.count) * sizeof(Record), 0);
    // Each record its own slice of the pattern, repeated as far as the record reaches (block
    // copies: a loop over bytes would spend the run in the fuzzer's comparison tracing).
    if (!pattern.empty()) {
        for (std::uint32_t i = 0; i < table.count; ++i) {
            std::uint8_t *record = table.bytes.data() + std::size_t(i) * sizeof(Record);
            std::size_t start = (std::size_t(i) * 13) % pattern.size();
            for (std::size_t done = 0; done < sizeof(Record); start = 0) {
                const std::size_t length = std::min(sizeof(Record) - done, pattern.size() - start);
                std::memcpy(record + done, pattern.data() + start, length);
                done += length;
            }
        }
    }
    if (smallIds) {
        for (std::uint32_t i = 0; i < table.count; ++i) {
            Record record;
            std::memcpy(&record, table.bytes.data() + i * sizeof(Record), sizeof(Record));
            narrowIds(record);
            std::memcpy(table.bytes.data() + i * sizeof(Record), &record, sizeof(Record));
        }
    }
}

// A table scaled far up: the count the sizing call reports, made of the records read above.
void scaleTable(TableInput &table, Table which, int how)
{
    if (table.records == 0) {
        table.records = 1;
        table.bytes.assign(kRecordSizes[which], 0);
    }
    const std::uint32_t limit = tarvo::SnapshotBudget::recordLimit(kOperations[which]);
    switch (how & 3) {
    case 0: table.count = limit + 1; break;       // one over the table's budget
    case 1: table.count = 0xffffffffu; break;     // a count no library can hold
    case 2: table.count = std::min<std::uint32_t>(limit, 20'000); break;
    default: table.count = std::min<std::uint32_t>(limit, 4'999); break;
    }
}

// Whether the capture's budget refuses it, taking the tables in the capture's order.
bool overBudget()
{
    tarvo::SnapshotBudget budget;
    const auto admits = [&](Table table) {
        if (tables[table].sizingStatus != korvel::StatusOk)
            return true; // fails or is absent before the budget is asked
        try {
            budget.admit(kOperations[table], tables[table].count, kRecordSizes[table]);
            return true;
        } catch (const tarvo::SnapshotBudget::Exceeded &) {
            return false;
        }
    };
    for (const Table table : {Trains, TrainServices, TrainDetails, Tracks, Stations, Platforms, Signals, TrackNodes,
                              SignalStates, SignalTextures}) {
        if (!admits(table))
            return true;
    }
    for (std::uint32_t i = 0; i < tables[Trains].count; ++i) {
        TrainRecord train;
        const std::size_t at = std::size_t(i % std::max<std::uint32_t>(tables[Trains].records, 1)) * sizeof(TrainRecord);
        std::memcpy(&train, tables[Trains].bytes.data() + at, sizeof(TrainRecord));
        for (const Table perTrain : {LineStops, PathTracks}) {
            if (!(tables[perTrain].gapsForOddTrains && (train.id & 1)) && !admits(perTrain))
                return true;
        }
    }
    return !admits(Reservations) || !admits(Occupations);
}

bool copyFails(const TableInput &table, bool absentIsFailure)
{
    if (table.sizingStatus == korvel::StatusUnavailable)
        return absentIsFailure;
    return table.sizingStatus != korvel::StatusOk || (table.count != 0 && table.fillingStatus != korvel::StatusOk);
}

// Whether the capture must fail, from what every copy answers.
bool captureMustFail()
{
    for (const Table required : {Trains, TrainServices, TrainDetails, Tracks, Stations, Platforms, Signals,
                                 TrackNodes, SignalStates, SignalTextures}) {
        if (copyFails(tables[required], true))
            return true;
    }
    for (const Table optional : {Reservations, Occupations}) {
        if (copyFails(tables[optional], false))
            return true;
    }
    for (const Table perTrain : {LineStops, PathTracks}) {
        if (!copyFails(tables[perTrain], false))
            continue;
        for (std::uint32_t i = 0; i < tables[Trains].count; ++i) {
            TrainRecord train;
            const std::size_t at = std::size_t(i % std::max<std::uint32_t>(tables[Trains].records, 1)) * sizeof(TrainRecord);
            std::memcpy(&train, tables[Trains].bytes.data() + at, sizeof(TrainRecord));
            if (!(tables[perTrain].gapsForOddTrains && (train.id & 1)))
                return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fakesdk::install(); // version, session and capture calls
    SdkFunctionTable table = tarvo::detail::sdkTable;
    table.CopyTrains = copyTable<Trains, TrainRecord>;
    table.CopyTrainServices = copyTable<TrainServices, TrainServiceRecord>;
    table.CopyTrainDetails = copyTable<TrainDetails, TrainDetailRecord>;
    table.CopyTracks = copyTable<Tracks, TrackRecord>;
    table.CopyStations = copyTable<Stations, StationRecord>;
    table.CopyPlatforms = copyTable<Platforms, PlatformRecord>;
    table.CopySignals = copyTable<Signals, SignalRecord>;
    table.CopyTrackNodes = copyTable<TrackNodes, TrackNodeRecord>;
    table.CopySignalStates = copyTable<SignalStates, SignalStateRecord>;
    table.CopySignalTextures = copyTable<SignalTextures, SignalTextureRecord>;
    table.CopyTrackReservations = copyTable<Reservations, TrackUsageRecord>;
    table.CopyTrackOccupations = copyTable<Occupations, TrackUsageRecord>;
    table.CopyTrainLineStops = copyTrainTable<LineStops, TrainLineStopRecord>;
    table.CopyTrainPathTracks = copyTrainTable<PathTracks, std::uint64_t>;
    tarvo::detail::sdkTable = table;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The first four bytes scale tables up: how many (0 to 2), which two, and how (two bits each).
    std::uint8_t scale[4] = {};
    std::memcpy(scale, data, std::min<std::size_t>(size, 4));
    const std::size_t skipped = std::min<std::size_t>(size, 4);
    FuzzedDataProvider input(data + skipped, size - skipped);
    const bool smallIds = input.ConsumeBool();
    ViewRequest request;
    request.scope = tarvo::LiveData::Scope(input.ConsumeIntegralInRange<std::int32_t>(0, 3));
    request.page = input.ConsumeIntegralInRange<std::int32_t>(0, 3);
    request.stationId = smallIds ? input.ConsumeIntegralInRange<std::uint64_t>(0, 6) : input.ConsumeIntegral<std::uint64_t>();
    request.trackId = smallIds ? input.ConsumeIntegralInRange<std::uint64_t>(0, 6) : input.ConsumeIntegral<std::uint64_t>();
    request.selectedTrainId =
        smallIds ? input.ConsumeIntegralInRange<std::uint64_t>(0, 6) : input.ConsumeIntegral<std::uint64_t>();

    readTable<TrainRecord>(input, tables[Trains], smallIds);
    readTable<TrainServiceRecord>(input, tables[TrainServices], smallIds);
    readTable<TrainDetailRecord>(input, tables[TrainDetails], smallIds);
    readTable<TrackRecord>(input, tables[Tracks], smallIds);
    readTable<StationRecord>(input, tables[Stations], smallIds);
    readTable<PlatformRecord>(input, tables[Platforms], smallIds);
    readTable<SignalRecord>(input, tables[Signals], smallIds);
    readTable<TrackNodeRecord>(input, tables[TrackNodes], smallIds);
    readTable<SignalStateRecord>(input, tables[SignalStates], smallIds);
    readTable<SignalTextureRecord>(input, tables[SignalTextures], smallIds);
    readTable<TrackUsageRecord>(input, tables[Reservations], smallIds);
    readTable<TrackUsageRecord>(input, tables[Occupations], smallIds);
    readTable<TrainLineStopRecord>(input, tables[LineStops], smallIds);
    readTable<std::uint64_t>(input, tables[PathTracks], smallIds);

    // At most two tables scaled up per run, so that a run stays short.
    for (int scaled = 0; scaled < scale[0] % 3; ++scaled) {
        const Table which = Table(scale[1 + scaled] % TableCount);
        scaleTable(tables[which], which, scale[3] >> (2 * scaled));
    }

    const bool refused = overBudget();
    const bool mustFail = refused || captureMustFail();
    tarvo::SdkSession session(4242);
    session.open();
    try {
        const QVariantMap map = tarvo::convertSnapshot(session, 4242, request);
        FUZZ_CHECK(!mustFail);
        FUZZ_CHECK(map.value(QStringLiteral("live")).toBool());
        FUZZ_CHECK(map.value(QStringLiteral("trainCount")).toUInt() == tables[Trains].count);
        FUZZ_CHECK(map.value(QStringLiteral("trackCount")).toUInt() == tables[Tracks].count);
        FUZZ_CHECK(map.value(QStringLiteral("stationCount")).toUInt() == tables[Stations].count);
        FUZZ_CHECK(map.value(QStringLiteral("signalCount")).toUInt() == tables[Signals].count);
        const int page = map.value(QStringLiteral("page")).toInt();
        const int pages = map.value(QStringLiteral("pages")).toInt();
        FUZZ_CHECK(pages >= 1 && page >= 0 && page < pages);
        FUZZ_CHECK(map.value(QStringLiteral("tracks")).toList().size() <= tarvo::kTracksPerPage);
        FUZZ_CHECK(session.latestSnapshot() != nullptr);
    } catch (const tarvo::Exception &failure) {
        FUZZ_CHECK(mustFail);
        FUZZ_CHECK(failure.status() != korvel::StatusOk);
    } catch (const tarvo::SnapshotBudget::Exceeded &) {
        FUZZ_CHECK(refused);
    }
    return 0;
}
