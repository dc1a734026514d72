// Why trains wait, over captures made from the fuzz input: a few captures of one small network
// whose ids come from a narrow range (paths through unknown tracks and loops, usage of trains that
// do not exist, trains on tracks without nodes, repeated ids, any numbers), each converted as the
// reader converts them; then the waits kept as the history keeps them, and any bytes read as kept
// waits.
#include "FuzzCheck.h"
#include "conversion/LiveSnapshotBuilder.h"
#include "conversion/WaitRecords.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <set>
#include <utility>

namespace {

// Four of the eight choices are edge values, 0, 1, NaN and infinity; the other four give a
// fraction from 0 to 1. Callers scale the result: times 1000, a 1 becomes 1000, while NaN and
// infinity stay what they are.
double number(FuzzedDataProvider &input)
{
    switch (input.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return std::numeric_limits<double>::quiet_NaN();
    case 3: return std::numeric_limits<double>::infinity();
    default: return input.ConsumeProbability<double>();
    }
}

// Twenty-one ids for at most sixteen track records: ids collide often, and at least five of them
// name no track of the capture.
std::uint64_t trackId(FuzzedDataProvider &input)
{
    return input.ConsumeIntegralInRange<std::uint64_t>(0, 20);
}

// Twenty-five ids, 0x100 to 0x118, for at most twenty trains, so usage and paths can name a train
// the capture lacks.
std::uint64_t trainId(FuzzedDataProvider &input)
{
    return 0x100 + input.ConsumeIntegralInRange<std::uint64_t>(0, 24);
}

tarvo::Snapshot capture(FuzzedDataProvider &input)
{
    tarvo::Snapshot snapshot;
    std::vector<TrackRecord> tracks;
    std::vector<TrackNodeRecord> nodes;
    // Once the input has run dry the provider returns the lower bound, so every count drawn after
    // that is 0 and its loop is skipped.
    for (int i = input.ConsumeIntegralInRange<int>(0, 16); i > 0; --i) {
        const std::uint64_t id = trackId(input);
        // 0x51 is also the id of the station below, which is drawn separately: a track can carry
        // it while the capture has no station.
        tracks.push_back({id, input.ConsumeBool() ? 0x51u : 0u, 20});
        if (input.ConsumeBool())
            nodes.push_back({id, trackId(input), trackId(input), number(input) * 1000, number(input) * 1000});
    }
    std::vector<TrainRecord> trains;
    for (int i = input.ConsumeIntegralInRange<int>(0, 20); i > 0; --i) {
        TrainRecord record{};
        record.id = trainId(input);
        record.track = trackId(input);
        record.fraction = number(input);
        record.direction = input.ConsumeIntegralInRange<std::int32_t>(-2, 2);
        // Keeps bits 1 to 3 alone: 0xff becomes 0x0e, and bit 0 is always clear.
        record.flags = input.ConsumeIntegral<std::uint8_t>() & 0xe;
        // Standing still has to be common for waits to arise, so half the draws give exactly 0
        // instead of leaving it to number().
        record.speed = input.ConsumeBool() ? 0 : number(input) * 40;
        trains.push_back(record);
    }
    std::vector<::SignalRecord> signalList;
    std::vector<SignalStateRecord> states;
    for (int i = input.ConsumeIntegralInRange<int>(0, 16); i > 0; --i) {
        const std::uint64_t id = 0x5000 + input.ConsumeIntegralInRange<std::uint64_t>(0, 20);
        signalList.push_back({id, trackId(input), number(input), input.ConsumeIntegralInRange<std::int32_t>(-1, 1),
                           input.ConsumeIntegralInRange<std::int32_t>(-1, 7)});
        // Each signal gets a state under its own id. The native state is drawn even when the flag
        // that announces it is not set.
        SignalStateRecord state{};
        state.id = id;
        state.flags = input.ConsumeBool() ? korvel::SignalStateHasNativeState : 0;
        state.nativeState = input.ConsumeIntegralInRange<std::int32_t>(-1, 16);
        states.push_back(state);
    }
    // Tells apart usage that was not captured (no value) from usage captured as an empty list.
    const auto usage = [&input](int most) {
        std::optional<std::vector<TrackUsageRecord>> records;
        if (input.ConsumeBool())
            return records;
        records.emplace();
        for (int i = input.ConsumeIntegralInRange<int>(0, most); i > 0; --i)
            records->push_back({trainId(input), trackId(input), number(input), number(input)});
        return records;
    };
    snapshot.reservations = usage(40);
    snapshot.occupations = usage(40);
    for (int i = input.ConsumeIntegralInRange<int>(0, 20); i > 0; --i) {
        std::vector<std::uint64_t> path;
        // A loop alternates between two tracks, b first, for up to 4000 steps, and costs the input
        // no more than its two ids; a and b may be equal. Other paths draw every step and stop at
        // 32.
        const bool loop = input.ConsumeBool();
        const int length = input.ConsumeIntegralInRange<int>(0, loop ? 4000 : 32);
        const std::uint64_t a = trackId(input), b = trackId(input);
        for (int k = 0; k < length; ++k)
            path.push_back(loop ? (k % 2 ? a : b) : trackId(input));
        snapshot.pathTracksByTrain.insert(trainId(input), std::move(path));
    }
    if (input.ConsumeBool()) {
        StationRecord station{};
        station.id = 0x51;
        korvel::setRecordText(station.name, "Bréhal");
        snapshot.stations = tarvo::RecordTable<StationRecord>(std::vector<StationRecord>{station});
        if (input.ConsumeBool()) {
            PlatformRecord platform{};
            platform.groupKey = 0x51;
            snapshot.platformsByKey[0x51].push_back(platform);
        }
    }
    snapshot.tracks = tarvo::RecordTable<TrackRecord>(std::move(tracks));
    snapshot.trackNodes = tarvo::RecordTable<TrackNodeRecord>(std::move(nodes));
    snapshot.trains = tarvo::RecordTable<TrainRecord>(std::move(trains));
    snapshot.signalRecords = tarvo::RecordTable<::SignalRecord>(std::move(signalList));
    snapshot.signalStates = tarvo::RecordTable<SignalStateRecord>(std::move(states));
    return snapshot;
}

// Holds one converted capture against rules that need no second analysis: waits first, then the
// alerts, which are checked against the trains collected from the waits, then the round trip
// through the kept form.
void check(const tarvo::LiveSnapshot &live)
{
    // Demanded of every capture, also of one whose reservations or occupations have no value.
    FUZZ_CHECK(live.header.waitsAvailable);
    std::set<std::uint64_t> waiting;
    for (const tarvo::TrainWait &wait : *live.waits) {
        // The insertion fails on a train already seen, so a train has at most one wait.
        FUZZ_CHECK(waiting.insert(wait.train).second);
        const std::uint32_t position = live.trainPosition(wait.train);
        // The position is compared first because kNoNode is no index into the trains.
        FUZZ_CHECK(position != tarvo::kNoNode && (*live.trains)[position].positioned);
        FUZZ_CHECK(wait.stoppedSinceMs <= live.header.momentMs);
        // Holds both ways: a deadlock names its cycle, and no other cause carries one.
        FUZZ_CHECK((wait.cause == tarvo::WaitCause::Deadlock) == !wait.cycle.empty());
        FUZZ_CHECK(wait.cycle.size() <= tarvo::WaitAnalysis::kMostCycleMembersPerWait);
    }
    std::set<std::pair<int, std::uint64_t>> raised;
    for (const tarvo::WaitAlert &alert : *live.alerts) {
        FUZZ_CHECK(!alert.trains.empty() && alert.startedMs <= live.header.momentMs);
        for (const std::uint64_t train : alert.trains) {
            // An alert may only name trains that have a wait of their own.
            FUZZ_CHECK(waiting.count(train) == 1);
            FUZZ_CHECK(raised.insert({int(alert.kind), train}).second); // once per train and cause
        }
        if (alert.kind == tarvo::AlertKind::Deadlock) {
            FUZZ_CHECK(alert.trains.size() >= 2);
            // Only the first train's wait is looked at. It is sure to be found, since the loop
            // above required every train of the alert to be waiting.
            for (const tarvo::TrainWait &wait : *live.waits) {
                if (wait.train == alert.trains.front())
                    FUZZ_CHECK(wait.cause == tarvo::WaitCause::Deadlock);
            }
        }
    }
    // Kept as the history keeps it, read back the same.
    tarvo::KeptWaits kept;
    FUZZ_CHECK(tarvo::WaitRecords::decode(tarvo::WaitRecords::encode(live), kept));
    // The sizes must agree before the loop below uses one index for both lists.
    FUZZ_CHECK(kept.alerts == *live.alerts && kept.waits.size() == live.waits->size());
    for (std::size_t k = 0; k < kept.waits.size(); ++k) {
        // The station's name is taken over from the live wait, which leaves that one field out of
        // the comparison; the others must come back equal.
        tarvo::TrainWait wait = kept.waits[k];
        wait.stationName = (*live.waits)[k].stationName;
        FUZZ_CHECK(wait == (*live.waits)[k]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // One memory serves all captures of an input, so each conversion after the first meets what
    // earlier ones left there.
    tarvo::ConversionMemory memory;
    qint64 moment = 1765000000000;
    for (int captures = input.ConsumeIntegralInRange<int>(1, 4); captures > 0; --captures) {
        const auto snapshot = std::make_shared<const tarvo::Snapshot>(capture(input));
        tarvo::CaptureMoment when;
        // Time may stand still but does not run backwards: a step of 0 gives two captures the same
        // moment.
        moment += input.ConsumeIntegralInRange<qint64>(0, 20000);
        when.momentMs = moment;
        // Drawn anew each time, so the limit can change between two captures that share the
        // memory.
        when.waits.longWaitMs = input.ConsumeIntegralInRange<qint64>(0, 30000);
        QElapsedTimer clock;
        clock.start();
        check(*tarvo::buildLiveSnapshot(snapshot, 1, {}, clock, memory, when));
    }
    // Whatever bytes a recording holds as waits, read or refused, never more than they declare.
    const std::string rest = input.ConsumeRemainingBytesAsString();
    tarvo::KeptWaits kept;
    // Refusing the bytes is a valid answer. If they are read, each wait must be backed by 64 bytes
    // and each alert by 16: 640 bytes allow at most 10 waits and 40 alerts.
    if (tarvo::WaitRecords::decode(QByteArray(rest.data(), qsizetype(rest.size())), kept))
        FUZZ_CHECK(kept.waits.size() * 64 <= rest.size() && kept.alerts.size() * 16 <= rest.size());
    return 0;
}
