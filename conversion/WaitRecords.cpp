/*
 * Packs the waits, alerts and estimated speeds of a snapshot into one flat byte table and reads
 * such a table back. encode counts first, allocates once, then writes the header, the fixed-size
 * records and last a pool of 64-bit train ids. A wait or alert record holds only the length of its
 * id list, so decode has to walk the pool in the order encode filled it. decode checks the counts
 * and the total size before it reads any record, then the cause and list length of each wait and
 * alert. Values are copied as they lie in memory, in the byte order of the machine.
 */
#include "WaitRecords.h"

#include "WaitAnalysis.h"
#include "sdk/SnapshotBudget.h"

#include <cstring>

namespace tarvo::WaitRecords {

namespace {

// Counts of records, not bytes; members is the total over the cycles of the waits and the trains
// of the alerts.
struct Header {
    std::uint32_t waits, alerts, estimates, members;
};

struct WaitRecord {
    std::uint64_t train, blockerTrain, blockerSignal, blockerTrack, station;
    std::int64_t stoppedSinceMs;
    double distance;
    std::uint8_t cause, reserved[3];
    std::uint32_t cycleLength;
};

struct AlertRecord {
    std::uint8_t kind, reserved[3];
    std::uint32_t trainCount;
    std::int64_t startedMs;
};

struct EstimateRecord {
    std::uint64_t train;
    double kmh;
};

// The reserved bytes fill the gaps a compiler would otherwise pad: a wait is 5 * 8 + 8 + 8 + 4 + 4
// = 64 bytes. Records are copied whole with memcpy, so another size or field order is another
// format and tables already kept would no longer read back.
static_assert(sizeof(Header) == 16 && sizeof(WaitRecord) == 64 && sizeof(AlertRecord) == 16
              && sizeof(EstimateRecord) == 16);

std::uint64_t trainLimit()
{
    return SnapshotBudget::recordLimit("CopyTrains");
}

// Moves `at` past what it wrote and checks no bounds: the caller must have allocated room for
// every record it puts.
template <typename Record>
void put(char *&at, const Record &record)
{
    std::memcpy(at, &record, sizeof record);
    at += sizeof record;
}

} // namespace

// The size of a table that reaches every limit decode accepts. With a limit of 100 trains the
// records take 100 * 64 + 300 * 16 + 100 * 16 = 12800 bytes, to which the header and 8 bytes per
// member are added.
std::uint64_t largestTable()
{
    const std::uint64_t trains = trainLimit();
    const std::uint64_t members = trains * WaitAnalysis::kMostCycleMembersPerWait + 3 * trains;
    return sizeof(Header) + trains * sizeof(WaitRecord) + 3 * trains * sizeof(AlertRecord)
        + trains * sizeof(EstimateRecord) + members * sizeof(std::uint64_t);
}

QByteArray encode(const LiveSnapshot &snapshot)
{
    const std::vector<TrainWait> &waits = *snapshot.waits;
    const std::vector<WaitAlert> &alerts = *snapshot.alerts;
    std::size_t estimates = 0, members = 0;
    for (const TrainEntry &train : *snapshot.trains)
        estimates += train.speedEstimated ? 1 : 0;
    for (const TrainWait &wait : waits)
        members += wait.cycle.size();
    for (const WaitAlert &alert : alerts)
        members += alert.trains.size();
    // The buffer starts uninitialized, so the loops below must write exactly what was counted
    // above, under the same conditions. One wait with a cycle of 2 and one alert of 2 trains,
    // without estimates, take 16 + 64 + 16 + 4 * 8 = 128 bytes.
    QByteArray bytes(qsizetype(sizeof(Header) + waits.size() * sizeof(WaitRecord) + alerts.size() * sizeof(AlertRecord)
                               + estimates * sizeof(EstimateRecord) + members * sizeof(std::uint64_t)),
                     Qt::Uninitialized);
    char *at = bytes.data();
    put(at, Header{std::uint32_t(waits.size()), std::uint32_t(alerts.size()), std::uint32_t(estimates),
                   std::uint32_t(members)});
    for (const TrainWait &wait : waits) {
        // The braces zero the reserved bytes too, so no stray memory ends up in the table.
        WaitRecord record{};
        record.train = wait.train;
        record.blockerTrain = wait.blockerTrain;
        record.blockerSignal = wait.blockerSignal;
        record.blockerTrack = wait.blockerTrack;
        record.station = wait.station;
        record.stoppedSinceMs = wait.stoppedSinceMs;
        record.distance = wait.distance;
        record.cause = std::uint8_t(wait.cause);
        record.cycleLength = std::uint32_t(wait.cycle.size());
        put(at, record);
    }
    for (const WaitAlert &alert : alerts) {
        AlertRecord record{};
        record.kind = std::uint8_t(alert.kind);
        record.trainCount = std::uint32_t(alert.trains.size());
        record.startedMs = alert.startedMs;
        put(at, record);
    }
    for (const TrainEntry &train : *snapshot.trains) {
        if (train.speedEstimated)
            put(at, EstimateRecord{train.id, train.estimatedSpeed});
    }
    // Cycles first, then alert trains, each in record order: nothing in the pool marks where one
    // list ends.
    for (const TrainWait &wait : waits) {
        for (const std::uint64_t member : wait.cycle)
            put(at, member);
    }
    for (const WaitAlert &alert : alerts) {
        for (const std::uint64_t train : alert.trains)
            put(at, train);
    }
    return bytes;
}

bool decode(const QByteArray &bytes, KeptWaits &out)
{
    out = KeptWaits();
    const auto size = std::uint64_t(bytes.size());
    Header header{};
    if (size < sizeof header)
        return false;
    std::memcpy(&header, bytes.constData(), sizeof header);
    const std::uint64_t trains = trainLimit();
    // Bounds the counts before anything is reserved for them, so a damaged header cannot ask for
    // huge vectors.
    if (header.waits > trains || header.alerts > 3 * trains || header.estimates > trains
        || std::uint64_t(header.members) > trains * WaitAnalysis::kMostCycleMembersPerWait + 3 * trains)
        return false;
    // Counts are widened to 64 bits first, as a product in 32 bits could wrap and match a wrong
    // size. The exact match also refuses trailing bytes, and it is what lets the loops below read
    // records without a bounds check of their own.
    const std::uint64_t expected = sizeof header + std::uint64_t(header.waits) * sizeof(WaitRecord)
        + std::uint64_t(header.alerts) * sizeof(AlertRecord) + std::uint64_t(header.estimates) * sizeof(EstimateRecord)
        + std::uint64_t(header.members) * sizeof(std::uint64_t);
    if (size != expected)
        return false;
    const char *at = bytes.constData() + sizeof header;
    // The pool is the tail of the table, so its start is found by counting back from the end.
    const char *members = bytes.constData() + (expected - std::uint64_t(header.members) * sizeof(std::uint64_t));
    std::uint64_t membersLeft = header.members;
    // Hands out the next `count` ids of the pool and refuses when fewer are left. An empty list
    // skips the copy, since data() of an empty vector may be null.
    const auto takeMembers = [&](std::uint32_t count, std::vector<std::uint64_t> &into) {
        if (count > membersLeft)
            return false;
        into.resize(count);
        if (count != 0)
            std::memcpy(into.data(), members, std::size_t(count) * sizeof(std::uint64_t));
        members += std::size_t(count) * sizeof(std::uint64_t);
        membersLeft -= count;
        return true;
    };
    // Records read before the bad one are already in `out`, so it is emptied again.
    const auto fail = [&] {
        out = KeptWaits();
        return false;
    };
    out.waits.reserve(header.waits);
    for (std::uint32_t k = 0; k < header.waits; ++k) {
        WaitRecord record;
        // Copied out rather than read in place, because the byte array promises no alignment for
        // the record.
        std::memcpy(&record, at, sizeof record);
        at += sizeof record;
        // A cycle goes with a deadlock and with no other cause: a deadlock of length 0 fails, and
        // so does another cause of length 2. The range check takes NoVisibleCause as the highest
        // cause, so one added after it would be refused here.
        if (record.cause > std::uint8_t(WaitCause::NoVisibleCause) || record.cycleLength > WaitAnalysis::kMostCycleMembersPerWait
            || (record.cycleLength != 0) != (record.cause == std::uint8_t(WaitCause::Deadlock)))
            return fail();
        TrainWait wait;
        wait.train = record.train;
        wait.cause = WaitCause(record.cause);
        wait.blockerTrain = record.blockerTrain;
        wait.blockerSignal = record.blockerSignal;
        wait.blockerTrack = record.blockerTrack;
        wait.station = record.station;
        wait.stoppedSinceMs = record.stoppedSinceMs;
        wait.distance = record.distance;
        out.waits.push_back(std::move(wait));
        if (!takeMembers(record.cycleLength, out.waits.back().cycle))
            return fail();
    }
    out.alerts.reserve(header.alerts);
    for (std::uint32_t k = 0; k < header.alerts; ++k) {
        AlertRecord record;
        std::memcpy(&record, at, sizeof record);
        at += sizeof record;
        // An alert names at least one train, and only a deadlock may name more.
        if (record.kind > std::uint8_t(AlertKind::NoVisibleCause) || record.trainCount == 0
            || (record.kind != std::uint8_t(AlertKind::Deadlock) && record.trainCount != 1))
            return fail();
        WaitAlert alert;
        alert.kind = AlertKind(record.kind);
        alert.startedMs = record.startedMs;
        out.alerts.push_back(std::move(alert));
        if (!takeMembers(record.trainCount, out.alerts.back().trains))
            return fail();
    }
    out.estimates.reserve(header.estimates);
    for (std::uint32_t k = 0; k < header.estimates; ++k) {
        EstimateRecord record;
        std::memcpy(&record, at, sizeof record);
        at += sizeof record;
        out.estimates.emplace_back(record.train, record.kmh);
    }
    // Ids left over mean that the header and the lists disagree: with 5 members announced and
    // lists that take 4, the table is refused.
    return membersLeft == 0 ? true : fail();
}

} // namespace tarvo::WaitRecords
