// Finding stations, trains, signals and tracks in a live data map: what matches, in which order,
// and the completion model that searches on its own thread.
#include "FindModel.h"
#include "LiveDataView.h"
#include "NetworkSearch.h"
#include "backend/Backend.h"
#include "live/LiveDataMap.h"
#include "live/LiveSnapshotMap.h"
#include "sdk/KorvelSdk.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <vector>

using tarvo::NetworkSearch;
using tarvo::Backend;
using tarvo::ReaderThread;
using tarvo::LiveDataView;
using Kind = NetworkSearch::Kind;

namespace {

// A station as the "stations" list holds it: no position here. One that is to be shown on the map
// also needs an entry with the same id in "mapStations".
QVariantMap station(std::uint64_t id, const QString &name)
{
    return {{"id", tarvo::formatId(id)}, {"name", name}};
}

// Track 0 stands for a train that is on no track: "positioned" is then false and "track" is empty
// text, not sixteen zeros. An empty name or line is kept as given, so the fallbacks of the label
// can be tested.
QVariantMap train(std::uint64_t id, const QString &name, const QString &line, std::uint64_t track)
{
    return {{"id", tarvo::formatId(id)},
            {"name", name},
            {"line", line},
            {"positioned", track != 0},
            {"track", track != 0 ? tarvo::formatId(track) : QString()}};
}

// The kind is fixed here; a test that needs another one inserts "kind" again, which replaces this
// value.
QVariantMap signal(std::uint64_t id, std::uint64_t track)
{
    return {{"id", tarvo::formatId(id)}, {"track", tarvo::formatId(track)}, {"kind", QStringLiteral("Sens unique")}};
}

// Packs the nodes as the raw bytes of their records, back to back, the form in which the map
// carries its geometry. The buffer can start uninitialized because the copy fills every byte of
// it.
QByteArray geometry(const std::vector<TrackNodeRecord> &nodes)
{
    QByteArray bytes(qsizetype(nodes.size() * sizeof(TrackNodeRecord)), Qt::Uninitialized);
    std::memcpy(bytes.data(), nodes.data(), nodes.size() * sizeof(TrackNodeRecord));
    return bytes;
}

// The network most tests search. The lists are deliberately not in the order of the expected
// answers: "Lyon" is the third station but the first hit for "lyon", so an answer in list order
// fails.
QVariantMap network()
{
    QVariantMap map = tarvo::makeStatusMap(QStringLiteral("Connecté"));
    map.insert("live", true);
    map.insert("stations", QVariantList{station(0x51, "Lyon Part-Dieu"), station(0x52, "Saint-Étienne"),
                                        station(0x53, "Lyon"), station(0x54, "Gare 0000000000000054"),
                                        station(0x55, "Villeurbanne-Lyonnais")});
    // Of the five stations this places just one, and all the track nodes below lie around it. That
    // is why its name also finds the signals and tracks.
    map.insert("mapStations", QVariantList{QVariantMap{{"id", tarvo::formatId(0x51)},
                                                       {"name", "Lyon Part-Dieu"},
                                                       {"x", 10.0},
                                                       {"y", -20.0},
                                                       {"width", 300.0},
                                                       {"height", 120.0},
                                                       {"tracks", 6}}});
    // One train with name, line and track, one with a line but no track, and one with a track but
    // neither name nor line.
    map.insert("trains", QVariantList{train(0xA1, "TER Lyon", "Ligne 12", 0xB01), train(0xA2, "", "Ligne 40", 0),
                                      train(0xA3, "", "", 0xB02)});
    // Both ids contain 1234, one at the start of its digits after the zeros and one at the end, so
    // the same query gives two ranks.
    map.insert("mapSignals", QVariantList{signal(0x1234ABCD, 0xB01), signal(0xFEDC1234, 0xB02)});
    map.insert("mapGeometry", geometry({{0xB01, 0, 0, 1, 2},
                                        {0xB02, 0, 0, 3, 4},
                                        {0xB02, 0, 0, 5, 6}, // a second node of the same track
                                        {0xABC1234, 0, 0, 7, 8}}));
    return map;
}

// Keeps the order of the hits, so comparing the texts also checks the ranking.
QStringList labels(const std::vector<NetworkSearch::Hit> &hits)
{
    QStringList texts;
    for (const auto &hit : hits)
        texts << hit.label;
    return texts;
}

// The search over the snapshot a map describes: these tests write networks at the key level.
std::vector<NetworkSearch::Hit> search(const QVariantMap &map, const QString &query, int limit)
{
    // The snapshot is a temporary: it lives until the end of this statement, long enough for the
    // search to finish.
    return NetworkSearch::run(*tarvo::liveSnapshotFromMap(map), query, limit);
}

// The Backend's map, set by the test in the reader's place (the reader thread is not started).
struct SettableBackend {
    // The reader must stay declared before the backend, which is built with a reference to it:
    // members are constructed in this order and destroyed in the reverse one.
    ReaderThread reader;
    Backend backend{reader};
    // Delivers under the reader's own current target, as an answer of the connection it has now.
    // The tests read the new map as soon as this returns, without waiting.
    void publish(const QVariantMap &map) { reader.deliver(reader.connectionTarget(), tarvo::liveSnapshotFromMap(map)); }
};

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for the test of
// the same name, which then runs once per row. Most tests call the search directly on a map; the
// last two go through a backend, a view and the model, and must wait for the search thread.
class FindTest : public QObject
{
    Q_OBJECT

private slots:
    void namesMatchWholeThenStartThenWordThenInside_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // The whole name, its beginning, then a word's beginning: a station before a train.
        // Then what lies within a station of that name: its signals and its tracks.
        QTest::newRow("ranked") << "lyon"
                                << QStringList{"Lyon", "Lyon Part-Dieu", "Villeurbanne-Lyonnais", "TER Lyon",
                                               "Sens unique · Lyon Part-Dieu", "Sens unique · Lyon Part-Dieu",
                                               "Voie · Lyon Part-Dieu", "Voie · Lyon Part-Dieu", "Voie · Lyon Part-Dieu"};
        // The spaces around the query are dropped, and both case and accents are folded: "ETIENNE"
        // matches "Étienne".
        QTest::newRow("case and accents ignored") << "  SAINT-ETIENNE " << QStringList{"Saint-Étienne"};
        // The match is on the line, yet the label stays the train's name.
        QTest::newRow("a line finds its train") << "ligne 12" << QStringList{"TER Lyon"};
        // With an empty name, the line becomes the label.
        QTest::newRow("a nameless train by its line") << "40" << QStringList{"Ligne 40"};
        QTest::newRow("unnamed station keeps its name") << "gare 0" << QStringList{"Gare 0000000000000054"};
        QTest::newRow("nothing") << "Marseille" << QStringList{};
        // Once trimmed the query is empty, and it must find nothing rather than match every name.
        QTest::newRow("blank") << "   " << QStringList{};
    }

    void namesMatchWholeThenStartThenWordThenInside()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        // The limit of 40 is above the longest expected answer, nine hits, so it cuts nothing
        // here.
        QCOMPARE(labels(search(network(), query, 40)), expected);
    }

    // Ids as the window shows them: 16 digits. Any run of at least three digits finds them, the
    // beginning of the digits after the zeros ranking first.
    void idsMatchAnyRunOfTheirDigits_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("kinds");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("whole id of a track") << "0000000000000B01" << QList<int>{int(Kind::Track)}
                                             << QStringList{tarvo::formatId(0xB01)};
        // Lower case finds the id too. The track has two nodes but gives one hit, and the signal
        // and the train standing on it are not hits for its id.
        QTest::newRow("without its zeros") << "b02" << QList<int>{int(Kind::Track)}
                                           << QStringList{tarvo::formatId(0xB02)};
        // 1234ABCD begins with the query, so it comes first. FEDC1234 and ABC1234 both hold it
        // further in, and there the signal goes before the track.
        QTest::newRow("a signal's beginning before a track's inside")
            << "1234" << QList<int>{int(Kind::Signal), int(Kind::Signal), int(Kind::Track)}
            << QStringList{tarvo::formatId(0x1234ABCD), tarvo::formatId(0xFEDC1234), tarvo::formatId(0xABC1234)};
        // The zeros in front count as digits: 00000000000000A3 holds "0a3", which gives the three
        // digits needed where "a3" would be too short.
        QTest::newRow("a nameless train by its id") << "0a3" << QList<int>{int(Kind::Train)}
                                                    << QStringList{tarvo::formatId(0xA3)};
        // Equal matches by name.
        QTest::newRow("stations by id") << "000000000000005" << QList<int>(5, int(Kind::Station))
                                        << QStringList{tarvo::formatId(0x54), tarvo::formatId(0x53), tarvo::formatId(0x51),
                                                       tarvo::formatId(0x52), tarvo::formatId(0x55)};
        // B01 and B02 both hold these digits, but two are fewer than the minimum of three.
        QTest::newRow("two digits are not an id") << "b0" << QList<int>{} << QStringList{};
        // One letter outside the hexadecimal digits keeps the whole query from being read as an
        // id; its "b0" is not searched alone.
        QTest::newRow("not hexadecimal") << "b0g" << QList<int>{} << QStringList{};
        // Seventeen digits, one zero more than the id of track B01 as shown, so no run within
        // sixteen digits can equal it.
        QTest::newRow("longer than an id") << "00000000000000B01" << QList<int>{} << QStringList{};
    }

    void idsMatchAnyRunOfTheirDigits()
    {
        QFETCH(QString, query);
        QFETCH(QList<int>, kinds);
        QFETCH(QStringList, ids);
        const auto hits = search(network(), query, 40);
        QList<int> foundKinds;
        QStringList foundIds;
        // Kinds are kept as int to compare with the data column, whose type Qt already knows
        // without registering the enum.
        for (const auto &hit : hits) {
            foundKinds << int(hit.kind);
            foundIds << hit.id;
        }
        QCOMPARE(foundIds, ids);
        QCOMPARE(foundKinds, kinds);
    }

    void hitsCarryWhereToShowThem()
    {
        const auto stations = search(network(), "part-dieu", 40);
        QCOMPARE(stations.size(), std::size_t(6)); // the station, then its two signals and three tracks
        QCOMPARE(stations[0].kind, Kind::Station);
        QCOMPARE(stations[5].kind, Kind::Track);
        // The label of a track names its station, so the id goes into the detail.
        QCOMPARE(stations[5].detail, stations[5].id);
        QVERIFY(stations[0].placed);
        QCOMPARE(stations[0].x, 10.0);
        QCOMPARE(stations[0].y, -20.0);
        // The extent is the station's width, the larger of its 300 by 120.
        QCOMPARE(stations[0].extent, 300.0);
        // The count comes from the "tracks" value of the map station, not from the three tracks in
        // the geometry.
        QCOMPARE(stations[0].detail, QStringLiteral("6 voies"));
        // Saint-Étienne is in "stations" but not in "mapStations": it is found, with no place to
        // show.
        QVERIFY(!search(network(), "saint", 40)[0].placed);

        const auto signalHits = search(network(), "1234abcd", 40);
        QCOMPARE(signalHits[0].track, tarvo::formatId(0xB01));
        QCOMPARE(signalHits[0].detail, QStringLiteral("Sens unique · voie ") + tarvo::formatId(0xB01));

        // This train has neither name nor track: the line serves as label, the detail says it is
        // not located, and the track stays empty.
        const auto trains = search(network(), "ligne 40", 40);
        QCOMPARE(trains[0].label, QStringLiteral("Ligne 40"));
        QCOMPARE(trains[0].detail, tarvo::formatId(0xA2) + QStringLiteral(" · non localisé"));
        QVERIFY(!trains[0].placed);
        QVERIFY(trains[0].track.isEmpty());
    }

    // Signals in words: their kind, their state as the game says it, the station around them,
    // every word of the query matching one of them; balises and markers by their kind.
    void signalsAreFoundInWords_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("ids");
        const QString carre = tarvo::formatId(0xC1), vl = tarvo::formatId(0xC2), balise = tarvo::formatId(0xC3),
                      marker = tarvo::formatId(0xC4), far = tarvo::formatId(0xC5);
        QTest::newRow("state") << "carré" << QStringList{far, carre}; // by label: "Carré (C)" first
        QTest::newRow("state and station") << "carre brehal" << QStringList{carre};
        QTest::newRow("station and state, any order") << "Bréhal CARRÉ" << QStringList{carre};
        QTest::newRow("kind") << "balise" << QStringList{balise};
        QTest::newRow("marker") << "repère" << QStringList{marker};
        // The state is "Voie libre:VL", and the part after the colon is searched as well. As a
        // word, two letters are enough; the minimum of three holds for ids.
        QTest::newRow("state's detail") << "vl" << QStringList{vl};
        // Two signals match "carré", but each word has to match, and no text here holds "lyon".
        QTest::newRow("a word that matches nothing") << "carré lyon" << QStringList{};
    }
    void signalsAreFoundInWords()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, ids);
        // A signal with its own kind and state. An empty state also marks the state as
        // unavailable, as for the marker.
        const auto signalAt = [](std::uint64_t id, std::uint64_t track, const QString &kind, const QString &state) {
            QVariantMap entry = signal(id, track);
            entry.insert("kind", kind);
            entry.insert("stateAvailable", !state.isEmpty());
            entry.insert("specificState", state);
            return entry;
        };
        QVariantMap map = tarvo::makeStatusMap(QStringLiteral("Connecté"));
        map.insert("live", true);
        map.insert("stations", QVariantList{station(0x51, "Bréhal Ville")});
        map.insert("mapStations", QVariantList{QVariantMap{{"id", tarvo::formatId(0x51)}, {"name", "Bréhal Ville"},
                                                           {"x", 0.0}, {"y", 0.0}, {"width", 20.0}, {"height", 20.0},
                                                           {"tracks", 2}}});
        // The station is 20 by 20 at the origin: the nodes at 0,0 and 5,5 belong to it, the one at
        // 500,500 does not. The signal on 0xB09 therefore has a state but no station name.
        map.insert("mapGeometry", geometry({{0xB01, 0, 0, 0, 0}, {0xB02, 0, 0, 5, 5}, {0xB09, 0, 0, 500, 500}}));
        map.insert("mapSignals", QVariantList{signalAt(0xC1, 0xB01, "Sens unique", "Carré:C"),
                                              signalAt(0xC2, 0xB01, "Sens unique", "Voie libre:VL"),
                                              signalAt(0xC3, 0xB02, "Balise", "Balise active:BAL"),
                                              signalAt(0xC4, 0xB02, "Repère", QString()),
                                              signalAt(0xC5, 0xB09, "Sens unique", "Carré:C")});
        QStringList found;
        // Stations and tracks can match the same words, so just the signals are compared.
        for (const auto &hit : search(map, query, 40))
            if (hit.kind == Kind::Signal)
                found << hit.id;
        QCOMPARE(found, ids);
        // Checked for one row of the table: "Carré:C" is shown as "Carré (C)", followed by the
        // station around the signal.
        if (query == QStringLiteral("carre brehal")) {
            const auto hits = search(map, query, 40);
            QCOMPARE(hits[0].label, QStringLiteral("Carré (C) · Bréhal Ville"));
            QCOMPARE(hits[0].track, tarvo::formatId(0xB01));
        }
    }

    // The limit keeps the best hits, whatever the order of the lists.
    void theLimitKeepsTheBest()
    {
        QVariantMap map = network();
        std::vector<TrackNodeRecord> nodes;
        // The ids run from 0x1234001 to 0x12341F4, so all 500 begin with the query and could fill
        // the limit of 5 long before the best hit is reached.
        for (std::uint64_t i = 1; i <= 500; ++i)
            nodes.push_back({0x1234000 + i, 0, 0, 0, 0});
        nodes.push_back({0x1234, 0, 0, 0, 0});
        map.insert("mapGeometry", geometry(nodes));
        const auto hits = search(map, "1234", 5);
        QCOMPARE(hits.size(), std::size_t(5));
        QCOMPARE(hits[0].id, tarvo::formatId(0x1234)); // the whole id, listed last
        // It begins with 1234 just as the 500 tracks do, and comes before them as a signal. The
        // whole id above still beats it, although that one is a track.
        QCOMPARE(hits[1].id, tarvo::formatId(0x1234ABCD));
        QVERIFY(search(map, "1234", 0).empty());
    }

    // Maps without the lists, or with a geometry cut inside a record, find what there is.
    void incompleteMapsAreSearchedSafely()
    {
        QVERIFY(search(tarvo::makeStatusMap("Déconnecté"), "lyon", 40).empty());
        QVariantMap map;
        // One whole record and three bytes more: the record is read and the rest ignored.
        map.insert("mapGeometry", geometry({{0xB01, 0, 0, 1, 2}}).append("abc"));
        // The first entry is not a map and is passed over; the second has no id and is still found
        // by its name.
        map.insert("stations", QVariantList{QVariant(42), QVariantMap{{"name", "Lyon"}}});
        // With no station around it, a track has its id as label.
        QCOMPARE(labels(search(map, "b01", 40)), QStringList{tarvo::formatId(0xB01)});
        QCOMPARE(labels(search(map, "lyon", 40)), QStringList{"Lyon"});
    }

    // The model shows the answer to the newest text only, and entry() gives a train where it is now.
    void theModelShowsTheNewestTextsAnswer()
    {
        SettableBackend backend;
        LiveDataView view;
        view.setSource(&backend.backend);
        backend.publish(network());
        tarvo::FindModel model;
        // Checks the model's own signals and indexes at each change for as long as it lives, and
        // reports a broken rule as a failure of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSource(&view);
        // The texts follow each other without a turn of the event loop, as in fast typing. An
        // answer to "lyo" would bring in the stations, so the row count below shows whether an
        // older answer got through.
        for (const char *text : {"l", "ly", "lyo", "ter", "ter l"})
            model.setQuery(QString::fromUtf8(text));
        QVERIFY(!model.isReady());
        QTRY_VERIFY(model.isReady());
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0), tarvo::FindModel::LabelRole).toString(), QStringLiteral("TER Lyon"));
        QCOMPARE(model.entry(0).value("track").toString(), tarvo::formatId(0xB01));

        QVariantMap moved = network();
        moved.insert("trains", QVariantList{train(0xA1, "TER Lyon", "Ligne 12", 0xB02)});
        backend.publish(moved);
        // Read at once, with no wait for a search: the row still stands for the same train id, and
        // its track comes from the map just published.
        QCOMPARE(model.entry(0).value("track").toString(), tarvo::formatId(0xB02));
        QCOMPARE(model.entry(0).value("positioned").toBool(), true);
        // There is one row, so row 1 is out of range and gives an empty map.
        QVERIFY(model.entry(1).isEmpty());

        // Clearing the text empties the list and leaves the model ready at once, with nothing to
        // wait for.
        model.setQuery(QString());
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(model.isReady());
    }

    // While the list is open, a new map searches again: a train that appears is found.
    void anOpenListFollowsTheData()
    {
        SettableBackend backend;
        LiveDataView view;
        view.setSource(&backend.backend);
        backend.publish(tarvo::makeStatusMap("Connexion…"));
        tarvo::FindModel model;
        model.setSource(&view);
        model.setActive(true);
        model.setQuery("ter");
        // The first answer has to be in, and empty, before the network is published: the row that
        // follows can then come from nothing but the new map.
        QTRY_VERIFY(model.isReady());
        QCOMPARE(model.rowCount(), 0);
        backend.publish(network());
        // The text has not changed; the new map alone starts this search, whose answer comes later
        // from its thread, hence the wait.
        QTRY_COMPARE(model.rowCount(), 1);
    }
};

// Creates the application object before running the tests; the waits above need it to process
// events and receive the answers of the search thread.
QTEST_MAIN(FindTest)
#include "tst_find.moc"
