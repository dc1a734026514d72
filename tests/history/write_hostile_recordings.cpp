// Writes the hostile recordings at their full size, to replay them with the real program and
// measure it (run by hand; the tests make the same cases smaller):
//   write_hostile_recordings <folder> [case…]
// Cases: bomb-<table> (2 GB of one table), bomb-trains-256MB, zlib-1GB, zlib-lying, sparse-100GB,
// unused-20M, moments-3M, chain-1024x1GB, chain-1024x64MB, chain-64x24MB, undecodable, times-extreme,
// times-equal, updated-rlo, largest-moment (nine tables at their largest, beyond what a replay may
// hold), and within every limit: chain-21x24MB, heaviest-replayed(-twice) (the map's tables at
// their largest within what a replay with the default budget may hold), platforms-replayed,
// lists-replayed, textures-replayed. Without cases: all of them.
#include "HostileRecordings.h"
#include "history/RecordingBudget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <functional>
#include <limits>
#include <map>
#include <vector>

using namespace hostile;

namespace {

const char *const kTableNames[] = {"info", "trains", "services", "details", "tracks", "stations", "platforms",
                                   "signals", "nodes", "states", "textures", "stops", "paths", "reservations",
                                   "occupations", "waits"};

std::uint64_t wholeRecords(HistoryTable table, std::uint64_t bytes)
{
    return bytes - bytes % recordSizeOf(table);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: write_hostile_recordings <folder> [case…]\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const Sound sound = soundRecording(8);

    std::map<std::string, std::function<void(QFile &)>> cases;
    for (std::size_t t = 0; t < kHistoryTableCount; ++t) {
        const auto table = HistoryTable(t);
        cases[std::string("bomb-") + kTableNames[t]] = [&sound, table](QFile &out) {
            out.write(bomb(sound, table, wholeRecords(table, std::uint64_t(1) << 31)));
        };
    }
    cases["bomb-trains-256MB"] = [&](QFile &out) {
        out.write(bomb(sound, HistoryTable::Trains, wholeRecords(HistoryTable::Trains, std::uint64_t(256) << 20)));
    };
    cases["zlib-1GB"] = [&](QFile &out) {
        out.write(bomb(sound, HistoryTable::Tracks, wholeRecords(HistoryTable::Tracks, std::uint64_t(1) << 30),
                       HistoryCodec::Zlib));
    };
    // Claims 24 kB (a thousand tracks), inflates to a gigabyte.
    cases["zlib-lying"] = [&](QFile &out) {
        out.write(bomb(sound, HistoryTable::Tracks, 24000, HistoryCodec::Zlib, std::uint64_t(1) << 30));
    };
    cases["sparse-100GB"] = [&](QFile &out) { sparseVersions(sound, out, 200); };
    cases["unused-20M"] = [&](QFile &out) { unusedVersions(sound, out, 20'000'000); };
    cases["moments-3M"] = [&](QFile &out) { manyMoments(sound, out, 3'000'000); };
    cases["chain-1024x1GB"] = [&](QFile &out) {
        patchChain(sound, out, HistoryTable::Tracks, wholeRecords(HistoryTable::Tracks, std::uint64_t(1) << 30), 1024);
    };
    cases["chain-1024x64MB"] = [&](QFile &out) {
        patchChain(sound, out, HistoryTable::Tracks, wholeRecords(HistoryTable::Tracks, std::uint64_t(64) << 20), 1024);
    };
    // Every patch as large as the track table may be (a million tracks).
    cases["chain-64x24MB"] = [&](QFile &out) { patchChain(sound, out, HistoryTable::Tracks, 24'000'000, 64); };
    // Within every limit: 22 tables of a million tracks decompressed for one moment.
    cases["chain-21x24MB"] = [&](QFile &out) { patchChain(sound, out, HistoryTable::Tracks, 24'000'000, 21); };
    // Within a capture's limits: nine tables at their largest, 370 MB of records in one moment.
    cases["largest-moment"] = [&](QFile &out) {
        out.write(largeMoment(sound, {HistoryTable::Trains, HistoryTable::TrainServices, HistoryTable::TrainDetails,
                                      HistoryTable::Tracks, HistoryTable::Stations, HistoryTable::Platforms,
                                      HistoryTable::SignalRecords, HistoryTable::TrackNodes,
                                      HistoryTable::SignalStates}));
    };
    // Within every limit: the tables the map and the lists make the most of, each at its largest
    // while the moment stays within what a replay with the default budget may decode.
    const auto heaviest = [&](QFile &out, int moments) {
        const std::uint64_t limit = tarvo::RecordingBudget::momentLimit(tarvo::HistoryStore::kDefaultBudgetBytes);
        std::vector<HistoryTable> tables;
        std::uint64_t bytes = 0;
        for (const HistoryTable table :
             {HistoryTable::Tracks, HistoryTable::TrackNodes, HistoryTable::Trains, HistoryTable::SignalRecords,
              HistoryTable::SignalStates, HistoryTable::Stations, HistoryTable::TrainDetails,
              HistoryTable::TrainServices, HistoryTable::Occupations, HistoryTable::Reservations}) {
            const std::uint64_t size =
                tarvo::RecordingBudget::decodedBytes(table, tarvo::RecordingBudget::tableLimit(table));
            if (bytes + size > limit - (1 << 20)) // room for the sound tables left as they were
                continue;
            bytes += size;
            tables.push_back(table);
        }
        out.write(largeMoment(sound, tables, moments));
    };
    cases["heaviest-replayed"] = [&](QFile &out) { heaviest(out, 1); };
    // The same twice, each moment of versions of its own: the one before is let go of in time.
    cases["heaviest-replayed-twice"] = [&](QFile &out) { heaviest(out, 2); };
    // Within every limit: platforms (one group of them all) as many as a replayed moment may hold.
    cases["platforms-replayed"] = [&](QFile &out) {
        const std::uint64_t limit = tarvo::RecordingBudget::momentLimit(tarvo::HistoryStore::kDefaultBudgetBytes);
        out.write(wholeTable(sound, HistoryTable::Platforms,
                             QByteArray(qsizetype(wholeRecords(HistoryTable::Platforms, limit - (1 << 20))), '\0')));
    };
    // Within every limit of bytes: the trains' paths as ten million empty lists, each of its own train.
    cases["lists-replayed"] = [&](QFile &out) {
        const std::uint64_t limit = tarvo::RecordingBudget::momentLimit(tarvo::HistoryStore::kDefaultBudgetBytes);
        constexpr std::uint64_t kHeader = sizeof(std::uint64_t) + sizeof(std::uint32_t);
        const std::uint64_t lists = (limit - (1 << 20)) / kHeader;
        QByteArray bytes(qsizetype(lists * kHeader), '\0');
        for (std::uint64_t i = 0; i < lists; ++i) {
            const std::uint64_t train = i + 1;
            std::memcpy(bytes.data() + i * kHeader, &train, sizeof train);
        }
        out.write(wholeTable(sound, HistoryTable::Paths, bytes));
    };
    // Within every limit: signals, each with an image path of its own as long as a record holds,
    // as many as a replayed moment may hold with their images.
    cases["textures-replayed"] = [&](QFile &out) {
        using tarvo::RecordingBudget;
        const std::uint64_t limit = RecordingBudget::momentLimit(tarvo::HistoryStore::kDefaultBudgetBytes) - (1 << 20);
        std::uint64_t count = RecordingBudget::tableLimit(HistoryTable::SignalTextures) / sizeof(SignalTextureRecord);
        while (RecordingBudget::decodedBytes(HistoryTable::SignalTextures, count * sizeof(SignalTextureRecord))
                   + RecordingBudget::decodedBytes(HistoryTable::SignalRecords, count * sizeof(::SignalRecord))
               > limit)
            count -= 1000;
        QByteArray textures(qsizetype(count * sizeof(SignalTextureRecord)), '\0');
        QByteArray signalRecords(qsizetype(count * sizeof(::SignalRecord)), '\0');
        for (std::uint64_t i = 0; i < count; ++i) {
            SignalTextureRecord texture{};
            texture.id = 0x100000 + i;
            texture.flags = korvel::SignalTextureHasPath;
            const std::string path = "/images/" + std::to_string(i) + "/";
            std::memset(texture.texturePath, 'a', sizeof texture.texturePath - 1);
            std::memcpy(texture.texturePath, path.data(), path.size());
            std::memcpy(textures.data() + i * sizeof texture, &texture, sizeof texture);
            ::SignalRecord signal{};
            signal.id = texture.id;
            std::memcpy(signalRecords.data() + i * sizeof signal, &signal, sizeof signal);
        }
        Sound s = sound;
        QByteArray bytes = s.bytes;
        VersionIds ids = s.lastIds;
        for (const auto &[table, payload] : {std::pair{HistoryTable::SignalTextures, textures},
                                             std::pair{HistoryTable::SignalRecords, signalRecords}}) {
            const auto size = std::uint64_t(payload.size());
            ids[std::size_t(table)] = s.nextId;
            bytes += versionChunk(s.nextId++, table, TableVersion::Kind::Whole, HistoryCodec::Zstd, size, 0, size,
                                  tarvo::compressBytes(HistoryCodec::Zstd, payload.constData(), std::size_t(size)));
        }
        out.write(bytes + s.frame(ids));
    };
    cases["undecodable"] = [&](QFile &out) { out.write(undecodableMoment(sound, 40)); };
    cases["times-extreme"] = [&](QFile &out) {
        out.write(timedMoments(sound, {std::numeric_limits<std::int64_t>::max() - 1000,
                                       std::numeric_limits<std::int64_t>::max()}));
    };
    cases["times-equal"] = [&](QFile &out) {
        std::vector<std::int64_t> times(40, sound.nextWallMs);
        times.push_back(sound.nextWallMs + 10'000);
        out.write(timedMoments(sound, times));
    };
    cases["updated-rlo"] = [&](QFile &out) {
        Sound s = sound;
        QByteArray bytes = s.bytes;
        for (int i = 0; i < 40; ++i)
            bytes += s.frame(s.lastIds, QStringLiteral("\u202E12:00\u0007\u0301\u0301\u0301\u0301\u0301\u0301").toUtf8());
        out.write(bytes);
    };

    std::vector<std::string> wanted;
    for (int i = 2; i < argc; ++i)
        wanted.emplace_back(argv[i]);
    if (wanted.empty())
        for (const auto &entry : cases)
            wanted.push_back(entry.first);
    for (const std::string &name : wanted) {
        const auto found = cases.find(name);
        if (found == cases.end()) {
            std::fprintf(stderr, "no case %s\n", name.c_str());
            return 2;
        }
        QFile out(folder.filePath(QString::fromStdString(name) + QStringLiteral(".tvrec")));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
            return 1;
        }
        found->second(out);
        std::printf("%s: %lld bytes\n", qPrintable(out.fileName()), static_cast<long long>(out.size()));
    }
    return 0;
}
