// The live data map built from hand-made snapshots.
#include "conversion/LiveDataBuilder.h"
#include "live/LiveDataMap.h"
#include "live/LiveSnapshotMap.h"
#include "SnapshotFactory.h"

#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>

using tarvo::ViewRequest;

using tarvo::formatId;

namespace {

constexpr std::uint32_t kPid = 4242;

// Converts from scratch, with no BuildMemory. The sharing tests further down use this result as
// the reference that a build with memory must equal.
QVariantMap build(const SnapshotFactory &factory, const ViewRequest &request = {})
{
    const tarvo::Snapshot snapshot = factory.make();
    QElapsedTimer clock;
    clock.start();
    return tarvo::buildLiveDataMap(snapshot, kPid, request, clock);
}

// The scope is a plain int so that rows can ask for values outside the enum, such as 7. A zero
// station or track means that none is requested, and a negative page is passed on as it is.
ViewRequest view(int scope, int page = 0, std::uint64_t station = 0, std::uint64_t track = 0)
{
    ViewRequest request;
    request.scope = tarvo::LiveData::Scope(scope);
    request.page = page;
    request.stationId = station;
    request.trackId = track;
    return request;
}

ViewRequest selecting(std::uint64_t train)
{
    // Asks for all tracks so that the selection is the only thing that varies. Passing 0 requests
    // no train, and the conversion then picks the first positioned one.
    ViewRequest request;
    request.scope = tarvo::LiveData::Scope::AllTracks;
    request.selectedTrainId = train;
    return request;
}

QStringList ids(const QVariantList &list, const QString &key = QStringLiteral("id"))
{
    // Keeps order and duplicates, so comparing two such lists checks both. An entry without the
    // key gives an empty string instead of being skipped, which keeps the lengths equal.
    QStringList result;
    for (const QVariant &item : list)
        result.append(item.toMap().value(key).toString());
    return result;
}

QStringList formatted(std::initializer_list<std::uint64_t> values)
{
    QStringList result;
    for (const std::uint64_t value : values)
        result.append(formatId(value));
    return result;
}

QVariantList listAt(const QVariantMap &map, const char *key)
{
    // A missing key also gives an empty list here. An isEmpty() check on the result therefore does
    // not prove that the key exists; keyTypes checks that.
    return map.value(QString::fromLatin1(key)).toList();
}

QVariantMap firstWithId(const QVariantList &list, const QString &id)
{
    // With repeated ids the first entry wins. When no entry matches, the empty map makes the
    // caller's value comparisons see empty strings and zeros.
    for (const QVariant &item : list) {
        const QVariantMap map = item.toMap();
        if (map.value(QStringLiteral("id")).toString() == id)
            return map;
    }
    return {};
}

// Stations S1 (tracks 0x11..0x13), S2 (no track); track 0x14 outside any station; track 0x15 of an
// unknown station. Train 0xA1 stands on 0x11, 0xA2 is not positioned but keeps the stale track 0x12,
// 0xA3 stands on a track that is not in the table. Signals on 0x13 and 0x11.
SnapshotFactory network()
{
    SnapshotFactory f;
    f.station(0x51, "Nord").station(0x52, "Sud");
    f.track(0x11, 0x51, 10).track(0x12, 0x51, 20).track(0x13, 0x51, 30).track(0x14, 0, 40).track(0x15, 0x59, 50);
    // Flag 0x2 means positioned. Only 0xA1 is positioned on a listed track: 0xA2 lacks the flag
    // although it has a track and a fraction, and 0xA3 has the flag but its track 0x999 is not
    // listed.
    f.train(0xA1, 0x2, 0x11, 0.25, 1, 0, "Un").train(0xA2, 0x0, 0x12, 0.5, -1).train(0xA3, 0x2, 0x999, 0.5, 1);
    // The signal on 0x13 comes before the one on 0x11, so results in track order can be told from
    // results in signal order. Kinds 0, 3 and 6 give one ordinary signal, one balise and one
    // marker.
    f.signal(0xC1, 0x13, 0).signal(0xC2, 0x11, 3).signal(0xC3, 0x999, 6);
    return f;
}

// The network above with everything the conversion can share: states, images, nodes, occupations.
SnapshotFactory richNetwork()
{
    SnapshotFactory f = network();
    // Flags 0x6 give 0xA4 both a position and a speed. It is the fourth train but has the second
    // service record, so a change to that service must show at train position 3.
    f.train(0xA4, 0x6, 0x13, 0.75, -1, 10, "Quatre").service(0xA1, 0x100, "Ligne 1").service(0xA4, 0x100, "Ligne 4");
    // The three states cover the flag combinations: 0x6 has native state and texts, 0x4 only the
    // native state, 0x2 only the texts.
    f.state(0xC1, 0x6, 3, "Voie libre", "VL").state(0xC2, 0x4, 7).state(0xC3, 0x2, 0, "Arrêt", "");
    // Each of the three signals gets a non-empty path. sharedEntry needs such a text to tell an
    // entry taken over from an equal one made anew.
    f.texture(0xC1, 0x2, "/tmp/signaux/vl.png").texture(0xC2, 0x2, "/tmp/signaux/a.png").texture(0xC3, 0x2, "/tmp/m.png");
    f.node(0x11, 0x12, 0, 0, 0).node(0x12, 0x11, 0x13, 10, 0).node(0x13, 0x12, 0, 20, 5);
    f.occupation(0xA1, 0x11, 0.2, 0.3).occupation(0xA4, 0x13, 0.7, 0.8).reservation(0xA1, 0x12, 0, 1);
    f.path(0xA1, {0x11, 0x12});
    return f;
}

// Builds as the reader does: a snapshot of its own each time, one memory across builds.
// `tablesShared`: the tables that did not change are those of the previous build's snapshot, as
// the capture makes them.
QVariantMap buildSharing(const SnapshotFactory &factory, tarvo::BuildMemory &memory, const ViewRequest &request = {},
                         bool tablesShared = false)
{
    // On the first build the memory holds no snapshot yet, so make() is used even when sharing is
    // asked for. Each build gets its own snapshot object, because the memory keeps the last one
    // for comparison with the next.
    const auto snapshot = std::make_shared<const tarvo::Snapshot>(
        tablesShared && memory.snapshot ? factory.makeAfter(*memory.snapshot) : factory.make());
    QElapsedTimer clock;
    clock.start();
    return tarvo::buildLiveDataMap(snapshot, kPid, request, clock, memory);
}

// The typed snapshot, built as the reader does (see buildSharing), every build at one moment: the
// speeds the game does not measure are judged over the time between captures, and none passes
// here (tst_waitanalysis judges them).
tarvo::LiveSnapshotPtr convertSharing(const SnapshotFactory &factory, tarvo::BuildMemory &memory,
                                      const ViewRequest &request = {})
{
    const auto snapshot = std::make_shared<const tarvo::Snapshot>(factory.make());
    QElapsedTimer clock;
    clock.start();
    // The same moment is used in each call, so the time between two captures is zero and two
    // conversions of equal records stay comparable.
    tarvo::CaptureMoment moment;
    moment.momentMs = 1765000000000;
    return tarvo::buildLiveSnapshot(snapshot, kPid, request, clock, memory, moment);
}

QVariantMap withoutClock(QVariantMap map)
{
    // These two values come from the running clock and differ between any two builds. Both sides
    // of a comparison must go through this function, or equal conversions would look different.
    map.remove(QStringLiteral("captureMs"));
    map.remove(QStringLiteral("updated"));
    return map;
}

// Whether two texts are one shared text (or both empty): an entry made anew decodes its texts
// again, one taken from the previous conversion shares them.
bool sameText(const QString &a, const QString &b)
{
    // Two empty texts need not have the same data pointer, so they are matched by emptiness. Other
    // texts must point to the same buffer; equal characters in two buffers are not enough.
    return a.isEmpty() ? b.isEmpty() : a.constData() == b.constData();
}

bool sharedEntry(const tarvo::LiveSignal &a, const tarvo::LiveSignal &b)
{
    // Equal values come first, then the identity of the decoded texts. An entry whose texts are
    // all empty is judged by its values alone.
    return a == b && sameText(a.specificState, b.specificState) && sameText(a.texturePath, b.texturePath);
}

bool sharedEntry(const tarvo::TrainEntry &a, const tarvo::TrainEntry &b)
{
    return a == b && sameText(a.name, b.name) && sameText(a.line, b.line);
}

bool sharedEntry(const tarvo::UsageEntry &a, const tarvo::UsageEntry &b)
{
    // A usage entry is compared by value only; no decoded text is looked at here.
    return a == b;
}

// Positions in `now` whose entry was made anew rather than taken from `before` at that position;
// none when the table is `before` itself.
template <typename Entry>
QList<int> unsharedPositions(const tarvo::LiveTable<Entry> &before, const tarvo::LiveTable<Entry> &now)
{
    QList<int> positions;
    // Compares the table pointers, so a table taken over whole is settled without looking at its
    // entries.
    if (before == now)
        return positions;
    // Positions past the end of the old table count as new. The loop runs over the new table only,
    // so a removed entry at the end is not reported: going from three signals to two unchanged
    // ones gives an empty list.
    for (std::size_t i = 0; i < now->size(); ++i)
        if (i >= before->size() || !sharedEntry((*now)[i], (*before)[i]))
            positions << int(i);
    return positions;
}

// One change between two captures of richNetwork().
void applyChange(SnapshotFactory &f, const QString &change)
{
    // The explicit reference return type lets callers change the record in place; without it the
    // lambda would return a copy. The id must be in the table, because the search result is used
    // without a check. With repeated ids the first record is returned.
    const auto stateOf = [&f](std::uint64_t id) -> SignalStateRecord & {
        return *std::find_if(f.states.begin(), f.states.end(), [id](const auto &r) { return r.id == id; });
    };
    const auto textureOf = [&f](std::uint64_t id) -> SignalTextureRecord & {
        return *std::find_if(f.textures.begin(), f.textures.end(), [id](const auto &r) { return r.id == id; });
    };
    // The names must match the rows of changesGiveNewEntriesForThemOnly_data. A text that matches
    // no branch changes nothing, which the row "nothing" uses with its empty string.
    if (change == "native state")
        stateOf(0xC2).nativeState = 8;
    else if (change == "state text")
        korvel::setRecordText(stateOf(0xC1).stateDetail, "VL clignotant");
    else if (change == "state flag")
        stateOf(0xC1).flags = 0x2;
    else if (change == "state gone")
        f.states.erase(f.states.begin() + 1);
    else if (change == "texture path")
        korvel::setRecordText(textureOf(0xC3).texturePath, "/tmp/m2.png");
    else if (change == "texture flag")
        textureOf(0xC1).flags = 0;
    else if (change == "signal fraction")
        f.signalRecords[2].fraction = 0.5;
    else if (change == "signal added")
        f.signal(0xC5, 0x14, 5);
    else if (change == "signal removed")
        f.signalRecords.pop_back();
    else if (change == "signals swapped")
        std::swap(f.signalRecords[0], f.signalRecords[1]);
    else if (change == "states reordered")
        std::swap(f.states[0], f.states[2]);
    else if (change == "unread state bytes") {
        // Changes three places that must not count as a change of the signal: a flag bit beyond
        // 0x2 and 0x4, then the bytes below.
        stateOf(0xC2).flags |= 0x100;
        // Writes bytes 12 to 15 of the record directly. The row for this change expects no new
        // signal entry, so a comparison of whole records in memory would fail it.
        std::memset(reinterpret_cast<char *>(&stateOf(0xC2)) + 12, 0x5A, 4);
        // "Voie libre" takes ten bytes and its NUL is at index 10, so the last of the 32 bytes
        // lies outside the text. A decoder must stop at the first NUL to get the same text as
        // before.
        stateOf(0xC1).stateText[31] = 'x'; // after the text's NUL
    } else if (change == "train moved")
        f.trains[0].fraction = 0.3;
    else if (change == "train line")
        korvel::setRecordText(f.services[1].lineName, "Ligne 4 bis");
    else if (change == "train renamed")
        korvel::setRecordText(f.trains[2].name, "Trois");
    else if (change == "occupation moved")
        f.occupations->at(1).end = 0.9;
    else if (change == "node moved")
        f.nodes[1].x = 11;
    else if (change == "station renamed")
        korvel::setRecordText(f.stations[0].name, "Nord-Est");
}

} // namespace

// The first tests convert single snapshots and check values, types and order. The later ones, from
// stationPlacesFollowTheGeometryOnly on, carry one BuildMemory through several conversions and
// check that sharing leaves the values as a build from scratch gives them. The last pair checks
// the way from a map to a typed snapshot and back. Qt Test runs each private slot, with the rows
// of the slot of the same name ending in _data.
class LiveDataBuilderTest : public QObject
{
    Q_OBJECT

private slots:
    void paging_data();
    void paging();
    void scopes_data();
    void scopes();
    void trackMaps();
    void trainsSharedWithTracks();
    void duplicateTrackIds();
    void trainFlags_data();
    void trainFlags();
    void trainLine_data();
    void trainLine();
    void signalStates_data();
    void signalStates();
    void kinds_data();
    void kinds();
    void selection_data();
    void selection();
    void noPositionedTrain();
    void usageTables_data();
    void usageTables();
    void keyTypes();
    void entryTypes();
    void emptySnapshot();
    void countsAndStamps();
    void geometryBytes();
    void stations();
    void stationPlaces();
    void stationPlacesFollowTheGeometryOnly();
    void unchangedNetworkSharesItsEntries();
    void changesGiveNewEntriesForThemOnly_data();
    void changesGiveNewEntriesForThemOnly();
    void repeatedStateIdsShareNothingWrong();
    void viewChangesKeepSharedEntries();
    void mapFaceGivesBackTheMap_data();
    void mapFaceGivesBackTheMap();
    void sharedBuildsMatchBuildsFromScratch_data();
    void sharedBuildsMatchBuildsFromScratch();
};

void LiveDataBuilderTest::paging_data()
{
    QTest::addColumn<int>("trackCount");
    QTest::addColumn<int>("requestedPage");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("onPage");
    QTest::addColumn<int>("firstIndex");

    // A page holds 500 tracks. 500 tracks fill one page, and track 501 opens a second that holds
    // only itself, at index 500.
    QTest::newRow("500 tracks: one page") << 500 << 0 << 0 << 1 << 500 << 0;
    QTest::newRow("500 tracks, page 3 asked") << 500 << 3 << 0 << 1 << 500 << 0;
    QTest::newRow("501 tracks, first page") << 501 << 0 << 0 << 2 << 500 << 0;
    QTest::newRow("501 tracks, second page") << 501 << 1 << 1 << 2 << 1 << 500;
    // A page past the end becomes the last one: with 501 tracks there are two pages, so page 7
    // gives page 1.
    QTest::newRow("501 tracks, page 7 asked") << 501 << 7 << 1 << 2 << 1 << 500;
    QTest::newRow("1000 tracks, second page") << 1000 << 1 << 1 << 2 << 500 << 500;
    QTest::newRow("1001 tracks, last page") << 1001 << 2 << 2 << 3 << 1 << 1000;
    // Read as unsigned, -1 is a very large page number, so it ends on the last page, 2, and not on
    // the first.
    QTest::newRow("negative page reads as unsigned") << 1001 << -1 << 2 << 3 << 1 << 1000;
    QTest::newRow("one track") << 1 << 0 << 0 << 1 << 1 << 0;
    // Without tracks there is still one page, and page 4 becomes page 0. The first index of -1 is
    // not used, since the id checks run only when the page has entries.
    QTest::newRow("no track") << 0 << 4 << 0 << 1 << 0 << -1;
}

void LiveDataBuilderTest::paging()
{
    QFETCH(int, trackCount);
    QFETCH(int, requestedPage);
    QFETCH(int, page);
    QFETCH(int, pages);
    QFETCH(int, onPage);
    QFETCH(int, firstIndex);

    SnapshotFactory f;
    // The id carries the index, so the first and last ids on the page show exactly which slice was
    // taken. For the second page of 1000 tracks they are 0x1000 + 500 and 0x1000 + 999.
    for (int i = 0; i < trackCount; ++i)
        f.track(0x1000 + std::uint64_t(i));
    const QVariantMap map = build(f, view(2, requestedPage));

    QCOMPARE(map.value("page"), QVariant(page));
    QCOMPARE(map.value("pages"), QVariant(pages));
    // The filtered count covers the tracks on all pages, not those on the page shown.
    QCOMPARE(map.value("filteredCount"), QVariant(trackCount));
    const QVariantList tracks = listAt(map, "tracks");
    QCOMPARE(tracks.size(), onPage);
    if (onPage > 0) {
        QCOMPARE(tracks.first().toMap().value("id").toString(), formatId(0x1000 + std::uint64_t(firstIndex)));
        QCOMPARE(tracks.last().toMap().value("id").toString(),
                 formatId(0x1000 + std::uint64_t(firstIndex + onPage - 1)));
    }
}

void LiveDataBuilderTest::scopes_data()
{
    QTest::addColumn<int>("scope");
    QTest::addColumn<qulonglong>("station");
    QTest::addColumn<qulonglong>("track");
    QTest::addColumn<QStringList>("expected");

    // Only 0x11 is left: the train that names 0x12 has no position, and the other positioned train
    // is on a track outside the table.
    QTest::newRow("0: tracks with a positioned train") << 0 << 0ull << 0ull << formatted({0x11});
    // The result follows the track table, so 0x11 comes first although the signal on 0x13 is first
    // in the signal table. The signal on 0x999 adds no track.
    QTest::newRow("1: tracks with signals") << 1 << 0ull << 0ull << formatted({0x11, 0x13});
    QTest::newRow("2: every track") << 2 << 0ull << 0ull << formatted({0x11, 0x12, 0x13, 0x14, 0x15});
    // Scope 7 behaves like scope 2 and not like an empty filter.
    QTest::newRow("out of range scope lists everything") << 7 << 0ull << 0ull
                                                         << formatted({0x11, 0x12, 0x13, 0x14, 0x15});
    QTest::newRow("3: the requested track") << 3 << 0ull << 0x14ull << formatted({0x14});
    QTest::newRow("3: an unknown track") << 3 << 0ull << 0x77ull << QStringList();
    // A requested track of 0 matches nothing in scope 3; it does not fall back to all tracks.
    QTest::newRow("3: no track requested") << 3 << 0ull << 0ull << QStringList();
    QTest::newRow("station, scope 2") << 2 << 0x51ull << 0ull << formatted({0x11, 0x12, 0x13});
    QTest::newRow("station, scope 0") << 0 << 0x51ull << 0ull << formatted({0x11});
    QTest::newRow("station, scope 1") << 1 << 0x51ull << 0ull << formatted({0x11, 0x13});
    // Station and scope must both accept a track. 0x14 is the requested track but belongs to no
    // station, so nothing is listed, while 0x12 in the next row passes both tests.
    QTest::newRow("station, scope 3 outside it") << 3 << 0x51ull << 0x14ull << QStringList();
    QTest::newRow("station, scope 3 inside it") << 3 << 0x51ull << 0x12ull << formatted({0x12});
    // The filter compares the station id stored in the track, so it works for 0x59 even though no
    // station record has that id.
    QTest::newRow("unknown station of a track") << 2 << 0x59ull << 0ull << formatted({0x15});
    // Station 0x52 exists but no track refers to it. Track 0x11 is requested as well, so in scope
    // 3 a match on the track alone would wrongly list it.
    for (int scope = 0; scope <= 3; ++scope)
        QTest::addRow("station without tracks, scope %d", scope) << scope << 0x52ull << 0x11ull << QStringList();
}

void LiveDataBuilderTest::scopes()
{
    QFETCH(int, scope);
    QFETCH(qulonglong, station);
    QFETCH(qulonglong, track);
    QFETCH(QStringList, expected);

    const QVariantMap map = build(network(), view(scope, 0, station, track));
    QCOMPARE(ids(listAt(map, "tracks")), expected);
    // The filtered count follows the list, while the track count below stays at the five tracks of
    // the network whatever the filter. An empty result still has one page, numbered 0.
    QCOMPARE(map.value("filteredCount"), QVariant(int(expected.size())));
    QCOMPARE(map.value("pages"), QVariant(1));
    QCOMPARE(map.value("page"), QVariant(0));
    QCOMPARE(map.value("trackCount"), QVariant(5));
}

void LiveDataBuilderTest::trackMaps()
{
    SnapshotFactory f = network();
    // Adds the cases the plain network lacks: a station with an empty name, two trains and two
    // signals on one track, and a train on 0x13.
    f.station(0x53, "");
    f.track(0x16, 0x53, 0);
    f.train(0xA4, 0x2, 0x13, 0.75, -1).train(0xA5, 0x2, 0x11, 0.5, 1);
    f.signal(0xC4, 0x11, 4, 0.9, -1);
    const QVariantMap map = build(f, view(2));
    const QVariantList tracks = listAt(map, "tracks");
    QCOMPARE(tracks.size(), 6);

    const QVariantMap t11 = firstWithId(tracks, formatId(0x11));
    QCOMPARE(t11.size(), 6);
    QCOMPARE(t11.value("stationId").toString(), formatId(0x51));
    QCOMPARE(t11.value("station").toString(), QStringLiteral("Nord"));
    // The record's 10 is multiplied by 3.6 for the map.
    QCOMPARE(t11.value("limit").toDouble(), 36.0);
    QCOMPARE(ids(t11.value("trains").toList()), formatted({0xA1, 0xA5})); // train table order
    QCOMPARE(ids(t11.value("signals").toList()), formatted({0xC2, 0xC4})); // signal table order

    // A track with only an unpositioned train's stale id carries no train.
    const QVariantMap t12 = firstWithId(tracks, formatId(0x12));
    QVERIFY(t12.value("trains").toList().isEmpty());
    QVERIFY(t12.value("signals").toList().isEmpty());
    // The empty list must be a real list in the map and not a missing value, because toList()
    // gives an empty list for both.
    QCOMPARE(t12.value("trains").metaType(), QMetaType::fromType<QVariantList>());

    const QVariantMap t14 = firstWithId(tracks, formatId(0x14));
    // Station 0 means outside any station: the id is an empty text, and the name is a fixed label.
    QCOMPARE(t14.value("stationId").toString(), QString());
    QCOMPARE(t14.value("station").toString(), QStringLiteral("Hors gare"));

    const QVariantMap t15 = firstWithId(tracks, formatId(0x15));
    // The id of an unknown station is kept although there is no name for it. This differs from
    // station 0, which has a label, and from a known station with an empty name, which is named
    // after its id.
    QCOMPARE(t15.value("stationId").toString(), formatId(0x59));
    QCOMPARE(t15.value("station").toString(), QString());

    const QVariantMap t16 = firstWithId(tracks, formatId(0x16));
    QCOMPARE(t16.value("station").toString(), QStringLiteral("Gare ") + formatId(0x53));

    // Trains and signals on a track outside the table are listed, but in no track map.
    QVERIFY(ids(listAt(map, "trains")).contains(formatId(0xA3)));
    const QVariantMap c3 = firstWithId(listAt(map, "mapSignals"), formatId(0xC3));
    QCOMPARE(c3.value("track").toString(), formatId(0x999));
    // An unknown track id must not attach its trains and signals to some other track, so every
    // track map is searched.
    for (const QVariant &track : tracks) {
        QVERIFY(!ids(track.toMap().value("trains").toList()).contains(formatId(0xA3)));
        QVERIFY(!ids(track.toMap().value("signals").toList()).contains(formatId(0xC3)));
    }

    const QVariantMap c4 = firstWithId(t11.value("signals").toList(), formatId(0xC4));
    QCOMPARE(c4.value("kind").toString(), QStringLiteral("Chemin"));
    QCOMPARE(c4.value("fraction").toDouble(), 0.9);
    QCOMPARE(c4.value("direction").toInt(), -1);
}

void LiveDataBuilderTest::trainsSharedWithTracks()
{
    const QVariantMap map = build(network(), view(0));
    const QVariantMap inList = firstWithId(listAt(map, "trains"), formatId(0xA1));
    const QVariantMap onTrack = listAt(map, "tracks").first().toMap().value("trains").toList().first().toMap();
    QCOMPARE(onTrack, inList);
    // Equal content is not enough: the train map on the track and the one in the train list must
    // be the same implicitly shared data, so the train is not built twice.
    QVERIFY(onTrack.isSharedWith(inList));
}

void LiveDataBuilderTest::duplicateTrackIds()
{
    // Both records of one id are listed and share that id's trains and signals.
    SnapshotFactory f;
    // Scope 0 leaves out 0x12, which has no train. The two records of 0x11 keep their own limits,
    // 10 and 20, shown as 36 and 72.
    f.track(0x11, 0, 10).track(0x12).track(0x11, 0, 20);
    f.train(0xA1, 0x2, 0x11).signal(0xC1, 0x11);
    const QVariantMap map = build(f, view(0));
    const QVariantList tracks = listAt(map, "tracks");
    QCOMPARE(ids(tracks), formatted({0x11, 0x11}));
    QCOMPARE(tracks.at(0).toMap().value("limit").toDouble(), 36.0);
    QCOMPARE(tracks.at(1).toMap().value("limit").toDouble(), 72.0);
    for (const QVariant &track : tracks) {
        QCOMPARE(ids(track.toMap().value("trains").toList()), formatted({0xA1}));
        QCOMPARE(ids(track.toMap().value("signals").toList()), formatted({0xC1}));
    }
}

void LiveDataBuilderTest::trainFlags_data()
{
    QTest::addColumn<uint>("flags");
    QTest::addColumn<double>("speed");
    QTest::addColumn<bool>("speedAvailable");
    QTest::addColumn<bool>("speedDefaulted");
    QTest::addColumn<bool>("positioned");

    // Three bits matter: 0x2 for the position, 0x4 for a known speed and 0x8 for a defaulted one.
    // 0x8 counts only together with 0x4, so 0xC is a defaulted speed and 0x8 alone is no speed at
    // all.
    QTest::newRow("nothing") << 0x0u << 0.0 << false << false << false;
    QTest::newRow("speed") << 0x4u << 36.0 << true << false << false;
    QTest::newRow("defaulted speed") << 0xCu << 36.0 << true << true << false;
    QTest::newRow("0x8 alone") << 0x8u << 0.0 << false << false << false;
    QTest::newRow("positioned") << 0x2u << 0.0 << false << false << true;
    QTest::newRow("positioned with defaulted speed") << 0xEu << 36.0 << true << true << true;
    // 0xFFFFFFF1 has every bit set except 0x2, 0x4 and 0x8, so the result must equal that of the
    // row with no flags.
    QTest::newRow("unlisted bits ignored") << 0xFFFFFFF1u << 0.0 << false << false << false;
}

void LiveDataBuilderTest::trainFlags()
{
    QFETCH(uint, flags);
    QFETCH(double, speed);
    QFETCH(bool, speedAvailable);
    QFETCH(bool, speedDefaulted);
    QFETCH(bool, positioned);

    SnapshotFactory f;
    f.track(0x11);
    // The record holds a track, a fraction, a direction and a speed in every row. A value whose
    // flag is missing must come out as zero or an empty text, so one that is passed through
    // regardless shows up here.
    f.train(0xA1, flags, 0x11, 0.375, -2, 10.0, "Express");
    const QVariantMap map = build(f, view(2));
    const QVariantMap train = listAt(map, "trains").first().toMap();
    QCOMPARE(train.size(), 10);
    QCOMPARE(train.value("id").toString(), formatId(0xA1));
    QCOMPARE(train.value("name").toString(), QStringLiteral("Express"));
    QCOMPARE(train.value("speed").toDouble(), speed);
    QCOMPARE(train.value("speedAvailable").toBool(), speedAvailable);
    QCOMPARE(train.value("speedDefaulted").toBool(), speedDefaulted);
    QCOMPARE(train.value("positioned").toBool(), positioned);
    QCOMPARE(train.value("track").toString(), positioned ? formatId(0x11) : QString());
    QCOMPARE(train.value("fraction").toDouble(), positioned ? 0.375 : 0.0);
    QCOMPARE(train.value("direction"), QVariant(positioned ? -2 : 0));
    // The position flag must act in three places alike: the train's own fields, the count and the
    // track's list of trains.
    QCOMPARE(map.value("positionedCount"), QVariant(positioned ? 1 : 0));
    const QVariantList onTrack = listAt(map, "tracks").first().toMap().value("trains").toList();
    QCOMPARE(onTrack.size(), positioned ? 1 : 0);
}

void LiveDataBuilderTest::trainLine_data()
{
    QTest::addColumn<bool>("hasService");
    QTest::addColumn<uint>("serviceFlags");
    QTest::addColumn<QString>("lineName");
    QTest::addColumn<QString>("expected");

    QTest::newRow("line present") << true << 0x100u << "Ligne 4" << "Ligne 4";
    // 0x1FF contains 0x100, so the other bits must not hide the line. In the next row the name is
    // there without the bit and is ignored.
    QTest::newRow("flag with other bits") << true << 0x1FFu << "Ligne 4" << "Ligne 4";
    QTest::newRow("name without the flag") << true << 0x0u << "Ligne 4" << "";
    QTest::newRow("flag with an empty name") << true << 0x100u << "" << "";
    QTest::newRow("no service record") << false << 0x100u << "Ligne 4" << "";
    QTest::newRow("UTF-8 name") << true << 0x100u << "Rive gauche · Évry" << "Rive gauche · Évry";
}

void LiveDataBuilderTest::trainLine()
{
    QFETCH(bool, hasService);
    QFETCH(uint, serviceFlags);
    QFETCH(QString, lineName);
    QFETCH(QString, expected);

    SnapshotFactory f;
    f.train(0xA1, 0x0);
    // Needs a name of its own: the string_view below points into these bytes, which must live
    // until the record has been filled.
    const QByteArray line = lineName.toUtf8();
    // Without a service for the train, the record goes to 0xA9 instead. The table is then not
    // empty, and the test also shows that a service is matched by train id and not by position.
    f.service(hasService ? 0xA1 : 0xA9, serviceFlags, std::string_view(line.constData(), std::size_t(line.size())));
    const QVariantMap train = listAt(build(f), "trains").first().toMap();
    // A missing line is an empty QString, not an invalid value, so the key keeps its type.
    QCOMPARE(train.value("line").metaType(), QMetaType::fromType<QString>());
    QCOMPARE(train.value("line").toString(), expected);
}

void LiveDataBuilderTest::signalStates_data()
{
    QTest::addColumn<bool>("hasState");
    QTest::addColumn<uint>("stateFlags");
    QTest::addColumn<int>("nativeState");
    QTest::addColumn<QByteArray>("stateText");
    QTest::addColumn<QByteArray>("stateDetail");
    QTest::addColumn<bool>("hasTexture");
    QTest::addColumn<uint>("textureFlags");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("aspect");
    QTest::addColumn<QString>("specificState");
    QTest::addColumn<bool>("stateAvailable");
    QTest::addColumn<int>("textureState");
    QTest::addColumn<QString>("texturePath");
    QTest::addColumn<QString>("textureUrl");

    const QByteArray none;
    QTest::newRow("no records") << false << 0u << 0 << none << none << false << 0u << none
                                << "Inconnu" << "" << false << 0 << "" << "";
    QTest::newRow("native state") << true << 0x4u << 5 << none << none << false << 0u << none
                                  << "État natif 5" << "" << true << 5 << "" << "";
    QTest::newRow("negative native state") << true << 0x4u << -3 << none << none << false << 0u << none
                                           << "État natif -3" << "" << true << -3 << "" << "";
    // Flag 0x4 is missing, so the 7 is ignored and the state counts as unavailable. Flag 0x2 is
    // there, so the two texts are joined with a colon.
    QTest::newRow("native state without its flag") << true << 0x2u << 7 << QByteArray("Voie") << QByteArray("libre")
                                                   << false << 0u << none << "Inconnu" << "Voie:libre" << false << 0
                                                   << "" << "";
    // The colon is added even between two empty texts, so the result is ":" and not an empty
    // string. An empty string means that the texts flag was missing.
    QTest::newRow("texts flag with empty texts") << true << 0x2u << 0 << none << none << false << 0u << none
                                                 << "Inconnu" << ":" << false << 0 << "" << "";
    QTest::newRow("both flags") << true << 0x6u << 2 << QByteArray("Carré") << QByteArray("fermé") << false << 0u
                                << none << "État natif 2" << "Carré:fermé" << true << 2 << "" << "";
    QTest::newRow("texts without their flag") << true << 0x4u << 1 << QByteArray("A") << QByteArray("B") << false << 0u
                                              << none << "État natif 1" << "" << true << 1 << "" << "";
    // A text of 32 bytes fills the array and leaves no room for a NUL, so reading must stop at the
    // end of the array and not run on into the next field.
    QTest::newRow("first text fills its array") << true << 0x2u << 0 << QByteArray(32, 'x') << QByteArray("d")
                                                << false << 0u << none << "Inconnu"
                                                << QString(32, u'x') + QStringLiteral(":d") << false << 0 << "" << "";
    QTest::newRow("texture") << false << 0u << 0 << none << none << true << 0x2u << QByteArray("/jeu/feux/vert.png")
                             << "Inconnu" << "" << false << 0 << "/jeu/feux/vert.png" << "file:///jeu/feux/vert.png";
    // The space stays a space in the URL text; it is not percent-encoded.
    QTest::newRow("texture path with a space") << false << 0u << 0 << none << none << true << 0x2u
                                               << QByteArray("/jeu/feux rouges/r.png") << "Inconnu" << "" << false << 0
                                               << "/jeu/feux rouges/r.png" << "file:///jeu/feux rouges/r.png";
    QTest::newRow("texture flag with an empty path") << false << 0u << 0 << none << none << true << 0x2u << none
                                                     << "Inconnu" << "" << false << 0 << "" << "";
    QTest::newRow("texture path without its flag") << false << 0u << 0 << none << none << true << 0x0u
                                                    << QByteArray("/jeu/x.png") << "Inconnu" << "" << false << 0 << ""
                                                    << "";
}

void LiveDataBuilderTest::signalStates()
{
    QFETCH(bool, hasState);
    QFETCH(uint, stateFlags);
    QFETCH(int, nativeState);
    QFETCH(QByteArray, stateText);
    QFETCH(QByteArray, stateDetail);
    QFETCH(bool, hasTexture);
    QFETCH(uint, textureFlags);
    QFETCH(QByteArray, path);
    QFETCH(QString, aspect);
    QFETCH(QString, specificState);
    QFETCH(bool, stateAvailable);
    QFETCH(int, textureState);
    QFETCH(QString, texturePath);
    QFETCH(QString, textureUrl);

    SnapshotFactory f;
    f.track(0x11).signal(0xC1, 0x11, 1, 0.5, 1);
    // A second signal whose records must not leak into the first one's.
    f.signal(0xC2, 0x11, 0).state(0xC2, 0x6, 9, "X", "Y").texture(0xC2, 0x2, "/autre.png");
    if (hasState)
        f.state(0xC1, stateFlags, nativeState, std::string_view(stateText.constData(), std::size_t(stateText.size())),
                std::string_view(stateDetail.constData(), std::size_t(stateDetail.size())));
    if (hasTexture)
        f.texture(0xC1, textureFlags, std::string_view(path.constData(), std::size_t(path.size())));
    const QVariantMap map = build(f, view(2));

    // Both lists follow the signal table, so the first entry is 0xC1 in each.
    const QVariantMap onTrack = listAt(map, "tracks").first().toMap().value("signals").toList().first().toMap();
    QCOMPARE(onTrack.size(), 11);
    QCOMPARE(onTrack.value("id").toString(), formatId(0xC1));
    QCOMPARE(onTrack.value("aspect").toString(), aspect);
    QCOMPARE(onTrack.value("specificState").toString(), specificState);
    QCOMPARE(onTrack.value("stateAvailable").toBool(), stateAvailable);
    QCOMPARE(onTrack.value("texturePath").toString(), texturePath);
    QCOMPARE(onTrack.value("textureUrl").toString(), textureUrl);

    const QVariantMap entry = listAt(map, "mapSignals").first().toMap();
    // Both forms have eleven keys, but not the same ones: the entry on the track has the aspect
    // and the image URL, the one in mapSignals has the track and the native state as a number.
    QCOMPARE(entry.size(), 11);
    QCOMPARE(entry.value("id").toString(), formatId(0xC1));
    QCOMPARE(entry.value("track").toString(), formatId(0x11));
    QCOMPARE(entry.value("specificState").toString(), specificState);
    QCOMPARE(entry.value("stateAvailable").toBool(), stateAvailable);
    QCOMPARE(entry.value("texturePath").toString(), texturePath);
    QCOMPARE(entry.value("textureState"), QVariant(textureState));
    QVERIFY(!entry.contains("aspect"));
    QVERIFY(!entry.contains("textureUrl"));

    // The 1 is the second signal's own state. The first one adds to the count only when its native
    // state is available; a record with texts alone does not count.
    QCOMPARE(map.value("signalStateCount"), QVariant(1 + (stateAvailable ? 1 : 0)));
    // Images are counted by their resulting path: a record with the flag but an empty path adds
    // nothing.
    QCOMPARE(map.value("signalTextureCount"), QVariant(1 + (texturePath.isEmpty() ? 0 : 1)));
}

void LiveDataBuilderTest::kinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");

    QTest::newRow("0") << 0 << "Sens unique";
    QTest::newRow("1") << 1 << "Arrêt quai";
    // Kinds 2, 7 and the negative values have no name of their own and share one label. 2 lies
    // inside the known range, so a simple range check would not be enough.
    QTest::newRow("2") << 2 << "Inconnu";
    QTest::newRow("3") << 3 << "Balise";
    QTest::newRow("4") << 4 << "Chemin";
    QTest::newRow("5") << 5 << "Interdiction";
    QTest::newRow("6") << 6 << "Repère";
    QTest::newRow("7") << 7 << "Inconnu";
    QTest::newRow("-1") << -1 << "Inconnu";
    // The lowest 32-bit integer, far outside any table of names, must give the same label as -1.
    QTest::newRow("min") << int(0x80000000) << "Inconnu";
}

void LiveDataBuilderTest::kinds()
{
    QFETCH(int, kind);
    QFETCH(QString, name);

    SnapshotFactory f;
    // The second signal is a balise in each row, so the expected count is 1, or 2 when the tested
    // kind is 3 as well.
    f.track(0x11).signal(0xC1, 0x11, kind).signal(0xC2, 0x11, 3);
    const QVariantMap map = build(f, view(2));
    // The kind is written into two separate maps, the one on the track and the one in mapSignals,
    // so both are checked.
    for (const QVariantMap &signal : {listAt(map, "tracks").first().toMap().value("signals").toList().first().toMap(),
                                      listAt(map, "mapSignals").first().toMap()}) {
        QCOMPARE(signal.value("kind").toString(), name);
        QCOMPARE(signal.value("balise").toBool(), kind == 3);
        QCOMPARE(signal.value("marker").toBool(), kind == 6);
    }
    QCOMPARE(map.value("baliseCount"), QVariant(kind == 3 ? 2 : 1));
}

void LiveDataBuilderTest::selection_data()
{
    QTest::addColumn<qulonglong>("requested");
    QTest::addColumn<QString>("trainId");
    QTest::addColumn<QString>("trackId");
    QTest::addColumn<QString>("trainName");
    QTest::addColumn<bool>("pathAvailable");
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QList<double>>("reservationBegins");
    QTest::addColumn<bool>("reservationsAvailable");

    // 0x10 comes first in the table but is not positioned, so the choice falls on 0x20. Its path
    // keeps 0x999 although no such track is listed, and its two reservations stay in table order
    // with the one of 0x30 between them left out.
    QTest::newRow("first positioned train chosen")
        << 0ull << formatId(0x20) << formatId(0x11) << "Premier" << true << formatted({0x11, 0x12, 0x999})
        << QList<double>{0.1, 0.3} << true;
    // An empty path is available with size 0. That differs from the next row, where the train has
    // no path entry at all.
    QTest::newRow("requested train with an empty path")
        << 0x30ull << formatId(0x30) << formatId(0x12) << "Second" << true << QStringList() << QList<double>{0.5}
        << true;
    QTest::newRow("requested train without a path")
        << 0x40ull << formatId(0x40) << QString() << "" << false << QStringList() << QList<double>() << true;
    // A train that is asked for need not be positioned. Its stale track is not shown as the
    // selected one, but its path and reservations are.
    QTest::newRow("requested unpositioned train with a stale track")
        << 0x10ull << formatId(0x10) << QString() << "Garé" << true << formatted({0x12}) << QList<double>{0.7}
        << true;
    // An unknown id does not fall back to the first positioned train. With nobody selected the
    // reservations count as unavailable, although the table is there.
    QTest::newRow("requested train absent: nothing selected")
        << 0x99ull << QString() << QString() << "" << false << QStringList() << QList<double>() << false;
}

void LiveDataBuilderTest::selection()
{
    QFETCH(qulonglong, requested);
    QFETCH(QString, trainId);
    QFETCH(QString, trackId);
    QFETCH(QString, trainName);
    QFETCH(bool, pathAvailable);
    QFETCH(QStringList, path);
    QFETCH(QList<double>, reservationBegins);
    QFETCH(bool, reservationsAvailable);

    SnapshotFactory f;
    f.track(0x11).track(0x12);
    f.train(0x10, 0x0, 0x11, 0, 0, 0, "Garé")
        .train(0x20, 0x2, 0x11, 0.5, 1, 0, "Premier")
        .train(0x30, 0x6, 0x12, 0.5, 1, 0, "Second")
        .train(0x40, 0x0, 0, 0, 0, 0, "");
    // Three kinds of path: 0x10 and 0x20 have tracks, 0x30 has an empty entry, and 0x40 gets none.
    f.path(0x10, {0x12}).path(0x20, {0x11, 0x12, 0x999}).path(0x30, {});
    f.reservation(0x20, 0x11, 0.1, 0.2).reservation(0x30, 0x12, 0.5, 0.6).reservation(0x20, 0x12, 0.3, 0.4);
    f.reservation(0x10, 0x12, 0.7, 0.8);
    f.occupation(0x20, 0x11, 0.4, 0.6).occupation(0x30, 0x12, 0.1, 0.9);
    const QVariantMap map = build(f, selecting(requested));

    QCOMPARE(map.value("selectedTrainId").toString(), trainId);
    QCOMPARE(map.value("selectedTrackId").toString(), trackId);
    QCOMPARE(map.value("selectedTrain").toString(), trainName);
    QCOMPARE(map.value("pathAvailable"), QVariant(pathAvailable));
    // The size is an unsigned int in the map. QVariant compares types as well as values here, so
    // the expected side is converted too.
    QCOMPARE(map.value("pathSize"), QVariant(uint(path.size())));
    QCOMPARE(map.value("mapPath").toStringList(), path);
    for (const QVariant &id : listAt(map, "mapPath"))
        QCOMPARE(id.metaType(), QMetaType::fromType<QString>());
    QCOMPARE(map.value("reservationsAvailable"), QVariant(reservationsAvailable));
    const QVariantList reservations = listAt(map, "mapReservations");
    QList<double> begins;
    for (const QVariant &entry : reservations) {
        // Checks the train of each entry and not only the number, because another train's
        // reservation could leave the count right.
        QCOMPARE(entry.toMap().value("train").toString(), trainId);
        begins.append(entry.toMap().value("begin").toDouble());
    }
    QCOMPARE(begins, reservationBegins);
    // Occupations are never filtered by the selection.
    QCOMPARE(listAt(map, "mapOccupations").size(), 2);
    QCOMPARE(map.value("occupationsAvailable"), QVariant(true));
}

void LiveDataBuilderTest::noPositionedTrain()
{
    SnapshotFactory f;
    f.track(0x11);
    // Flags 0x4 and 0x8 give a speed flag and a default flag but no position. No train is
    // requested either, so nothing can be selected, although 0x10 has a path, a reservation and an
    // occupation.
    f.train(0x10, 0x4, 0x11, 0.5).train(0x11, 0x8, 0x11, 0.5);
    f.path(0x10, {0x11});
    f.reservation(0x10, 0x11, 0, 1);
    f.occupation(0x10, 0x11, 0, 1);
    const QVariantMap map = build(f, view(2));
    QCOMPARE(map.value("selectedTrainId").toString(), QString());
    QCOMPARE(map.value("selectedTrackId").toString(), QString());
    QCOMPARE(map.value("selectedTrain").toString(), QString());
    QCOMPARE(map.value("pathAvailable"), QVariant(false));
    QCOMPARE(map.value("pathSize"), QVariant(0u));
    QVERIFY(listAt(map, "mapPath").isEmpty());
    // Reservations belong to the selected train, so without one they are unavailable. Occupations
    // do not depend on a selection and stay listed.
    QCOMPARE(map.value("reservationsAvailable"), QVariant(false));
    QVERIFY(listAt(map, "mapReservations").isEmpty());
    QCOMPARE(map.value("occupationsAvailable"), QVariant(true));
    QCOMPARE(listAt(map, "mapOccupations").size(), 1);
    QCOMPARE(map.value("positionedCount"), QVariant(0));
}

void LiveDataBuilderTest::usageTables_data()
{
    QTest::addColumn<int>("reservations"); // -1: table absent
    QTest::addColumn<int>("occupations");
    QTest::addColumn<bool>("reservationsAvailable");
    QTest::addColumn<bool>("occupationsAvailable");

    QTest::newRow("both absent") << -1 << -1 << false << false;
    // A present but empty table is available; only an absent one is not. Both show an empty list,
    // so the flag is the only way to tell them apart.
    QTest::newRow("both present, empty") << 0 << 0 << true << true;
    QTest::newRow("reservations only") << 2 << -1 << true << false;
    QTest::newRow("occupations only") << -1 << 3 << false << true;
    QTest::newRow("both") << 1 << 1 << true << true;
}

void LiveDataBuilderTest::usageTables()
{
    QFETCH(int, reservations);
    QFETCH(int, occupations);
    QFETCH(bool, reservationsAvailable);
    QFETCH(bool, occupationsAvailable);

    SnapshotFactory f;
    f.track(0x11).train(0x20, 0x2, 0x11);
    // Creates the table even for zero rows. With -1 it stays absent, and the loops below, which
    // start at 0, do not run and so cannot create it.
    if (reservations >= 0)
        f.reservations.emplace();
    if (occupations >= 0)
        f.occupations.emplace();
    for (int i = 0; i < reservations; ++i)
        f.reservation(0x20, 0x11, i, i + 0.5);
    // Each occupation has another train, and none of them except 0x20 exists. Track 0x12 is not in
    // the track table either: usage entries are listed without looking up their ids.
    for (int i = 0; i < occupations; ++i)
        f.occupation(0x20 + std::uint64_t(i), 0x12, i, i + 0.25);
    // No train is requested, so the single positioned train 0x20 is selected, and the
    // reservations, which are all its own, are listed in full.
    const QVariantMap map = build(f);

    QCOMPARE(map.value("reservationsAvailable"), QVariant(reservationsAvailable));
    QCOMPARE(map.value("occupationsAvailable"), QVariant(occupationsAvailable));
    QCOMPARE(listAt(map, "mapReservations").size(), qMax(reservations, 0));
    const QVariantList occupied = listAt(map, "mapOccupations");
    QCOMPARE(occupied.size(), qMax(occupations, 0));
    for (int i = 0; i < occupied.size(); ++i) {
        const QVariantMap entry = occupied.at(i).toMap();
        QCOMPARE(entry.size(), 4);
        QCOMPARE(entry.value("train").toString(), formatId(0x20 + std::uint64_t(i)));
        QCOMPARE(entry.value("track").toString(), formatId(0x12));
        QCOMPARE(entry.value("begin"), QVariant(double(i)));
        QCOMPARE(entry.value("end"), QVariant(i + 0.25));
    }
}

void LiveDataBuilderTest::keyTypes()
{
    SnapshotFactory f = network();
    f.node(0x11, 0x12, 0, 1, 2);
    f.path(0xA1, {0x11});
    ViewRequest request = view(2);
    // Needs 40 bits, so a revision cut to 32 bits on the way would come back as a different
    // number.
    request.viewRevision = 0xFFFFFFFFFFull;
    const QVariantMap map = build(f, request);

    // The whole set of keys at the top level, with exact types. A reader of the map that expects
    // an int would otherwise still work after a silent change to qint64, so types are compared and
    // not only values.
    const QList<QPair<QString, QMetaType>> expected = {
        {"status", QMetaType::fromType<QString>()},
        {"statusDetail", QMetaType::fromType<QString>()},
        {"live", QMetaType::fromType<bool>()},
        {"trains", QMetaType::fromType<QVariantList>()},
        {"stations", QMetaType::fromType<QVariantList>()},
        {"mapStations", QMetaType::fromType<QVariantList>()},
        {"tracks", QMetaType::fromType<QVariantList>()},
        {"trackCount", QMetaType::fromType<int>()},
        {"stationCount", QMetaType::fromType<int>()},
        {"trainCount", QMetaType::fromType<int>()},
        {"signalCount", QMetaType::fromType<int>()},
        {"baliseCount", QMetaType::fromType<int>()},
        {"signalStateCount", QMetaType::fromType<int>()},
        {"signalTextureCount", QMetaType::fromType<int>()},
        {"positionedCount", QMetaType::fromType<int>()},
        {"page", QMetaType::fromType<int>()},
        {"pages", QMetaType::fromType<int>()},
        {"filteredCount", QMetaType::fromType<int>()},
        {"viewRevision", QMetaType::fromType<qulonglong>()},
        {"mapGeometry", QMetaType::fromType<QByteArray>()},
        {"mapSignals", QMetaType::fromType<QVariantList>()},
        {"mapPath", QMetaType::fromType<QVariantList>()},
        {"pathAvailable", QMetaType::fromType<bool>()},
        {"pathSize", QMetaType::fromType<uint>()},
        {"pathStale", QMetaType::fromType<bool>()},
        {"selectedTrainId", QMetaType::fromType<QString>()},
        {"selectedTrackId", QMetaType::fromType<QString>()},
        {"selectedTrain", QMetaType::fromType<QString>()},
        {"mapReservations", QMetaType::fromType<QVariantList>()},
        {"reservationsAvailable", QMetaType::fromType<bool>()},
        {"mapOccupations", QMetaType::fromType<QVariantList>()},
        {"occupationsAvailable", QMetaType::fromType<bool>()},
        {"usageStale", QMetaType::fromType<bool>()},
        {"captureMs", QMetaType::fromType<qint64>()},
        {"updated", QMetaType::fromType<QString>()},
    };
    // Equal sizes together with the contains() checks below mean that no key is missing and none
    // is extra. A new key must be added to this list and to the count of 35 in emptySnapshot.
    QCOMPARE(map.size(), expected.size());
    for (const auto &[key, type] : expected) {
        QVERIFY2(map.contains(key), qPrintable(key));
        QVERIFY2(map.value(key).metaType() == type, qPrintable(key + QStringLiteral(": ") + map.value(key).typeName()));
    }
    QCOMPARE(map.value("viewRevision").toULongLong(), 0xFFFFFFFFFFull);
    QCOMPARE(map.value("pathStale"), QVariant(false));
    QCOMPARE(map.value("usageStale"), QVariant(false));
}

void LiveDataBuilderTest::entryTypes()
{
    SnapshotFactory f = network();
    f.state(0xC1, 0x6, 3, "a", "b").texture(0xC1, 0x2, "/t.png");
    f.occupation(0xA1, 0x11, 0, 1);
    // Gives track 0x11 a place, so that its station appears in mapStations; without a node that
    // list would be empty.
    f.node(0x11, 0, 0, 1, 2);
    // Scope 1 lists the tracks with signals, so the loops over the signals inside the tracks have
    // entries to check.
    const QVariantMap map = build(f, view(1));

    // On a mismatch the Qt Test macros return from this lambda only. The failure is recorded and
    // the test goes on with the next entry.
    const auto checkTypes = [](const QVariantMap &entry, const QList<QPair<QString, QMetaType>> &expected) {
        QCOMPARE(entry.size(), expected.size());
        for (const auto &[key, type] : expected) {
            QVERIFY2(entry.contains(key), qPrintable(key));
            QVERIFY2(entry.value(key).metaType() == type, qPrintable(key));
        }
    };
    const QMetaType text = QMetaType::fromType<QString>();
    const QMetaType real = QMetaType::fromType<double>();
    const QMetaType flag = QMetaType::fromType<bool>();
    const QMetaType number = QMetaType::fromType<int>();
    const QMetaType list = QMetaType::fromType<QVariantList>();

    const QList<QPair<QString, QMetaType>> trainKeys = {
        {"id", text}, {"name", text}, {"line", text}, {"speed", real}, {"speedAvailable", flag},
        {"speedDefaulted", flag}, {"positioned", flag}, {"track", text}, {"fraction", real}, {"direction", number}};
    for (const QVariant &train : listAt(map, "trains"))
        checkTypes(train.toMap(), trainKeys);
    for (const QVariant &station : listAt(map, "stations"))
        checkTypes(station.toMap(), {{"id", text}, {"name", text}});

    const QVariantList tracks = listAt(map, "tracks");
    QVERIFY(!tracks.isEmpty());
    for (const QVariant &track : tracks) {
        checkTypes(track.toMap(), {{"id", text}, {"stationId", text}, {"station", text}, {"limit", real},
                                   {"trains", list}, {"signals", list}});
        for (const QVariant &train : track.toMap().value("trains").toList())
            checkTypes(train.toMap(), trainKeys);
        for (const QVariant &signal : track.toMap().value("signals").toList())
            checkTypes(signal.toMap(), {{"id", text}, {"kind", text}, {"balise", flag}, {"marker", flag},
                                        {"fraction", real}, {"direction", number}, {"aspect", text},
                                        {"specificState", text}, {"stateAvailable", flag}, {"texturePath", text},
                                        {"textureUrl", text}});
    }
    for (const QVariant &signal : listAt(map, "mapSignals"))
        checkTypes(signal.toMap(), {{"id", text}, {"track", text}, {"kind", text}, {"balise", flag},
                                    {"marker", flag}, {"fraction", real}, {"direction", number},
                                    {"specificState", text}, {"stateAvailable", flag}, {"texturePath", text},
                                    {"textureState", number}});
    for (const QVariant &usage : listAt(map, "mapOccupations"))
        checkTypes(usage.toMap(), {{"train", text}, {"track", text}, {"begin", real}, {"end", real}});
    QVERIFY(!listAt(map, "mapStations").isEmpty());
    for (const QVariant &place : listAt(map, "mapStations"))
        checkTypes(place.toMap(), {{"id", text}, {"name", text}, {"x", real}, {"y", real}, {"width", real},
                                   {"height", real}, {"tracks", number}});
}

void LiveDataBuilderTest::emptySnapshot()
{
    // Asks for page 3 of nothing. The map must still be complete, with all 35 keys and live set,
    // so the window needs no special case for an empty network.
    const QVariantMap map = build(SnapshotFactory(), view(0, 3));
    QCOMPARE(map.size(), 35);
    QVERIFY(listAt(map, "mapStations").isEmpty());
    QCOMPARE(map.value("live"), QVariant(true));
    QVERIFY(listAt(map, "tracks").isEmpty());
    QCOMPARE(map.value("page"), QVariant(0));
    QCOMPARE(map.value("pages"), QVariant(1));
    QCOMPARE(map.value("filteredCount"), QVariant(0));
    QCOMPARE(map.value("trackCount"), QVariant(0));
    QCOMPARE(map.value("mapGeometry").toByteArray(), QByteArray());
    QCOMPARE(map.value("reservationsAvailable"), QVariant(false));
    QCOMPARE(map.value("occupationsAvailable"), QVariant(false));
    QCOMPARE(map.value("selectedTrainId").toString(), QString());
}

void LiveDataBuilderTest::countsAndStamps()
{
    SnapshotFactory f = network();
    // Its native state is 0 but flag 0x4 is set, so it counts as a state. It is also the second
    // signal of kind 3, which makes two balises together with 0xC2.
    f.signal(0xC5, 0x12, 3).state(0xC5, 0x4, 0).texture(0xC5, 0x2, "/b.png");
    ViewRequest request = view(2);
    request.viewRevision = 17;
    const tarvo::Snapshot snapshot = f.make();

    QElapsedTimer clock;
    clock.start();
    // The wait lies between the start of the clock and the conversion, so a conversion that
    // measured only its own time would give less than 30 ms.
    QThread::msleep(30);
    const QString before = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    const QVariantMap map = tarvo::buildLiveDataMap(snapshot, 31337, request, clock);

    QCOMPARE(map.value("status").toString(), QStringLiteral("Connecté · PID 31337"));
    QCOMPARE(map.value("trainCount"), QVariant(3));
    QCOMPARE(map.value("trackCount"), QVariant(5));
    QCOMPARE(map.value("stationCount"), QVariant(2));
    QCOMPARE(map.value("signalCount"), QVariant(4));
    QCOMPARE(map.value("baliseCount"), QVariant(2));
    QCOMPARE(map.value("signalStateCount"), QVariant(1));
    QCOMPARE(map.value("signalTextureCount"), QVariant(1));
    // 0xA1 and 0xA3: a train counts as positioned by its flag, even when its track is not in the
    // table.
    QCOMPARE(map.value("positionedCount"), QVariant(2));
    QCOMPARE(map.value("viewRevision"), QVariant(17ull));
    QCOMPARE(ids(listAt(map, "mapSignals")), formatted({0xC1, 0xC2, 0xC3, 0xC5}));
    QCOMPARE(ids(listAt(map, "trains")), formatted({0xA1, 0xA2, 0xA3}));

    // The clock started before the capture: its time counts.
    QVERIFY(map.value("captureMs").toLongLong() >= 30);
    QVERIFY(map.value("captureMs").toLongLong() < 10000);
    const QString updated = map.value("updated").toString();
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{2}:\\d{2}:\\d{2}\\.\\d{3}$")).match(updated).hasMatch());
    const QString after = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    // The times have a fixed width with leading zeros, so comparing them as texts gives their
    // order in time. If midnight falls between the two readings, after is smaller than before and
    // the check is passed over.
    QVERIFY2((before <= updated && updated <= after) || after < before, qPrintable(updated)); // unless midnight
}

void LiveDataBuilderTest::geometryBytes()
{
    SnapshotFactory f;
    // Two nodes have the id 0x11. The geometry must keep both, in table order, because it is a
    // plain copy of the records and not a list by id.
    f.node(0x11, 0x12, 0, 1.5, -2.5).node(0x12, 0x11, 0x13, 3, 4).node(0x11, 0, 0, 9, 9);
    const QByteArray bytes = build(f).value("mapGeometry").toByteArray();
    QCOMPARE(bytes.size(), qsizetype(3 * sizeof(TrackNodeRecord)));
    // Compares raw memory, so the byte array must have exactly the layout of TrackNodeRecord. Code
    // that reads the geometry depends on that layout.
    QCOMPARE(std::memcmp(bytes.constData(), f.nodes.data(), std::size_t(bytes.size())), 0);
}

void LiveDataBuilderTest::stations()
{
    SnapshotFactory f;
    // Two records share the id 0x51. The list shows both with their own names, but a lookup by id
    // finds the later one. Signal states work the other way round: there the first record wins.
    f.station(0x51, "Nord").station(0x52, "").station(0x51, "Nord bis");
    f.track(0x11, 0x51);
    const QVariantMap map = build(f, view(2));
    const QVariantList list = listAt(map, "stations");
    QCOMPARE(ids(list), formatted({0x51, 0x52, 0x51}));
    QCOMPARE(ids(list, "name"), (QStringList{"Nord", "Gare " + formatId(0x52), "Nord bis"}));
    // A later record of the same id names the station.
    QCOMPARE(listAt(map, "tracks").first().toMap().value("station").toString(), QStringLiteral("Nord bis"));
    QCOMPARE(map.value("stationCount"), QVariant(3));
}

// Each station with nodes sits at the mean of its tracks' nodes, with their extent; larger
// stations first, nodes without a finite position and tracks of unknown stations left out.
void LiveDataBuilderTest::stationPlaces()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SnapshotFactory f;
    f.station(0x51, "Nord").station(0x52, "").station(0x53, "Vide").station(0x51, "Nord bis");
    // 0x52 gets four tracks, one of which has no usable node, and 0x51 gets two. 0x53 has none and
    // must not appear. The tracks of station 0x99 and of station 0 have nodes far away, which
    // would shift a mean if they were counted.
    f.track(0x11, 0x51).track(0x12, 0x51).track(0x13, 0x52).track(0x14, 0x52).track(0x15, 0x52);
    f.track(0x16, 0x99).track(0x17, 0).track(0x18, 0x52);
    f.node(0x11, 0, 0, 0, 0).node(0x12, 0, 0, 10, 4);
    f.node(0x13, 0, 0, 100, 200).node(0x14, 0, 0, 110, 200).node(0x15, 0, 0, 120, 230).node(0x18, 0, 0, nan, 5);
    f.node(0x16, 0, 0, 500, 500).node(0x17, 0, 0, 600, 600);
    const QVariantMap map = build(f, view(2));
    const QVariantList places = listAt(map, "mapStations");
    // 0x52 comes first with three placed tracks against two, although 0x51 is first in the station
    // table. The repeated 0x51 gives one place, under its later name.
    QCOMPARE(ids(places), formatted({0x52, 0x51}));
    QCOMPARE(ids(places, "name"), (QStringList{"Gare " + formatId(0x52), "Nord bis"}));
    const QVariantMap big = places.at(0).toMap();
    // The mean of 100, 110 and 120 is 110, and that of 200, 200 and 230 is 210. The extent is 120
    // - 100 = 20 by 230 - 200 = 30.
    QCOMPARE(big.value("x"), QVariant(110.0));
    QCOMPARE(big.value("y"), QVariant(210.0));
    QCOMPARE(big.value("width"), QVariant(20.0));
    QCOMPARE(big.value("height"), QVariant(30.0));
    // Three, not four: the node with the NaN coordinate is left out of the count as well. One NaN
    // in the sum would make the whole mean NaN.
    QCOMPARE(big.value("tracks"), QVariant(3));
    const QVariantMap small = places.at(1).toMap();
    QCOMPARE(small.value("x"), QVariant(5.0));
    QCOMPARE(small.value("y"), QVariant(2.0));
    QCOMPARE(small.value("tracks"), QVariant(2));
    QCOMPARE(small.size(), 7);
}

// Places are made again only when the nodes, the tracks or the stations change.
void LiveDataBuilderTest::stationPlacesFollowTheGeometryOnly()
{
    SnapshotFactory f;
    f.station(0x51, "Nord").track(0x11, 0x51).node(0x11, 0, 0, 1, 2).train(0xA1, 0, 0x11, 0.5);
    tarvo::BuildMemory memory;
    const auto first = convertSharing(f, memory);
    // Only the train moves, so the places must be the very same table; the comparison below is one
    // of pointers.
    f.trains.front().fraction = 0.75;
    const auto second = convertSharing(f, memory);
    QCOMPARE(second->stationPlaces, first->stationPlaces);
    f.nodes.front().x = 3;
    const auto third = convertSharing(f, memory);
    QVERIFY(third->stationPlaces != second->stationPlaces);
    // The station has a single node, so its mean x is that node's x.
    QCOMPARE(third->stationPlaces->front().x, 3.0);
    QCOMPARE(withoutClock(tarvo::toLiveDataMap(*third)), withoutClock(build(f)));
}

void LiveDataBuilderTest::unchangedNetworkSharesItsEntries()
{
    const SnapshotFactory f = richNetwork();
    tarvo::BuildMemory memory;
    // The memory is empty for this conversion, so everything is made anew. The second one finds
    // the same records in a different snapshot object, which forces a comparison by content and
    // not by table address.
    const auto first = convertSharing(f, memory);
    const auto second = convertSharing(f, memory);

    // Exactly the map a conversion from scratch gives.
    QCOMPARE(withoutClock(tarvo::toLiveDataMap(*first)), withoutClock(build(f)));
    QCOMPARE(withoutClock(tarvo::toLiveDataMap(*second)), withoutClock(build(f)));

    // Every table where nothing changed is the previous snapshot's own.
    QCOMPARE(second->signalTable, first->signalTable);
    QCOMPARE(second->trains, first->trains);
    QCOMPARE(second->occupations, first->occupations);
    QCOMPARE(second->stations, first->stations);
    QCOMPARE(second->stationPlaces, first->stationPlaces);
    QCOMPARE(second->geometry, first->geometry);
    QCOMPARE(second->page, first->page);
    // Makes sure that the shared tables hold something, since sharing empty tables would show
    // little.
    QVERIFY(!first->page->empty());
    QVERIFY(!first->signalTable->empty() && !first->occupations->empty());
}

void LiveDataBuilderTest::changesGiveNewEntriesForThemOnly_data()
{
    // Positions, in the second capture's tables, of the entries that must be new.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QList<int>>("newSignals");
    QTest::addColumn<QList<int>>("newTrains");
    QTest::addColumn<QList<int>>("newOccupations");

    const QList<int> none;
    QTest::newRow("nothing") << QString() << none << none << none;
    QTest::newRow("native state") << "native state" << QList<int>{1} << none << none;
    QTest::newRow("state text") << "state text" << QList<int>{0} << none << none;
    QTest::newRow("state flag") << "state flag" << QList<int>{0} << none << none;
    // The second state is that of 0xC2, so the second signal loses its native state while the
    // states after it move up one place. The third signal must stay shared even though its state
    // is now at another position.
    QTest::newRow("state gone") << "state gone" << QList<int>{1} << none << none;
    QTest::newRow("texture path") << "texture path" << QList<int>{2} << none << none;
    QTest::newRow("texture flag") << "texture flag" << QList<int>{0} << none << none;
    QTest::newRow("signal fraction") << "signal fraction" << QList<int>{2} << none << none;
    QTest::newRow("signal added") << "signal added" << QList<int>{3} << none << none;
    // The last signal goes and the two before it are untouched, so no position is new. The table
    // itself is still a different one, as it is shorter.
    QTest::newRow("signal removed") << "signal removed" << none << none << none;
    // Entries are shared by position, so two signals that change places both count as new although
    // neither record changed.
    QTest::newRow("signals swapped") << "signals swapped" << QList<int>{0, 1} << none << none;
    // Only the order of the state records changes. Each signal still finds the same state by its
    // id, so its entry must be kept.
    QTest::newRow("states reordered") << "states reordered" << none << none << none;
    QTest::newRow("unread state bytes") << "unread state bytes" << none << none << none;
    QTest::newRow("train moved") << "train moved" << none << QList<int>{0} << none;
    // The second service belongs to 0xA4, the fourth train, so the change shows at position 3 and
    // not 1.
    QTest::newRow("train line") << "train line" << none << QList<int>{3} << none;
    QTest::newRow("train renamed") << "train renamed" << none << QList<int>{2} << none;
    QTest::newRow("occupation moved") << "occupation moved" << none << none << QList<int>{1};
    // No entry's values change, yet the geometry is new and the signal table is not the previous
    // one either.
    QTest::newRow("node moved") << "node moved" << none << none << none;
    QTest::newRow("station renamed") << "station renamed" << none << none << none;
}

void LiveDataBuilderTest::changesGiveNewEntriesForThemOnly()
{
    QFETCH(QString, change);
    QFETCH(QList<int>, newSignals);
    QFETCH(QList<int>, newTrains);
    QFETCH(QList<int>, newOccupations);

    tarvo::BuildMemory memory;
    const auto first = convertSharing(richNetwork(), memory);
    // Taken before the second conversion, so that the comparison at the end shows whether that
    // conversion wrote into tables it shares with the first snapshot.
    const QVariantMap firstMap = tarvo::toLiveDataMap(*first);
    SnapshotFactory changed = richNetwork();
    applyChange(changed, change);
    const auto second = convertSharing(changed, memory);

    // The values are exactly those of a conversion from scratch, whatever was shared.
    QCOMPARE(withoutClock(tarvo::toLiveDataMap(*second)), withoutClock(build(changed)));

    QCOMPARE(unsharedPositions(first->signalTable, second->signalTable), newSignals);
    QCOMPARE(unsharedPositions(first->trains, second->trains), newTrains);
    QCOMPARE(unsharedPositions(first->occupations, second->occupations), newOccupations);
    // Compares two truths, so it checks both directions: the geometry is shared in every row
    // except the one that moves a node.
    QCOMPARE(second->geometry == first->geometry, change != "node moved");
    QCOMPARE(second->stations == first->stations, change != "station renamed");
    // The whole table is the previous one when no entry changed (and the nodes stayed).
    QCOMPARE(second->signalTable == first->signalTable,
             newSignals.isEmpty() && change != "signal removed" && change != "node moved");
    // The previous snapshot was not touched.
    QCOMPARE(tarvo::toLiveDataMap(*first), firstMap);
    QCOMPARE(withoutClock(firstMap), withoutClock(build(richNetwork())));
}

void LiveDataBuilderTest::repeatedStateIdsShareNothingWrong()
{
    // With a repeated id the first record is the state. The record at a position may stay the
    // same while which record comes first changes.
    SnapshotFactory f = richNetwork();
    // Appended as the fourth state, after the one of 0xC2 with native state 7. The first record
    // with an id counts, so 7 is shown and 9 is hidden.
    f.state(0xC2, 0x4, 9); // states: C1, C2 (7), C3, C2 (9)
    tarvo::BuildMemory memory;
    const QVariantMap first = buildSharing(f, memory);
    QCOMPARE(firstWithId(listAt(first, "mapSignals"), formatId(0xC2)).value("textureState").toInt(), 7);

    // The fourth record is the same as before at the same position, but it now decides the state
    // of 0xC2. Comparing only the record at each position would miss this and keep 7.
    f.states[1].id = 0xC7; // C2 (9), still fourth, is now C2's first record
    const QVariantMap second = buildSharing(f, memory);
    QCOMPARE(withoutClock(second), withoutClock(build(f)));
    QCOMPARE(firstWithId(listAt(second, "mapSignals"), formatId(0xC2)).value("textureState").toInt(), 9);

    // Now the position of the deciding record changes while its content does not. Both 0xC1 and
    // 0xC2 must still be found by id.
    std::swap(f.states[0], f.states[3]); // C2 (9) first, C1's state last
    const QVariantMap third = buildSharing(f, memory);
    QCOMPARE(withoutClock(third), withoutClock(build(f)));
}

void LiveDataBuilderTest::viewChangesKeepSharedEntries()
{
    const SnapshotFactory f = richNetwork();
    tarvo::BuildMemory memory;
    const auto first = convertSharing(f, memory, view(0));
    // Another scope and selection: the page is built for the new view, the rest is shared.
    ViewRequest other = view(1);
    // The first view had no request and so selected 0xA1. Selecting 0xA4 changes the path and the
    // reservations, which must not come from the memory.
    other.selectedTrainId = 0xA4;
    other.viewRevision = 5;
    const auto second = convertSharing(f, memory, other);
    QCOMPARE(withoutClock(tarvo::toLiveDataMap(*second)), withoutClock(build(f, other)));
    // Neither table depends on the view, so both must survive the change of scope and selection.
    QCOMPARE(second->signalTable, first->signalTable);
    QCOMPARE(second->trains, first->trains);
    // Goes back to the first view: the page remembered from the second one must not be shown for
    // it.
    const auto third = convertSharing(f, memory, view(0));
    QCOMPARE(withoutClock(tarvo::toLiveDataMap(*third)), withoutClock(build(f, view(0))));
}

void LiveDataBuilderTest::sharedBuildsMatchBuildsFromScratch_data()
{
    QTest::addColumn<bool>("tablesShared");
    QTest::newRow("every capture its own tables") << false;
    QTest::newRow("unchanged tables shared with the capture before") << true;
}

void LiveDataBuilderTest::sharedBuildsMatchBuildsFromScratch()
{
    QFETCH(bool, tablesShared);
    // Random changes between consecutive captures (a fixed seed: the same run every time); each
    // map built sharing with the previous one must equal the map built from scratch.
    std::mt19937 random(20261215);
    // The maximum with 1 avoids a division by zero for an empty range. The result is then 0, which
    // is no valid index in an empty vector, so the cases below check for that where a vector might
    // be empty.
    const auto below = [&random](std::size_t n) { return std::size_t(random() % std::max<std::size_t>(n, 1)); };
    const char *texts[] = {"", "Voie libre", "Arrêt", "Avertissement", "/tmp/a.png", "/tmp/b.png"};
    // Some of the texts equal the ones already in the records, so a change may leave a record as
    // it was.
    const auto text = [&] { return std::string_view(texts[below(std::size(texts))]); };

    SnapshotFactory f;
    // Four stations, the last without a name, so the name made from the id is exercised as well.
    for (std::uint64_t s = 0; s < 4; ++s)
        f.station(0x50 + s, s == 3 ? "" : "Gare");
    for (std::uint64_t t = 0; t < 24; ++t) {
        // Every fifth track has no station. The others take theirs from t % 4: track 6 gets 0x52,
        // track 7 gets 0x53.
        f.track(0x100 + t, t % 5 ? 0x50 + t % 4 : 0, 10 + double(t));
        f.node(0x100 + t, 0x101 + t, 0, double(t), 0);
    }
    for (std::uint64_t t = 0; t < 10; ++t) {
        // Trains 0, 3, 6 and 9 have flag 0x4 only and so start without a position. They still
        // carry a track, which must stay hidden until case 11 sets 0x2.
        f.train(0xA00 + t, t % 3 ? 0x6 : 0x4, 0x100 + t * 2, 0.5, 1, 12, "Train");
        f.service(0xA00 + t, 0x100, "Ligne");
        f.occupation(0xA00 + t, 0x100 + t * 2, 0.1, 0.4);
        f.reservation(0xA00 + t, 0x101 + t * 2, 0, 1);
    }
    f.path(0xA00, {0x100, 0x101});
    for (std::uint64_t s = 0; s < 40; ++s) {
        // 40 signals on 24 tracks, so the first 16 tracks carry two. The kinds run from -1 to 6,
        // which includes values without a name.
        f.signal(0xC00 + s, 0x100 + s % 24, std::int32_t(s % 8) - 1, 0.25, 1);
        // Every seventh signal has no state and every fifth no image, so signals 0 and 35 have
        // neither. Positions in the three tables therefore do not match, and only the ids connect
        // them.
        if (s % 7)
            f.state(0xC00 + s, 0x6, std::int32_t(s % 4), "Voie libre", "VL");
        if (s % 5)
            f.texture(0xC00 + s, 0x2, "/tmp/a.png");
    }

    tarvo::BuildMemory memory;
    int roundsWithSharedSignals = 0;
    for (int round = 0; round < 300; ++round) {
        // One to three changes a round, so most records stay as they were and there is something
        // to share.
        for (std::size_t change = 1 + below(3); change > 0; --change) {
            switch (below(16)) {
            case 0: if (!f.states.empty()) f.states[below(f.states.size())].nativeState = std::int32_t(below(5)); break;
            case 1: if (!f.states.empty()) f.states[below(f.states.size())].flags = std::uint32_t(below(8)); break;
            case 2: if (!f.states.empty()) korvel::setRecordText(f.states[below(f.states.size())].stateDetail, text()); break;
            case 3: if (!f.states.empty()) std::swap(f.states[below(f.states.size())], f.states[below(f.states.size())]); break;
            // Gives a state any of 42 ids for 40 signals. Two states may then share an id, a
            // signal may lose its state, and the last two ids belong to no initial signal.
            case 4: if (!f.states.empty()) f.states[below(f.states.size())].id = 0xC00 + below(42); break;
            case 5: if (!f.textures.empty()) korvel::setRecordText(f.textures[below(f.textures.size())].texturePath, text()); break;
            case 6: if (!f.textures.empty()) f.textures[below(f.textures.size())].flags ^= 0x2; break;
            case 7: std::swap(f.signalRecords[below(f.signalRecords.size())], f.signalRecords[below(f.signalRecords.size())]); break;
            case 8: f.signalRecords[below(f.signalRecords.size())].fraction = double(below(4)) / 4; break;
            case 9:
                // Removes a signal only above 30, so the table cannot run empty and the index in
                // cases 7 and 8 stays valid. At 30 or fewer a signal is added instead.
                if (below(2) && f.signalRecords.size() > 30)
                    f.signalRecords.pop_back();
                else
                    f.signal(0xC00 + below(42), 0x100 + below(26), std::int32_t(below(8)));
                break;
            case 10: f.trains[below(f.trains.size())].fraction = double(below(8)) / 8; break;
            case 11: f.trains[below(f.trains.size())].flags ^= 0x2; break;
            case 12: korvel::setRecordText(f.trains[below(f.trains.size())].name, text()); break;
            case 13: korvel::setRecordText(f.services[below(f.services.size())].lineName, text()); break;
            case 14: f.occupations->at(below(f.occupations->size())).end = double(below(4)) / 4; break;
            case 15:
                if (below(2))
                    f.nodes[below(f.nodes.size())].x += 1;
                else
                    korvel::setRecordText(f.stations[below(f.stations.size())].name, text());
                break;
            }
        }
        // The view changes in each round too, so the memory is used across scopes, stations and
        // tracks. Two times in three no station is given. There are only 24 tracks, so page 1
        // becomes page 0.
        ViewRequest request = view(int(below(4)), int(below(2)), below(3) ? 0 : 0x50 + below(4), 0x100 + below(24));
        // One of the eleven possible trains, 0xA0A, does not exist, so the case with nothing
        // selected comes up as well.
        request.selectedTrainId = below(3) ? 0 : 0xA00 + below(11);
        request.viewRevision = std::uint64_t(round);
        // Taken before the build, which replaces the snapshot in the memory; holding the pointer
        // also keeps the older tables alive for the check below. It is null in the first round.
        const tarvo::SnapshotPtr before = memory.snapshot;
        const QVariantMap shared = buildSharing(f, memory, request, tablesShared);
        const QVariantMap scratch = build(f, request);
        // Names the round, which is enough to find the failure again, as the seed fixes the whole
        // sequence.
        QVERIFY2(withoutClock(shared) == withoutClock(scratch), qPrintable(QStringLiteral("round %1").arg(round)));
        // Counts the rounds in which both signal tables were the previous capture's own, because
        // only then can the conversion skip comparing their records.
        if (before && memory.snapshot->signalTextures.sharesRecordsWith(before->signalTextures)
            && memory.snapshot->signalStates.sharesRecordsWith(before->signalStates))
            ++roundsWithSharedSignals;
    }
    // The rounds must have gone through the shortcuts, not only through comparisons.
    QCOMPARE(roundsWithSharedSignals > 100, tablesShared);
}

void LiveDataBuilderTest::mapFaceGivesBackTheMap_data()
{
    QTest::addColumn<ViewRequest>("request");
    QTest::addColumn<QString>("rewrite");
    const ViewRequest all = view(int(tarvo::LiveData::Scope::AllTracks));
    // Four rewrites times five views give twenty rows. The views vary scope, station and
    // selection, so the path and usage keys are rewritten both when they are filled and when they
    // are empty.
    for (const QString &rewrite : {QStringLiteral("none"), QStringLiteral("stale"), QStringLiteral("selection"),
                                  QStringLiteral("no selection")}) {
        QTest::addRow("all tracks, %s", qPrintable(rewrite)) << all << rewrite;
        QTest::addRow("signals, %s", qPrintable(rewrite)) << view(int(tarvo::LiveData::Scope::TracksWithSignals)) << rewrite;
        QTest::addRow("train A4 selected, %s", qPrintable(rewrite)) << selecting(0xA4) << rewrite;
        // No train has the id 0xEE, so the map starts without a selection before the rewrite.
        QTest::addRow("unknown train selected, %s", qPrintable(rewrite)) << selecting(0xEE) << rewrite;
        QTest::addRow("one station, %s", qPrintable(rewrite)) << view(int(tarvo::LiveData::Scope::AllTracks), 0, 0x51)
                                                             << rewrite;
    }
}

// The snapshot read from a map gives that map back, and its stale and selection headers give what
// rewriting the map itself gave.
void LiveDataBuilderTest::mapFaceGivesBackTheMap()
{
    QFETCH(ViewRequest, request);
    QFETCH(QString, rewrite);
    QVariantMap expected = build(richNetwork(), request);
    tarvo::LiveSnapshotPtr snapshot = tarvo::liveSnapshotFromMap(expected);
    // The expected map is rewritten key by key, while the snapshot goes through withStale alone.
    // The two ways must give the same map.
    if (rewrite == QLatin1String("stale")) {
        tarvo::clearPath(expected, true);
        tarvo::clearUsage(expected, true);
        tarvo::invalidateSignalStates(expected);
        snapshot = tarvo::withStale(snapshot);
    } else if (rewrite.endsWith(QLatin1String("selection"))) {
        const bool none = rewrite.startsWith(QLatin1String("no"));
        tarvo::clearPath(expected, false);
        tarvo::clearUsage(expected, false);
        tarvo::invalidateSignalStates(expected);
        const QString chosen = none ? QString() : formatId(0xA1);
        // The map needs the id, name and track written by hand: 0xA1 is "Un" and stands on 0x11.
        // withSelection gets only the id and has to find the other two itself.
        expected.insert(QStringLiteral("selectedTrainId"), chosen);
        expected.insert(QStringLiteral("selectedTrain"), none ? QString() : QStringLiteral("Un"));
        expected.insert(QStringLiteral("selectedTrackId"), none ? QString() : formatId(0x11));
        // An empty optional clears the selection, whatever train was selected before.
        snapshot = tarvo::withSelection(snapshot, none ? std::nullopt : std::optional<std::uint64_t>(0xA1));
    }
    const QVariantMap face = tarvo::toLiveDataMap(*snapshot);
    // Goes key by key so that a failure names the key that differs. This loop cannot see extra
    // keys in the face; the comparison of the sorted key lists after it does.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(face.value(it.key()) == it.value(), qPrintable(it.key()));
    QCOMPARE(face.keys(), expected.keys());
}

QTEST_GUILESS_MAIN(LiveDataBuilderTest)
#include "tst_livedatabuilder.moc"
