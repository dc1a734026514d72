/*
 * Drives a Backend through a ReaderThread that serves only as a mailbox: the tests call the
 * Backend, read from the reader what it now asks for, and hand in replies themselves. Replies are
 * written as maps, turned into snapshots by liveSnapshotFromMap() and read back through
 * Backend::data() or snapshot(). A reply must carry the current connection's request number and,
 * if it is live, the current view revision, so a test reads both after its last call that changes
 * them. The stale rule runs on a real timer, so the tests of it wait in real time.
 */
#include "backend/Backend.h"
#include "live/LiveSnapshotMap.h"
#include "live/LiveDataMap.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <optional>
#include <QTest>

using tarvo::Backend;
using tarvo::ReaderThread;
using tarvo::ViewRequest;

namespace {

// An empty track stands for a train that is not positioned: the flag, the fraction and the
// direction all follow from it.
QVariantMap trainMap(const QString &id, const QString &name, const QString &track)
{
    return QVariantMap{{"id", id},           {"name", name},
                       {"line", QString()},  {"speed", 12.5},
                       {"speedAvailable", true}, {"speedDefaulted", false},
                       {"positioned", !track.isEmpty()}, {"track", track},
                       {"fraction", track.isEmpty() ? 0.0 : 0.25}, {"direction", track.isEmpty() ? 0 : 1}};
}

// Mixes what describes the signal's state (aspect, specific state, texture) with what is fixed,
// such as its fraction. The stale rule must blank the first and leave the second.
QVariantMap trackSignal(const QString &id)
{
    return QVariantMap{{"id", id},
                       {"kind", QStringLiteral("Sens unique")},
                       {"balise", false},
                       {"marker", false},
                       {"fraction", 0.5},
                       {"direction", 1},
                       {"aspect", QStringLiteral("État natif 3")},
                       {"specificState", QStringLiteral("Voie libre:VL")},
                       {"stateAvailable", true},
                       {"texturePath", QStringLiteral("/tmp/vl.png")},
                       {"textureUrl", QStringLiteral("file:///tmp/vl.png")}};
}

// A full live map as the reader sends it, reduced to what the rules touch.
QVariantMap liveMap(quint64 viewRevision, const QString &selectedTrainId = QStringLiteral("00000000000000A1"))
{
    // Starting from the status map supplies the keys not set below; that map is not live, so the
    // flag has to be turned on here.
    QVariantMap map = tarvo::makeStatusMap(QStringLiteral("Connecté · PID 4242"));
    map.insert("live", true);
    // The revision of the view the reply claims to be built for. 0 fits a Backend whose view and
    // selection have not changed yet.
    map.insert("viewRevision", QVariant::fromValue<qulonglong>(viewRevision));
    map.insert("trains", QVariantList{trainMap("00000000000000A1", "IC 401", "0000000000000B01"),
                                      trainMap("00000000000000A2", "TER 12", QString())});
    QVariantMap track{{"id", "0000000000000B01"}, {"signals", QVariantList{trackSignal("00000000000000C1")}}};
    map.insert("tracks", QVariantList{track});
    // The same signal appears in both tables in two shapes: the map entry has no aspect or texture
    // URL, but names its track and carries the texture state.
    QVariantMap mapSignal = trackSignal("00000000000000C1");
    mapSignal.remove("aspect");
    mapSignal.remove("textureUrl");
    mapSignal.insert("track", "0000000000000B01");
    mapSignal.insert("textureState", 3);
    map.insert("mapSignals", QVariantList{mapSignal});
    map.insert("signalStateCount", 1);
    map.insert("signalTextureCount", 1);
    // Only the id follows the argument; the name, the track and the path below stay. An empty id
    // therefore gives a reply with a path but no selected train, which the reception rule must
    // handle.
    map.insert("selectedTrainId", selectedTrainId);
    map.insert("selectedTrain", QStringLiteral("IC 401"));
    map.insert("selectedTrackId", QStringLiteral("0000000000000B01"));
    map.insert("mapPath", QVariantList{"0000000000000B01", "0000000000000B02"});
    map.insert("pathAvailable", true);
    // Stored as an unsigned number, while the tests expect a plain int 0 once the path has been
    // cleared.
    map.insert("pathSize", QVariant::fromValue<uint>(2));
    map.insert("mapReservations", QVariantList{QVariantMap{{"train", "00000000000000A1"}, {"track", "0000000000000B02"},
                                                           {"begin", 0.0}, {"end", 1.0}}});
    map.insert("reservationsAvailable", true);
    map.insert("mapOccupations", QVariantList{QVariantMap{{"train", "00000000000000A1"}, {"track", "0000000000000B01"},
                                                          {"begin", 0.1}, {"end", 0.3}}});
    map.insert("occupationsAvailable", true);
    return map;
}

QString status(const Backend &backend)
{
    return backend.data().value("status").toString();
}

} // namespace

// The columns that hold optional ids pass through Qt's meta-type system, where this declares the
// type.
Q_DECLARE_METATYPE(std::optional<std::uint64_t>)

class BackendTest : public QObject
{
    Q_OBJECT

    // The reader thread never starts: only the replies the test delivers reach the Backend.
    struct Fixture {
        // The Backend holds on to the reader, so the reader is declared first: it is built before
        // the Backend and destroyed after it.
        ReaderThread reader;
        Backend backend{reader};
        QStringList statuses;
        Fixture()
        {
            // Adds the status at the moment of each change, so an empty list means that nothing
            // was emitted, not merely that the text stayed the same.
            QObject::connect(&backend, &Backend::changed, &backend, [this] { statuses << status(backend); });
        }
        // The upper 32 bits are the number of the connection, the lower 32 the PID; 0 means not
        // connected.
        std::uint64_t target() const { return reader.connectionTarget(); }
        std::uint64_t revision() const { return reader.view().viewRevision; }
        // The reader hands out snapshots; these tests write the replies at the key level.
        void deliver(std::uint64_t request, const QVariantMap &map)
        {
            // The tests check the outcome right after this call without running the event loop, so
            // they count on the Backend handling the reply within it.
            reader.deliver(request, tarvo::liveSnapshotFromMap(map));
        }
    };

private slots:
    void startsDisconnected()
    {
        Fixture f;
        QCOMPARE(status(f.backend), QStringLiteral("Déconnecté"));
        // Even before any reply the map has its full set of keys. Adding a key to the published
        // map, or removing one, means changing this number.
        QCOMPARE(f.backend.data().size(), 24);
        QCOMPARE(f.target(), 0u);
        QCOMPARE(f.revision(), 0u);
        QVERIFY(f.statuses.isEmpty());
    }

    void connectGameValidatesThePid_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint32>("pid");
        // No text is a valid request without a PID: the lower half of the target is then 0.
        QTest::newRow("empty") << "" << true << 0u;
        QTest::newRow("white space") << "  \t " << true << 0u;
        QTest::newRow("padded number") << "  4242 " << true << 4242u;
        // The largest value that fits the 32 bits kept for the PID. The refused rows below go one
        // past it, and then far beyond 64 bits as well.
        QTest::newRow("largest") << "4294967295" << true << 4294967295u;
        // A typed zero is refused although empty text leads to PID 0, so it cannot pass for a
        // request without a PID.
        QTest::newRow("zero") << "0" << false << 0u;
        QTest::newRow("zeros") << "000" << false << 0u;
        QTest::newRow("letters") << "12ab" << false << 0u;
        QTest::newRow("negative") << "-5" << false << 0u;
        QTest::newRow("plus sign") << "+5" << false << 0u;
        QTest::newRow("hexadecimal") << "0x10" << false << 0u;
        QTest::newRow("too large") << "4294967296" << false << 0u;
        QTest::newRow("far too large") << "123456789012345678901234567890" << false << 0u;
        QTest::newRow("inner space") << "12 34" << false << 0u;
    }
    void connectGameValidatesThePid()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(quint32, pid);
        Fixture f;
        f.backend.connectGame(text);
        if (valid) {
            QCOMPARE(f.statuses, QStringList{QStringLiteral("Connexion…")});
            // The first connection of a fresh Backend has number 1, so for PID 4242 the target is
            // 4294967296 + 4242 = 4294971538.
            QCOMPARE(f.target(), (std::uint64_t(1) << 32) | pid);
        } else {
            // Refused: nothing was connected, nothing is; the reason is kept beside the field.
            QCOMPARE(f.statuses, QStringList{QStringLiteral("PID invalide")});
            QCOMPARE(f.target(), 0u);
            QVERIFY(f.backend.connectProblem().startsWith(QStringLiteral("PID invalide : « ")));
        }
        // Accepting a PID does not make the map live either; only a reply can do that.
        QCOMPARE(f.backend.data().value("live").toBool(), false);
    }

    void eachConnectionGetsItsOwnRequestNumber()
    {
        Fixture f;
        f.backend.connectGame("77");
        const std::uint64_t first = f.target();
        // The PID is the same on purpose: only the number in the upper half tells the two
        // connections apart, and without it a late reply to the first would pass for one to the
        // second.
        f.backend.connectGame("77");
        const std::uint64_t second = f.target();
        QVERIFY(first != second);
        QCOMPARE(second & 0xffffffffu, 77u);

        f.statuses.clear();
        f.deliver(first, liveMap(0));
        QVERIFY(f.statuses.isEmpty());
        QCOMPARE(status(f.backend), QStringLiteral("Connexion…"));
        // A dropped reply must not stay pending on the reader, or the reader would seem to be
        // waiting for a Backend that has already dealt with it.
        QCOMPARE(f.reader.isReplyPending(), false);

        // The reply names PID 4242 although 77 was asked for: replies are matched by request
        // number, and the status text is shown as it comes.
        f.deliver(second, liveMap(0));
        QCOMPARE(f.statuses, QStringList{QStringLiteral("Connecté · PID 4242")});
        QCOMPARE(f.backend.data().value("live").toBool(), true);
    }

    void repliesAfterADisconnectionAreDropped()
    {
        Fixture f;
        f.backend.connectGame(QString());
        // Read before disconnecting, which sets the target to 0; the late replies below still
        // carry the old number.
        const std::uint64_t request = f.target();
        f.backend.disconnectGame();
        QCOMPARE(f.target(), 0u);
        f.statuses.clear();
        f.deliver(request, liveMap(0));
        // A status reply is dropped as well: its pass on the view revision does not extend to the
        // request number.
        f.deliver(request, tarvo::makeStatusMap("Aucun jeu unique détecté · démarrer le jeu ou saisir son PID"));
        QVERIFY(f.statuses.isEmpty());
        QCOMPARE(status(f.backend), QStringLiteral("Déconnecté"));
    }

    void repliesForAnOlderViewAreDropped()
    {
        Fixture f;
        f.backend.connectGame(QString());
        // Moves the view to revision 1 but leaves the connection alone, so the two replies below
        // differ only in their revision.
        f.backend.setView(2, QString(), QString(), 0);
        QCOMPARE(f.revision(), 1u);
        f.statuses.clear();

        f.deliver(f.target(), liveMap(0));
        QVERIFY(f.statuses.isEmpty());
        QCOMPARE(f.reader.isReplyPending(), false);

        f.deliver(f.target(), liveMap(1));
        QCOMPARE(f.statuses.size(), 1);
        QCOMPARE(f.backend.data().value("viewRevision").toULongLong(), 1u);
    }

    void statusRepliesPassWhateverTheViewRevision()
    {
        Fixture f;
        f.backend.connectGame(QString());
        // Two view changes bring the revision to 2, and the failure reply was not built for that
        // view. It passes because it is about the connection, which no view change makes outdated.
        f.backend.setView(1, QString(), QString(), 3);
        f.backend.setView(1, QString(), QString(), 4);
        f.deliver(f.target(), tarvo::makeStatusMap("OpenProcess: no such process"));
        QCOMPARE(status(f.backend), QStringLiteral("OpenProcess: no such process"));
    }

    void staleRuleRunsOnceAfterTheLastLiveReply()
    {
        Fixture f;
        f.backend.connectGame(QString());
        f.deliver(f.target(), liveMap(0));
        // Started after the reply, so the measured time is a little shorter than the timer's. 5 %
        // off 1500 ms leaves 1425, and the limit of 1400 below allows for the rest.
        QElapsedTimer sinceLive;
        sinceLive.start();
        // Created after the delivery, so that change is not counted and the first one seen is the
        // timer's.
        QSignalSpy changed(&f.backend, &Backend::changed);
        // 1.5 s after the reply (a coarse timer fires up to 5 % early). The time is taken when the
        // change comes: a busy machine makes it late, never early.
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 2700);
        QVERIFY2(sinceLive.elapsed() >= 1400, qPrintable(QString::number(sinceLive.elapsed())));

        const QVariantMap map = f.backend.data();
        // Stale does not mean disconnected: the map stays live, and only what ages quickly is
        // emptied or marked.
        QCOMPARE(map.value("live").toBool(), true);
        QCOMPARE(map.value("pathStale").toBool(), true);
        QCOMPARE(map.value("usageStale").toBool(), true);
        QVERIFY(map.value("mapPath").toList().isEmpty());
        QCOMPARE(map.value("pathAvailable").toBool(), false);
        // Checks the type as well as the flag: the reply held an unsigned size, and a cleared path
        // must give an int.
        QCOMPARE(map.value("pathSize").typeId(), QMetaType::Int);
        QVERIFY(map.value("mapReservations").toList().isEmpty());
        QVERIFY(map.value("mapOccupations").toList().isEmpty());
        QCOMPARE(map.value("reservationsAvailable").toBool(), false);
        QCOMPARE(map.value("occupationsAvailable").toBool(), false);
        QCOMPARE(map.value("signalStateCount"), QVariant(0));
        QCOMPARE(map.value("signalTextureCount"), QVariant(0));
        // The selection and the train table survive, so the user keeps the last known trains on
        // view.
        QCOMPARE(map.value("selectedTrain").toString(), QStringLiteral("IC 401"));
        QCOMPARE(map.value("trains"), liveMap(0).value("trains"));

        const QVariantMap signal = map.value("tracks").toList().at(0).toMap().value("signals").toList().at(0).toMap();
        QCOMPARE(signal.value("aspect").toString(), QStringLiteral("Périmé"));
        QCOMPARE(signal.value("stateAvailable").toBool(), false);
        QVERIFY(signal.value("specificState").toString().isEmpty());
        QVERIFY(signal.value("textureUrl").toString().isEmpty());
        QVERIFY(signal.value("texturePath").toString().isEmpty());
        // The position on the track does not age, so it stays while the state around it is
        // blanked.
        QCOMPARE(signal.value("fraction").toDouble(), 0.5);
        const QVariantMap entry = map.value("mapSignals").toList().at(0).toMap();
        QCOMPARE(entry.value("stateAvailable").toBool(), false);
        QVERIFY(entry.value("texturePath").toString().isEmpty());
        // The texture state keeps its last value, so a reader of this table must look at
        // stateAvailable before using it.
        QCOMPARE(entry.value("textureState").toInt(), 3);

        // Longer than the 1.5 s period, so a timer that repeated would have fired a second time by
        // now.
        QTest::qWait(2000);
        QCOMPARE(changed.count(), 1);

        // The next live reply clears the marks again.
        f.deliver(f.target(), liveMap(0));
        QCOMPARE(f.backend.data().value("pathStale").toBool(), false);
        QCOMPARE(f.backend.data().value("pathAvailable").toBool(), true);
    }

    void anErrorReplyStopsTheStaleTimer()
    {
        Fixture f;
        f.backend.connectGame(QString());
        f.deliver(f.target(), liveMap(0));
        // Arrives well within the 1.5 s that the live reply started. If the timer kept running, it
        // would fire during the wait of 1.8 s below and add a change.
        f.deliver(f.target(), tarvo::makeStatusMap("CaptureSnapshot: process gone"));
        QSignalSpy changed(&f.backend, &Backend::changed);
        QTest::qWait(1800);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(status(f.backend), QStringLiteral("CaptureSnapshot: process gone"));
    }

    // A failure after live replies keeps the last tables, stale, under the failure's words; a
    // selection on them keeps them stale; a failure before any live reply has nothing to keep.
    void aFailureKeepsTheLastLivePicture()
    {
        Fixture f;
        f.backend.connectGame(QString());
        // No live reply has come yet, so this one is published as it is and the map is not live.
        f.deliver(f.target(), tarvo::makeStatusMap(QStringLiteral("Jeu introuvable")));
        QCOMPARE(f.backend.data().value("live").toBool(), false);

        f.deliver(f.target(), liveMap(0));
        const tarvo::LiveSnapshotPtr live = f.backend.snapshot();
        QVariantMap failure = tarvo::makeStatusMap(QStringLiteral("Le jeu s’est fermé (CaptureSnapshot, code 6)"));
        failure.insert("statusDetail", QStringLiteral("process gone"));
        f.deliver(f.target(), failure);
        const tarvo::LiveSnapshotPtr frozen = f.backend.snapshot();
        // The frozen picture still counts as live; what tells it from a fresh one is the stale
        // mark and the failure's status.
        QVERIFY(frozen->header.live);
        QVERIFY(frozen->header.usageStale);
        QCOMPARE(frozen->header.status, QStringLiteral("Le jeu s’est fermé (CaptureSnapshot, code 6)"));
        QCOMPARE(frozen->header.statusDetail, QStringLiteral("process gone"));
        QCOMPARE(frozen->trains, live->trains); // the very tables, shared
        QCOMPARE(frozen->geometry, live->geometry);
        // The path is emptied but still points to a list, so readers need no null check here.
        QVERIFY(frozen->path->empty());

        f.backend.selectTrain(QStringLiteral("00000000000000A2"));
        // The new selection does not lift the stale mark, because the tables under it are still
        // those from before the failure. After a fresh reply the same call leaves the mark off.
        QVERIFY(f.backend.snapshot()->header.usageStale);
        // The name comes from the kept train table, so choosing another train works without the
        // game.
        QCOMPARE(f.backend.snapshot()->header.selectedTrain, QStringLiteral("TER 12"));

        // No capture comes: the stale timer has nothing to do.
        QSignalSpy changed(&f.backend, &Backend::changed);
        QTest::qWait(1800);
        QCOMPARE(changed.count(), 0);

        // The selection above raised the revision, so the reply has to carry the current one;
        // liveMap(0) would be dropped.
        f.deliver(f.target(), liveMap(f.revision()));
        QVERIFY(!f.backend.snapshot()->header.usageStale);
        QCOMPARE(status(f.backend), QStringLiteral("Connecté · PID 4242"));
    }

    void receptionRuleKeepsOnlyAPathOfASelectedLiveTrain_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("selectedTrainId");
        QTest::addColumn<bool>("pathKept");
        // Each row gets the same path of two tracks, so only the live flag and the selected id
        // decide whether it is kept.
        QTest::newRow("selected live train") << true << "00000000000000A1" << true;
        QTest::newRow("no selected train") << true << "" << false;
        QTest::newRow("not live") << false << "00000000000000A1" << false;
    }
    void receptionRuleKeepsOnlyAPathOfASelectedLiveTrain()
    {
        QFETCH(bool, live);
        QFETCH(QString, selectedTrainId);
        QFETCH(bool, pathKept);
        Fixture f;
        f.backend.connectGame(QString());
        QVariantMap map = liveMap(0, selectedTrainId);
        // Turns off the flag alone and leaves the path in the map, a mix that the rule must still
        // clean up.
        map.insert("live", live);
        f.deliver(f.target(), map);
        const QVariantMap data = f.backend.data();
        QCOMPARE(data.value("pathAvailable").toBool(), pathKept);
        QCOMPARE(data.value("mapPath").toList().size(), pathKept ? 2 : 0);
        // A path refused on reception was never shown, so it is absent rather than stale.
        QCOMPARE(data.value("pathStale").toBool(), false);
        if (!pathKept) {
            QCOMPARE(data.value("pathSize").typeId(), QMetaType::Int);
            QCOMPARE(data.value("pathSize").toInt(), 0);
        }
    }

    void setViewClampsAndParsesWithoutEmitting_data()
    {
        QTest::addColumn<int>("scope");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("track");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("expectedScope");
        QTest::addColumn<quint64>("expectedStation");
        QTest::addColumn<quint64>("expectedTrack");
        QTest::addColumn<int>("expectedPage");
        QTest::newRow("plain") << 1 << "" << "" << 2 << 1 << quint64(0) << quint64(0) << 2;
        // The scope is held within 0 to 3, as this row and the next show: 7 becomes 3 and -1
        // becomes 0.
        QTest::newRow("scope above") << 7 << "" << "" << 0 << 3 << quint64(0) << quint64(0) << 0;
        QTest::newRow("scope below") << -1 << "" << "" << 0 << 0 << quint64(0) << quint64(0) << 0;
        QTest::newRow("negative page") << 2 << "" << "" << -3 << 2 << quint64(0) << quint64(0) << 0;
        // Ids are read as hexadecimal, so "10" is 16. Text that is not an id, as in the next row,
        // gives 0, which means none.
        QTest::newRow("hex station") << 2 << "10" << "" << 0 << 2 << quint64(16) << quint64(0) << 0;
        QTest::newRow("bad station") << 2 << "gare" << "" << 0 << 2 << quint64(0) << quint64(0) << 0;
        QTest::newRow("lower-case track") << 3 << "" << "00000000000000ff" << 0 << 3 << quint64(0) << quint64(255) << 0;
    }
    void setViewClampsAndParsesWithoutEmitting()
    {
        QFETCH(int, scope);
        QFETCH(QString, station);
        QFETCH(QString, track);
        QFETCH(int, page);
        Fixture f;
        f.backend.setView(scope, station, track, page);
        // A view change only alters what is asked of the reader; the published map waits for the
        // reply, so nothing is emitted.
        QVERIFY(f.statuses.isEmpty());
        const ViewRequest request = f.reader.view();
        QTEST(int(request.scope), "expectedScope");
        QTEST(quint64(request.stationId), "expectedStation");
        QTEST(quint64(request.trackId), "expectedTrack");
        QTEST(int(request.page), "expectedPage");
        // One call is one step of the revision, whether or not its arguments had to be corrected.
        QCOMPARE(request.viewRevision, 1u);
    }

    void selectTrainRewritesTheMapAtOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint64>("requested");
        QTest::addColumn<QString>("selectedTrainId");
        QTest::addColumn<QString>("selectedTrain");
        QTest::addColumn<QString>("selectedTrackId");
        // The id is published as 16 upper-case digits whatever way it was typed, so it compares
        // equal to the ids in the tables.
        QTest::newRow("lower-case id") << "a1" << quint64(0xa1) << "00000000000000A1" << "IC 401" << "0000000000000B01";
        QTest::newRow("not positioned") << "00000000000000A2" << quint64(0xa2) << "00000000000000A2" << "TER 12" << "";
        // An id missing from the train table is still kept and requested, since a later reply may
        // contain it; only its name and track stay empty.
        QTest::newRow("unknown train") << "FF" << quint64(0xff) << "00000000000000FF" << "" << "";
        QTest::newRow("empty") << "" << quint64(0) << "" << "" << "";
        QTest::newRow("not an id") << "train" << quint64(0) << "" << "" << "";
    }
    void selectTrainRewritesTheMapAtOnce()
    {
        QFETCH(QString, text);
        QFETCH(quint64, requested);
        Fixture f;
        f.backend.connectGame(QString());
        f.deliver(f.target(), liveMap(0));
        QSignalSpy changed(&f.backend, &Backend::changed);
        f.backend.selectTrain(text);
        // Exactly one change, and before any reply: the Backend rewrites its own map rather than
        // leaving the old selection on view until the reader answers.
        QCOMPARE(changed.count(), 1);
        {
            const ViewRequest request = f.reader.view();
            QCOMPARE(request.selectedTrainId, requested);
            // The revision moves with the selection, so a reply computed for the previous train
            // can be recognized and dropped.
            QCOMPARE(request.viewRevision, 1u);
        }
        const QVariantMap map = f.backend.data();
        QTEST(map.value("selectedTrainId").toString(), "selectedTrainId");
        QTEST(map.value("selectedTrain").toString(), "selectedTrain");
        QTEST(map.value("selectedTrackId").toString(), "selectedTrackId");
        QVERIFY(map.value("mapPath").toList().isEmpty());
        QVERIFY(map.value("mapReservations").toList().isEmpty());
        QVERIFY(map.value("mapOccupations").toList().isEmpty());
        // Path and usage are empty because they belonged to the previous selection, not because
        // time ran out, so neither is marked stale.
        QCOMPARE(map.value("pathStale").toBool(), false);
        QCOMPARE(map.value("usageStale").toBool(), false);
        const QVariantMap signal = map.value("tracks").toList().at(0).toMap().value("signals").toList().at(0).toMap();
        // The signal states are forgotten as well, as after a stale timeout, until the next reply
        // brings them back.
        QCOMPARE(signal.value("aspect").toString(), QStringLiteral("Périmé"));

        // The reply built before the selection is stale and the stale timer no longer runs.
        f.deliver(f.target(), liveMap(0));
        QCOMPARE(changed.count(), 1);
        // Past the 1.5 s of the timer that the live reply started: had the selection not stopped
        // it, a second change would be counted.
        QTest::qWait(1700);
        QCOMPARE(changed.count(), 1);
    }

    // A stale timeout is a new header over the very tables of the reply: nothing is rewritten.
    void aStaleSnapshotSharesTheTables()
    {
        Fixture f;
        f.backend.connectGame(QString());
        const tarvo::LiveSnapshotPtr reply = tarvo::liveSnapshotFromMap(liveMap(0));
        // Goes straight to the reader instead of through the fixture, so that the test keeps the
        // very pointer and can compare identities.
        f.reader.deliver(f.target(), reply);
        // This reply is live with a selected train, so the reception rule has nothing to change
        // and the same object is published.
        QCOMPARE(f.backend.snapshot(), reply);
        QSignalSpy changed(&f.backend, &Backend::changed);
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 3000);

        const tarvo::LiveSnapshot &stale = *f.backend.snapshot();
        QVERIFY(&stale != reply.get());
        QCOMPARE(stale.trains, reply->trains);
        QCOMPARE(stale.signalTable, reply->signalTable);
        QCOMPARE(stale.page, reply->page);
        QCOMPARE(stale.stations, reply->stations);
        QCOMPARE(stale.geometry, reply->geometry);
        // The states are hidden by a mark in the header, not by editing the signal table. That is
        // why the table can stay shared.
        QVERIFY(stale.header.signalStatesForgotten);
        QVERIFY(stale.header.pathStale && stale.header.usageStale);
        QVERIFY(stale.path->empty() && stale.reservations->empty() && stale.occupations->empty());
        QCOMPARE(stale.header.selectedTrainId, reply->header.selectedTrainId);
        // The reply itself is untouched: the signals it holds still show their state.
        const tarvo::LiveSignal &signal = reply->signalTable->front();
        // The same signal gives two answers depending on the snapshot that is asked: state has to
        // be read through stateShown() and texturePathShown(), not from the signal itself.
        QVERIFY(reply->stateShown(signal));
        QVERIFY(!stale.stateShown(signal));
        QCOMPARE(stale.texturePathShown(signal), QString());
    }

    // A new selection is a new header too: the train's name and track from the shared train table.
    void aSelectionIsANewHeaderOverTheSameTables_data()
    {
        QTest::addColumn<QString>("train");
        // An optional keeps "no selection" apart from an id that matches no train: the unknown row
        // still expects 0xA9, the last row nothing.
        QTest::addColumn<std::optional<std::uint64_t>>("selected");
        QTest::addColumn<std::optional<std::uint64_t>>("track");
        QTest::addColumn<QString>("name");
        QTest::newRow("positioned") << "a1" << std::optional<std::uint64_t>(0xA1) << std::optional<std::uint64_t>(0xB01)
                                    << "IC 401";
        QTest::newRow("not positioned") << "A2" << std::optional<std::uint64_t>(0xA2) << std::optional<std::uint64_t>()
                                        << "TER 12";
        QTest::newRow("unknown") << "A9" << std::optional<std::uint64_t>(0xA9) << std::optional<std::uint64_t>() << "";
        QTest::newRow("none") << "" << std::optional<std::uint64_t>() << std::optional<std::uint64_t>() << "";
    }

    void aSelectionIsANewHeaderOverTheSameTables()
    {
        QFETCH(QString, train);
        QFETCH(std::optional<std::uint64_t>, selected);
        QFETCH(std::optional<std::uint64_t>, track);
        QFETCH(QString, name);
        Fixture f;
        f.backend.connectGame(QString());
        const tarvo::LiveSnapshotPtr reply = tarvo::liveSnapshotFromMap(liveMap(0));
        f.reader.deliver(f.target(), reply);
        f.backend.selectTrain(train);
        const tarvo::LiveSnapshot &shown = *f.backend.snapshot();
        // Pointers are compared, not contents, so a table copied for the selection would fail here
        // even if it were equal.
        QCOMPARE(shown.trains, reply->trains);
        QCOMPARE(shown.signalTable, reply->signalTable);
        QCOMPARE(shown.page, reply->page);
        QCOMPARE(shown.header.selectedTrainId, selected);
        QCOMPARE(shown.header.selectedTrackId, track);
        QCOMPARE(shown.header.selectedTrain, name);
        QVERIFY(shown.header.signalStatesForgotten);
        QVERIFY(!shown.header.pathStale && !shown.header.usageStale);
        QVERIFY(shown.path->empty() && shown.reservations->empty());
    }

    void invalidationOfAnEmptyMapOnlyResetsTheCounts()
    {
        Fixture f;
        // No connection and no reply: the selection works on the initial map, whose empty tables
        // the invalidation must accept, and the status stays as it was.
        f.backend.selectTrain("A1");
        const QVariantMap map = f.backend.data();
        QVERIFY(map.value("tracks").toList().isEmpty());
        QVERIFY(map.value("mapSignals").toList().isEmpty());
        QCOMPARE(map.value("signalStateCount"), QVariant(0));
        QCOMPARE(map.value("signalTextureCount"), QVariant(0));
        QCOMPARE(map.value("status").toString(), QStringLiteral("Déconnecté"));
    }
};

// The stale timer and the waits need an event loop, which the QCoreApplication made here provides
// without any window.
QTEST_GUILESS_MAIN(BackendTest)
#include "tst_backend.moc"
