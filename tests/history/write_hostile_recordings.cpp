// Writes the hostile recordings at their full size, to replay them with the real program and
// measure it (run by hand; the tests make the same cases smaller):
//   write_hostile_recordings <folder> [case…]
// Cases: bomb-<table> (2 GB of one table), bomb-trains-256MB, zlib-1GB, zlib-lying, sparse-100GB,
// unused-20M, moments-3M, chain-1024x1GB, chain-1024x64MB, chain-64x24MB, undecodable, times-extreme,
// times-equal, updated-rlo, and two within every limit: chain-21x24MB, largest-moment. Without
// cases: all of them.
#include "HostileRecordings.h"
#include "history/RecordingBudget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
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
    // Within every limit: nine tables at their largest, 370 MB of records in one moment.
    cases["largest-moment"] = [&](QFile &out) {
        Sound s = sound;
        QByteArray bytes = s.bytes;
        VersionIds ids = s.lastIds;
        for (const HistoryTable table :
             {HistoryTable::Trains, HistoryTable::TrainServices, HistoryTable::TrainDetails, HistoryTable::Tracks,
              HistoryTable::Stations, HistoryTable::Platforms, HistoryTable::SignalRecords, HistoryTable::TrackNodes,
              HistoryTable::SignalStates}) {
            const std::uint64_t size = tarvo::RecordingBudget::tableLimit(table);
            ids[std::size_t(table)] = s.nextId;
            bytes += versionChunk(s.nextId++, table, TableVersion::Kind::Whole, HistoryCodec::Zstd, size, 0, size,
                                  rleZstd(size));
        }
        bytes += s.frame(ids);
        out.write(bytes);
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
