// Hand-made snapshots for the conversion tests: records are zero-filled like the SDK's buffers.
#pragma once

#include "sdk/Snapshot.h"

#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

// Each adding method appends one record and returns the factory, so calls chain. Nothing is
// checked or sorted: duplicate ids, ids that match no other table and stale fields go in as given,
// in call order, because the tests need such input. The vectors stay public so that a test can
// edit a record between two captures.
struct SnapshotFactory {
    std::vector<TrainRecord> trains;
    std::vector<TrainServiceRecord> services;
    std::vector<TrackRecord> tracks;
    std::vector<StationRecord> stations;
    std::vector<SignalRecord> signalRecords;
    std::vector<TrackNodeRecord> nodes;
    std::vector<SignalStateRecord> states;
    std::vector<SignalTextureRecord> textures;
    QHash<std::uint64_t, std::vector<std::uint64_t>> paths;
    // Empty optional means the table is absent, which the conversion reports as unavailable. A
    // test that wants a present table without rows calls emplace() itself.
    std::optional<std::vector<TrackUsageRecord>> reservations;
    std::optional<std::vector<TrackUsageRecord>> occupations;
    std::vector<PlatformRecord> platforms;

    SnapshotFactory &train(std::uint64_t id, std::uint32_t flags, std::uint64_t track = 0, double fraction = 0,
                           std::int32_t direction = 0, double speed = 0, std::string_view name = "")
    {
        // Zero-filling first leaves no random bytes after the name or in unset fields, so equal
        // calls give equal records.
        TrainRecord record{};
        record.id = id;
        record.flags = flags;
        record.track = track;
        record.fraction = fraction;
        record.direction = direction;
        record.speed = speed;
        korvel::setRecordText(record.name, name);
        trains.push_back(record);
        return *this;
    }

    SnapshotFactory &service(std::uint64_t id, std::uint32_t flags, std::string_view line)
    {
        TrainServiceRecord record{};
        record.id = id;
        record.flags = flags;
        korvel::setRecordText(record.lineName, line);
        services.push_back(record);
        return *this;
    }

    SnapshotFactory &track(std::uint64_t id, std::uint64_t station = 0, double speedLimit = 0)
    {
        // Aggregate initialisation follows the record's member order. A speed limit of 10 here is
        // shown as 36 in the live map, a factor of 3.6.
        tracks.push_back(TrackRecord{id, station, speedLimit});
        return *this;
    }

    SnapshotFactory &station(std::uint64_t id, std::string_view name)
    {
        StationRecord record{};
        record.id = id;
        korvel::setRecordText(record.name, name);
        stations.push_back(record);
        return *this;
    }

    SnapshotFactory &signal(std::uint64_t id, std::uint64_t track, std::int32_t kind = 0, double fraction = 0,
                            std::int32_t direction = 0)
    {
        // The record's order differs from the parameters': kind is the third parameter but the
        // last member.
        signalRecords.push_back(SignalRecord{id, track, fraction, direction, kind});
        return *this;
    }

    SnapshotFactory &state(std::uint64_t id, std::uint32_t flags, std::int32_t nativeState,
                           std::string_view text = "", std::string_view detail = "")
    {
        SignalStateRecord record{};
        record.id = id;
        record.flags = flags;
        record.nativeState = nativeState;
        korvel::setRecordText(record.stateText, text);
        korvel::setRecordText(record.stateDetail, detail);
        states.push_back(record);
        return *this;
    }

    SnapshotFactory &texture(std::uint64_t id, std::uint32_t flags, std::string_view path)
    {
        SignalTextureRecord record{};
        record.id = id;
        record.flags = flags;
        korvel::setRecordText(record.texturePath, path);
        textures.push_back(record);
        return *this;
    }

    SnapshotFactory &node(std::uint64_t id, std::uint64_t linkA, std::uint64_t linkB, double x, double y)
    {
        nodes.push_back(TrackNodeRecord{id, linkA, linkB, x, y});
        return *this;
    }

    SnapshotFactory &path(std::uint64_t train, std::vector<std::uint64_t> trackIds)
    {
        // A second call for the same train replaces its path. An empty list still makes an entry,
        // which differs from a train that has none.
        paths.insert(train, std::move(trackIds));
        return *this;
    }

    SnapshotFactory &platform(std::uint64_t groupKey)
    {
        PlatformRecord record{};
        record.groupKey = groupKey;
        platforms.push_back(record);
        return *this;
    }

    SnapshotFactory &reservation(std::uint64_t train, std::uint64_t track, double begin, double end)
    {
        // The first reservation creates the table; later ones, or a table the test has already
        // created, are only appended to.
        if (!reservations)
            reservations.emplace();
        reservations->push_back(TrackUsageRecord{train, track, begin, end});
        return *this;
    }

    SnapshotFactory &occupation(std::uint64_t train, std::uint64_t track, double begin, double end)
    {
        if (!occupations)
            occupations.emplace();
        occupations->push_back(TrackUsageRecord{train, track, begin, end});
        return *this;
    }

    tarvo::Snapshot make() const
    {
        // Works on copies, so the factory can be changed and used again without touching snapshots
        // made earlier.
        tarvo::Snapshot snapshot;
        snapshot.info.size = sizeof(SnapshotInfo);
        snapshot.trains = tarvo::RecordTable<TrainRecord>(std::vector<TrainRecord>(trains));
        snapshot.trainServices = tarvo::RecordTable<TrainServiceRecord>(std::vector<TrainServiceRecord>(services));
        snapshot.tracks = tarvo::RecordTable<TrackRecord>(std::vector<TrackRecord>(tracks));
        snapshot.stations = tarvo::RecordTable<StationRecord>(std::vector<StationRecord>(stations));
        snapshot.signalRecords = tarvo::RecordTable<SignalRecord>(std::vector<SignalRecord>(signalRecords));
        snapshot.trackNodes = tarvo::RecordTable<TrackNodeRecord>(std::vector<TrackNodeRecord>(nodes));
        snapshot.signalStates = tarvo::RecordTable<SignalStateRecord>(std::vector<SignalStateRecord>(states));
        snapshot.signalTextures.assign(textures.data(), textures.size());
        snapshot.pathTracksByTrain = paths;
        snapshot.reservations = reservations;
        snapshot.occupations = occupations;
        // Platforms with the same groupKey end up in one list, in the order they were added.
        for (const PlatformRecord &platform : platforms)
            snapshot.platformsByKey[platform.groupKey].push_back(platform);
        return snapshot;
    }

    // As the capture makes it after `previous`: each table whose records did not change is
    // previous's own.
    tarvo::Snapshot makeAfter(const tarvo::Snapshot &previous) const
    {
        // Starts from a full copy, so parts not handled below, such as paths, reservations,
        // occupations and platforms, are this snapshot's own.
        tarvo::Snapshot snapshot = make();
        // Takes a pointer to member, so one lambda serves tables of different record types. The
        // record type is read from the table's element access, with reference and const removed by
        // decay.
        const auto share = [&](auto table) {
            auto &made = snapshot.*table;
            using Record = std::decay_t<decltype(made[0])>;
            tarvo::RecordTable<Record> fresh;
            fresh.assignUnlessSame(std::vector<Record>(made.begin(), made.end()), previous.*table);
            made = fresh;
        };
        share(&tarvo::Snapshot::trains);
        share(&tarvo::Snapshot::trainServices);
        share(&tarvo::Snapshot::tracks);
        share(&tarvo::Snapshot::stations);
        share(&tarvo::Snapshot::signalRecords);
        share(&tarvo::Snapshot::trackNodes);
        share(&tarvo::Snapshot::signalStates);
        // make() has already filled this table without knowing the previous one. It is emptied and
        // assigned again, this time with the previous textures to compare against.
        snapshot.signalTextures = tarvo::TextureTable();
        snapshot.signalTextures.assign(textures.data(), textures.size(), &previous.signalTextures);
        return snapshot;
    }
};
