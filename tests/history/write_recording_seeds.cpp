// Writes the current format's seeds of the recording reader's fuzz target, with the history and
// the recording writer themselves, from the moving network of the history tests, and the hostile
// recordings of HostileRecordings.h at a size the fuzzer can vary:
//   write_recording_seeds <folder>        (fuzz/corpus/recording_reader)
// Run it again after changing how the history encodes tables or how recordings are written;
// tst_history checks that the checked-in seeds still replay the moving network.
#include "HostileRecordings.h"
#include "MovingNetwork.h"
#include "RecordingSeeds.h"
#include "history/HistoryStore.h"
#include "history/RecordingWriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace tarvo;

namespace {

bool save(const QDir &folder, const char *name, const QByteArray &bytes)
{
    QFile out(folder.filePath(QString::fromLatin1(name)));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
        return false;
    }
    std::printf("%s: %lld bytes\n", qPrintable(out.fileName()), (long long)bytes.size());
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_recording_seeds <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("seed.tvrec"));

    HistoryStore store;
    RecordingWriter writer;
    QString error;
    if (!writer.start(path, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    store.setListener([&writer](const HistoryFramePtr &frame) { writer.enqueue(frame); });
    for (int step = 0; step < recordingseeds::kSteps; ++step)
        store.append(movingNetworkAt(step), recordingseeds::kStartMs + step * 250, 1000 + step, recordingseeds::kPid,
                     recordingseeds::updatedAt(step));
    store.setListener(nullptr);
    writer.stop();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray valid = file.readAll();

    const qsizetype patch = recordingseeds::firstPatchPayload(valid);
    if (patch < 0) {
        std::fprintf(stderr, "the recording holds no patch version\n");
        return 1;
    }
    if (!(save(folder, recordingseeds::kValid, valid) && save(folder, recordingseeds::kTruncated, valid.left(valid.size() - 40))
          && save(folder, recordingseeds::kPatchDamaged, recordingseeds::damagedPatch(valid))))
        return 1;

    // Small enough for the fuzzer to vary: bombs, lying sizes, long and heavy chains.
    using namespace hostile;
    const Sound sound = soundRecording(8);
    const auto chain = [&sound](std::uint64_t size, int patches) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        patchChain(sound, buffer, HistoryTable::Tracks, size, patches);
        return bytes;
    };
    const std::uint64_t textures = sizeof(SignalTextureRecord) * 205'436;
    const QByteArray hostileSeeds[] = {
        bomb(sound, HistoryTable::Tracks, 48'000'000),
        bomb(sound, HistoryTable::SignalTextures, textures),
        sound.bytes + versionChunk(sound.nextId, HistoryTable::Tracks, TableVersion::Kind::Delta, HistoryCodec::Zstd, 40 * 24,
                                   sound.lastIds[std::size_t(HistoryTable::Tracks)], std::uint64_t(1) << 30,
                                   rleZstd(std::uint64_t(1) << 30)),
        chain(2400, 70),
        chain(24'000'000, 30),
        timedMoments(sound, {sound.nextWallMs, sound.nextWallMs}),
        // A chunk header claiming 500 MB at the end of the file.
        sound.bytes + chunk(recording::kFrameChunk, QByteArray()).replace(4, 4, QByteArray("\x00\x00\x40\x1f", 4)),
    };
    static_assert(std::size(hostileSeeds) == std::size(recordingseeds::kHostileSeeds));
    for (std::size_t i = 0; i < std::size(hostileSeeds); ++i) {
        if (!save(folder, recordingseeds::kHostileSeeds[i].name, hostileSeeds[i]))
            return 1;
    }
    return 0;
}
