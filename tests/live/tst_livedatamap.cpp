/*
 * Checks the helpers behind the live data map: building a fresh status map, turning ids into text
 * and back, finding an id's position, and emptying what is no longer current. Most checks look at
 * the type as well as the value, because a missing key reads as empty or zero too. Test functions
 * whose names end in _data fill a table, and Qt Test runs the function of the same name once per
 * row. The last test chains three rewrites on one map and compares the result with hand-edited
 * copies of the input. No test depends on another.
 */
#include "live/IdIndex.h"
#include "live/LiveDataKeys.h"
#include "live/LiveDataMap.h"

#include <QTest>

#include <limits>
#include <vector>

class LiveDataMapTest : public QObject
{
    Q_OBJECT

private slots:
    void statusMapHasTheStatusKeysWithTheirTypes()
    {
        // The accented letter and the ellipsis check that the status text passes through
        // unchanged, beyond ASCII.
        const QVariantMap map = tarvo::makeStatusMap(QStringLiteral("Connexion…"));
        // The 24 are status, statusDetail and live, plus the 6 lists, 6 counts, 5 flags and 4
        // texts below (3 + 6 + 6 + 5 + 4). A key added to makeStatusMap fails here until it is
        // given its place in one of these groups.
        QCOMPARE(map.size(), 24);
        QCOMPARE(map.value("status"), QVariant(QStringLiteral("Connexion…")));
        QCOMPARE(map.value("statusDetail"), QVariant(QString()));
        // The type is checked before the value: a missing key yields an invalid QVariant, whose
        // toBool() is false as well.
        QCOMPARE(map.value("live").typeId(), QMetaType::Bool);
        QCOMPARE(map.value("live").toBool(), false);
        QVERIFY(!map.contains("viewRevision"));
        QCOMPARE(map.value("pathSize").typeId(), QMetaType::Int);

        const char *lists[] = {"tracks", "trains", "stations", "mapPath", "mapReservations", "mapOccupations"};
        for (const char *key : lists) {
            QCOMPARE(map.value(key).typeId(), QMetaType::QVariantList);
            QVERIFY2(map.value(key).toList().isEmpty(), key);
        }
        const char *counts[] = {"trackCount", "stationCount", "signalCount", "trainCount", "baliseCount", "pathSize"};
        for (const char *key : counts) {
            QCOMPARE(map.value(key).typeId(), QMetaType::Int);
            QCOMPARE(map.value(key).toInt(), 0);
        }
        const char *flags[] = {"pathAvailable", "pathStale", "reservationsAvailable", "occupationsAvailable",
                               "usageStale"};
        for (const char *key : flags) {
            QCOMPARE(map.value(key).typeId(), QMetaType::Bool);
            QVERIFY2(!map.value(key).toBool(), key);
        }
        const char *texts[] = {"updated", "selectedTrainId", "selectedTrackId", "selectedTrain"};
        for (const char *key : texts) {
            QCOMPARE(map.value(key).typeId(), QMetaType::QString);
            QVERIFY2(map.value(key).toString().isEmpty(), key);
        }
    }

    void formatIdPadsAndUpperCases_data()
    {
        QTest::addColumn<quint64>("id");
        QTest::addColumn<QString>("text");
        // Zero is padded like the others, to sixteen digits, and is not written as an empty text.
        QTest::newRow("zero") << quint64(0) << "0000000000000000";
        QTest::newRow("255") << quint64(255) << "00000000000000FF";
        QTest::newRow("max") << std::numeric_limits<quint64>::max() << "FFFFFFFFFFFFFFFF";
        QTest::newRow("mixed") << quint64(0x00ab12cd34ef5678ull) << "00AB12CD34EF5678";
        // This value does not fit a signed 64-bit integer, so a conversion through one would show
        // here.
        QTest::newRow("top bit") << quint64(0x8000000000000001ull) << "8000000000000001";
    }
    void formatIdPadsAndUpperCases()
    {
        QFETCH(quint64, id);
        QFETCH(QString, text);
        QCOMPARE(tarvo::formatId(id), text);
        // The round trip holds for both letter cases, although formatId writes upper case.
        QCOMPARE(tarvo::parseId(text), id);
        QCOMPARE(tarvo::parseId(text.toLower()), id);
    }

    void parseIdReadsHexadecimalAndMapsJunkToZero_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint64>("id");
        QTest::newRow("lower case") << "00ab12cd34ef5678" << quint64(0x00ab12cd34ef5678ull);
        // Text without a prefix is still read as hexadecimal: 1 * 16 + 0 = 16.
        QTest::newRow("ten is sixteen") << "10" << quint64(16);
        // Zero is the answer for unreadable text and also for a genuine zero, so a caller cannot
        // tell the two apart by the result.
        QTest::newRow("empty") << "" << quint64(0);
        QTest::newRow("not hex") << "XYZ" << quint64(0);
        // The number needs more than 64 bits. It gives 0, not its low 64 bits, which would be all
        // ones.
        QTest::newRow("too long") << "1FFFFFFFFFFFFFFFF" << quint64(0);
        // Sixteen characters take the direct path; one that is no digit falls back to the general one.
        QTest::newRow("16 upper") << "00000000000000FF" << quint64(255);
        QTest::newRow("16 lower") << "00000000000000ff" << quint64(255);
        QTest::newRow("16 largest") << "FFFFFFFFFFFFFFFF" << quint64(0xffffffffffffffffull);
        QTest::newRow("16 zero") << "0000000000000000" << quint64(0);
        QTest::newRow("16 not hex") << "00000000000000G1" << quint64(0);
        // The prefix and 14 digits make sixteen characters, so the length alone suggests the
        // direct path. The x is no digit, and the general path accepts the prefix.
        QTest::newRow("16 with prefix") << "0x000000000000FF" << quint64(255);
        // Again sixteen characters, 14 digits between two spaces, which the general path ignores.
        QTest::newRow("16 with spaces") << " 00000000000FFF " << quint64(0xfff);
        QTest::newRow("null") << QString() << quint64(0);
    }
    void parseIdReadsHexadecimalAndMapsJunkToZero()
    {
        QFETCH(QString, text);
        QFETCH(quint64, id);
        QCOMPARE(tarvo::parseId(text), id);
    }

    void idIndexKeepsTheFirstPositionOfAnId_data()
    {
        QTest::addColumn<quint64>("step"); // ids are i * step: sequential, or spread over all bits
        QTest::newRow("sequential") << quint64(1);
        // The products wrap modulo 2^64. The step is odd, so they still differ for different i.
        QTest::newRow("scrambled") << quint64(0x9E3779B97F4A7C15ull);
        // 16384 is 2^14, so the low 14 bits of each id are zero. An index that chose its slot from
        // those bits alone would send all 5000 ids to the same one.
        QTest::newRow("multiples of the table size") << quint64(16384);
    }
    void idIndexKeepsTheFirstPositionOfAnId()
    {
        QFETCH(quint64, step);
        constexpr std::uint32_t count = 5000;
        tarvo::IdIndex index;
        // Looking up before reserve() must be harmless and find nothing.
        QCOMPARE(index.find(1), tarvo::IdIndex::npos); // never sized
        index.reserve(count);
        // The loop starts at 0, so id 0 has to be storable like any other and cannot serve as a
        // mark for an empty slot.
        for (std::uint32_t i = 0; i < count; ++i)
            QVERIFY(index.insert(quint64(i) * step, i));
        // A repeated id keeps its first position.
        QVERIFY(!index.insert(quint64(7) * step, 4999));
        // i = 7 shows that the refused insert did not overwrite position 7 with 4999.
        for (std::uint32_t i = 0; i < count; ++i)
            QCOMPARE(index.find(quint64(i) * step), i);
        // The first id past the range was not inserted in any of the three rows.
        QCOMPARE(index.find(quint64(count) * step), tarvo::IdIndex::npos);
        // Sizing again empties it.
        index.reserve(2);
        QCOMPARE(index.find(step), tarvo::IdIndex::npos);
        // The id had position 1 before the second reserve(). Storing 0 now tells a fresh entry
        // from a leftover one.
        QVERIFY(index.insert(step, 0));
        QCOMPARE(index.find(step), 0u);
    }

    void staleRewritesForgetOnlyWhatIsNoLongerCurrent()
    {
        // A signal as it is nested in its track. It carries an aspect and a textureUrl, which the
        // flat entry for the map below does not.
        const QVariantMap signal{{"id", "00000000000000C1"}, {"kind", "Balise"}, {"aspect", "État natif 3"},
                                 {"stateAvailable", true}, {"specificState", "Voie libre"},
                                 {"texturePath", "/t/3.png"}, {"textureUrl", "file:///t/3.png"}, {"fraction", 0.5}};
        const QVariantMap entry{{"id", "00000000000000C1"}, {"track", "0000000000000B01"}, {"stateAvailable", true},
                                {"specificState", "Voie libre"}, {"texturePath", "/t/3.png"}, {"textureState", 3}};
        QVariantMap map = tarvo::makeStatusMap(QStringLiteral("Connecté · PID 1"));
        map.insert("live", true);
        map.insert("tracks", QVariantList{QVariantMap{{"id", "0000000000000B01"}, {"signals", QVariantList{signal}}}});
        map.insert("mapSignals", QVariantList{entry});
        map.insert("mapPath", QVariantList{"0000000000000B01"});
        map.insert("pathAvailable", true);
        map.insert("pathSize", 1);
        map.insert("mapOccupations", QVariantList{QVariantMap{{"train", "A1"}, {"track", "0000000000000B01"}}});
        map.insert("occupationsAvailable", true);
        // The two signal counts are not among the keys of a fresh status map, so they are added
        // here to give invalidateSignalStates something to reset.
        map.insert("signalStateCount", 1);
        map.insert("signalTextureCount", 1);

        // The flag passed as true comes back as pathStale here and as usageStale in the next call.
        tarvo::clearPath(map, true);
        tarvo::clearUsage(map, true);
        tarvo::invalidateSignalStates(map);

        QVERIFY(map.value("mapPath").toList().isEmpty());
        QCOMPARE(map.value("pathAvailable"), QVariant(false));
        QCOMPARE(map.value("pathSize"), QVariant(0));
        QCOMPARE(map.value("pathStale"), QVariant(true));
        QVERIFY(map.value("mapOccupations").toList().isEmpty());
        QCOMPARE(map.value("occupationsAvailable"), QVariant(false));
        QCOMPARE(map.value("usageStale"), QVariant(true));
        QCOMPARE(map.value("signalStateCount"), QVariant(0));
        QCOMPARE(map.value("signalTextureCount"), QVariant(0));
        // Losing the path, the usage and the signal states does not end the live state.
        QCOMPARE(map.value("live"), QVariant(true));

        // The expected signal is the input with just the forgotten keys replaced. Comparing whole
        // maps thus also proves that id, kind and fraction stay.
        QVariantMap staleSignal = signal;
        staleSignal.insert("aspect", QStringLiteral("Périmé"));
        staleSignal.insert("stateAvailable", false);
        staleSignal.insert("specificState", QString());
        staleSignal.insert("texturePath", QString());
        staleSignal.insert("textureUrl", QString());
        const QVariantMap track = map.value("tracks").toList().at(0).toMap();
        QCOMPARE(track.value("signals").toList(), QVariantList{staleSignal});
        // The entry had no aspect or textureUrl, and the comparison fails if the rewrite adds
        // them. Its textureState stays 3 even though the texture path is emptied.
        QVariantMap staleEntry = entry;
        staleEntry.insert("stateAvailable", false);
        staleEntry.insert("specificState", QString());
        staleEntry.insert("texturePath", QString());
        QCOMPARE(map.value("mapSignals").toList(), QVariantList{staleEntry});
    }
};

// Needs no display: this main creates a QCoreApplication, which is enough for maps and strings.
QTEST_GUILESS_MAIN(LiveDataMapTest)
#include "tst_livedatamap.moc"
