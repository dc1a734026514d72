// Capture against an in-process fake library installed behind the forwarding entry points.
#include "sdk/Exception.h"
#include "sdk/SdkFunctionTable.h"
#include "sdk/SnapshotBudget.h"
#include "sdk/SnapshotCapture.h"
#include "sdk/SnapshotPool.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QtTest>

#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Two different non-zero values, so a session passed where a snapshot is due, or the reverse, is
// noticed and recorded as a violation.
constexpr SessionHandle kSession = 0x5E55;
constexpr SnapshotHandle kSnapshot = 0xC0FFEE;
// Zero is also the success status. An injected failure with this status is therefore switched off,
// even if failOperation still names an operation.
constexpr SdkStatus kNoFailure = 0;

template <typename Record>
using Table = std::optional<std::vector<Record>>; // nullopt: absent (status 8)

// What the fake library holds, what it is told to do wrong, and what it saw.
struct FakeLibrary {
    // Independent of captureWritesHandle, so the capture call can fail and still hand out a
    // handle.
    SdkStatus captureStatus = 0;
    bool captureWritesHandle = true;
    SdkStatus infoStatus = 0;

    // The tables start present but empty, not absent. A test that sets nothing can capture without
    // an error, since an absent required table would end the capture.
    Table<TrainRecord> trains = std::vector<TrainRecord>();
    Table<TrainServiceRecord> trainServices = std::vector<TrainServiceRecord>();
    Table<TrainDetailRecord> trainDetails = std::vector<TrainDetailRecord>();
    Table<TrackRecord> tracks = std::vector<TrackRecord>();
    Table<StationRecord> stations = std::vector<StationRecord>();
    Table<PlatformRecord> platforms = std::vector<PlatformRecord>();
    Table<SignalRecord> signalRecords = std::vector<SignalRecord>();
    Table<TrackNodeRecord> trackNodes = std::vector<TrackNodeRecord>();
    Table<SignalStateRecord> signalStates = std::vector<SignalStateRecord>();
    Table<SignalTextureRecord> signalTextures = std::vector<SignalTextureRecord>();
    Table<TrackUsageRecord> reservations = std::vector<TrackUsageRecord>();
    Table<TrackUsageRecord> occupations = std::vector<TrackUsageRecord>();
    // Per train id, one answer per call pair, in order; a train without answers: absent.
    QHash<std::uint64_t, QList<Table<TrainLineStopRecord>>> lineStops;
    // Outer key: the train id. Each list entry answers one sizing call and the filling call after
    // it, so a test that captures twice needs two entries per train.
    QHash<std::uint64_t, QList<Table<std::uint64_t>>> paths;

    // One injected failure: the operation, on its sizing or its filling call, with this status.
    QByteArray failOperation;
    bool failFilling = false;
    SdkStatus failStatus = kNoFailure;
    bool nullStatusText = false;
    // Counts the sizing calls report instead of the tables' sizes (a library that claims more).
    QHash<QByteArray, std::uint32_t> claimedCounts;

    // In the order the library saw them, refused calls included; several tests compare the whole
    // list.
    QStringList calls; // "CopyTrains size", "CopyTrains fill", ...
    QList<SnapshotHandle> released;
    QStringList violations; // contract breaches seen by the library
    // Addresses from successful filling calls, in order. Tests compare them to see whether memory
    // was reused or became the table itself; they are not read through.
    QHash<QByteArray, QList<const void *>> filledBuffers;
    // Key: the operation followed by the train id, as in "CopyTrainPathTracks1". Value: the number
    // of sizing calls made so far for that pair.
    QHash<QByteArray, int> perTrainAnswer;
    int statusStringCalls = 0;
};

// The entry points are plain C functions without a context argument, so they find their state
// here. Set by init, cleared by cleanup, and not an owner.
FakeLibrary *fake = nullptr;

// The text holds characters outside ASCII on purpose: a conversion that took it for Latin-1 would
// not give the string the tests expect.
QByteArray statusText(SdkStatus status)
{
    return "texte de l’état " + QByteArray::number(status);
}

// Serves both halves of the protocol: a null buffer asks for the size, any other buffer is to be
// filled. The call is recorded before any check, so refused calls are listed too. Breaches are
// only collected here, because a failed check inside a library callback could not stop the test;
// cleanup reports them.
template <typename Record>
SdkStatus fakeCopy(const char *operation, SnapshotHandle snapshot, const Table<Record> &table, Record *buffer,
                   std::uint32_t capacity, std::uint32_t *count)
{
    const bool filling = buffer != nullptr;
    fake->calls << QString::fromLatin1(operation) + (filling ? " fill" : " size");
    if (snapshot != kSnapshot)
        fake->violations << QStringLiteral("%1 on a wrong handle").arg(operation);
    if (count == nullptr) {
        fake->violations << QStringLiteral("%1 without a count").arg(operation);
        return korvel::StatusInvalidArgument;
    }
    // Comes before the table is looked at, so the injected status wins over an absent table. The
    // count is left unwritten, as a failing library may leave it.
    if (fake->failOperation == operation && fake->failFilling == filling && fake->failStatus != kNoFailure)
        return fake->failStatus;

    if (!filling) {
        if (capacity != 0)
            fake->violations << QStringLiteral("%1 sizing with capacity %2").arg(operation).arg(capacity);
        if (!table) {
            *count = 777; // must not be taken for a size
            return korvel::StatusUnavailable;
        }
        *count = fake->claimedCounts.value(operation, std::uint32_t(table->size()));
        return korvel::StatusOk;
    }
    // A claim above the budget has to be refused after sizing, so reaching this point is a breach.
    // Returning also matters for memory: the real table is smaller than the claimed capacity, and
    // the copy below would read past it.
    if (fake->claimedCounts.contains(operation)) {
        fake->violations << QStringLiteral("%1 filled past the budget").arg(operation);
        return korvel::StatusBufferTooSmall;
    }
    // The capacity must be exactly the size given by the sizing call: for a table of three tracks
    // it is 3, neither less nor more.
    if (!table || capacity != table->size()) {
        fake->violations << QStringLiteral("%1 filling with capacity %2").arg(operation).arg(capacity);
        return korvel::StatusBufferTooSmall;
    }
    // Examined byte by byte, padding included, so memory recycled from an earlier capture must
    // have been cleared over its whole length. One breach is recorded per call, then the loop
    // stops.
    const auto *bytes = reinterpret_cast<const unsigned char *>(buffer);
    for (std::size_t i = 0; i < capacity * sizeof(Record); ++i) {
        if (bytes[i] != 0) {
            fake->violations << QStringLiteral("%1 buffer not zeroed").arg(operation);
            break;
        }
    }
    std::memcpy(static_cast<void *>(buffer), table->data(), capacity * sizeof(Record));
    fake->filledBuffers[operation] << buffer;
    *count = capacity + 1000; // the filling call's count is not read
    return korvel::StatusOk;
}

template <typename Record>
SdkStatus fakeTrainCopy(const char *operation, SnapshotHandle snapshot, std::uint64_t train,
                        const QHash<std::uint64_t, QList<Table<Record>>> &answers, Record *buffer,
                        std::uint32_t capacity, std::uint32_t *count)
{
    // The sizing call picks this train's next answer; the filling call reads the same one.
    const QByteArray key = operation + QByteArray::number(train);
    // A reference into the hash: a pair seen for the first time is inserted with 0, and the
    // increment below is kept for the next call.
    int &next = fake->perTrainAnswer[key];
    const QList<Table<Record>> list = answers.value(train);
    if (buffer == nullptr)
        ++next;
    // The counter is 1 after the first sizing call, hence the minus one. A train with two answers
    // gives the first to sizing call 1 and its fill and the second to sizing call 2; a third would
    // find no entry and read as absent. A filling call relies on a sizing call before it.
    const Table<Record> table = next - 1 < list.size() ? list.at(next - 1) : Table<Record>();
    return fakeCopy(operation, snapshot, table, buffer, capacity, count);
}

extern "C" {

// A capture starts from an open session and needs neither the version nor a process. These
// functions fill their slots in the table, and the ones with a status answer with a failure, so
// relying on them would show.
SdkStatus fakeGetVersion(VersionInfo *)
{
    return korvel::StatusFailed;
}

SdkStatus fakeOpenProcess(std::uint32_t, std::uint32_t, SessionHandle *)
{
    return korvel::StatusFailed;
}

void fakeCloseSession(SessionHandle) {}

SdkStatus fakeCaptureSnapshot(SessionHandle session, SnapshotHandle *snapshot)
{
    fake->calls << QStringLiteral("CaptureSnapshot");
    if (session != kSession)
        fake->violations << QStringLiteral("CaptureSnapshot on a wrong session");
    // Written whatever the status is. This lets a test combine a failing call with a handle that
    // still has to be released.
    if (fake->captureWritesHandle)
        *snapshot = kSnapshot;
    return fake->captureStatus;
}

SdkStatus fakeGetSnapshotInfo(SnapshotHandle snapshot, SnapshotInfo *info)
{
    fake->calls << QStringLiteral("GetSnapshotInfo");
    if (snapshot != kSnapshot)
        fake->violations << QStringLiteral("GetSnapshotInfo on a wrong handle");
    // On entry the size must be set and the rest zero, as a real caller has to prepare the struct.
    if (info->size != sizeof(SnapshotInfo))
        fake->violations << QStringLiteral("SnapshotInfo size %1").arg(info->size);
    for (const std::uint8_t byte : info->opaque) {
        if (byte != 0) {
            fake->violations << QStringLiteral("SnapshotInfo not zeroed");
            break;
        }
    }
    // Gives every byte a value that depends on its position: index 0 holds 1 and index 107 holds
    // 108. A test can then tell that the bytes reached the snapshot unshifted.
    for (std::size_t i = 0; i < sizeof(info->opaque); ++i)
        info->opaque[i] = std::uint8_t(i + 1);
    return fake->infoStatus;
}

void fakeReleaseSnapshot(SnapshotHandle snapshot)
{
    // The handle is noted without a check; the tests compare the list of released handles, which
    // also reveals a double or a missing release.
    fake->calls << QStringLiteral("ReleaseSnapshot");
    fake->released << snapshot;
}

const char *fakeStatusString(std::uint32_t status)
{
    ++fake->statusStringCalls;
    if (fake->nullStatusText)
        return nullptr;
    // Static, so the characters outlive the return. The next call overwrites them, which means a
    // caller has to copy the text before asking for another one.
    static QByteArray text;
    text = statusText(status);
    return text.constData();
}

// The last argument is pasted behind "fake->", so each function reads the table the current test
// has set at the time of the call. The name serves twice: for the function and, as text, for the
// operation recorded by fakeCopy.
#define FAKE_TABLE_COPY(name, Record, member)                                                                          \
    SdkStatus fake##name(SnapshotHandle snapshot, Record *buffer, std::uint32_t capacity, std::uint32_t *count)        \
    {                                                                                                                  \
        return fakeCopy(#name, snapshot, fake->member, buffer, capacity, count);                                       \
    }
FAKE_TABLE_COPY(CopyTrains, TrainRecord, trains)
FAKE_TABLE_COPY(CopyTrainServices, TrainServiceRecord, trainServices)
FAKE_TABLE_COPY(CopyTrainDetails, TrainDetailRecord, trainDetails)
FAKE_TABLE_COPY(CopyTracks, TrackRecord, tracks)
FAKE_TABLE_COPY(CopyStations, StationRecord, stations)
FAKE_TABLE_COPY(CopyPlatforms, PlatformRecord, platforms)
FAKE_TABLE_COPY(CopySignals, SignalRecord, signalRecords)
FAKE_TABLE_COPY(CopyTrackNodes, TrackNodeRecord, trackNodes)
FAKE_TABLE_COPY(CopySignalStates, SignalStateRecord, signalStates)
FAKE_TABLE_COPY(CopySignalTextures, SignalTextureRecord, signalTextures)
FAKE_TABLE_COPY(CopyTrackReservations, TrackUsageRecord, reservations)
FAKE_TABLE_COPY(CopyTrackOccupations, TrackUsageRecord, occupations)
#undef FAKE_TABLE_COPY

SdkStatus fakeCopyTrainLineStops(SnapshotHandle snapshot, std::uint64_t train, TrainLineStopRecord *buffer,
                                 std::uint32_t capacity, std::uint32_t *count)
{
    return fakeTrainCopy("CopyTrainLineStops", snapshot, train, fake->lineStops, buffer, capacity, count);
}

SdkStatus fakeCopyTrainPathTracks(SnapshotHandle snapshot, std::uint64_t train, std::uint64_t *buffer,
                                  std::uint32_t capacity, std::uint32_t *count)
{
    return fakeTrainCopy("CopyTrainPathTracks", snapshot, train, fake->paths, buffer, capacity, count);
}

} // extern "C"

// Built from the list of entry points itself, each slot receiving the function called "fake" plus
// the entry point's name. An entry point added to that list needs a function of that name and
// signature above, or this does not compile.
SdkFunctionTable fakeTable()
{
    SdkFunctionTable table;
#define FAKE_SLOT(name, ret, params, args) table.name = &fake##name;
    TARVO_SDK_ENTRY_POINTS(FAKE_SLOT)
#undef FAKE_SLOT
    return table;
}

// Records with recognisable contents.
TrainRecord train(std::uint64_t id, const char *name)
{
    TrainRecord record{};
    record.id = id;
    // Train 2 is thus on track 20, one of the tracks that fillEveryTable supplies.
    record.track = id * 10;
    record.speed = 12.5;
    record.flags = korvel::TrainPositioned | korvel::TrainSpeedAvailable;
    korvel::setRecordText(record.name, name);
    return record;
}

template <typename Record>
Record withId(std::uint64_t id)
{
    Record record{};
    record.id = id;
    // Everything behind the id, padding included, gets the id's low seven bits: 0x0a for id 10,
    // 0x74 for id 500. A lost or shifted byte then breaks the comparison. The record must start
    // with its 64-bit id and be plain data. Text arrays filled this way hold no NUL for these ids.
    std::memset(reinterpret_cast<unsigned char *>(&record) + sizeof(id), int(id & 0x7f), sizeof(Record) - sizeof(id));
    return record;
}

// Platforms of one group share their key, so the mark in the first opaque byte is what tells them
// apart and shows their order.
PlatformRecord platform(std::uint64_t key, std::uint8_t mark)
{
    PlatformRecord record{};
    record.groupKey = key;
    record.opaque[0] = mark;
    return record;
}

TrainLineStopRecord lineStop(std::uint64_t station)
{
    TrainLineStopRecord record{};
    record.station = station;
    return record;
}

TrackUsageRecord usage(std::uint64_t train, std::uint64_t track)
{
    return TrackUsageRecord{train, track, 0.25, 0.75};
}

// Every table present and non-empty, two trains with line stops and paths.
void fillEveryTable(FakeLibrary &library)
{
    // Two trains, so that the per-train calls are seen to repeat and a mix-up between trains
    // shows. The other tables hold one to three records, and the ids used in several tables, such
    // as track 10 or signal 500, agree.
    library.trains = std::vector<TrainRecord>{train(1, "Omnibus 1"), train(2, "Fret 2")};
    library.trainServices = std::vector<TrainServiceRecord>{withId<TrainServiceRecord>(1)};
    library.trainDetails = std::vector<TrainDetailRecord>{withId<TrainDetailRecord>(1), withId<TrainDetailRecord>(2)};
    library.tracks = std::vector<TrackRecord>{withId<TrackRecord>(10), withId<TrackRecord>(20), withId<TrackRecord>(30)};
    library.stations = std::vector<StationRecord>{withId<StationRecord>(100)};
    library.platforms = std::vector<PlatformRecord>{platform(100, 1), platform(100, 2)};
    library.signalRecords = std::vector<SignalRecord>{withId<SignalRecord>(500), withId<SignalRecord>(501)};
    library.trackNodes = std::vector<TrackNodeRecord>{withId<TrackNodeRecord>(10), withId<TrackNodeRecord>(20)};
    library.signalStates = std::vector<SignalStateRecord>{withId<SignalStateRecord>(500)};
    library.signalTextures = std::vector<SignalTextureRecord>{withId<SignalTextureRecord>(500)};
    library.reservations = std::vector<TrackUsageRecord>{usage(1, 10)};
    library.occupations = std::vector<TrackUsageRecord>{usage(1, 10), usage(2, 20)};
    // One answer per train is enough for one capture. Tests that capture twice and look at these
    // lists append a second one; without it the lists would read as absent the second time.
    library.lineStops.insert(1, {std::vector<TrainLineStopRecord>{lineStop(100), lineStop(101)}});
    library.lineStops.insert(2, {std::vector<TrainLineStopRecord>{lineStop(102)}});
    library.paths.insert(1, {std::vector<std::uint64_t>{10, 20, 30}});
    library.paths.insert(2, {std::vector<std::uint64_t>{20}});
}

// Sizes first, then the raw bytes, so padding and fields nobody names are compared as well. The
// test for empty comes before begin() is dereferenced, which an empty container does not allow.
template <typename Container, typename Record>
bool sameRecords(const Container &copied, const std::vector<Record> &original)
{
    return std::size_t(copied.size()) == original.size()
        && (original.empty() || std::memcmp(&*copied.begin(), original.data(), original.size() * sizeof(Record)) == 0);
}

// The signal images are kept as what is read of them: given back as records, they are the
// library's with the bytes never read zeroed.
bool sameRecords(const tarvo::TextureTable &copied, const std::vector<SignalTextureRecord> &original)
{
    if (copied.size() != original.size())
        return false;
    // Two working copies: one holds what the library gave, the other starts zeroed and receives
    // the records rebuilt from the table.
    std::vector<SignalTextureRecord> expected = original, made(original.size());
    for (SignalTextureRecord &record : expected) {
        std::memset(record.opaque0, 0, sizeof record.opaque0);
        std::memset(record.opaque1, 0, sizeof record.opaque1);
        // Whatever follows the text is cleared: a path of 5 characters keeps bytes 0 to 4. Without
        // a NUL in the array the length is the full size, and the memset covers 0 bytes.
        const std::size_t length = korvel::recordText(record.texturePath).size();
        std::memset(record.texturePath + length, 0, sizeof record.texturePath - length);
    }
    // Asks for the whole table, from the first record on. The destination already has room for
    // copied.size() records, because the sizes were compared above.
    copied.canonicalRecords(0, copied.size(), made.data());
    return expected.empty()
        || std::memcmp(made.data(), expected.data(), expected.size() * sizeof(SignalTextureRecord)) == 0;
}

// A successful capture leaves error empty; a caught one leaves snapshot null. The result owns the
// snapshot, so dropping it is what gives the snapshot back to its pool.
struct CaptureResult {
    tarvo::SnapshotPtr snapshot;
    std::optional<tarvo::Exception> error;
};

// Turns a thrown tarvo::Exception into a value so that a test can go on and inspect it. Previous
// has an effect only together with a pool: without one, the overload taking the session alone is
// called. The budget tests call captureSnapshot directly, since they examine a different exception
// type.
CaptureResult capture(tarvo::SnapshotPool *pool = nullptr, const tarvo::Snapshot *previous = nullptr)
{
    CaptureResult result;
    try {
        result.snapshot = pool ? tarvo::captureSnapshot(kSession, *pool, previous) : tarvo::captureSnapshot(kSession);
    } catch (const tarvo::Exception &e) {
        result.error = e;
    }
    return result;
}

// The byte at `offset` (negative: the last) of the first record of the table `name`
// ("CopyTrains", …) set to `mark`.
void changeOneByte(FakeLibrary &library, const QByteArray &name, int offset, unsigned char mark)
{
    // One generic lambda for all record types. The table must be present and hold at least one
    // record, as it does after fillEveryTable, because the first record is accessed without a
    // check.
    const auto change = [&](auto &table) {
        auto *bytes = reinterpret_cast<unsigned char *>(table->data());
        bytes[offset < 0 ? sizeof(table->front()) - 1 : std::size_t(offset)] = mark;
    };
    // Platforms are not offered: the snapshot keeps them in groups by key, not as a table that
    // could be shared. QFAIL leaves this helper, not the calling test.
    if (name == "CopyTrains") change(library.trains);
    else if (name == "CopyTrainServices") change(library.trainServices);
    else if (name == "CopyTrainDetails") change(library.trainDetails);
    else if (name == "CopyTracks") change(library.tracks);
    else if (name == "CopyStations") change(library.stations);
    else if (name == "CopySignals") change(library.signalRecords);
    else if (name == "CopyTrackNodes") change(library.trackNodes);
    else if (name == "CopySignalStates") change(library.signalStates);
    else if (name == "CopySignalTextures") change(library.signalTextures);
    else QFAIL("no such table");
}

// For each table kept as records: whether `now` shares it with `before`, and whether `now` holds
// exactly what the library holds.
struct TableCheck {
    QByteArray name;
    bool shared;
    bool asInLibrary;
};

// Each table of the library must be present, since the optional is dereferenced. For the signal
// images sameRecords picks its TextureTable overload, which ignores the bytes the snapshot drops;
// the other tables are compared byte for byte.
QList<TableCheck> checkTables(const tarvo::Snapshot &now, const tarvo::Snapshot &before, const FakeLibrary &library)
{
    QList<TableCheck> checks;
    const auto check = [&](const char *name, const auto &table, const auto &previous, const auto &original) {
        checks.append({name, table.sharesRecordsWith(previous), sameRecords(table, *original)});
    };
    check("CopyTrains", now.trains, before.trains, library.trains);
    check("CopyTrainServices", now.trainServices, before.trainServices, library.trainServices);
    check("CopyTrainDetails", now.trainDetails, before.trainDetails, library.trainDetails);
    check("CopyTracks", now.tracks, before.tracks, library.tracks);
    check("CopyStations", now.stations, before.stations, library.stations);
    check("CopySignals", now.signalRecords, before.signalRecords, library.signalRecords);
    check("CopyTrackNodes", now.trackNodes, before.trackNodes, library.trackNodes);
    check("CopySignalStates", now.signalStates, before.signalStates, library.signalStates);
    check("CopySignalTextures", now.signalTextures, before.signalTextures, library.signalTextures);
    return checks;
}

} // namespace

class SnapshotCaptureTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void capturesEveryTableInOrder();
    void emptyTablesCostOneCall();
    void failureAtEveryCall_data();
    void failureAtEveryCall();
    void captureFailureReleasesAWrittenHandle_data();
    void captureFailureReleasesAWrittenHandle();
    void requiredTableAbsent_data();
    void requiredTableAbsent();
    void platformsAbsent();
    void platformsGroupedInTableOrder();
    void duplicateIds();
    void perTrainListsAbsentVersusEmpty();
    void usageTablesAbsentVersusEmpty_data();
    void usageTablesAbsentVersusEmpty();
    void textArrayFullToItsLastByte();
    void missingStatusTextReadsAsEmpty();
    void checkStatusZeroDoesNothing();
    void exceptionText();
    void recycledSnapshotHoldsOnlyTheNewCapture();
    void heldSnapshotIsNeverRefilled();
    void recycledIndexFollowsNewIds_data();
    void recycledIndexFollowsNewIds();
    void failedCaptureLeavesThePoolAsItWas();
    void copiedTableIsSharedUntilRefilled();
    void unchangedTableIsSharedWithThePreviousCapture_data();
    void unchangedTableIsSharedWithThePreviousCapture();
    void poolKeepsAtMostItsSpares();
    void snapshotOutlivesItsPool();
    void overBudgetIsRefusedBeforeAllocating_data();
    void overBudgetIsRefusedBeforeAllocating();
    void atTheBudgetIsAccepted();
    void goodCaptureAfterARefusal();

private:
    // One object for all tests, replaced by init, so its address stays valid for the fake pointer
    // throughout a test.
    FakeLibrary library;
};

// QtTest runs this before every test function and before every data row.
void SnapshotCaptureTest::init()
{
    // Assigning a new object clears recorded calls, answers and injected failures, so no row
    // depends on the one before it.
    library = FakeLibrary();
    fake = &library;
    // The forwarding functions lead into this process's fake.
    tarvo::detail::sdkTable = fakeTable();
}

void SnapshotCaptureTest::cleanup()
{
    // Every test thereby checks the calling contract too, without mentioning it: handles,
    // capacities and zeroed buffers are judged here.
    QVERIFY2(library.violations.isEmpty(), qPrintable(library.violations.join(QLatin1Char('\n'))));
    // The default table is put back so that the forwarding functions no longer lead to functions
    // that need the fake pointer.
    tarvo::detail::sdkTable = SdkFunctionTable();
    fake = nullptr;
}

void SnapshotCaptureTest::capturesEveryTableInOrder()
{
    fillEveryTable(library);
    const CaptureResult result = capture();
    QVERIFY(!result.error);
    QVERIFY(result.snapshot);
    const tarvo::Snapshot &s = *result.snapshot;

    // The order is part of what is tested. With every table non-empty each copy costs two calls: 2
    // to begin, 20 for the ten tables, 4 for each of the two trains, 4 for the usage tables and 1
    // release, 35 in all. Line stops and path of one train come together before the next train.
    const QStringList expectedCalls = {
        "CaptureSnapshot", "GetSnapshotInfo",
        "CopyTrains size", "CopyTrains fill", "CopyTrainServices size", "CopyTrainServices fill",
        "CopyTrainDetails size", "CopyTrainDetails fill", "CopyTracks size", "CopyTracks fill",
        "CopyStations size", "CopyStations fill", "CopyPlatforms size", "CopyPlatforms fill",
        "CopySignals size", "CopySignals fill", "CopyTrackNodes size", "CopyTrackNodes fill",
        "CopySignalStates size", "CopySignalStates fill", "CopySignalTextures size", "CopySignalTextures fill",
        "CopyTrainLineStops size", "CopyTrainLineStops fill", "CopyTrainPathTracks size", "CopyTrainPathTracks fill",
        "CopyTrainLineStops size", "CopyTrainLineStops fill", "CopyTrainPathTracks size", "CopyTrainPathTracks fill",
        "CopyTrackReservations size", "CopyTrackReservations fill",
        "CopyTrackOccupations size", "CopyTrackOccupations fill",
        "ReleaseSnapshot",
    };
    QCOMPARE(library.calls, expectedCalls);
    QCOMPARE(library.released, QList<SnapshotHandle>{kSnapshot});
    // A capture without failure has no reason to ask for a status text.
    QCOMPARE(library.statusStringCalls, 0);

    QCOMPARE(s.info.size, std::uint32_t(sizeof(SnapshotInfo)));
    QCOMPARE(s.info.opaque[0], std::uint8_t(1));
    QCOMPARE(s.info.opaque[107], std::uint8_t(108));

    QVERIFY(sameRecords(s.trains, *library.trains));
    QVERIFY(sameRecords(s.trainServices, *library.trainServices));
    QVERIFY(sameRecords(s.trainDetails, *library.trainDetails));
    QVERIFY(sameRecords(s.tracks, *library.tracks));
    QVERIFY(sameRecords(s.stations, *library.stations));
    QVERIFY(sameRecords(s.signalRecords, *library.signalRecords));
    QVERIFY(sameRecords(s.trackNodes, *library.trackNodes));
    QVERIFY(sameRecords(s.signalStates, *library.signalStates));
    QVERIFY(sameRecords(s.signalTextures, *library.signalTextures));
    // Usage tables are optional in the snapshot, so presence is tested before the table is
    // dereferenced.
    QVERIFY(s.reservations && sameRecords(*s.reservations, *library.reservations));
    QVERIFY(s.occupations && sameRecords(*s.occupations, *library.occupations));
    QVERIFY(sameRecords(s.lineStopsByTrain.value(1), *library.lineStops[1][0]));
    QVERIFY(sameRecords(s.lineStopsByTrain.value(2), *library.lineStops[2][0]));
    QCOMPARE(s.pathTracksByTrain.value(1), (std::vector<std::uint64_t>{10, 20, 30}));
    QCOMPARE(s.pathTracksByTrain.value(2), (std::vector<std::uint64_t>{20}));

    // The buffer the library filled is the table itself: one allocation, no copy after it.
    QCOMPARE(static_cast<const void *>(s.trains.data()), library.filledBuffers["CopyTrains"].value(0));
    QCOMPARE(static_cast<const void *>(s.tracks.data()), library.filledBuffers["CopyTracks"].value(0));
    QCOMPARE(static_cast<const void *>(s.occupations->data()), library.filledBuffers["CopyTrackOccupations"].value(0));
    // The first recorded path buffer belongs to train 1, because trains are visited in table
    // order.
    QCOMPARE(static_cast<const void *>(s.pathTracksByTrain.find(1)->data()),
             library.filledBuffers["CopyTrainPathTracks"].value(0));

    // Every required table is indexed by id.
    QCOMPARE(s.trains.find(2)->id, std::uint64_t(2));
    // Addresses are compared, not contents: find has to return the record inside the table and not
    // a copy of it.
    QCOMPARE(s.tracks.find(30), &s.tracks[2]);
    QCOMPARE(s.signalRecords.find(501), &s.signalRecords[1]);
    QCOMPARE(s.trackNodes.find(20), &s.trackNodes[1]);
    QCOMPARE(s.trainServices.find(1), &s.trainServices[0]);
    QCOMPARE(s.trainDetails.find(2), &s.trainDetails[1]);
    QCOMPARE(s.stations.find(100), &s.stations[0]);
    QCOMPARE(s.signalStates.find(500), &s.signalStates[0]);
    QCOMPARE(s.signalTextures.find(500), &s.signalTextures[0]);
    // An id that occurs nowhere gives a null pointer, which callers must expect.
    QVERIFY(s.tracks.find(11) == nullptr);
}

void SnapshotCaptureTest::emptyTablesCostOneCall()
{
    library.trains = std::vector<TrainRecord>{train(4, "Seul")};
    // An empty list is an answer of size 0. Leaving the train out of the hash would instead mean
    // that the list is absent.
    library.lineStops.insert(4, {std::vector<TrainLineStopRecord>()});
    library.paths.insert(4, {std::vector<std::uint64_t>()});

    const CaptureResult result = capture();
    QVERIFY(!result.error);
    // Only the trains hold a record, so theirs is the only filling call. For the other tables the
    // size 0 already says everything, and a second call would be wasted.
    const QStringList expectedCalls = {
        "CaptureSnapshot", "GetSnapshotInfo",
        "CopyTrains size", "CopyTrains fill", "CopyTrainServices size", "CopyTrainDetails size",
        "CopyTracks size", "CopyStations size", "CopyPlatforms size", "CopySignals size",
        "CopyTrackNodes size", "CopySignalStates size", "CopySignalTextures size",
        "CopyTrainLineStops size", "CopyTrainPathTracks size",
        "CopyTrackReservations size", "CopyTrackOccupations size",
        "ReleaseSnapshot",
    };
    QCOMPARE(library.calls, expectedCalls);
    const tarvo::Snapshot &s = *result.snapshot;
    QCOMPARE(s.trains.size(), std::size_t(1));
    QVERIFY(s.tracks.empty() && s.signalTextures.empty() && s.platformsByKey.isEmpty());
    // Looking up an id in an empty table is allowed and finds nothing, not even for id 0.
    QVERIFY(s.tracks.find(0) == nullptr);
    // Empty usage tables are still present; usageTablesAbsentVersusEmpty covers the difference.
    QVERIFY(s.reservations && s.reservations->empty());
    QVERIFY(s.occupations && s.occupations->empty());
}

void SnapshotCaptureTest::failureAtEveryCall_data()
{
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<bool>("filling");
    QTest::addColumn<SdkStatus>("status");

    const QByteArray copies[] = {
        "CopyTrains", "CopyTrainServices", "CopyTrainDetails", "CopyTracks", "CopyStations",
        "CopyPlatforms", "CopySignals", "CopyTrackNodes", "CopySignalStates", "CopySignalTextures",
        "CopyTrainLineStops", "CopyTrainPathTracks", "CopyTrackReservations", "CopyTrackOccupations",
    };
    // These two are single calls without a sizing and a filling half, so they have one row each.
    QTest::newRow("CaptureSnapshot") << QByteArray("CaptureSnapshot") << false << SdkStatus(korvel::StatusProcessGone);
    QTest::newRow("GetSnapshotInfo") << QByteArray("GetSnapshotInfo") << false << SdkStatus(korvel::StatusFailed);
    // Fourteen copies failing on either half make 28 rows; with the two single calls and the two
    // rows for status 8 there are 32.
    for (const QByteArray &copy : copies) {
        QTest::newRow(copy + " sizing") << copy << false << SdkStatus(korvel::StatusInvalidHandle);
        QTest::newRow(copy + " filling") << copy << true << SdkStatus(korvel::StatusBufferTooSmall);
    }
    // 8 means "absent" only on a sizing call.
    QTest::newRow("CopyTrackOccupations filling 8") << QByteArray("CopyTrackOccupations") << true
                                                    << SdkStatus(korvel::StatusUnavailable);
    // A per-train copy as well: its absence is accepted on sizing, so this row makes sure that the
    // tolerance does not extend to the filling call.
    QTest::newRow("CopyTrainPathTracks filling 8") << QByteArray("CopyTrainPathTracks") << true
                                                   << SdkStatus(korvel::StatusUnavailable);
}

void SnapshotCaptureTest::failureAtEveryCall()
{
    QFETCH(QByteArray, operation);
    QFETCH(bool, filling);
    QFETCH(SdkStatus, status);

    fillEveryTable(library);
    // The capture and info calls do not go through fakeCopy and take their status from fields of
    // their own. The injection set below has no effect on them, as fakeCopy is never called with
    // their names.
    if (operation == "CaptureSnapshot")
        library.captureStatus = status;
    else if (operation == "GetSnapshotInfo")
        library.infoStatus = status;
    library.failOperation = operation;
    library.failFilling = filling;
    library.failStatus = status;

    const CaptureResult result = capture();
    QVERIFY(!result.snapshot);
    QVERIFY(result.error);
    // The exception has to carry the library's status, the operation's name without its prefix and
    // the library's text, each readable on its own.
    QCOMPARE(result.error->status(), std::int32_t(status));
    QCOMPARE(result.error->operation(), QString::fromLatin1(operation));
    QCOMPARE(result.error->detail(), QString::fromUtf8(statusText(status)));
    // what() is the operation and the text joined by a colon and a space, as UTF-8 bytes.
    QCOMPARE(QByteArray(result.error->what()), operation + ": " + statusText(status));

    // Released exactly once, last, and nothing was called after the failure.
    QCOMPARE(library.released, QList<SnapshotHandle>{kSnapshot});
    QCOMPARE(library.calls.last(), QStringLiteral("ReleaseSnapshot"));
    // Rebuilds the entry as the fake records it; only the copies carry a suffix for their half.
    const QString failedCall = QString::fromLatin1(operation)
        + (operation.startsWith("Copy") ? (filling ? " fill" : " size") : "");
    // The last entry is the release, so the failed call must be the one before it. indexOf gives
    // the first occurrence, which also shows that a per-train copy failed at the first train and
    // was not tried for the second.
    QCOMPARE(library.calls.indexOf(failedCall), library.calls.size() - 2);
}

void SnapshotCaptureTest::captureFailureReleasesAWrittenHandle_data()
{
    QTest::addColumn<bool>("writesHandle");
    QTest::newRow("handle written") << true;
    QTest::newRow("no handle") << false;
}

void SnapshotCaptureTest::captureFailureReleasesAWrittenHandle()
{
    QFETCH(bool, writesHandle);
    library.captureStatus = korvel::StatusNotAGame;
    library.captureWritesHandle = writesHandle;

    const CaptureResult result = capture();
    QVERIFY(result.error);
    QCOMPARE(QByteArray(result.error->what()), "CaptureSnapshot: " + statusText(korvel::StatusNotAGame));
    // A handle that was handed out has to be released even though the call failed. If none was
    // written there is nothing to release, and a release with an unset handle would appear in the
    // list.
    QCOMPARE(library.released, writesHandle ? QList<SnapshotHandle>{kSnapshot} : QList<SnapshotHandle>());
    // The failure ends the capture at once; the info is not requested for a snapshot that was
    // never made.
    QVERIFY(!library.calls.contains(QStringLiteral("GetSnapshotInfo")));
}

void SnapshotCaptureTest::requiredTableAbsent_data()
{
    QTest::addColumn<QByteArray>("operation");
    // Platforms are missing from this list because their absence is reported with a text of its
    // own. The per-train lists and the usage tables may be absent without an error.
    for (const char *operation : {"CopyTrains", "CopyTrainServices", "CopyTrainDetails", "CopyTracks", "CopyStations",
                                  "CopySignals", "CopyTrackNodes", "CopySignalStates", "CopySignalTextures"})
        QTest::newRow(operation) << QByteArray(operation);
}

void SnapshotCaptureTest::requiredTableAbsent()
{
    QFETCH(QByteArray, operation);
    fillEveryTable(library);
    // An optional that was reset makes the fake answer the sizing call with StatusUnavailable,
    // which is not the same as a table of size 0.
    if (operation == "CopyTrains")
        library.trains.reset();
    else if (operation == "CopyTrainServices")
        library.trainServices.reset();
    else if (operation == "CopyTrainDetails")
        library.trainDetails.reset();
    else if (operation == "CopyTracks")
        library.tracks.reset();
    else if (operation == "CopyStations")
        library.stations.reset();
    else if (operation == "CopySignals")
        library.signalRecords.reset();
    else if (operation == "CopyTrackNodes")
        library.trackNodes.reset();
    else if (operation == "CopySignalStates")
        library.signalStates.reset();
    else if (operation == "CopySignalTextures")
        library.signalTextures.reset();

    const CaptureResult result = capture();
    QVERIFY(result.error);
    QCOMPARE(result.error->status(), std::int32_t(korvel::StatusUnavailable));
    QCOMPARE(QByteArray(result.error->what()), operation + ": " + statusText(korvel::StatusUnavailable));
    QCOMPARE(library.released, QList<SnapshotHandle>{kSnapshot});
    // The entry before the release is the sizing call: the capture stopped there and never offered
    // a buffer for the absent table.
    QCOMPARE(library.calls.at(library.calls.size() - 2), QString::fromLatin1(operation + " size"));
}

void SnapshotCaptureTest::platformsAbsent()
{
    fillEveryTable(library);
    library.platforms.reset();

    const CaptureResult result = capture();
    QVERIFY(result.error);
    QCOMPARE(result.error->status(), std::int32_t(korvel::StatusUnavailable));
    QCOMPARE(result.error->operation(), QStringLiteral("CopyPlatforms"));
    // A fixed text takes the place of the library's status text, unlike for the other required
    // tables. The status itself is still the one for unavailable.
    QCOMPARE(result.error->detail(), QStringLiteral("Platform catalog unavailable"));
    QCOMPARE(QByteArray(result.error->what()), QByteArray("CopyPlatforms: Platform catalog unavailable"));
    QCOMPARE(library.released, QList<SnapshotHandle>{kSnapshot});
    // Signals come right after the platforms, so a missing entry shows that the capture stopped at
    // the platforms.
    QVERIFY(!library.calls.contains(QStringLiteral("CopySignals size")));
}

void SnapshotCaptureTest::platformsGroupedInTableOrder()
{
    // The keys are interleaved so that order within a group can be told from mere grouping. Marks
    // 1 to 6 number the table: key 5 gets 1, 3, 5, key 3 gets 2, 4, and key 0 is a group like any
    // other.
    library.platforms = std::vector<PlatformRecord>{platform(5, 1), platform(3, 2), platform(5, 3), platform(3, 4),
                                                    platform(5, 5), platform(0, 6)};
    const CaptureResult result = capture();
    QVERIFY(!result.error);
    const auto &groups = result.snapshot->platformsByKey;
    QCOMPARE(groups.size(), 3);
    const auto marks = [&](std::uint64_t key) {
        QList<int> list;
        for (const PlatformRecord &record : groups.value(key))
            list << record.opaque[0];
        return list;
    };
    QCOMPARE(marks(5), (QList<int>{1, 3, 5}));
    QCOMPARE(marks(3), (QList<int>{2, 4}));
    QCOMPARE(marks(0), (QList<int>{6}));
}

void SnapshotCaptureTest::duplicateIds()
{
    // Id 7 occurs twice with another train in between, so the two cannot be treated as neighbours.
    library.trains = std::vector<TrainRecord>{train(7, "premier"), train(9, "autre"), train(7, "second")};
    library.tracks = std::vector<TrackRecord>{TrackRecord{30, 1, 10.0}, TrackRecord{30, 2, 20.0}};
    // Train 7 is visited twice and so needs two answers; the second visit gets the second list.
    // Train 9 has line stops but no path.
    library.lineStops.insert(7, {std::vector<TrainLineStopRecord>{lineStop(1), lineStop(2)},
                                 std::vector<TrainLineStopRecord>{lineStop(3)}});
    library.lineStops.insert(9, {std::vector<TrainLineStopRecord>{lineStop(4)}});
    library.paths.insert(7, {std::vector<std::uint64_t>{10, 11}, std::vector<std::uint64_t>{20}});

    const CaptureResult result = capture();
    QVERIFY(!result.error);
    const tarvo::Snapshot &s = *result.snapshot;
    QCOMPARE(s.trains.size(), std::size_t(3));
    // For a repeated id, find leads to the first record. The later one stays in the table and can
    // be reached by position only.
    QCOMPARE(s.trains.find(7), &s.trains[0]);
    QCOMPARE(korvel::recordText(s.trains.find(7)->name), std::string_view("premier"));
    QCOMPARE(s.tracks.find(30)->stationId, std::uint64_t(1));

    // The line stops of both records with id 7 are joined in table order: 1 and 2 from the first
    // visit, then 3 from the second. The stop of train 9, copied in between, must not slip in.
    QList<std::uint64_t> stations;
    for (const TrainLineStopRecord &stop : s.lineStopsByTrain.value(7))
        stations << stop.station;
    QCOMPARE(stations, (QList<std::uint64_t>{1, 2, 3}));
    QCOMPARE(s.lineStopsByTrain.value(9).size(), std::size_t(1));
    // Paths follow the other rule: the first one for an id is kept and later ones are not
    // appended.
    QCOMPARE(s.pathTracksByTrain.value(7), (std::vector<std::uint64_t>{10, 11}));
    QVERIFY(!s.pathTracksByTrain.contains(9));
    // The second train's path is still copied (two calls), then dropped.
    QCOMPARE(library.calls.count(QStringLiteral("CopyTrainPathTracks fill")), 2);
}

void SnapshotCaptureTest::perTrainListsAbsentVersusEmpty()
{
    // Train 1 has no answers at all, train 2 has empty ones.
    library.trains = std::vector<TrainRecord>{train(1, "sans rien"), train(2, "listes vides")};
    library.lineStops.insert(2, {std::vector<TrainLineStopRecord>()});
    library.paths.insert(2, {std::vector<std::uint64_t>()});

    const CaptureResult result = capture();
    QVERIFY(!result.error);
    const tarvo::Snapshot &s = *result.snapshot;
    // Absent means no entry under the train's id, empty means an entry holding nothing. value()
    // returns an empty list in both cases, so contains() is needed to tell them apart.
    QVERIFY(!s.lineStopsByTrain.contains(1));
    QVERIFY(!s.pathTracksByTrain.contains(1));
    QVERIFY(s.lineStopsByTrain.contains(2));
    QVERIFY(s.lineStopsByTrain.value(2).empty());
    QVERIFY(s.pathTracksByTrain.contains(2));
    QVERIFY(s.pathTracksByTrain.value(2).empty());
}

void SnapshotCaptureTest::usageTablesAbsentVersusEmpty_data()
{
    QTest::addColumn<int>("reservations"); // -1 absent, else the number of records
    QTest::addColumn<int>("occupations");
    QTest::newRow("both absent") << -1 << -1;
    QTest::newRow("reservations empty, occupations absent") << 0 << -1;
    QTest::newRow("reservations absent, occupations empty") << -1 << 0;
    QTest::newRow("both present") << 2 << 3;
}

void SnapshotCaptureTest::usageTablesAbsentVersusEmpty()
{
    QFETCH(int, reservations);
    QFETCH(int, occupations);
    // -1 gives an absent table and 0 an empty one. A count of 2 gives records for train 1 on
    // tracks 10 and 11.
    const auto table = [](int count) {
        if (count < 0)
            return Table<TrackUsageRecord>();
        std::vector<TrackUsageRecord> records;
        for (int i = 0; i < count; ++i)
            records.push_back(usage(1, 10 + i));
        return Table<TrackUsageRecord>(records);
    };
    library.reservations = table(reservations);
    library.occupations = table(occupations);

    const CaptureResult result = capture();
    QVERIFY(!result.error);
    const tarvo::Snapshot &s = *result.snapshot;
    // An absent usage table is no error: the capture succeeds and the optional stays without a
    // value, while an empty table gives one with no records.
    QCOMPARE(s.reservations.has_value(), reservations >= 0);
    QCOMPARE(s.occupations.has_value(), occupations >= 0);
    if (reservations >= 0)
        QVERIFY(sameRecords(*s.reservations, *library.reservations));
    if (occupations >= 0)
        QVERIFY(sameRecords(*s.occupations, *library.occupations));
    QCOMPARE(library.released, QList<SnapshotHandle>{kSnapshot});
}

void SnapshotCaptureTest::textArrayFullToItsLastByte()
{
    // The bytes after each name are the next record's id: nothing there is NUL.
    TrainRecord first = train(0x4141414141414141ull, "");
    // The whole array is filled, with no terminator. A reader that searched for a NUL beyond the
    // array would run on into the next record.
    std::memset(first.name, 'x', sizeof(first.name));
    library.trains = std::vector<TrainRecord>{first, train(0x4242424242424242ull, "suivant")};
    StationRecord station{};
    station.id = 0x4343434343434343ull;
    std::memset(station.name, 'g', sizeof(station.name));
    // The same station twice, so that the first name is followed by an id without a zero byte and
    // not by the end of the table.
    library.stations = std::vector<StationRecord>{station, station};

    const CaptureResult result = capture();
    QVERIFY(!result.error);
    const std::string_view name = korvel::recordText(result.snapshot->trains[0].name);
    // 264 is the full length of the name array: the text ends where the array does, with no
    // character lost or gained.
    QCOMPARE(name.size(), std::size_t(264));
    QCOMPARE(name, std::string_view(std::string(264, 'x')));
    QCOMPARE(korvel::recordText(result.snapshot->stations[0].name), std::string_view(std::string(264, 'g')));
    QCOMPARE(korvel::recordText(result.snapshot->trains[1].name), std::string_view("suivant"));
}

void SnapshotCaptureTest::missingStatusTextReadsAsEmpty()
{
    fillEveryTable(library);
    // failFilling keeps its default, so it is the sizing call that fails.
    library.failOperation = "CopyTracks";
    library.failStatus = korvel::StatusFailed;
    library.nullStatusText = true;

    const CaptureResult result = capture();
    QVERIFY(result.error);
    QCOMPARE(result.error->detail(), QString());
    // A null text from the library is read as an empty one. The separator remains, and what()
    // still names the operation.
    QCOMPARE(QByteArray(result.error->what()), QByteArray("CopyTracks: "));
    QCOMPARE(library.released, QList<SnapshotHandle>{kSnapshot});
}

void SnapshotCaptureTest::checkStatusZeroDoesNothing()
{
    tarvo::checkStatus(korvel::StatusOk, "CopyTrains");
    // Status 0 returns without a request for text. This path runs after every successful call of a
    // capture.
    QCOMPARE(library.statusStringCalls, 0);
    QVERIFY_THROWS_EXCEPTION(tarvo::Exception, tarvo::checkStatus(korvel::StatusNoSuchProcess, "OpenProcess"));
    // One failure costs one request for text, not one per accessor.
    QCOMPARE(library.statusStringCalls, 1);
}

void SnapshotCaptureTest::exceptionText()
{
    // A negative status next to the library's own shows that status() is signed; the title and
    // detail are free texts with accents and quotation marks.
    const tarvo::Exception error(-2, QStringLiteral("KorvelSDK 0.7.x required"), QStringLiteral("état « refusé » — ü"));
    QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("KorvelSDK 0.7.x required: état « refusé » — ü"));
    QCOMPARE(error.status(), -2);
    // Read through the base class too, as a general handler would, and the bytes must be the same
    // UTF-8 text.
    const std::runtime_error &base = error;
    QCOMPARE(QByteArray(base.what()), QStringLiteral("KorvelSDK 0.7.x required: état « refusé » — ü").toUtf8());
}

void SnapshotCaptureTest::recycledSnapshotHoldsOnlyTheNewCapture()
{
    fillEveryTable(library);
    // Second answers per train: train 1 has no line stops and an empty path, train 2 keeps both.
    library.lineStops[1] << std::nullopt;
    // The lists under each id are used up in order, one per capture, whatever position the train
    // has in the table.
    library.lineStops[2] << std::vector<TrainLineStopRecord>{lineStop(200), lineStop(201), lineStop(202)};
    library.paths[1] << std::vector<std::uint64_t>();
    library.paths[2] << std::nullopt;
    const auto pool = tarvo::SnapshotPool::create();

    CaptureResult first = capture(pool.get());
    QVERIFY(!first.error);
    // Dropping the last pointer does not free the snapshot: it goes back to the pool and becomes
    // the spare that the next capture refills.
    first.snapshot.reset();
    QCOMPARE(pool->spareCount(), std::size_t(1));

    // Every table changes: new bytes, other sizes, tables that become absent or empty.
    library.trains = std::vector<TrainRecord>{train(2, "Fret 2 bis"), train(1, "Omnibus 1 bis")};
    library.trainServices = std::vector<TrainServiceRecord>();
    library.tracks = std::vector<TrackRecord>{withId<TrackRecord>(40), withId<TrackRecord>(10)};
    library.platforms = std::vector<PlatformRecord>{platform(300, 9)};
    library.signalTextures = std::vector<SignalTextureRecord>{withId<SignalTextureRecord>(501)};
    library.signalStates = std::vector<SignalStateRecord>{withId<SignalStateRecord>(501), withId<SignalStateRecord>(500)};
    library.reservations = std::nullopt;
    library.occupations = std::vector<TrackUsageRecord>();

    const CaptureResult second = capture(pool.get());
    QVERIFY(!second.error);
    // The spare was taken for this capture and is in use, so the pool holds none.
    QCOMPARE(pool->spareCount(), std::size_t(0));
    const tarvo::Snapshot &s = *second.snapshot;
    // The same memory, refilled (the fake library also checks that every buffer came zeroed).
    QCOMPARE(library.filledBuffers["CopyTrains"].value(1), library.filledBuffers["CopyTrains"].value(0));
    // The signal images are copied into the buffer the pool lends to every capture.
    QCOMPARE(library.filledBuffers["CopySignalTextures"].value(1), library.filledBuffers["CopySignalTextures"].value(0));

    QVERIFY(sameRecords(s.trains, *library.trains));
    QVERIFY(sameRecords(s.trainServices, *library.trainServices));
    QVERIFY(sameRecords(s.tracks, *library.tracks));
    QVERIFY(sameRecords(s.signalTextures, *library.signalTextures));
    QVERIFY(sameRecords(s.signalStates, *library.signalStates));
    // The one required table that stays as it was, with two records; it has to be right after
    // recycling just like the changed ones.
    QVERIFY(sameRecords(s.signalRecords, *library.signalRecords));
    // The groups are replaced and not added to: key 100 from the first capture must be gone.
    QCOMPARE(s.platformsByKey.keys(), QList<std::uint64_t>{300});
    QCOMPARE(s.platformsByKey.value(300).size(), std::size_t(1));
    // The first capture had reservations. A recycled snapshot must lose them when the library no
    // longer offers the table.
    QVERIFY(!s.reservations);
    QVERIFY(s.occupations && s.occupations->empty());
    // Train 1 had line stops before and has none now, so its old entry must be removed and not
    // simply left untouched.
    QVERIFY(!s.lineStopsByTrain.contains(1));
    QList<std::uint64_t> stations;
    for (const TrainLineStopRecord &stop : s.lineStopsByTrain.value(2))
        stations << stop.station;
    QCOMPARE(stations, (QList<std::uint64_t>{200, 201, 202}));
    QVERIFY(s.pathTracksByTrain.contains(1));
    QVERIFY(s.pathTracksByTrain.value(1).empty());
    QVERIFY(!s.pathTracksByTrain.contains(2));

    // Positions are those of the new order: train 1 is the second record, train 2 the first.
    QCOMPARE(s.trains.find(1), &s.trains[1]);
    QCOMPARE(s.trains.find(2), &s.trains[0]);
    QCOMPARE(s.tracks.find(40), &s.tracks[0]);
    // Tracks 20 and 30 existed only in the first capture. Finding one would mean that the old
    // index survived the refill.
    QVERIFY(s.tracks.find(20) == nullptr);
    QVERIFY(s.tracks.find(30) == nullptr);
    QVERIFY(s.trainServices.find(1) == nullptr);
    QCOMPARE(s.signalTextures.find(501), &s.signalTextures[0]);
    // Texture 500 was replaced by 501 at the same position, so the size alone would not reveal an
    // outdated index.
    QVERIFY(s.signalTextures.find(500) == nullptr);
    QCOMPARE(s.signalStates.find(500), &s.signalStates[1]);
}

void SnapshotCaptureTest::heldSnapshotIsNeverRefilled()
{
    fillEveryTable(library);
    // Each train gets a second answer equal to its first, because two captures are made and each
    // uses up one.
    library.lineStops[1] << library.lineStops[1].first();
    library.lineStops[2] << library.lineStops[2].first();
    library.paths[1] << library.paths[1].first();
    library.paths[2] << library.paths[2].first();
    const auto pool = tarvo::SnapshotPool::create();
    // Held until the end of the test, so the pool has no spare when the second capture begins and
    // has to make a new snapshot.
    const CaptureResult first = capture(pool.get());
    QVERIFY(!first.error);
    // The contents of the first capture are saved here, before the library's tables are replaced.
    const std::vector<TrainRecord> firstTrains = *library.trains;
    const std::vector<TrackNodeRecord> firstNodes = *library.trackNodes;

    library.trains = std::vector<TrainRecord>{train(1, "autre nom"), train(2, "encore un")};
    library.trackNodes = std::vector<TrackNodeRecord>{withId<TrackNodeRecord>(77), withId<TrackNodeRecord>(78)};
    const CaptureResult second = capture(pool.get());
    QVERIFY(!second.error);

    // Different memory for the two captures, and below, unchanged contents in the one still held:
    // a reader may keep a snapshot while newer ones are made.
    QVERIFY(second.snapshot->trains.data() != first.snapshot->trains.data());
    QVERIFY(second.snapshot->trackNodes.data() != first.snapshot->trackNodes.data());
    QVERIFY(sameRecords(first.snapshot->trains, firstTrains));
    QVERIFY(sameRecords(first.snapshot->trackNodes, firstNodes));
    QVERIFY(sameRecords(second.snapshot->trains, *library.trains));
    // Both snapshots are still in use, so nothing has come back to the pool.
    QCOMPARE(pool->spareCount(), std::size_t(0));
}

void SnapshotCaptureTest::recycledIndexFollowsNewIds_data()
{
    QTest::addColumn<QList<std::uint64_t>>("firstIds");
    QTest::addColumn<QList<std::uint64_t>>("secondIds");
    QTest::addColumn<std::uint64_t>("lookedUp");
    QTest::addColumn<int>("expectedPosition"); // -1: not found

    // Each row gives the ids of a first capture and of a second one that reuses its memory.
    // Keeping the old index is right only while the ids are identical, as in this row.
    QTest::newRow("same ids") << QList<std::uint64_t>{5, 6, 7} << QList<std::uint64_t>{5, 6, 7} << std::uint64_t(7) << 2;
    // 7 stands at positions 1 and 2; the first one counts.
    QTest::newRow("same ids, repeated") << QList<std::uint64_t>{5, 7, 7} << QList<std::uint64_t>{5, 7, 7}
                                        << std::uint64_t(7) << 1;
    // Same ids and same size, but 7 has moved from position 2 to 0; an index kept because the set
    // of ids looks alike would answer 2.
    QTest::newRow("reordered") << QList<std::uint64_t>{5, 6, 7} << QList<std::uint64_t>{7, 6, 5} << std::uint64_t(7) << 0;
    QTest::newRow("one id replaced") << QList<std::uint64_t>{5, 6, 7} << QList<std::uint64_t>{5, 6, 8}
                                     << std::uint64_t(7) << -1;
    // 6 moves from position 1 to 0 and is now repeated, so both the position and the note about
    // duplicates have to change.
    QTest::newRow("repeat appears") << QList<std::uint64_t>{5, 6, 7} << QList<std::uint64_t>{6, 6, 7}
                                    << std::uint64_t(6) << 0;
    // 7 was at position 2, which no longer exists in a table of two records.
    QTest::newRow("fewer") << QList<std::uint64_t>{5, 6, 7} << QList<std::uint64_t>{5, 6} << std::uint64_t(7) << -1;
    QTest::newRow("more") << QList<std::uint64_t>{5, 6} << QList<std::uint64_t>{5, 6, 7} << std::uint64_t(7) << 2;
    QTest::newRow("none") << QList<std::uint64_t>{5, 6} << QList<std::uint64_t>{} << std::uint64_t(5) << -1;
}

void SnapshotCaptureTest::recycledIndexFollowsNewIds()
{
    QFETCH(QList<std::uint64_t>, firstIds);
    QFETCH(QList<std::uint64_t>, secondIds);
    QFETCH(std::uint64_t, lookedUp);
    QFETCH(int, expectedPosition);
    const auto signalsWith = [](const QList<std::uint64_t> &ids) {
        std::vector<SignalRecord> records;
        for (const std::uint64_t id : ids)
            records.push_back(withId<SignalRecord>(id));
        return records;
    };
    const auto pool = tarvo::SnapshotPool::create();
    library.signalRecords = signalsWith(firstIds);
    QVERIFY(!capture(pool.get()).error); // dropped at once: its tables go back to the pool
    // The returned snapshot is what makes the second capture a refill and not a fresh start.
    QCOMPARE(pool->spareCount(), std::size_t(1));

    library.signalRecords = signalsWith(secondIds);
    const CaptureResult second = capture(pool.get());
    QVERIFY(!second.error);
    const tarvo::RecordTable<SignalRecord> &table = second.snapshot->signalRecords;
    QVERIFY(sameRecords(table, *library.signalRecords));
    const SignalRecord *found = table.find(lookedUp);
    // The distance from the start of the table is the position; -1 stands for an id that was not
    // found.
    QCOMPARE(found ? int(found - table.data()) : -1, expectedPosition);
    for (const std::uint64_t id : secondIds) // every id finds its first record
        QCOMPARE(table.find(id)->id, id);
    // A set drops repeats: {5, 7, 7} leaves 2 of 3, so duplicates are expected, while {5, 6, 7}
    // leaves 3 of 3.
    QCOMPARE(table.hasDuplicateIds(), QSet<std::uint64_t>(secondIds.begin(), secondIds.end()).size() != secondIds.size());
}

void SnapshotCaptureTest::copiedTableIsSharedUntilRefilled()
{
    const auto tracks = [](std::initializer_list<std::uint64_t> ids) {
        std::vector<TrackRecord> records;
        for (const std::uint64_t id : ids)
            records.push_back(withId<TrackRecord>(id));
        return records;
    };
    tarvo::RecordTable<TrackRecord> original(tracks({10, 20, 30}));
    // Copying a table does not copy its records: both objects refer to the same memory, as the
    // address comparison below confirms.
    const tarvo::RecordTable<TrackRecord> copy = original;
    QVERIFY(copy.sharesRecordsWith(original));
    QCOMPARE(copy.data(), original.data());

    // Refilling a shared table (as a recycled snapshot's is) leaves the copy's records and index.
    std::vector<TrackRecord> memory = original.release();
    QVERIFY(memory.empty());
    QVERIFY(original.empty() && !original.find(10));
    // The original now has records of its own: 40 at position 0 and 10 at position 1. The copy
    // must keep finding 30 and must not find 40.
    original.assign(tracks({40, 10}));
    QVERIFY(!copy.sharesRecordsWith(original));
    QCOMPARE(copy.size(), std::size_t(3));
    QCOMPARE(copy.find(30)->id, std::uint64_t(30));
    QVERIFY(!copy.find(40));
    QCOMPARE(original.find(10) - original.data(), std::ptrdiff_t(1));
    QVERIFY(!original.find(20));

    // Held alone, a table hands its memory over for refilling.
    const TrackRecord *const held = original.data();
    memory = original.release();
    QCOMPARE(memory.data(), held);
    // Two empty tables have nothing in common to share and do not count as sharing.
    QVERIFY(!tarvo::RecordTable<TrackRecord>().sharesRecordsWith(tarvo::RecordTable<TrackRecord>()));
}

void SnapshotCaptureTest::unchangedTableIsSharedWithThePreviousCapture_data()
{
    QTest::addColumn<QByteArray>("changed"); // empty: nothing changes
    QTest::addColumn<int>("offset");         // of the changed byte in the first record
    QTest::addColumn<bool>("kept");          // whether the snapshot keeps that byte

    QTest::newRow("nothing changed") << QByteArray() << 0 << false;
    // The tables that a snapshot keeps as records. The last byte is chosen because a comparison
    // that stopped too early would overlook it.
    for (const char *table : {"CopyTrains", "CopyTrainServices", "CopyTrainDetails", "CopyTracks", "CopyStations",
                              "CopySignals", "CopyTrackNodes", "CopySignalStates", "CopySignalTextures"})
        QTest::addRow("%s, its last byte", table) << QByteArray(table) << -1 << true;
    // The signal images are kept as what is read of them: a change elsewhere is no change.
    QTest::newRow("signal image, a byte never read")
        << QByteArray("CopySignalTextures") << int(offsetof(SignalTextureRecord, opaque1) + 5) << false;
    QTest::newRow("signal image, its flags")
        << QByteArray("CopySignalTextures") << int(offsetof(SignalTextureRecord, flags)) << true;
    // Offset 0 is the lowest byte of the id on a little-endian machine. Id 10 becomes 0xA1 and
    // later 0xB2, so besides the records the index has to change.
    QTest::newRow("track, its id") << QByteArray("CopyTracks") << 0 << true;
}

void SnapshotCaptureTest::unchangedTableIsSharedWithThePreviousCapture()
{
    QFETCH(QByteArray, changed);
    QFETCH(int, offset);
    QFETCH(bool, kept);
    fillEveryTable(library);
    const auto pool = tarvo::SnapshotPool::create();
    CaptureResult first = capture(pool.get());
    QVERIFY(!first.error);

    // The two calls use different marks, so the third capture differs from the second just as the
    // second differs from the first.
    const auto changeAgain = [&](unsigned char mark) {
        if (!changed.isEmpty())
            changeOneByte(library, changed, offset, mark);
    };
    changeAgain(0xA1);
    // The previous snapshot is passed for comparison. Tables equal to its own are taken over by
    // sharing and not kept twice.
    const CaptureResult second = capture(pool.get(), first.snapshot.get());
    QVERIFY(!second.error);
    for (const TableCheck &table : checkTables(*second.snapshot, *first.snapshot, library)) {
        // Every table is to be shared except the changed one, and that one only if the snapshot
        // keeps the changed byte. In the row where nothing changes, kept is false and all must be
        // shared.
        QVERIFY2(table.shared == (!kept || table.name != changed), table.name.constData());
        // Holds for the byte that is never read as well, because the comparison of signal images
        // clears such bytes first.
        QVERIFY2(table.asInLibrary, table.name.constData());
    }

    // The first goes back to the pool, its tables still shared with the second's: refilled for a
    // third capture, they leave the second's records as they were.
    const FakeLibrary secondState = library;
    first.snapshot.reset();
    QCOMPARE(pool->spareCount(), std::size_t(1));
    changeAgain(0xB2);
    const CaptureResult third = capture(pool.get(), second.snapshot.get());
    QVERIFY(!third.error);
    QCOMPARE(pool->spareCount(), std::size_t(0)); // the recycled one was refilled
    for (const TableCheck &table : checkTables(*third.snapshot, *second.snapshot, library)) {
        QVERIFY2(table.shared == (!kept || table.name != changed), table.name.constData());
        QVERIFY2(table.asInLibrary, table.name.constData());
    }
    // The second snapshot is compared with itself just to reuse the helper: sharing says nothing
    // here, and the contents are what must have survived the third capture.
    for (const TableCheck &table : checkTables(*second.snapshot, *second.snapshot, secondState))
        QVERIFY2(table.asInLibrary, table.name.constData());
    // The first track has id 0xB2 in the row that changes the id, and 10 in all the others; in
    // both cases it is found at position 0.
    const TrackRecord *track = third.snapshot->tracks.find(changed == "CopyTracks" && offset == 0 ? 0xB2 : 10);
    QVERIFY(track);
    QCOMPARE(track - third.snapshot->tracks.data(), std::ptrdiff_t(0));
}

void SnapshotCaptureTest::failedCaptureLeavesThePoolAsItWas()
{
    fillEveryTable(library);
    // Two captures get as far as the per-train lists, so every train needs two answers.
    library.paths[1] << library.paths[1].first();
    library.paths[2] << library.paths[2].first();
    library.lineStops[1] << library.lineStops[1].first();
    library.lineStops[2] << library.lineStops[2].first();
    const auto pool = tarvo::SnapshotPool::create();
    // The result is dropped at once, which puts one spare into the pool for the failing capture to
    // use.
    QVERIFY(!capture(pool.get()).error);
    QCOMPARE(pool->spareCount(), std::size_t(1));

    // Signal states are copied before the per-train lists, so the failed capture uses up none of
    // their answers, and the second ones are left for the recovery.
    library.failOperation = "CopySignalStates";
    library.failStatus = korvel::StatusProcessGone;
    const CaptureResult failed = capture(pool.get());
    QVERIFY(failed.error);
    QVERIFY(!failed.snapshot);
    QCOMPARE(library.released, (QList<SnapshotHandle>{kSnapshot, kSnapshot}));
    // The half-filled snapshot was freed, not offered to a later capture.
    QCOMPARE(pool->spareCount(), std::size_t(0));

    // This alone turns the injection off, although failOperation still names the operation.
    library.failStatus = kNoFailure;
    const CaptureResult recovered = capture(pool.get());
    QVERIFY(!recovered.error);
    QVERIFY(sameRecords(recovered.snapshot->signalStates, *library.signalStates));
}

void SnapshotCaptureTest::poolKeepsAtMostItsSpares()
{
    // The argument is the largest number of spares the pool keeps, here one; it does not limit how
    // many snapshots may be in use.
    const auto pool = tarvo::SnapshotPool::create(1);
    // Both are held at the same time, so the second cannot be a refill of the first.
    CaptureResult a = capture(pool.get());
    CaptureResult b = capture(pool.get());
    QVERIFY(!a.error && !b.error);
    QVERIFY(a.snapshot.get() != b.snapshot.get());
    a.snapshot.reset();
    b.snapshot.reset(); // freed: the pool is full
    QCOMPARE(pool->spareCount(), std::size_t(1));
    // take hands over the spare with its ownership, so the count falls at once. This snapshot does
    // not come back through a SnapshotPtr.
    const std::unique_ptr<tarvo::Snapshot> taken = pool->take();
    QVERIFY(taken);
    QCOMPARE(pool->spareCount(), std::size_t(0));
    QVERIFY(pool->take()); // none spare: a new one
}

void SnapshotCaptureTest::snapshotOutlivesItsPool()
{
    fillEveryTable(library);
    auto pool = tarvo::SnapshotPool::create();
    CaptureResult kept = capture(pool.get());
    QVERIFY(!kept.error);
    // The last reference held by the test. The snapshot must stay readable, and dropping it later
    // must not reach for a pool that may be gone.
    pool.reset();
    QVERIFY(sameRecords(kept.snapshot->trains, *library.trains));
    kept.snapshot.reset(); // simply freed (the sanitizer builds check that nothing leaks or dangles)
}

void SnapshotCaptureTest::overBudgetIsRefusedBeforeAllocating_data()
{
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<quint32>("claimed");
    // True when the refusal concerns the total size in bytes and not the number of records; the
    // claimed count is then not compared.
    QTest::addColumn<bool>("bytes");
    // One above the limit: with atTheBudgetIsAccepted, which captures exactly the limit, this
    // fixes the boundary from both sides.
    QTest::newRow("signals, one over") << QByteArray("CopySignals") << quint32(400'001) << false;
    QTest::newRow("trains, a million") << QByteArray("CopyTrains") << quint32(1'000'000) << false;
    QTest::newRow("track nodes, one over") << QByteArray("CopyTrackNodes") << quint32(1'000'001) << false;
    QTest::newRow("texture records, four billion") << QByteArray("CopySignalTextures") << quint32(0xffffffffu) << false;
    // 250,000 is a permitted number of records, but they are large: at the roughly 2 KB each
    // implied by the 8 TB mentioned below, they come to about half a gigabyte. A check on counts
    // alone would let this through.
    QTest::newRow("texture records under their count, over the bytes")
        << QByteArray("CopySignalTextures") << quint32(250'000) << true;
    QTest::newRow("reservations, a million") << QByteArray("CopyTrackReservations") << quint32(1'000'000) << false;
    QTest::newRow("occupations, a million") << QByteArray("CopyTrackOccupations") << quint32(1'000'000) << false;
    QTest::newRow("line stops of one train") << QByteArray("CopyTrainLineStops") << quint32(10'001) << false;
    QTest::newRow("path of one train") << QByteArray("CopyTrainPathTracks") << quint32(100'001) << false;
}

// A library claiming more than any network holds is refused at its sizing call: no buffer is
// made for the claim (four billion texture records would be 8 TB), the snapshot is released.
void SnapshotCaptureTest::overBudgetIsRefusedBeforeAllocating()
{
    QFETCH(QByteArray, operation);
    QFETCH(quint32, claimed);
    QFETCH(bool, bytes);
    FakeLibrary &library = *fake;
    fillEveryTable(library);
    // Only the reported size is raised; the table keeps its few records. An accepted claim would
    // lead to a filling call, which the fake notes as a breach.
    library.claimedCounts.insert(operation, claimed);
    auto pool = tarvo::SnapshotPool::create();
    // Called directly, not through capture(), because the refusal's own accessors are examined in
    // the handler.
    try {
        tarvo::captureSnapshot(kSession, *pool);
        QFAIL("the capture was accepted");
    } catch (const tarvo::SnapshotBudget::Exceeded &refusal) {
        QCOMPARE(QByteArray(refusal.operation()), operation);
        QCOMPARE(refusal.bytes(), bytes);
        // For a refusal by count, the exception has to repeat the claim as it was made, up to
        // 0xffffffff, without wrapping.
        if (!bytes)
            QCOMPARE(refusal.claimed(), claimed);
    }
    // No filling call means that no buffer was offered for the claim.
    QVERIFY(!library.calls.contains(QString::fromLatin1(operation + " fill")));
    QVERIFY2(library.violations.isEmpty(), qPrintable(library.violations.join(u'\n')));
    QCOMPARE(library.released, QList<SnapshotHandle>{kSnapshot});
    // The snapshot begun for this capture is not kept as a spare, just as after a failed call.
    QCOMPARE(pool->spareCount(), std::size_t(0));
}

void SnapshotCaptureTest::atTheBudgetIsAccepted()
{
    FakeLibrary &library = *fake;
    fillEveryTable(library);
    // Read from the budget itself, so this test follows if the limit is changed.
    const std::uint32_t limit = tarvo::SnapshotBudget::recordLimit("CopySignals");
    // Every record has id 500. Repeated ids are allowed, so the size is the only thing that is
    // special about this table.
    library.signalRecords = std::vector<SignalRecord>(limit, withId<SignalRecord>(500));
    const CaptureResult result = capture();
    QVERIFY(!result.error);
    // Exactly the limit is still accepted; a claim is refused only when it exceeds it.
    QCOMPARE(result.snapshot->signalRecords.size(), std::size_t(limit));
}

// The refusal is of one capture: the next one, within the budget, goes through.
void SnapshotCaptureTest::goodCaptureAfterARefusal()
{
    FakeLibrary &library = *fake;
    fillEveryTable(library);
    auto pool = tarvo::SnapshotPool::create();
    // Far above the limit for signals. The refusal comes before the per-train copies, so their
    // single answers are still unused for the second capture.
    library.claimedCounts.insert("CopySignals", 5'000'000);
    QVERIFY_THROWS_EXCEPTION(tarvo::SnapshotBudget::Exceeded, tarvo::captureSnapshot(kSession, *pool));
    // Without the claim the fake reports the true size again, and the two signals from
    // fillEveryTable are captured.
    library.claimedCounts.clear();
    const CaptureResult result = capture(pool.get());
    QVERIFY(!result.error);
    QCOMPARE(result.snapshot->signalRecords.size(), std::size_t(2));
    QVERIFY(library.violations.isEmpty());
}

// The capture works without windows, so no GUI application is created.
QTEST_GUILESS_MAIN(SnapshotCaptureTest)
#include "tst_snapshotcapture.moc"
