// The history: captures kept as table versions, recordings written and read back, damaged files,
// the memory budget and the timeline's moments.
#include "HostileRecordings.h"
#include "MovingNetwork.h"
#include "RecordingSeeds.h"
#include "history/Compression.h"
#include "history/FrameDecoder.h"
#include "history/HistoryStore.h"
#include "history/PayloadArena.h"
#include "history/PastMapBuilder.h"
#include "history/RecordingBudget.h"
#include "history/RecordingFormat.h"
#include "history/RecordingReader.h"
#include "history/RecordingWriter.h"
#include "history/Timeline.h"
#include "live/LiveSnapshotMap.h"
#include "conversion/DisplayText.h"
#include "conversion/LiveDataBuilder.h"

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <random>
#include <set>

#include <fcntl.h>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtime counts what its allocator hands out (sanitizer/allocator_interface.h).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

using tarvo::ViewRequest;

using namespace tarvo;

namespace {

constexpr int kSteps = 90;
constexpr std::uint32_t kPid = 4242;
constexpr std::int64_t kStart = 1765000000000;

// The live run: each capture built as the reader builds it (sharing with the previous build),
// then kept by the history as the Backend keeps it.
struct LiveRun {
    std::vector<QVariantMap> maps;
    ViewRequest view;
};

LiveRun runLive(HistoryStore &store, const ViewRequest &view, int steps = kSteps)
{
    LiveRun run;
    run.view = view;
    BuildMemory memory;
    for (int step = 0; step < steps; ++step) {
        const SnapshotPtr snapshot = movingNetworkAt(step);
        QElapsedTimer clock;
        clock.start();
        QVariantMap map = buildLiveDataMap(snapshot, kPid, view, clock, memory);
        store.append(snapshot, kStart + step * 250, map.value(QStringLiteral("captureMs")).toLongLong(), kPid,
                     map.value(QStringLiteral("updated")).toString());
        run.maps.push_back(map);
    }
    return run;
}

ViewRequest viewOf(int scope, std::uint64_t train, std::uint64_t station = 0, int page = 0)
{
    ViewRequest view;
    view.scope = tarvo::LiveData::Scope(scope);
    view.selectedTrainId = train;
    view.stationId = station;
    view.page = page;
    view.trackId = 0x1003;
    view.viewRevision = 7;
    return view;
}

QByteArray recordAll(HistoryStore &store, const ViewRequest &view, LiveRun &run, const QString &path)
{
    RecordingWriter writer;
    QString error;
    if (!writer.start(path, error))
        qFatal("cannot record: %s", qPrintable(error));
    store.setListener([&writer](const HistoryFramePtr &frame) { writer.enqueue(frame); });
    run = runLive(store, view);
    store.setListener(nullptr);
    writer.stop();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

RecordingContents readBytes(const QByteArray &bytes, std::int64_t memoryBytes = HistoryStore::kDefaultBudgetBytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readRecording(buffer, memoryBytes);
}

// Eight sound moments of the moving network, the start of every hostile recording.
constexpr std::size_t kSoundMoments = 8;
const hostile::Sound &sound()
{
    static const hostile::Sound recording = hostile::soundRecording(int(kSoundMoments));
    return recording;
}

template <typename Write>
QByteArray written(Write &&write)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    write(buffer);
    return bytes;
}

// Whether the eight sound moments were kept and still decode.
void verifySoundKept(const RecordingContents &contents)
{
    QVERIFY2(contents.frames.size() >= kSoundMoments, qPrintable(contents.problem));
    FrameDecoder decoder;
    for (std::size_t i = 0; i < kSoundMoments; ++i)
        QVERIFY(decoder.decode(*contents.frames[i]));
}

// The key-level face of a past moment, as the reader's maps of the live run are written; an empty
// map for a moment that cannot be decoded.
QVariantMap pastMap(const HistoryFrame &frame, const ViewRequest &view, FrameDecoder &decoder,
                    ConversionMemory *memory = nullptr)
{
    const LiveSnapshotPtr moment = PastMapBuilder::build(frame, view, decoder, memory);
    return moment ? toLiveDataMap(*moment) : QVariantMap();
}

// The face of the snapshot a signal of the timeline carried.
QVariantMap faceOf(const QVariant &argument)
{
    return toLiveDataMap(*argument.value<LiveSnapshotPtr>());
}

// The map of every frame, compared with the live run's from the first frame on.
void compareFrames(const std::vector<HistoryFramePtr> &frames, const LiveRun &run, std::size_t firstStep = 0)
{
    FrameDecoder decoder;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const QVariantMap map = pastMap(*frames[i], run.view, decoder);
        QVERIFY2(map == run.maps[firstStep + i], qPrintable(QStringLiteral("moment %1").arg(firstStep + i)));
    }
}

// Four megabytes that compress to a few kilobytes.
QByteArray tableOfMostlyZeros()
{
    QByteArray table(4 << 20, '\0');
    for (qsizetype i = 0; i < table.size(); i += 1960)
        table[i] = char(i / 1960);
    return table;
}

// A network whose 12,000 track nodes all move at every capture, by amounts no compressor
// predicts: each capture costs the history hundreds of kilobytes.
SnapshotPtr shiftingNodesAt(int step)
{
    SnapshotFactory factory;
    factory.station(0x100, "Aubrac");
    std::mt19937_64 random(std::uint64_t(step) + 1);
    std::uniform_real_distribution<double> place(0.0, 1e6);
    for (int n = 0; n < 12000; ++n)
        factory.node(0x5000 + n, 0, 0, place(random), place(random));
    for (int k = 0; k < 40; ++k)
        factory.train(0x3000 + k, 0x6, 0, (step + k) % 10 / 10.0, 0, 10.0 + step);
    return std::make_shared<Snapshot>(factory.make());
}

// Bytes of payload of the distinct versions the frames use.
std::int64_t payloadBytesOf(const HistoryStore &store)
{
    std::set<const TableVersion *> seen;
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < store.size(); ++i) {
        for (const TableVersionPtr &table : store.frameAt(i)->tables) {
            for (const TableVersion *version = table.get(); version && seen.insert(version).second;
                 version = version->base.get())
                bytes += version->payload.size();
        }
    }
    return bytes;
}

} // namespace

class HistoryTest : public QObject
{
    Q_OBJECT

private slots:
    void recordingReplaysTheLiveMaps_data();
    void recordingReplaysTheLiveMaps();
    void historyRebuildsAnyView();
    void movingBackwardsAndJumping();
    void jumpsShareWithTheBuildBefore();
    void unchangedTablesAreShared();
    void slicesCompressAsOneTable_data();
    void slicesCompressAsOneTable();
    void emptyTablesComeBackEmpty();
    void signalImagesKeepWhatTheConversionReads_data();
    void signalImagesKeepWhatTheConversionReads();
    void signalImagesComeBackAlongTheirDeltas();
    void compressedBytesHoldNoSpareRoom_data();
    void compressedBytesHoldNoSpareRoom();
    void chunkChecksumIsTheStandardOne_data();
    void chunkChecksumIsTheStandardOne();
    void damagedRecordings_data();
    void damagedRecordings();
    void damagedPayloadIsRefusedAtDecoding();
    void decodedRecordsAreHeldOnce();
    void largeMomentsAreNotHeldTogether();
    void listsStayWithinACapture_data();
    void listsStayWithinACapture();
    void platformsComeBackInTheirGroups();
    void payloadReadInPieces_data();
    void payloadReadInPieces();
    void budgetEvictsTheOldestFirst();
    void budgetIsBoundedWhateverItIsSetTo();
    void arenaHoldsExactSizesAndGivesMemoryBack_data();
    void arenaHoldsExactSizesAndGivesMemoryBack();
    void evictionGivesTheVersionsMemoryBack();
    void aTableChangingRarelyHoldsNoSlabs();
    void compressionReusesItsRoom_data();
    void compressionReusesItsRoom();
    void recordingStartedLateIsComplete();
    void timelineShowsTheChosenMoment();
    void timelineFollowsTheView();
    void zlibRecordingsReadToo();
    void fuzzSeedsReadAsWritten();
    void currentFormatSeedsReplayTheMovingNetwork();
    void hostileFuzzSeedsAreRefused();
    void hostileRecordingsAreRefused_data();
    void hostileRecordingsAreRefused();
    void recordingsStayWithinTheMemoryBudget_data();
    void recordingsStayWithinTheMemoryBudget();
    void replayedMomentsStayWithinHalfTheBudget_data();
    void replayedMomentsStayWithinHalfTheBudget();
    void sparseRecordingIsRefusedBeforeReading();
    void momentsMustMoveOnInTime_data();
    void momentsMustMoveOnInTime();
    void textsOfRecordingsAreCleaned();
    void onlyRegularFilesAreReplayed_data();
    void onlyRegularFilesAreReplayed();
    void zlibStreamsStopAtTheirSize();
    void decodingGivesUpWhenInterrupted();
    void unreadableMomentShowsNothing();
    void playbackCrossesLongPauses();
};

void HistoryTest::recordingReplaysTheLiveMaps_data()
{
    QTest::addColumn<int>("scope");
    QTest::addColumn<quint64>("train");
    QTest::addColumn<quint64>("station");
    QTest::newRow("trains, reader's choice") << 0 << quint64(0) << quint64(0);
    QTest::newRow("signals, second train") << 1 << quint64(0x3001) << quint64(0);
    QTest::newRow("all tracks of a station, unpositioned train") << 2 << quint64(0x3004) << quint64(0x101);
    QTest::newRow("one track, train without path") << 3 << quint64(0x3003) << quint64(0);
}

void HistoryTest::recordingReplaysTheLiveMaps()
{
    QFETCH(int, scope);
    QFETCH(quint64, train);
    QFETCH(quint64, station);
    const ViewRequest view = viewOf(scope, train, station);
    QTemporaryDir dir;
    HistoryStore store;
    LiveRun run;
    const QByteArray bytes = recordAll(store, view, run, dir.filePath(QStringLiteral("a.tvrec")));

    // The history itself, then the file read back: every moment gives the live run's map.
    std::vector<HistoryFramePtr> kept;
    for (std::size_t i = 0; i < store.size(); ++i)
        kept.push_back(store.frameAt(i));
    QCOMPARE(kept.size(), std::size_t(kSteps));
    compareFrames(kept, run);

    const RecordingContents contents = readBytes(bytes);
    QCOMPARE(contents.problem, QString());
    QVERIFY(contents.isRecording);
    QCOMPARE(contents.frames.size(), std::size_t(kSteps));
    compareFrames(contents.frames, run);
    QCOMPARE(contents.frames.back()->wallMs, kStart + (kSteps - 1) * 250);
    QCOMPARE(contents.frames.back()->pid, kPid);
}

void HistoryTest::historyRebuildsAnyView()
{
    // Kept while one view was shown; asked for another one afterwards.
    HistoryStore store;
    runLive(store, viewOf(0, 0));
    const ViewRequest other = viewOf(2, 0x3002, 0x100);
    FrameDecoder decoder;
    for (std::size_t i = 0; i < store.size(); i += 7) {
        QElapsedTimer clock;
        QVariantMap expected = buildLiveDataMap(*movingNetworkAt(int(i)), kPid, other, clock);
        const HistoryFramePtr frame = store.frameAt(i);
        expected.insert(QStringLiteral("captureMs"), QVariant(qint64(frame->captureMs)));
        expected.insert(QStringLiteral("updated"), frame->updated);
        const QVariantMap map = pastMap(*frame, other, decoder);
        QCOMPARE(map.value(QStringLiteral("selectedTrainId")).toString(), QStringLiteral("0000000000003002"));
        QVERIFY2(map == expected, qPrintable(QStringLiteral("moment %1").arg(i)));
    }
}

void HistoryTest::movingBackwardsAndJumping()
{
    // One decoder visits the moments out of order: its cache must never leak one moment into another.
    HistoryStore store;
    const LiveRun run = runLive(store, viewOf(1, 0x3000));
    FrameDecoder decoder;
    const std::size_t order[] = {89, 0, 45, 44, 46, 10, 88, 3, 3, 70, 12, 89, 1};
    for (const std::size_t i : order) {
        const QVariantMap map = pastMap(*store.frameAt(i), run.view, decoder);
        QVERIFY2(map == run.maps[i], qPrintable(QStringLiteral("moment %1").arg(i)));
    }
}

void HistoryTest::jumpsShareWithTheBuildBefore()
{
    // As the timeline's building thread moves: one decoder and the memory of the build before,
    // whose snapshot shares the tables of unchanged versions with the next one.
    HistoryStore store;
    const LiveRun run = runLive(store, viewOf(2, 0x3001, 0x100));
    FrameDecoder decoder;
    ConversionMemory memory;
    const std::size_t order[] = {89, 0, 45, 44, 46, 10, 9, 88, 3, 3, 70, 12, 89, 1, 2, 60, 6, 7};
    for (const std::size_t i : order) {
        const QVariantMap map = pastMap(*store.frameAt(i), run.view, decoder, &memory);
        QVERIFY2(map == run.maps[i], qPrintable(QStringLiteral("moment %1").arg(i)));
    }

    const SnapshotPtr first = decoder.decode(*store.frameAt(1));
    const SnapshotPtr second = decoder.decode(*store.frameAt(2));
    QVERIFY(first && second && first != second);
    QVERIFY(second->stations.sharesRecordsWith(first->stations));
    QVERIFY(second->trackNodes.sharesRecordsWith(first->trackNodes));
    QVERIFY(!second->trains.sharesRecordsWith(first->trains));
    QCOMPARE(second->trains[0].speed, movingNetworkAt(2)->trains[0].speed);
    QCOMPARE(first->trains[0].speed, movingNetworkAt(1)->trains[0].speed);
}

void HistoryTest::slicesCompressAsOneTable_data()
{
    QTest::addColumn<int>("codec");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("sliceSize");
    for (const HistoryCodec codec : {HistoryCodec::Zstd, HistoryCodec::Zlib}) {
        const QByteArray name = codec == HistoryCodec::Zstd ? "zstd" : "zlib";
        QTest::newRow(name + ", empty") << int(codec) << 0 << 64;
        QTest::newRow(name + ", one byte") << int(codec) << 1 << 64;
        QTest::newRow(name + ", whole slices") << int(codec) << 4 * 1960 << 1960;
        QTest::newRow(name + ", last slice shorter") << int(codec) << 300007 << 4096;
    }
}

void HistoryTest::slicesCompressAsOneTable()
{
    QFETCH(int, codec);
    QFETCH(int, size);
    QFETCH(int, sliceSize);
    QByteArray table(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        table[i] = char((i * 7) % 251 + (i / 1000) % 3);
    std::vector<std::pair<std::size_t, std::size_t>> asked;
    QByteArray slice;
    const QByteArray payload = compressSlices(HistoryCodec(codec), std::size_t(size), std::size_t(sliceSize),
                                              [&](std::size_t offset, std::size_t length) {
                                                  asked.emplace_back(offset, length);
                                                  slice = table.mid(qsizetype(offset), qsizetype(length));
                                                  return slice.constData();
                                              });
    QVERIFY(!payload.isEmpty());
    const std::optional<QByteArray> back = decompressBytes(HistoryCodec(codec), payload, std::uint64_t(size));
    QVERIFY(back);
    QVERIFY(*back == table);
    // In order, each once, none longer than asked.
    std::size_t next = 0;
    for (const auto &[offset, length] : asked) {
        QCOMPARE(offset, next);
        QVERIFY(length <= std::size_t(sliceSize));
        next += length;
    }
    QCOMPARE(next, std::size_t(size));
}

void HistoryTest::unchangedTablesAreShared()
{
    HistoryStore store;
    runLive(store, viewOf(0, 0), 12);
    const HistoryFramePtr first = store.frameAt(1), second = store.frameAt(2);
    // Stations never change; the texture records change only in bytes the conversion ignores
    // between aspect changes (every third step); trains move every step.
    QCOMPARE(first->tables[std::size_t(HistoryTable::Stations)], second->tables[std::size_t(HistoryTable::Stations)]);
    QCOMPARE(store.frameAt(3)->tables[std::size_t(HistoryTable::SignalTextures)],
             store.frameAt(4)->tables[std::size_t(HistoryTable::SignalTextures)]);
    QVERIFY(first->tables[std::size_t(HistoryTable::Trains)] != second->tables[std::size_t(HistoryTable::Trains)]);
    // A track added changes the table's size: not a delta of records but the table compressed
    // against the previous version, which it is based on.
    const TableVersionPtr tracks = store.frameAt(10)->tables[std::size_t(HistoryTable::Tracks)];
    QCOMPARE(tracks->kind, TableVersion::Kind::Patch);
    QCOMPARE(tracks->base, store.frameAt(9)->tables[std::size_t(HistoryTable::Tracks)]);
    QVERIFY(tracks->payload.size() < 64);
    // Reservations absent at step 6, present again at 7.
    QCOMPARE(store.frameAt(6)->tables[std::size_t(HistoryTable::Reservations)]->kind, TableVersion::Kind::Absent);
    QVERIFY(store.frameAt(7)->tables[std::size_t(HistoryTable::Reservations)]->kind != TableVersion::Kind::Absent);
}

void HistoryTest::emptyTablesComeBackEmpty()
{
    // A network with stations and tracks only: every other table is kept, recorded and read back
    // empty (the reader must not copy from the records of an empty table).
    SnapshotFactory factory;
    factory.station(0x100, "Aubrac").track(0x1000, 0x100, 60).track(0x1001, 0x100, 80);
    const SnapshotPtr snapshot = std::make_shared<Snapshot>(factory.make());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.tvrec"));
    HistoryStore store;
    RecordingWriter writer;
    QString error;
    QVERIFY2(writer.start(path, error), qPrintable(error));
    store.setListener([&writer](const HistoryFramePtr &frame) { writer.enqueue(frame); });
    store.append(snapshot, kStart, 2, kPid, QStringLiteral("12:00:00.000"));
    store.setListener(nullptr);
    writer.stop();

    QElapsedTimer clock;
    QVariantMap expected = buildLiveDataMap(*snapshot, kPid, viewOf(2, 0), clock);
    expected.insert(QStringLiteral("captureMs"), QVariant(qint64(2)));
    expected.insert(QStringLiteral("updated"), QStringLiteral("12:00:00.000"));
    const RecordingContents contents = readRecording(path);
    QCOMPARE(contents.problem, QString());
    QCOMPARE(contents.frames.size(), std::size_t(1));
    FrameDecoder decoder;
    QCOMPARE(pastMap(*contents.frames.front(), viewOf(2, 0), decoder), expected);
    QCOMPARE(expected.value(QStringLiteral("trainCount")).toInt(), 0);
}

void HistoryTest::signalImagesKeepWhatTheConversionReads_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("captures");
    // Each capture changes the records as the row says; every one of them is a change the
    // conversion sees except the first row's.
    QTest::newRow("bytes the conversion ignores") << QStringLiteral("ignored") << 8;
    // Toggled: a record comes back to what it was two captures before (past the delta limit too).
    QTest::newRow("flags toggled") << QStringLiteral("flags") << 140;
    QTest::newRow("path lengthened") << QStringLiteral("longer") << 20;
    QTest::newRow("path filling its field, then shorter") << QStringLiteral("full") << 20;
    QTest::newRow("records added and removed") << QStringLiteral("count") << 30;
    // New texts at every capture: those no record uses any more are let go on the way.
    QTest::newRow("new paths at every capture") << QStringLiteral("paths") << 160;
    // Every other capture the records do not change and the table is the previous capture's own,
    // as the capture shares it; the keys compared at the next change must still be those records'.
    QTest::newRow("unchanged every other capture, shared") << QStringLiteral("shared") << 40;
}

void HistoryTest::signalImagesKeepWhatTheConversionReads()
{
    QFETCH(QString, change);
    QFETCH(int, captures);
    std::vector<SignalTextureRecord> records(30);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].id = 0x2000 + i;
        records[i].flags = korvel::SignalTextureHasPath;
        korvel::setRecordText(records[i].texturePath, "/images/signal-" + std::to_string(i % 4) + ".png");
    }
    HistoryStore store;
    FrameDecoder decoder;
    TableVersionPtr before;
    std::shared_ptr<const Snapshot> previous;
    for (int step = 0; step < captures; ++step) {
        SignalTextureRecord &one = records[std::size_t(step) % records.size()];
        if (step > 0) {
            const std::string path(korvel::recordText(one.texturePath));
            if (change == QLatin1String("ignored")) {
                one.opaque0[3] = std::uint8_t(step);
                one.opaque1[100] = std::uint8_t(step);
                one.texturePath[path.size() + 3] = char('a' + step % 26); // after the text's end
            } else if (change == QLatin1String("flags")) {
                one.flags ^= 0x4;
            } else if (change == QLatin1String("longer")) {
                korvel::setRecordText(one.texturePath, path + "x");
            } else if (change == QLatin1String("full")) {
                if (path.size() < sizeof one.texturePath)
                    std::memset(one.texturePath, 'a' + step % 26, sizeof one.texturePath); // no NUL left
                else
                    korvel::setRecordText(one.texturePath, path.substr(0, 10));
            } else if (change == QLatin1String("count")) {
                if (step % 5 == 0) {
                    records.erase(records.begin());
                } else if (step % 5 == 3) {
                    records.push_back(records.back());
                    records.back().id += 0x100;
                } else {
                    korvel::setRecordText(one.texturePath, "/images/" + std::to_string(step) + ".png");
                }
            } else if (change == QLatin1String("shared")) {
                if (step % 2 == 0)
                    korvel::setRecordText(one.texturePath, "/images/" + std::to_string(step) + ".png");
            } else if (change == QLatin1String("paths")) {
                for (std::size_t i = std::size_t(step) % 3; i < records.size(); i += 3)
                    korvel::setRecordText(records[i].texturePath,
                                          "/images/" + std::to_string(step) + "-" + std::to_string(i) + ".png");
            }
        }
        auto snapshot = std::make_shared<Snapshot>();
        if (change == QLatin1String("shared") && previous) {
            snapshot->signalTextures.assign(records.data(), records.size(), &previous->signalTextures);
            QCOMPARE(snapshot->signalTextures.sharesRecordsWith(previous->signalTextures), step % 2 == 1);
        } else {
            snapshot->signalTextures.assign(records.data(), records.size());
        }
        previous = snapshot;
        const HistoryFramePtr frame = store.append(snapshot, kStart + step * 250, step, kPid, QString());
        const TableVersionPtr version = frame->tables[std::size_t(HistoryTable::SignalTextures)];

        // Decoded, the table is the records with what the conversion ignores zeroed.
        std::vector<SignalTextureRecord> expected = records;
        for (SignalTextureRecord &record : expected) {
            std::memset(record.opaque0, 0, sizeof record.opaque0);
            std::memset(record.opaque1, 0, sizeof record.opaque1);
            const std::size_t length = korvel::recordText(record.texturePath).size();
            std::memset(record.texturePath + length, 0, sizeof record.texturePath - length);
        }
        bool ok = false;
        const std::optional<QByteArray> bytes = decoder.decodeTable(version, ok);
        QVERIFY2(ok && bytes, qPrintable(QStringLiteral("capture %1").arg(step)));
        QVERIFY2(*bytes == QByteArray(reinterpret_cast<const char *>(expected.data()),
                                      qsizetype(expected.size() * sizeof(SignalTextureRecord))),
                 qPrintable(QStringLiteral("capture %1").arg(step)));
        const bool unseen = change == QLatin1String("ignored") || (change == QLatin1String("shared") && step % 2 == 1);
        if (step > 0 && unseen)
            QCOMPARE(version, before);
        else if (step > 0)
            QVERIFY2(version != before, qPrintable(QStringLiteral("capture %1").arg(step)));
        before = version;
    }
}

// Moments whose signal images lie many deltas after a whole version, the same records changed
// again and again along the way: decoded cold, after a later moment or after an earlier one, each
// is the table that was captured.
void HistoryTest::signalImagesComeBackAlongTheirDeltas()
{
    // Paths of their own: the whole table weighs far more than a delta, so chains grow long.
    std::vector<SignalTextureRecord> records(2000);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].id = 0x2000 + i;
        records[i].flags = korvel::SignalTextureHasPath;
        korvel::setRecordText(records[i].texturePath, "/images/signal-" + std::to_string(i) + ".png");
    }
    HistoryStore store;
    std::vector<std::shared_ptr<const Snapshot>> captured;
    constexpr int kCaptures = 150; // past the delta limit: more than one whole version
    for (int step = 0; step < kCaptures; ++step) {
        // Three records of the first five change at each capture: every one of them many times
        // per chain, the newest value differing from the older ones.
        for (int k = 0; k < 3; ++k) {
            SignalTextureRecord &one = records[std::size_t(step + k) % 5];
            korvel::setRecordText(one.texturePath, "/images/" + std::to_string(step) + "-" + std::to_string(k) + ".png");
            one.flags ^= std::uint32_t(step % 2) << 2;
        }
        auto snapshot = std::make_shared<Snapshot>();
        snapshot->signalTextures.assign(records.data(), records.size(),
                                        captured.empty() ? nullptr : &captured.back()->signalTextures);
        captured.push_back(snapshot);
        store.append(snapshot, kStart + step * 250, step, kPid, QString());
    }
    const auto canonical = [](const TextureTable &table) {
        QByteArray bytes(qsizetype(table.size() * sizeof(SignalTextureRecord)), Qt::Uninitialized);
        table.canonicalRecords(0, table.size(), reinterpret_cast<SignalTextureRecord *>(bytes.data()));
        return bytes;
    };
    QCOMPARE(store.size(), std::size_t(kCaptures));
    const TableVersionPtr last = store.frameAt(kCaptures - 1)->tables[std::size_t(HistoryTable::SignalTextures)];
    QCOMPARE(last->kind, TableVersion::Kind::Delta);
    QVERIFY(last->depth > 10);

    FrameDecoder warm;
    const std::size_t order[] = {kCaptures - 1, 60, 61, 63, 140, 100, 5, 0, 64, 65, 130, 129, 149};
    for (const std::size_t i : order) {
        FrameDecoder cold;
        for (FrameDecoder *decoder : {&cold, &warm}) {
            const SnapshotPtr decoded = decoder->decode(*store.frameAt(i));
            QVERIFY2(decoded, qPrintable(QStringLiteral("moment %1").arg(i)));
            QVERIFY2(canonical(decoded->signalTextures) == canonical(captured[i]->signalTextures),
                     qPrintable(QStringLiteral("moment %1, %2 decoder").arg(i).arg(decoder == &cold ? "cold" : "warm")));
        }
    }
}

void HistoryTest::compressedBytesHoldNoSpareRoom_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("zstd") << QStringLiteral("zstd");
    QTest::newRow("zlib") << QStringLiteral("zlib");
    QTest::newRow("zstd, by slices") << QStringLiteral("slices");
    QTest::newRow("zstd, after a prefix") << QStringLiteral("after");
}

void HistoryTest::compressedBytesHoldNoSpareRoom()
{
    // A table of megabytes that compresses to a few kilobytes: the history keeps the payload for
    // minutes and counts its size against the budget, so the memory it holds must be that size.
    QFETCH(QString, how);
    QByteArray table = tableOfMostlyZeros();
    const auto size = std::size_t(table.size());
    QByteArray payload;
    if (how == QLatin1String("zstd") || how == QLatin1String("zlib"))
        payload = compressBytes(how == QLatin1String("zstd") ? HistoryCodec::Zstd : HistoryCodec::Zlib,
                                table.constData(), size);
    else if (how == QLatin1String("slices"))
        payload = compressSlices(HistoryCodec::Zstd, size, 1 << 20,
                                 [&table](std::size_t offset, std::size_t) { return table.constData() + offset; });
    else
        payload = compressAfter(table.constData(), size, table.constData(), size);
    QVERIFY(!payload.isEmpty());
    QVERIFY2(payload.size() < 64 * 1024, qPrintable(QString::number(payload.size())));
    QVERIFY2(payload.capacity() <= payload.size() + 64, qPrintable(QString::number(payload.capacity())));
}

void HistoryTest::chunkChecksumIsTheStandardOne_data()
{
    // Published check values of CRC-32 (the polynomial of zlib and PNG); the lengths take the
    // eight-byte steps with and without bytes left over, and from an address not aligned.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<quint32>("expected");
    QTest::newRow("empty") << QByteArray() << 0 << 0u;
    QTest::newRow("one byte") << QByteArray("a") << 0 << 0xe8b7be43u;
    QTest::newRow("check string") << QByteArray("123456789") << 0 << 0xcbf43926u;
    QTest::newRow("eight bytes") << QByteArray("12345678") << 0 << 0x9ae0daafu;
    QTest::newRow("sentence, unaligned") << QByteArray("#The quick brown fox jumps over the lazy dog") << 1
                                         << 0x414fa339u;
}

void HistoryTest::chunkChecksumIsTheStandardOne()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, skipped);
    QFETCH(quint32, expected);
    QCOMPARE(crc32(bytes.constData() + skipped, std::size_t(bytes.size() - skipped)), expected);
}

void HistoryTest::damagedRecordings_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("someKept");
    QTest::newRow("cut in the middle") << "truncate" << "Enregistrement tronqué à l’octet" << true;
    QTest::newRow("cut inside a chunk header") << "truncate-header" << "Enregistrement tronqué à l’octet" << true;
    QTest::newRow("one byte flipped") << "flip" << "Enregistrement endommagé à l’octet" << true;
    QTest::newRow("absurd chunk size") << "size" << "Enregistrement endommagé à l’octet" << true;
    QTest::newRow("later version") << "version" << "Enregistrement au format 5, que cette version ne lit pas (format 4)"
                                   << false;
    QTest::newRow("version zero") << "version-zero"
                                  << "Enregistrement au format 0, que cette version ne lit pas (format 4)" << false;
    QTest::newRow("not a recording") << "magic" << "Ce fichier n’est pas un enregistrement de Tarvo TCO" << false;
    QTest::newRow("empty file") << "empty" << "Ce fichier n’est pas un enregistrement de Tarvo TCO" << false;
    QTest::newRow("header only") << "header" << "L’enregistrement ne contient aucun moment" << false;
}

void HistoryTest::damagedRecordings()
{
    QFETCH(QString, damage);
    QFETCH(QString, message);
    QFETCH(bool, someKept);
    QTemporaryDir dir;
    HistoryStore store;
    LiveRun run;
    QByteArray bytes = recordAll(store, viewOf(0, 0), run, dir.filePath(QStringLiteral("a.tvrec")));
    const qsizetype middle = bytes.size() / 2;
    if (damage == QLatin1String("truncate")) {
        bytes.truncate(middle);
    } else if (damage == QLatin1String("truncate-header")) {
        // Right after the first complete chunk past the middle, a few bytes of the next header.
        const RecordingContents whole = readBytes(bytes.left(middle));
        Q_UNUSED(whole);
        bytes.truncate(middle);
        bytes.append(char(2));
    } else if (damage == QLatin1String("flip")) {
        bytes[middle] = char(bytes[middle] ^ 0x10);
    } else if (damage == QLatin1String("size")) {
        // The length field of the first chunk past the middle claims almost 4 GB.
        qsizetype chunk = qsizetype(recording::kHeaderSize);
        while (chunk < middle) {
            std::uint32_t length = 0;
            std::memcpy(&length, bytes.constData() + chunk + 4, sizeof length);
            chunk += qsizetype(recording::kChunkHeaderSize + length);
        }
        const std::uint32_t absurd = 0xfffffff0u;
        std::memcpy(bytes.data() + chunk + 4, &absurd, sizeof absurd);
    } else if (damage == QLatin1String("version")) {
        bytes[8] = 5;
    } else if (damage == QLatin1String("version-zero")) {
        bytes[8] = 0;
    } else if (damage == QLatin1String("magic")) {
        bytes = QByteArray("PNG\x89 this is an image, not a recording");
    } else if (damage == QLatin1String("empty")) {
        bytes.clear();
    } else if (damage == QLatin1String("header")) {
        bytes.truncate(qsizetype(recording::kHeaderSize));
    }

    const RecordingContents contents = readBytes(bytes);
    QVERIFY2(contents.problem.startsWith(message), qPrintable(contents.problem));
    QCOMPARE(!contents.frames.empty(), someKept);
    QVERIFY(contents.frames.size() < std::size_t(kSteps));
    // What was kept before the damage replays as it was recorded.
    compareFrames(contents.frames, run);
    if (someKept)
        QVERIFY2(contents.problem.endsWith(QStringLiteral("%1 moments lisibles avant").arg(contents.frames.size())),
                 qPrintable(contents.problem));
}

void HistoryTest::damagedPayloadIsRefusedAtDecoding()
{
    // A version whose checksum matches but whose compressed bytes are junk: no snapshot, no crash.
    HistoryLedger ledger;
    auto junk = std::make_shared<const TableVersion>(1, HistoryTable::Trains, TableVersion::Kind::Whole,
                                                     sizeof(TrainRecord), sizeof(TrainRecord) * 3, nullptr,
                                                     HistoryCodec::Zstd, sizeof(TrainRecord) * 3,
                                                     QByteArray("not zstd at all"), ledger);
    FrameDecoder decoder;
    bool ok = true;
    QVERIFY(!decoder.decodeTable(junk, ok));
    QVERIFY(!ok);

    QByteArray table(3 * 8, 'x');
    QByteArray runs;
    const std::uint32_t run[2] = {2, 2}; // records 2 and 3 of a 3-record table
    runs.append(reinterpret_cast<const char *>(run), sizeof run);
    runs.append(QByteArray(16, 'y'));
    QVERIFY(!applyDelta(table, runs, 8));
    QVERIFY(!applyDelta(table, runs.left(10), 8));
}

namespace {

// Bytes the allocator hands out now, as the sanitizers' allocators count them or as glibc does.
std::int64_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return std::int64_t(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return std::int64_t(info.uordblks + info.hblkhd);
#endif
}

} // namespace

void HistoryTest::decodedRecordsAreHeldOnce()
{
    // Trains and their services at their largest (70 MB of records): decoded, a moment holds its
    // records and their indexes, not their bytes once more beside them.
    const std::vector<HistoryTable> tables = {HistoryTable::Trains, HistoryTable::TrainServices};
    const RecordingContents contents = readBytes(hostile::largeMoment(sound(), tables));
    QCOMPARE(contents.problem, QString());
    QCOMPARE(contents.frames.size(), kSoundMoments + 1);
    std::int64_t records = 0;
    for (const HistoryTable table : tables)
        records += std::int64_t(RecordingBudget::tableLimit(table));

    FrameDecoder decoder;
    QVERIFY(decoder.decode(*contents.frames[kSoundMoments - 1]));
    const std::int64_t before = heapInUse();
    const SnapshotPtr snapshot = decoder.decode(*contents.frames[kSoundMoments]);
    const std::int64_t held = heapInUse() - before;
    QVERIFY(snapshot);
    QCOMPARE(snapshot->trains.size(), std::size_t(100'000));
    QCOMPARE(snapshot->trainServices.size(), std::size_t(100'000));
    QCOMPARE(snapshot->trains[99'999].id, std::uint64_t(0));
    QVERIFY2(held >= records && held < records * 5 / 4,
             qPrintable(QStringLiteral("%1 bytes held for %2 bytes of records").arg(held).arg(records)));
}

void HistoryTest::largeMomentsAreNotHeldTogether()
{
    // Two moments of 100,000 trains each, none shared: 35 MB of records and index apiece.
    const RecordingContents contents = readBytes(hostile::largeMoment(sound(), {HistoryTable::Trains}, 2));
    QCOMPARE(contents.problem, QString());
    QCOMPARE(contents.frames.size(), kSoundMoments + 2);
    const HistoryFrame &sound = *contents.frames[kSoundMoments - 1], &first = *contents.frames[kSoundMoments],
                       &second = *contents.frames[kSoundMoments + 1];
    const std::uint64_t trains = RecordingBudget::decodedBytes(HistoryTable::Trains,
                                                               RecordingBudget::tableLimit(HistoryTable::Trains));
    QVERIFY(trains > PastMapBuilder::kLargestDecodeBeside);

    // What a moment adds to the one decoded before: its tables not shared with it.
    FrameDecoder decoder;
    QVERIFY(decoder.bytesToDecode(sound) > 0);
    const SnapshotPtr soundSnapshot = decoder.decode(sound);
    QVERIFY(soundSnapshot);
    const int soundTrains = int(soundSnapshot->trains.size());
    QCOMPARE(decoder.bytesToDecode(sound), std::uint64_t(0));
    QCOMPARE(decoder.bytesToDecode(first), trains);
    QVERIFY(decoder.decode(first));
    QCOMPARE(decoder.bytesToDecode(second), trains);
    QCOMPARE(decoder.bytesToDecode(first), std::uint64_t(0));

    // The building thread lets go of the moment before such a one, and builds it as ever.
    PastMapBuilder builder;
    QObject receiver; // on this thread: the builder signals from its own
    int built = 0;
    connect(&builder, &PastMapBuilder::built, &receiver, [&built] { ++built; }, Qt::QueuedConnection);
    for (const HistoryFrame *frame : {&sound, &first, &second, &sound}) {
        built = 0;
        builder.request(std::make_shared<HistoryFrame>(*frame), ViewRequest{}, frame->sequence);
        QVERIFY(QTest::qWaitFor([&built] { return built > 0; }, 20000));
        const std::optional<PastMapBuilder::Built> moment = builder.takeBuilt();
        QVERIFY(moment && moment->snapshot);
        QCOMPARE(moment->sequence, frame->sequence);
        QCOMPARE(moment->snapshot->header.trainCount, frame == &sound ? soundTrains : 100'000);
    }
}

namespace {

// `lists` lists of `count` values each, laid out as the history serialises them.
template <typename Value>
QByteArray serialisedLists(std::uint32_t lists, std::uint32_t count)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(lists) * qsizetype(12 + count * sizeof(Value)));
    for (std::uint32_t i = 0; i < lists; ++i) {
        const std::uint64_t train = 0x3000 + i;
        bytes.append(reinterpret_cast<const char *>(&train), sizeof train);
        bytes.append(reinterpret_cast<const char *>(&count), sizeof count);
        bytes.append(QByteArray(qsizetype(count * sizeof(Value)), '\1'));
    }
    return bytes;
}

} // namespace

void HistoryTest::listsStayWithinACapture_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("lists"); // -1: refused
    const int paths = int(HistoryTable::Paths), stops = int(HistoryTable::LineStops);
    QTest::newRow("a path for each of 100,000 trains") << paths << serialisedLists<std::uint64_t>(100'000, 0) << 100'000;
    QTest::newRow("paths for 100,001 trains") << paths << serialisedLists<std::uint64_t>(100'001, 0) << -1;
    QTest::newRow("a path of 100,000 tracks") << paths << serialisedLists<std::uint64_t>(1, 100'000) << 1;
    QTest::newRow("a path of 100,001 tracks") << paths << serialisedLists<std::uint64_t>(1, 100'001) << -1;
    QTest::newRow("10,000 stops of a train") << stops << serialisedLists<TrainLineStopRecord>(2, 10'000) << 2;
    QTest::newRow("10,001 stops of a train") << stops << serialisedLists<TrainLineStopRecord>(2, 10'001) << -1;
}

void HistoryTest::listsStayWithinACapture()
{
    // A few bytes per list: beyond a capture's trains, the lists would cost far more than the
    // table's bytes. Refused, the moment is unreadable.
    QFETCH(int, table);
    QFETCH(QByteArray, bytes);
    QFETCH(int, lists);
    Snapshot snapshot;
    const bool filled = fillTable(snapshot, HistoryTable(table), bytes);
    QCOMPARE(filled, lists >= 0);
    if (!filled)
        return;
    const qsizetype kept = HistoryTable(table) == HistoryTable::Paths ? snapshot.pathTracksByTrain.size()
                                                                      : snapshot.lineStopsByTrain.size();
    QCOMPARE(kept, qsizetype(lists));
}

void HistoryTest::platformsComeBackInTheirGroups()
{
    // Records of groups interleaved: each group holds its own, in the table's order.
    const std::uint64_t keys[] = {7, 9, 7, 3, 9, 7};
    QByteArray bytes;
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        PlatformRecord platform{};
        platform.groupKey = keys[i];
        platform.opaque[0] = std::uint8_t(i);
        bytes.append(reinterpret_cast<const char *>(&platform), sizeof platform);
    }
    Snapshot snapshot;
    QVERIFY(fillTable(snapshot, HistoryTable::Platforms, bytes));
    QCOMPARE(snapshot.platformsByKey.size(), 3);
    const std::map<std::uint64_t, std::vector<int>> expected = {{3, {3}}, {7, {0, 2, 5}}, {9, {1, 4}}};
    for (const auto &[key, order] : expected) {
        const std::vector<PlatformRecord> &group = snapshot.platformsByKey.value(key);
        QCOMPARE(group.size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            QCOMPARE(group[i].groupKey, key);
            QCOMPARE(int(group[i].opaque[0]), order[i]);
        }
    }
    QVERIFY(!fillTable(snapshot, HistoryTable::Platforms, bytes.left(bytes.size() - 1)));
}

void HistoryTest::payloadReadInPieces_data()
{
    QTest::addColumn<int>("codec");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("readable");
    for (const HistoryCodec codec : {HistoryCodec::Zstd, HistoryCodec::Zlib}) {
        const char *name = codec == HistoryCodec::Zstd ? "zstd" : "zlib";
        QTest::addRow("%s, whole", name) << int(codec) << QString() << true;
        QTest::addRow("%s, cut short", name) << int(codec) << QStringLiteral("cut") << false;
        QTest::addRow("%s, another size", name) << int(codec) << QStringLiteral("size") << false;
    }
    QTest::newRow("zstd, bytes after the frame") << int(HistoryCodec::Zstd) << QStringLiteral("trailing") << false;
    QTest::newRow("zstd, junk") << int(HistoryCodec::Zstd) << QStringLiteral("junk") << false;
}

void HistoryTest::payloadReadInPieces()
{
    // Read in pieces of a record (more than a megabyte in all, past the reader's own piece), a
    // payload gives what decompressBytes gives whole, or is refused as it refuses it.
    QFETCH(int, codec);
    QFETCH(QString, damage);
    QFETCH(bool, readable);
    constexpr std::size_t kRecord = 1960;
    QByteArray table(qsizetype(kRecord * 700), Qt::Uninitialized);
    for (qsizetype i = 0; i < table.size(); ++i)
        table[i] = char((i * 7919) % 251);
    QByteArray payload = compressBytes(HistoryCodec(codec), table.constData(), std::size_t(table.size()));
    std::uint64_t size = std::uint64_t(table.size());
    if (damage == QLatin1String("cut"))
        payload.chop(payload.size() / 3);
    else if (damage == QLatin1String("size"))
        size -= kRecord;
    else if (damage == QLatin1String("trailing"))
        payload.append(payload.left(16));
    else if (damage == QLatin1String("junk"))
        payload = QByteArray(200, 'j');
    QCOMPARE(bool(decompressBytes(HistoryCodec(codec), payload, size)), readable);

    PayloadReader reader;
    QByteArray read;
    bool ok = reader.start(HistoryCodec(codec), payload, size);
    for (std::uint64_t at = 0; ok && at < size; at += kRecord) {
        const char *piece = reader.read(kRecord);
        ok = piece != nullptr;
        if (ok)
            read.append(piece, qsizetype(kRecord));
    }
    ok = ok && reader.finished();
    QCOMPARE(ok, readable);
    if (readable)
        QCOMPARE(read, table);
    QVERIFY(!reader.read(1) || !readable); // nothing past the end
}

void HistoryTest::budgetEvictsTheOldestFirst()
{
    HistoryStore store;
    runLive(store, viewOf(0, 0), 20);
    const std::int64_t full = store.bytesUsed();
    QVERIFY(full > 0);
    // Half of what 20 captures hold: the oldest go, the newest stay, in order and without gaps.
    store.setBudget(full / 2);
    const std::size_t kept = store.size();
    QVERIFY(kept < 20 && kept > 0);
    QVERIFY(store.bytesUsed() <= full / 2);
    QCOMPARE(store.latest()->sequence, std::uint64_t(20));
    QCOMPARE(store.frameAt(0)->sequence, std::uint64_t(20 - kept + 1));
    for (std::size_t i = 1; i < kept; ++i)
        QCOMPARE(store.frameAt(i)->sequence, store.frameAt(i - 1)->sequence + 1);

    // Going on, the budget holds and the newest capture is always there.
    LiveRun more;
    BuildMemory memory;
    for (int step = 20; step < 60; ++step) {
        store.append(movingNetworkAt(step), kStart + step * 250, 1, kPid, QStringLiteral("x"));
        QVERIFY(store.bytesUsed() <= full / 2);
        QCOMPARE(store.latest()->sequence, std::uint64_t(step + 1));
    }
    // What is still kept decodes to the captures it came from.
    FrameDecoder decoder;
    const ViewRequest view = viewOf(2, 0x3001);
    for (std::size_t i = 0; i < store.size(); ++i) {
        const HistoryFramePtr frame = store.frameAt(i);
        QElapsedTimer clock;
        QVariantMap expected = buildLiveDataMap(*movingNetworkAt(int(frame->sequence - 1)), kPid, view, clock);
        expected.insert(QStringLiteral("captureMs"), QVariant(qint64(frame->captureMs)));
        expected.insert(QStringLiteral("updated"), frame->updated);
        QVERIFY(pastMap(*frame, view, decoder) == expected);
    }
    // A budget below the network's own tables keeps the newest moment only.
    store.setBudget(1);
    QCOMPARE(store.size(), std::size_t(1));
    QCOMPARE(store.latest()->sequence, std::uint64_t(60));
}

void HistoryTest::budgetIsBoundedWhateverItIsSetTo()
{
    HistoryStore store;
    store.setBudget(std::int64_t(2147483647) << 20); // what a settings file can say
    QCOMPARE(store.budget(), HistoryStore::kMaxBudgetBytes);
    store.setBudget(-5);
    QCOMPARE(store.budget(), std::int64_t(0));
}

void HistoryTest::arenaHoldsExactSizesAndGivesMemoryBack_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("lastingEvery"); // blocks kept to the end, one in so many
    QTest::addColumn<int>("lastingLane");
    QTest::newRow("small blocks in slabs") << 1000 << 30000 << 10000 << 0;
    QTest::newRow("small blocks, the lasting ones apart") << 1000 << 30000 << 1000 << 1;
    QTest::newRow("odd sizes in slabs") << 4097 << 6000 << 10000 << 0;
    QTest::newRow("largest in slabs") << int(PayloadArena::kOwnMappingBytes) - 1 << 400 << 10000 << 0;
    QTest::newRow("mappings of their own") << 300000 << 60 << 10000 << 0;
}

void HistoryTest::arenaHoldsExactSizesAndGivesMemoryBack()
{
    QFETCH(int, size);
    QFETCH(int, count);
    QFETCH(int, lastingEvery);
    QFETCH(int, lastingLane);
    const std::shared_ptr<PayloadArena> arena = PayloadArena::create(2);
    constexpr auto kSlab = std::int64_t(PayloadArena::kSlabBytes);
    // Blocks go oldest first, as the history evicts them; some outlive all the others.
    std::deque<std::pair<int, PayloadArena::Block>> blocks; // with where their bytes came from
    std::vector<PayloadArena::Block> lasting;
    std::vector<char> bytes(std::size_t(size) + std::size_t(count));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 251);
    for (int i = 0; i < count; ++i) {
        const bool lasts = i % lastingEvery == lastingEvery - 1;
        PayloadArena::Block block = arena->copy(lasts ? lastingLane : 0, bytes.data() + i, std::size_t(size));
        QCOMPARE(block.size(), std::size_t(size));
        if (lasts)
            lasting.push_back(std::move(block));
        else
            blocks.emplace_back(i, std::move(block));
    }
    const std::int64_t all = std::int64_t(size) * count;
    QCOMPARE(arena->heldBytes(), all);
    // What a slab cannot fit at its end and the pages of own mappings: a few per cent.
    QVERIFY2(arena->residentBytes() >= all && arena->residentBytes() <= all + all / 16 + 2 * kSlab,
             qPrintable(QStringLiteral("%1 resident for %2").arg(arena->residentBytes()).arg(all)));
    // No block overlaps another: each still holds what was copied into it.
    for (const auto &[from, block] : blocks)
        QVERIFY(std::memcmp(block.data(), bytes.data() + from, std::size_t(size)) == 0);

    while (blocks.size() > std::size_t(count) / 4)
        blocks.pop_front();
    const std::int64_t left = std::int64_t(size) * std::int64_t(blocks.size() + lasting.size());
    QCOMPARE(arena->heldBytes(), left);
    // Each slab a lasting block pins stays (unless they have a lane of their own), and those the
    // blocks left began and end in; the others go back to the system but for the spare ones.
    const std::int64_t pinned = lastingLane ? kSlab : std::int64_t(lasting.size()) * kSlab;
    QVERIFY2(arena->residentBytes() <= left + left / 16 + pinned + std::int64_t(PayloadArena::kSpareSlabs + 2) * kSlab,
             qPrintable(QStringLiteral("%1 resident for %2").arg(arena->residentBytes()).arg(left)));

    blocks.clear();
    lasting.clear();
    QCOMPARE(arena->heldBytes(), std::int64_t(0));
    QVERIFY(arena->residentBytes() <= std::int64_t(PayloadArena::kSpareSlabs + 2) * kSlab);
}

void HistoryTest::evictionGivesTheVersionsMemoryBack()
{
    HistoryStore store;
    for (int step = 0; step < 40; ++step)
        store.append(shiftingNodesAt(step), kStart + step * 250, 1, kPid, QStringLiteral("x"));
    QCOMPARE(store.size(), std::size_t(40));
    // The kept bytes are the payloads at their size and the versions' and frames' bookkeeping,
    // no room for what compression could have taken at worst.
    const std::int64_t payloads = payloadBytesOf(store);
    QVERIFY2(payloads > 4 << 20, qPrintable(QString::number(payloads)));
    QVERIFY(store.memoryHeld() >= payloads);
    QVERIFY2(store.memoryHeld() <= payloads + 40 * 4096,
             qPrintable(QStringLiteral("%1 held for %2 of payload").arg(store.memoryHeld()).arg(payloads)));
    // The spare slabs, and the slabs the lanes of the frames and trains are cut from.
    constexpr auto kSlack = std::int64_t(PayloadArena::kSpareSlabs + 2) * std::int64_t(PayloadArena::kSlabBytes);
    const std::int64_t full = store.memoryResident();
    QVERIFY2(full <= store.memoryHeld() + store.memoryHeld() / 16 + kSlack, qPrintable(QString::number(full)));

    // A quarter of the budget: what the evicted versions held goes back to the system.
    store.setBudget(store.bytesUsed() / 4);
    QVERIFY(store.size() < 15);
    const std::int64_t kept = payloadBytesOf(store);
    QVERIFY(store.memoryHeld() <= kept + 40 * 4096);
    QVERIFY2(store.memoryResident() <= store.memoryHeld() + store.memoryHeld() / 16 + kSlack,
             qPrintable(QStringLiteral("%1 mapped of %2 before").arg(store.memoryResident()).arg(full)));
    QVERIFY(store.memoryResident() < full / 2);

    store.clear();
    store.restartEncoding();
    QCOMPARE(store.memoryHeld(), std::int64_t(0));
    QVERIFY(store.memoryResident() <= kSlack);
}

void HistoryTest::aTableChangingRarelyHoldsNoSlabs()
{
    // The stations change once every 100 captures, each time by one record: a chain of deltas
    // that outlives all the trains' versions kept since. Among the trains' blocks each delta
    // would keep a slab of theirs resident long after the budget let them go.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> any(0.0, 1.0);
    std::vector<std::string> names(100);
    for (std::string &name : names) {
        for (int c = 0; c < 200; ++c)
            name.push_back(char('a' + random() % 26));
    }
    constexpr std::int64_t kBudget = std::int64_t(2) << 20;
    HistoryStore store;
    store.setBudget(kBudget);
    int chained = 0;
    for (int step = 0; step < 2000; ++step) {
        SnapshotFactory factory;
        if (step % 100 == 99)
            names[std::size_t(step / 100)][0] = '#';
        for (std::size_t s = 0; s < names.size(); ++s)
            factory.station(0x100 + s, names[s]);
        for (int k = 0; k < 1000; ++k)
            factory.train(0x3000 + k, 0x6, 0x1000, any(random), 0, 100.0 * any(random));
        store.append(std::make_shared<Snapshot>(factory.make()), kStart + step * 250, 1, kPid, QStringLiteral("x"));
        chained = store.latest()->tables[std::size_t(HistoryTable::Stations)]->depth;
    }
    QVERIFY2(chained >= 15, qPrintable(QString::number(chained))); // the fixture makes what it says
    QVERIFY(store.bytesUsed() <= kBudget);
    constexpr auto kSlack = std::int64_t(PayloadArena::kSpareSlabs + 3) * std::int64_t(PayloadArena::kSlabBytes);
    QVERIFY2(store.memoryResident() <= kBudget + kSlack,
             qPrintable(QStringLiteral("%1 resident for a budget of %2").arg(store.memoryResident()).arg(kBudget)));
}

void HistoryTest::compressionReusesItsRoom_data()
{
    compressedBytesHoldNoSpareRoom_data();
}

void HistoryTest::compressionReusesItsRoom()
{
    // The history compresses every table of every capture: into the same memory each time, and
    // never into room for the worst case of a table of tens of megabytes when it compresses well.
    QFETCH(QString, how);
    QByteArray table = tableOfMostlyZeros();
    const auto size = std::size_t(table.size());
    QByteArray out;
    const auto compress = [&] {
        if (how == QLatin1String("zstd") || how == QLatin1String("zlib"))
            return compressBytesInto(how == QLatin1String("zstd") ? HistoryCodec::Zstd : HistoryCodec::Zlib,
                                     table.constData(), size, 1, out);
        if (how == QLatin1String("slices"))
            return compressSlicesInto(
                HistoryCodec::Zstd, size, 1 << 20,
                [&table](std::size_t offset, std::size_t) { return table.constData() + offset; }, 1, out);
        return compressAfterInto(table.constData(), size, table.constData(), size, 1, out);
    };
    QVERIFY(compress());
    const QByteArray first(out.constData(), out.size());
    QVERIFY(first.size() > 0 && first.size() < 64 * 1024);
    const char *room = out.constData();
    table[5] = 'x';
    QVERIFY(compress());
    if (how != QLatin1String("zlib")) // zlib only compares the codecs: qCompress makes its own
        QCOMPARE(out.constData(), room);
    if (how == QLatin1String("slices"))
        QVERIFY2(out.capacity() <= (1 << 20) + 64, qPrintable(QString::number(out.capacity())));
    // The bytes are those of the table as it is now.
    if (how == QLatin1String("after"))
        QCOMPARE(decompressAfter(table, out, size).value_or(QByteArray()), table);
    else
        QCOMPARE(decompressBytes(how == QLatin1String("zlib") ? HistoryCodec::Zlib : HistoryCodec::Zstd, out, size)
                     .value_or(QByteArray()),
                 table);
}

void HistoryTest::recordingStartedLateIsComplete()
{
    // Started after 30 captures: the file carries the versions its first moment is based on.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("late.tvrec"));
    HistoryStore store;
    const ViewRequest view = viewOf(1, 0x3002);
    LiveRun run;
    BuildMemory memory;
    RecordingWriter writer;
    for (int step = 0; step < 60; ++step) {
        if (step == 30) {
            QString error;
            QVERIFY(writer.start(path, error));
            store.setListener([&writer](const HistoryFramePtr &frame) { writer.enqueue(frame); });
        }
        const SnapshotPtr snapshot = movingNetworkAt(step);
        QElapsedTimer clock;
        QVariantMap map = buildLiveDataMap(snapshot, kPid, view, clock, memory);
        store.append(snapshot, kStart + step * 250, map.value(QStringLiteral("captureMs")).toLongLong(), kPid,
                     map.value(QStringLiteral("updated")).toString());
        run.maps.push_back(map);
    }
    run.view = view;
    store.setListener(nullptr);
    writer.stop();
    QCOMPARE(writer.framesWritten(), std::uint64_t(30));
    const RecordingContents contents = readRecording(path);
    QCOMPARE(contents.problem, QString());
    QCOMPARE(contents.frames.size(), std::size_t(30));
    compareFrames(contents.frames, run, 30);
}

void HistoryTest::timelineShowsTheChosenMoment()
{
    HistoryStore store;
    Timeline timeline(store);
    const ViewRequest view = viewOf(0, 0x3000);
    timeline.setView(view);
    const LiveRun run = runLive(store, view, 40);
    QTRY_COMPARE(timeline.count(), 40);
    QVERIFY(timeline.isLive());
    QCOMPARE(timeline.caption(), QStringLiteral("EN DIRECT"));

    QSignalSpy moments(&timeline, &Timeline::momentReady);
    QSignalSpy resumed(&timeline, &Timeline::liveResumed);
    timeline.seek(12);
    QVERIFY(!timeline.isLive());
    QCOMPARE(timeline.position(), 12);
    QTRY_COMPARE(moments.size(), 1);
    QVERIFY(faceOf(moments.at(0).at(0)) == run.maps[12]);
    // 27 captures of 250 ms before the newest: 6.75 s.
    const std::int64_t shownMs = kStart + 12 * 250;
    const QString time = QDateTime::fromMSecsSinceEpoch(shownMs).toString(QStringLiteral("HH:mm:ss"))
        + QStringLiteral(".%1").arg(shownMs % 1000 / 100);
    QCOMPARE(timeline.caption(), QStringLiteral("Historique · %1 (\u221200:06.7)").arg(time));

    timeline.step(-1);
    QTRY_COMPARE(moments.size(), 2);
    QVERIFY(faceOf(moments.at(1).at(0)) == run.maps[11]);
    timeline.stepSeconds(5); // 20 captures later
    QCOMPARE(timeline.position(), 31);
    QTRY_COMPARE(moments.size(), 3);
    QVERIFY(faceOf(moments.at(2).at(0)) == run.maps[31]);
    timeline.stepSeconds(-10);
    QCOMPARE(timeline.position(), 0);

    // The moment shown stays the same while captures go on; the caption's distance grows.
    store.append(movingNetworkAt(40), kStart + 40 * 250, 1, kPid, QStringLiteral("t"));
    QTRY_COMPARE(timeline.count(), 41);
    QCOMPARE(timeline.position(), 0);

    timeline.goLive();
    QCOMPARE(resumed.size(), 1);
    QVERIFY(timeline.isLive());
    QCOMPARE(timeline.position(), 40);
    // Seeking the newest moment is live again.
    timeline.seek(3);
    timeline.seek(40);
    QVERIFY(timeline.isLive());
    QCOMPARE(resumed.size(), 2);
}

void HistoryTest::timelineFollowsTheView()
{
    // Selecting another train in the past shows that train's reservations as they were.
    HistoryStore store;
    Timeline timeline(store);
    timeline.setView(viewOf(0, 0x3000));
    runLive(store, viewOf(0, 0x3000), 20);
    QTRY_COMPARE(timeline.count(), 20);
    QSignalSpy moments(&timeline, &Timeline::momentReady);
    timeline.seek(5);
    QTRY_COMPARE(moments.size(), 1);
    const ViewRequest other = viewOf(0, 0x3002);
    timeline.setView(other);
    QTRY_COMPARE(moments.size(), 2);
    const QVariantMap map = faceOf(moments.at(1).at(0));
    QCOMPARE(map.value(QStringLiteral("selectedTrainId")).toString(), QStringLiteral("0000000000003002"));
    const QVariantList reservations = map.value(QStringLiteral("mapReservations")).toList();
    QCOMPARE(reservations.size(), 1);
    QElapsedTimer clock;
    const QVariantMap then = buildLiveDataMap(*movingNetworkAt(5), kPid, other, clock);
    QCOMPARE(reservations, then.value(QStringLiteral("mapReservations")).toList());
}

void HistoryTest::zlibRecordingsReadToo()
{
    QTemporaryDir dir;
    HistoryStore store;
    store.setCodec(HistoryCodec::Zlib, 6);
    LiveRun run;
    const QByteArray bytes = recordAll(store, viewOf(1, 0x3001), run, dir.filePath(QStringLiteral("z.tvrec")));
    const RecordingContents contents = readBytes(bytes);
    QCOMPARE(contents.problem, QString());
    compareFrames(contents.frames, run);
}

void HistoryTest::fuzzSeedsReadAsWritten()
{
    // The format 1 seeds are written by another program (fuzz/make_corpus.py): it must write that format.
    const QString folder = QStringLiteral(TARVO_SOURCE_DIR "/fuzz/corpus/recording_reader/");
    const RecordingContents valid = readRecording(folder + QStringLiteral("valid"));
    QCOMPARE(valid.problem, QString());
    QCOMPARE(valid.frames.size(), std::size_t(2));
    FrameDecoder decoder;
    const SnapshotPtr second = decoder.decode(*valid.frames[1]);
    QVERIFY(second);
    QCOMPARE(second->trains.size(), std::size_t(2));
    QCOMPARE(second->trains[1].fraction, 0.75);
    QVERIFY(second->reservations && second->reservations->size() == 1);
    const SnapshotPtr first = decoder.decode(*valid.frames[0]);
    QVERIFY(first && !first->reservations && first->trains[1].fraction == 0.5);

    QVERIFY(readRecording(folder + QStringLiteral("truncated")).problem.startsWith(QStringLiteral("Enregistrement tronqué")));
    QVERIFY(readRecording(folder + QStringLiteral("flipped_byte")).problem.startsWith(QStringLiteral("Enregistrement endommagé")));
    // Its checksum is sound: the delta is refused when the moment is decoded.
    const RecordingContents outside = readRecording(folder + QStringLiteral("delta_out_of_table"));
    QCOMPARE(outside.frames.size(), std::size_t(2));
    QVERIFY(decoder.decode(*outside.frames[0]));
    QVERIFY(!decoder.decode(*outside.frames[1]));
}

void HistoryTest::currentFormatSeedsReplayTheMovingNetwork()
{
    // Written by the history and the recording writer (write_recording_seeds): each readable
    // moment is the moving network's at that step, with patches among its versions.
    const QString folder = QStringLiteral(TARVO_SOURCE_DIR "/fuzz/corpus/recording_reader/");
    const ViewRequest view = viewOf(1, 0x3001);
    const auto expectedAt = [&view](int step) {
        QElapsedTimer clock;
        QVariantMap map = buildLiveDataMap(*movingNetworkAt(step), recordingseeds::kPid, view, clock);
        map.insert(QStringLiteral("captureMs"), QVariant(qint64(1000 + step)));
        map.insert(QStringLiteral("updated"), recordingseeds::updatedAt(step));
        return map;
    };

    QFile validFile(folder + QString::fromLatin1(recordingseeds::kValid));
    QVERIFY(validFile.open(QIODevice::ReadOnly));
    const QByteArray validBytes = validFile.readAll();
    QCOMPARE(qFromLittleEndian<std::uint32_t>(validBytes.constData() + 8), recording::kFormatVersion);
    QVERIFY(recordingseeds::firstPatchPayload(validBytes) > 0);
    const RecordingContents valid = readBytes(validBytes);
    QCOMPARE(valid.problem, QString());
    QCOMPARE(valid.frames.size(), std::size_t(recordingseeds::kSteps));
    FrameDecoder decoder;
    for (int step = 0; step < recordingseeds::kSteps; ++step) {
        QCOMPARE(valid.frames[std::size_t(step)]->wallMs, recordingseeds::kStartMs + step * 250);
        QVERIFY2(pastMap(*valid.frames[std::size_t(step)], view, decoder) == expectedAt(step),
                 qPrintable(QStringLiteral("moment %1").arg(step)));
    }

    const RecordingContents truncated = readRecording(folder + QString::fromLatin1(recordingseeds::kTruncated));
    QVERIFY(truncated.problem.startsWith(QStringLiteral("Enregistrement tronqué")));
    QVERIFY(!truncated.frames.empty() && truncated.frames.size() < std::size_t(recordingseeds::kSteps));
    for (std::size_t step = 0; step < truncated.frames.size(); ++step)
        QVERIFY(pastMap(*truncated.frames[step], view, decoder) == expectedAt(int(step)));

    // The damaged patch passes its checksum: the moments that need it are refused at decoding,
    // the others still replay.
    const RecordingContents damaged = readRecording(folder + QString::fromLatin1(recordingseeds::kPatchDamaged));
    QCOMPARE(damaged.problem, QString());
    QCOMPARE(damaged.frames.size(), std::size_t(recordingseeds::kSteps));
    int refused = 0;
    FrameDecoder damagedDecoder;
    for (int step = 0; step < recordingseeds::kSteps; ++step) {
        const QVariantMap map = pastMap(*damaged.frames[std::size_t(step)], view, damagedDecoder);
        if (map.isEmpty())
            ++refused;
        else
            QVERIFY2(map == expectedAt(step), qPrintable(QStringLiteral("moment %1").arg(step)));
    }
    QVERIFY(refused > 0);
    QVERIFY(!pastMap(*damaged.frames[0], view, damagedDecoder).isEmpty());
}

void HistoryTest::hostileFuzzSeedsAreRefused()
{
    // Written by write_recording_seeds from HostileRecordings.h: each stops where it asks too much,
    // after the moments before it.
    const QString folder = QStringLiteral(TARVO_SOURCE_DIR "/fuzz/corpus/recording_reader/");
    for (const recordingseeds::HostileSeed &seed : recordingseeds::kHostileSeeds) {
        const RecordingContents contents = readRecording(folder + QString::fromLatin1(seed.name));
        QVERIFY2(contents.problem.startsWith(QString::fromUtf8(seed.problem)),
                 qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(seed.name), contents.problem)));
        verifySoundKept(contents);
    }
}

void HistoryTest::hostileRecordingsAreRefused_data()
{
    using namespace hostile;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // One table one record over its limit (of bytes for the tables that are not records).
    const char *const names[] = {"informations trop volumineuse", "trains trop grande",
                                 "services des trains trop grande", "détails des trains trop grande",
                                 "voies trop grande", "gares trop grande", "quais trop grande", "signaux trop grande",
                                 "nœuds de voie trop grande", "états des signaux trop grande",
                                 "images des signaux trop grande", "arrêts des trains trop volumineuse",
                                 "parcours des trains trop volumineuse", "réservations trop grande",
                                 "occupations trop grande", "attentes des trains trop volumineuse"};
    for (std::size_t t = 0; t < kHistoryTableCount; ++t) {
        const auto table = HistoryTable(t);
        QTest::addRow("bomb of table %d", int(t))
            << bomb(sound(), table, (RecordingBudget::tableLimit(table) / recordSizeOf(table) + 1) * recordSizeOf(table))
            << QStringLiteral("table des %1 (").arg(QString::fromUtf8(names[t]));
    }
    QTest::newRow("2 GB of tracks")
        << bomb(sound(), HistoryTable::Tracks, (std::uint64_t(1) << 31) / 24 * 24)
        << QStringLiteral("table des voies trop grande (89\u202F478\u202F485 enregistrements, au plus 1\u202F000\u202F000)");
    QTest::newRow("256 MB of trains") << bomb(sound(), HistoryTable::Trains, std::uint64_t(883011) * 304)
                                      << QStringLiteral("table des trains trop grande (883\u202F011 enregistrements, au plus 100\u202F000)");
    QTest::newRow("zlib, 48 MB of tracks") << bomb(sound(), HistoryTable::Tracks, 48'000'000, HistoryCodec::Zlib)
                                           << QStringLiteral("table des voies trop grande (2\u202F000\u202F000 enregistrements");
    QTest::newRow("70 patches") << written([](QIODevice &out) { patchChain(sound(), out, HistoryTable::Tracks, 2400, 70); })
                                << QStringLiteral("chaîne de versions de la table des voies trop longue (65 versions, au plus 64)");
    // Each patch within the table's limit, all of them far beyond what a moment may cost.
    QTest::newRow("30 patches of a million tracks")
        << written([](QIODevice &out) { patchChain(sound(), out, HistoryTable::Tracks, 24'000'000, 30); })
        << QStringLiteral("table des voies trop longue à décoder (527 Mo à décompresser, au plus 512 Mo)");
    {
        // Two tables within their limits, together more than a capture may hold.
        Sound s = sound();
        QByteArray bytes = s.bytes;
        VersionIds ids = s.lastIds;
        for (const HistoryTable table : {HistoryTable::SignalTextures, HistoryTable::Platforms}) {
            const std::uint64_t size = RecordingBudget::tableLimit(table) / recordSizeOf(table) * recordSizeOf(table);
            ids[std::size_t(table)] = s.nextId;
            bytes += versionChunk(s.nextId++, table, TableVersion::Kind::Whole, HistoryCodec::Zstd, size, 0, size,
                                  rleZstd(size));
        }
        bytes += s.frame(ids);
        QTest::newRow("moment beyond a capture") << bytes << QStringLiteral("moment trop volumineux (522 Mo de tables, au plus 450 Mo)");
    }
    {
        // A delta of the 40 tracks whose runs would decompress to a gigabyte.
        Sound s = sound();
        QByteArray bytes = s.bytes
            + versionChunk(s.nextId, HistoryTable::Tracks, TableVersion::Kind::Delta, HistoryCodec::Zstd, 40 * 24,
                           s.lastIds[std::size_t(HistoryTable::Tracks)], std::uint64_t(1) << 30, rleZstd(std::uint64_t(1) << 30));
        QTest::newRow("delta of a gigabyte") << bytes
                                             << QStringLiteral("changements de la table des voies trop volumineux (1\u202F024 Mo pour une table de 1 Mo)");
    }
}

void HistoryTest::hostileRecordingsAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const RecordingContents contents = readBytes(bytes);
    // Refused at the first chunk that asks too much, with what was too large; what came before replays.
    static const QRegularExpression refused(QStringLiteral("^Enregistrement refusé à l’octet (\\d+) : "));
    const QRegularExpressionMatch match = refused.match(contents.problem);
    QVERIFY2(match.hasMatch(), qPrintable(contents.problem));
    const qint64 offset = match.captured(1).toLongLong();
    QVERIFY(offset >= sound().bytes.size() && offset < bytes.size());
    QVERIFY2(contents.problem.mid(match.capturedLength()).startsWith(reason), qPrintable(contents.problem));
    QVERIFY2(contents.problem.endsWith(QStringLiteral(" · 8 moments lisibles avant")), qPrintable(contents.problem));
    QCOMPARE(contents.frames.size(), kSoundMoments);
    verifySoundKept(contents);
}

void HistoryTest::recordingsStayWithinTheMemoryBudget_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("budgetMegabytes");
    QTest::addColumn<bool>("momentsKeptPastTheSound");
    QTest::newRow("20,000 moments, 4 MB") << written([](QIODevice &out) { hostile::manyMoments(sound(), out, 20'000); })
                                          << 4 << true;
    QTest::newRow("40,000 unused versions, 4 MB")
        << written([](QIODevice &out) { hostile::unusedVersions(sound(), out, 40'000); }) << 4 << false;
    // One whole version of a payload larger than the budget: refused before its bytes are read.
    QByteArray noise(5'000'016, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    QTest::newRow("a payload of 5 MB, 4 MB")
        << sound().bytes + hostile::versionChunk(sound().nextId, HistoryTable::Tracks, TableVersion::Kind::Whole,
                                                 HistoryCodec::Zstd, 24000, 0, 24000, noise)
        << 4 << false;
}

void HistoryTest::recordingsStayWithinTheMemoryBudget()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, budgetMegabytes);
    QFETCH(bool, momentsKeptPastTheSound);
    const RecordingContents contents = readBytes(bytes, std::int64_t(budgetMegabytes) << 20);
    QVERIFY2(contents.problem.startsWith(QStringLiteral("Enregistrement refusé à l’octet ")), qPrintable(contents.problem));
    QVERIFY2(contents.problem.contains(QStringLiteral(" : plus de %1 Mo à garder en mémoire (la mémoire de l’historique) · ")
                                           .arg(budgetMegabytes)),
             qPrintable(contents.problem));
    verifySoundKept(contents);
    QCOMPARE(contents.frames.size() > kSoundMoments, momentsKeptPastTheSound);
    // What is kept is what the budget pays for: each moment costs at least its bookkeeping.
    QVERIFY(contents.frames.size() * RecordingBudget::kMomentCost <= (std::uint64_t(budgetMegabytes) << 20));
    // With the default budget the same file reads whole.
    QCOMPARE(readBytes(bytes).problem, QString());
}

namespace {

// The nine record tables at their largest: within every limit of a capture (354 MiB).
const std::vector<HistoryTable> kNineLargestTables = {
    HistoryTable::Trains, HistoryTable::TrainServices, HistoryTable::TrainDetails, HistoryTable::Tracks,
    HistoryTable::Stations, HistoryTable::Platforms, HistoryTable::SignalRecords, HistoryTable::TrackNodes,
    HistoryTable::SignalStates};

} // namespace

void HistoryTest::replayedMomentsStayWithinHalfTheBudget_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("budgetMegabytes");
    QTest::addColumn<QString>("reason"); // empty: read whole
    const QString over = QStringLiteral("moment trop volumineux pour la mémoire de l’historique (%1 Mo une fois décodé, au plus %2 Mo)");
    // Records and indexes: 354 MiB of records, 490 MiB decoded.
    const QByteArray nine = hostile::largeMoment(sound(), kNineLargestTables);
    QTest::newRow("nine tables, default budget") << nine << 256 << over.arg(490).arg(128);
    QTest::newRow("nine tables, 978 MiB") << nine << 978 << over.arg(490).arg(489);
    QTest::newRow("nine tables, 980 MiB") << nine << 980 << QString();
    QTest::newRow("nine tables, largest budget") << nine << Timeline::kLargestBudgetMegabytes << QString();
    // A million tracks and their nodes, the trains and the signals: 102 MiB of records, 206 decoded.
    const QByteArray map = hostile::largeMoment(sound(), {HistoryTable::Tracks, HistoryTable::TrackNodes,
                                                           HistoryTable::Trains, HistoryTable::SignalRecords});
    QTest::newRow("the map's tables, smallest budget") << map << Timeline::kSmallestBudgetMegabytes << over.arg(206).arg(128);
    QTest::newRow("the map's tables, 412 MiB") << map << 412 << QString();
    // Larger than the largest network the game builds, within the smallest budget's moment.
    QTest::newRow("100,000 trains and stations, smallest budget")
        << hostile::largeMoment(sound(), {HistoryTable::Trains, HistoryTable::TrainServices, HistoryTable::TrainDetails,
                                          HistoryTable::Stations})
        << Timeline::kSmallestBudgetMegabytes << QString();
}

void HistoryTest::replayedMomentsStayWithinHalfTheBudget()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, budgetMegabytes);
    QFETCH(QString, reason);
    const RecordingContents contents = readBytes(bytes, std::int64_t(budgetMegabytes) << 20);
    verifySoundKept(contents);
    if (reason.isEmpty()) {
        QCOMPARE(contents.problem, QString());
        QCOMPARE(contents.frames.size(), kSoundMoments + 1);
        return;
    }
    // Refused at the moment itself, with what was too large: every table before it was admitted.
    const QString expected = QStringLiteral("Enregistrement refusé à l’octet %1 : %2 · 8 moments lisibles avant")
                                 .arg(bytes.size() - hostile::frameChunk(1, 0, {}).size())
                                 .arg(reason);
    QCOMPARE(contents.problem, expected);
    QCOMPARE(contents.frames.size(), kSoundMoments);
}

void HistoryTest::sparseRecordingIsRefusedBeforeReading()
{
    // Three chunks of 512 MiB whose payloads are holes of the file: each is larger than the
    // history's budget, so the first is refused from its header, before a byte of it is read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sparse.tvrec"));
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        hostile::sparseVersions(sound(), out, 3);
    }
    QVERIFY(QFileInfo(path).size() > 3 * std::int64_t(recording::kLargestChunk));
    const RecordingContents contents = readRecording(path);
    QCOMPARE(contents.problem, QStringLiteral("Enregistrement refusé à l’octet %1 : plus de 256 Mo à garder en mémoire (la "
                                              "mémoire de l’historique) · 8 moments lisibles avant")
                                   .arg(sound().bytes.size()));
    verifySoundKept(contents);
}

void HistoryTest::momentsMustMoveOnInTime_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kept");
    const std::int64_t next = sound().nextWallMs;
    QTest::newRow("same time as the one before") << hostile::timedMoments(sound(), {next, next}) << 9;
    QTest::newRow("the largest time") << hostile::timedMoments(sound(), {next, std::numeric_limits<std::int64_t>::max()})
                                      << 9;
    QTest::newRow("after the year 9999") << hostile::timedMoments(sound(), {253402300800000}) << 8;
    QTest::newRow("before 1970") << hostile::timedMoments(sound(), {-1}) << 8;
}

void HistoryTest::momentsMustMoveOnInTime()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kept);
    const RecordingContents contents = readBytes(bytes);
    QVERIFY2(contents.problem.startsWith(QStringLiteral("Enregistrement endommagé à l’octet ")), qPrintable(contents.problem));
    QCOMPARE(contents.frames.size(), std::size_t(kept));
    for (std::size_t i = 1; i < contents.frames.size(); ++i)
        QVERIFY(contents.frames[i]->wallMs > contents.frames[i - 1]->wallMs);
}

void HistoryTest::textsOfRecordingsAreCleaned()
{
    // Reversed by an override, a bell, a pile of combining marks: shown as the game's texts are.
    const QString hostileText = QStringLiteral("\u202E12:00\u0007:00\u0301\u0301\u0301\u0301\u0301\u0301\u0301");
    hostile::Sound s = sound();
    const QByteArray bytes = s.bytes + s.frame(s.lastIds, hostileText.toUtf8());
    const RecordingContents contents = readBytes(bytes);
    QCOMPARE(contents.problem, QString());
    QCOMPARE(contents.frames.size(), kSoundMoments + 1);
    const QString shown = contents.frames.back()->updated;
    QCOMPARE(shown, DisplayText::clean(hostileText));
    QVERIFY(!shown.contains(QChar(0x202E)) && !shown.contains(QChar(0x7)));
    FrameDecoder decoder;
    const QVariantMap map = pastMap(*contents.frames.back(), viewOf(0, 0), decoder);
    QCOMPARE(map.value(QStringLiteral("updated")).toString(), shown);
}

void HistoryTest::onlyRegularFilesAreReplayed_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("cause");
    QTest::newRow("missing") << "missing" << "fichier introuvable";
    QTest::newRow("folder") << "folder" << "c’est un dossier";
    QTest::newRow("symbolic link loop") << "loop" << "trop de liens symboliques";
    QTest::newRow("below a file") << "below-file" << "un élément du chemin n’est pas un dossier";
    QTest::newRow("device") << "device" << "ce n’est pas un fichier ordinaire";
    // Opening it for reading would wait for a writer that never comes.
    QTest::newRow("named pipe without writer") << "fifo" << "ce n’est pas un fichier ordinaire";
    QTest::newRow("no path") << "empty" << "aucun fichier indiqué";
}

void HistoryTest::onlyRegularFilesAreReplayed()
{
    QFETCH(QString, what);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    QString path = dir.filePath(what);
    if (what == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(what));
    } else if (what == QLatin1String("loop")) {
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("loop-b")), path));
        QVERIFY(QFile::link(path, dir.filePath(QStringLiteral("loop-b"))));
    } else if (what == QLatin1String("below-file")) {
        QFile file(dir.filePath(QStringLiteral("plain")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        path = file.fileName() + QStringLiteral("/run.tvrec");
    } else if (what == QLatin1String("device")) {
        path = QStringLiteral("/dev/null");
    } else if (what == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (what == QLatin1String("empty")) {
        path.clear();
    }
    const RecordingContents contents = readRecording(path);
    QCOMPARE(contents.problem, QStringLiteral("Impossible d’ouvrir l’enregistrement : ") + cause);
    QVERIFY(contents.frames.empty());
    QVERIFY(!contents.isRecording);
}

void HistoryTest::zlibStreamsStopAtTheirSize()
{
    // A stream that claims 24,000 bytes and goes on to 64 MB: refused, inflated no further than
    // its room; an honest one of the same size reads.
    QCOMPARE(decompressBytes(HistoryCodec::Zlib, hostile::zlibZeros(24000, std::uint64_t(64) << 20), 24000),
             std::nullopt);
    QCOMPARE(decompressBytes(HistoryCodec::Zlib, hostile::zlibZeros(24000, 23999), 24000), std::nullopt);
    const std::optional<QByteArray> honest = decompressBytes(HistoryCodec::Zlib, hostile::zlibZeros(24000, 24000), 24000);
    QVERIFY(honest);
    QCOMPARE(*honest, QByteArray(24000, '\0'));
}

void HistoryTest::decodingGivesUpWhenInterrupted()
{
    const RecordingContents contents = readBytes(sound().bytes);
    QCOMPARE(contents.frames.size(), kSoundMoments);
    std::atomic<bool> interrupted{true};
    FrameDecoder decoder;
    decoder.setInterruption(&interrupted);
    QVERIFY(!decoder.decode(*contents.frames[3]));
    interrupted = false;
    QVERIFY(decoder.decode(*contents.frames[3]));
}

void HistoryTest::unreadableMomentShowsNothing()
{
    // The ninth moment's trains cannot be decoded: the window must not go on showing the eighth.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("undecodable.tvrec"));
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(hostile::undecodableMoment(sound(), 4));
    }
    HistoryStore store;
    Timeline timeline(store);
    timeline.setView(viewOf(0, 0));
    QSignalSpy moments(&timeline, &Timeline::momentReady);
    QVERIFY(timeline.openRecording(path));
    QCOMPARE(timeline.count(), int(kSoundMoments) + 5);
    QCOMPARE(timeline.replayDamage(), QString()); // the file itself is sound
    timeline.togglePlay(); // paused: only the moments asked for are shown
    QTRY_VERIFY(!moments.isEmpty());
    moments.clear();
    timeline.seek(int(kSoundMoments));
    QTRY_COMPARE(moments.size(), 1);
    const QVariantMap shown = faceOf(moments.at(0).at(0));
    QVERIFY(!shown.value(QStringLiteral("live")).toBool());
    QVERIFY2(shown.value(QStringLiteral("status")).toString().startsWith(QStringLiteral("Moment illisible · ")),
             qPrintable(shown.value(QStringLiteral("status")).toString()));
    QVERIFY(shown.value(QStringLiteral("trains")).toList().isEmpty());
    QCOMPARE(timeline.problem(), QStringLiteral("Ce moment de l’historique est illisible"));
    QCOMPARE(timeline.replayDamage(), QStringLiteral("Ce moment de l’historique est illisible (moment 9)"));

    // The next one reads again.
    timeline.step(1);
    QTRY_COMPARE(moments.size(), 2);
    QVERIFY(faceOf(moments.at(1).at(0)).value(QStringLiteral("live")).toBool());
    QCOMPARE(timeline.problem(), QString());
}

void HistoryTest::playbackCrossesLongPauses()
{
    // A year between two moments: played as a short pause, so playback reaches the last one.
    const std::int64_t next = sound().nextWallMs;
    const std::int64_t year = std::int64_t(365) * 24 * 3600 * 1000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pause.tvrec"));
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(hostile::timedMoments(sound(), {next, next + year, next + year + 250}));
    }
    HistoryStore store;
    Timeline timeline(store);
    QVERIFY(timeline.openRecording(path));
    QCOMPARE(timeline.count(), int(kSoundMoments) + 3);
    timeline.setSpeed(16);
    QVERIFY(timeline.isPlaying());
    QTRY_COMPARE_WITH_TIMEOUT(timeline.position(), int(kSoundMoments) + 2, 20000);
    QVERIFY2(QRegularExpression(QStringLiteral("\\(8760:00:02\\.[0-9] / 8760:00:02\\)$")).match(timeline.caption()).hasMatch(),
             qPrintable(timeline.caption()));
}

QTEST_GUILESS_MAIN(HistoryTest)
#include "tst_history.moc"
