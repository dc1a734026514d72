// The unattended verification's counting and verdict, fed with maps as the Backend publishes them.
#include "app/LiveVerification.h"
#include "live/LiveSnapshotMap.h"

#include <QTest>

#include <algorithm>

namespace {

// One map as the Backend publishes it, reduced to what the verification reads.
struct Frame
{
    // A default frame is a live map with usage, one positioned train and no signals; a test row
    // changes only the part it is about.
    bool live = true;
    bool usage = true;
    // The two totals are set apart from the path list, so a row can make them disagree:
    // halfTextured claims 2 signals and 1 texture while it lists one path.
    int signalCount = 0;
    int textureCount = 0;
    QStringList texturePaths;  // one signal per path
    QList<int> blinkPhases;    // one signal per phase, its state available
    QList<int> unavailablePhases; // signals whose state is not available
    QString trainTrack = QStringLiteral("0000000000000B01");
    double trainFraction = 0.25;

    // Each builder changes a copy and returns it, so calls can be chained and the frames shared
    // between rows stay as they were. Frame().waiting().blinking({9, 9}) is a map that is not live
    // yet still lists two signals.
    Frame waiting() const { Frame f = *this; f.live = false; return f; }
    Frame withoutUsage() const { Frame f = *this; f.usage = false; return f; }
    // The underscore is needed because Qt defines "signals" as a macro.
    Frame textured(int signals_, int textures, const QStringList &paths) const
    {
        Frame f = *this;
        f.signalCount = signals_;
        f.textureCount = textures;
        f.texturePaths = paths;
        return f;
    }
    Frame blinking(const QList<int> &phases) const { Frame f = *this; f.blinkPhases = phases; return f; }
    Frame unavailable(const QList<int> &phases) const { Frame f = *this; f.unavailablePhases = phases; return f; }
};

// One usage flag drives both availability keys, so the table never separates them; reportedLines()
// does. The signals are listed in a fixed order: textured, then blinking, then unavailable. That
// order matters because the blink sampling looks at successive sightings.
QVariantMap mapOf(const Frame &frame)
{
    QVariantMap map{{"live", frame.live},
                    {"status", frame.live ? QStringLiteral("Connecté · PID 4242") : QStringLiteral("Connexion…")},
                    {"reservationsAvailable", frame.usage},
                    {"occupationsAvailable", frame.usage},
                    {"signalCount", frame.signalCount},
                    {"signalTextureCount", frame.textureCount}};
    map.insert("trains", QVariantList{QVariantMap{{"positioned", true}, {"track", frame.trainTrack},
                                                  {"fraction", frame.trainFraction}}});
    QVariantList mapSignals;
    // State 3 is neither 9 nor 10, the two phases the blink rows expect to see captured.
    for (const QString &path : frame.texturePaths)
        mapSignals << QVariantMap{{"texturePath", path}, {"textureState", 3}, {"stateAvailable", true}};
    // These signals have an empty path and leave signalCount alone: blinking({9, 9}) lists two
    // signals while the published total stays 0.
    for (int phase : frame.blinkPhases)
        mapSignals << QVariantMap{{"texturePath", QString()}, {"textureState", phase}, {"stateAvailable", true}};
    for (int phase : frame.unavailablePhases)
        mapSignals << QVariantMap{{"texturePath", QString()}, {"textureState", phase}, {"stateAvailable", false}};
    map.insert("mapSignals", mapSignals);
    return map;
}

// The maps keep the order of the frames, and the rows depend on it: pending paths, failed paths
// and the last phase seen carry over from one map to the next.
QVariantList run(std::initializer_list<Frame> frames)
{
    QVariantList maps;
    for (const Frame &frame : frames)
        maps << mapOf(frame);
    return maps;
}

// The list is taken by value, so the caller's copy keeps its order. Sorting makes the comparison
// independent of the order in which the verification's container gives its values.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class LiveVerificationTest : public QObject
{
    Q_OBJECT

private slots:
    // The first six columns are inputs, the other eight are what verdict() expects; a row must
    // stream its values in the order of the addColumn calls. The verdict column is 0 for a run
    // that passes and 2 for one that does not.
    void verdict_data()
    {
        QTest::addColumn<QVariantList>("maps"); // each counted, then sampled when the blink check is on
        QTest::addColumn<bool>("textureCheck");
        QTest::addColumn<bool>("blinkCheck");
        QTest::addColumn<bool>("screenshotPassed");
        // path -> the answers to its successive asks: 'D' decoded, 'F' failed, 'P' pending; past
        // the last one (or for a path not named), decoded
        QTest::addColumn<QVariantMap>("decodeAnswers");
        QTest::addColumn<int>("failedSaves");            // the first saves that fail
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("usageFrames");
        QTest::addColumn<int>("textureFrames");
        // Compared in the order of the calls, repeats and the asks of settlePending() included;
        // the decoded column is sorted and holds successes only.
        QTest::addColumn<QStringList>("decodeAttempts");
        QTest::addColumn<QStringList>("decoded");
        // Failed saves are listed here too, while the phases column holds only those whose save
        // succeeded.
        QTest::addColumn<QList<int>>("saveAttempts");
        QTest::addColumn<QList<int>>("phases");
        QTest::addColumn<int>("verdict");

        // QTest checks the type of each streamed value against its column at run time, so the
        // empty values are given their exact types here.
        const QVariantMap none;
        const QStringList nothing;
        const QList<int> noPhase;
        const Frame live;
        const Frame waiting = Frame().waiting();
        const Frame noUsage = Frame().withoutUsage();

        QTest::newRow("no live map") << run({waiting, waiting}) << false << false << true << none << 0 << 0 << 0 << 0
                                     << nothing << nothing << noPhase << noPhase << 2;
        // With the next row this fixes the limit: 1 live frame gives verdict 2, 2 live frames give
        // 0.
        QTest::newRow("one live map") << run({waiting, live}) << false << false << true << none << 0 << 1 << 1 << 0
                                      << nothing << nothing << noPhase << noPhase << 2;
        QTest::newRow("two live maps") << run({live, live}) << false << false << true << none << 0 << 2 << 2 << 0
                                       << nothing << nothing << noPhase << noPhase << 0;
        // The live maps need not follow each other: the second and the fourth make frames=2.
        QTest::newRow("maps that are not live count for nothing")
            << run({waiting, live, waiting, live}) << false << false << true << none << 0 << 2 << 2 << 0 << nothing
            << nothing << noPhase << noPhase << 0;
        // Three live frames are enough, but only one has usage, so the verdict is 2: the usage
        // count is judged apart from the frame count.
        QTest::newRow("usage in one map only") << run({live, noUsage, noUsage}) << false << false << true << none << 0
                                               << 3 << 1 << 0 << nothing << nothing << noPhase << noPhase << 2;
        QTest::newRow("failed screenshot") << run({live, live}) << false << false << false << none << 0 << 2 << 2 << 0
                                           << nothing << nothing << noPhase << noPhase << 2;

        const Frame textured = Frame().textured(2, 2, {"/t/a.png", "/t/b.png"});
        QTest::newRow("every signal textured, each path decoded once")
            << run({textured, textured}) << true << false << true << none << 0 << 2 << 2 << 2
            << QStringList{"/t/a.png", "/t/b.png"} << QStringList{"/t/a.png", "/t/b.png"} << noPhase << noPhase << 0;
        // The totals are equal, 0 and 0, but a map without signals proves nothing about textures,
        // so textureFrames stays 0 and the run fails.
        QTest::newRow("textures 0 of 0 are not a texture frame")
            << run({live, live}) << true << false << true << none << 0 << 2 << 2 << 0 << nothing << nothing << noPhase
            << noPhase << 2;
        // The path is decoded all the same: decoding does not wait for a map in which every signal
        // is textured.
        const Frame halfTextured = Frame().textured(2, 1, {"/t/a.png"});
        QTest::newRow("textures 1 of 2 are not a texture frame")
            << run({halfTextured, halfTextured}) << true << false << true << none << 0 << 2 << 2 << 0
            << QStringList{"/t/a.png"} << QStringList{"/t/a.png"} << noPhase << noPhase << 2;
        // Both paths decode, yet the verdict is 2, because the second map has no signals and
        // leaves textureFrames at 1.
        QTest::newRow("one texture frame is not enough")
            << run({textured, live}) << true << false << true << none << 0 << 2 << 2 << 1
            << QStringList{"/t/a.png", "/t/b.png"} << QStringList{"/t/a.png", "/t/b.png"} << noPhase << noPhase << 2;
        // The single "F" is used up on the first map. A second ask would get "decoded", so the
        // lone attempt for b.png shows that the failure was remembered.
        QTest::newRow("a failed path is remembered, not asked again, and fails the run")
            << run({textured, textured, textured}) << true << false << true << QVariantMap{{"/t/b.png", "F"}} << 0
            << 3 << 3 << 3 << QStringList{"/t/a.png", "/t/b.png"} << QStringList{"/t/a.png"} << noPhase << noPhase
            << 2;
        // The three maps get P, P and D for b.png, which makes four attempts with the one for
        // a.png. Nothing is pending afterwards, so settlePending() asks nothing.
        QTest::newRow("a pending path is asked again on the next map until it decodes")
            << run({textured, textured, textured}) << true << false << true << QVariantMap{{"/t/b.png", "PPD"}} << 0
            << 3 << 3 << 3 << QStringList{"/t/a.png", "/t/b.png", "/t/b.png", "/t/b.png"}
            << QStringList{"/t/a.png", "/t/b.png"} << noPhase << noPhase << 0;
        QTest::newRow("a pending path that ends failed fails the run")
            << run({textured, textured}) << true << false << true << QVariantMap{{"/t/b.png", "PF"}} << 0 << 2 << 2
            << 2 << QStringList{"/t/a.png", "/t/b.png", "/t/b.png"} << QStringList{"/t/a.png"} << noPhase << noPhase
            << 2;
        // Two maps and settlePending() make three asks for b.png. The fourth P is spare: one more
        // ask would show in the attempts and still not decode.
        QTest::newRow("a path still pending at the report fails the run")
            << run({textured, textured}) << true << false << true << QVariantMap{{"/t/b.png", "PPPP"}} << 0 << 2 << 2
            << 2 << QStringList{"/t/a.png", "/t/b.png", "/t/b.png", "/t/b.png"} << QStringList{"/t/a.png"} << noPhase
            << noPhase << 2;
        // Both P answers go to the two maps; the third ask comes from settlePending(), finds no
        // answer left and so gets "decoded".
        QTest::newRow("a path pending on the last map, decoded when the report asks, passes")
            << run({textured, textured}) << true << false << true << QVariantMap{{"/t/b.png", "PP"}} << 0 << 2 << 2
            << 2 << QStringList{"/t/a.png", "/t/b.png", "/t/b.png", "/t/b.png"} << QStringList{"/t/a.png", "/t/b.png"}
            << noPhase << noPhase << 0;
        // The texture total counts signals, not files: 3 of 3 is a texture frame although there is
        // a single path to decode.
        const Frame shared = Frame().textured(3, 3, {"/t/a.png", "/t/a.png", "/t/a.png"});
        QTest::newRow("a path shared by several signals is decoded once")
            << run({shared, shared}) << true << false << true << none << 0 << 2 << 2 << 2 << QStringList{"/t/a.png"}
            << QStringList{"/t/a.png"} << noPhase << noPhase << 0;
        // With the check off, even fully textured maps leave textureFrames at 0, and the verdict
        // does not ask for any.
        QTest::newRow("no texture check, no decoding")
            << run({textured, textured}) << false << false << true << none << 0 << 2 << 2 << 0 << nothing << nothing
            << noPhase << noPhase << 0;

        // Two signals with the same phase in one map already make two sightings in a row.
        const Frame nineTwice = Frame().blinking({9, 9});
        const Frame tenTwice = Frame().blinking({10, 10});
        const Frame nine = Frame().blinking({9});
        const Frame ten = Frame().blinking({10});
        QTest::newRow("both phases, each seen twice in a row")
            << run({nineTwice, tenTwice}) << false << true << true << none << 0 << 2 << 2 << 0 << nothing << nothing
            << QList<int>{9, 10} << QList<int>{9, 10} << 0;
        // The first map is the first sighting, the second triggers the save, and the third asks
        // for nothing more because phase 9 is captured. The verdict is 2 since phase 10 never
        // came.
        QTest::newRow("a phase is captured on its second sighting, across ticks")
            << run({nine, nine, nine}) << false << true << true << none << 0 << 3 << 3 << 0 << nothing << nothing
            << QList<int>{9} << QList<int>{9} << 2;
        // Each phase is seen twice in all, but never twice in succession, so no save is even asked
        // for.
        QTest::newRow("phases that alternate every sighting are never captured")
            << run({nine, ten, nine, ten}) << false << true << true << none << 0 << 4 << 4 << 0 << nothing << nothing
            << noPhase << noPhase << 2;
        // The first map asks for 9 and the save fails; the second map's single sighting asks again
        // and succeeds; the third captures 10. Hence the attempts 9, 9, 10.
        QTest::newRow("a failed save is tried again on the next sighting")
            << run({nineTwice, nine, tenTwice}) << false << true << true << none << 1 << 3 << 3 << 0 << nothing
            << nothing << QList<int>{9, 9, 10} << QList<int>{9, 10} << 0;
        QTest::newRow("saves that always fail capture nothing")
            << run({nineTwice, tenTwice}) << false << true << true << none << 99 << 2 << 2 << 0 << nothing << nothing
            << QList<int>{9, 10} << noPhase << 2;
        // 8 and 11 lie just outside the accepted phases, and 9 and 10 come with no available
        // state, so each condition is tested alone.
        QTest::newRow("other phases and unavailable states do not qualify")
            << run({Frame().blinking({8, 8, 11, 11}).unavailable({9, 9}), Frame().unavailable({10, 10})})
            << false << true << true << none << 0 << 2 << 2 << 0 << nothing << nothing << noPhase << noPhase << 2;
        // verdict() passes this map to sampleBlink() as well, so it is sampleBlink() that must
        // turn it down. Two live maps follow, which leaves the missing phases as the only reason
        // for verdict 2.
        QTest::newRow("blinking signals in a map that is not live are not sampled")
            << run({Frame().waiting().blinking({9, 9, 10, 10}), live, live}) << false << true << true << none
            << 0 << 2 << 2 << 0 << nothing << nothing << noPhase << noPhase << 2;
        QTest::newRow("phases without the blink check do not matter")
            << run({nine, nine}) << false << false << true << none << 0 << 2 << 2 << 0 << nothing << nothing << noPhase
            << noPhase << 0;
    }

    // Replays a row's maps through one verification, then does what the report does: settle the
    // pending paths, then ask for the verdict. The two callbacks stand in for the image decoder
    // and the screenshot writer, and record each call.
    void verdict()
    {
        QFETCH(QVariantList, maps);
        QFETCH(bool, textureCheck);
        QFETCH(bool, blinkCheck);
        QFETCH(bool, screenshotPassed);
        QFETCH(QVariantMap, decodeAnswers);
        QFETCH(int, failedSaves);

        tarvo::LiveVerification verification;
        QStringList decodeAttempts;
        QList<int> saveAttempts;
        using TextureDecode = tarvo::LiveVerification::TextureDecode;
        // Each ask uses up one letter of the path's answers. An empty string stays empty under
        // mid(1), so a path with no answers left, or never named, is decoded.
        const auto decode = [&](const QString &path) {
            decodeAttempts << path;
            const QString answers = decodeAnswers.value(path).toString();
            decodeAnswers.insert(path, answers.mid(1));
            if (answers.startsWith(u'F'))
                return TextureDecode::Failed;
            return answers.startsWith(u'P') ? TextureDecode::Pending : TextureDecode::Decoded;
        };
        // The attempt is recorded before the comparison. With failedSaves = 1 the first call
        // compares 1 > 1 and fails, the second 2 > 1 and succeeds.
        const auto save = [&](int phase) {
            saveAttempts << phase;
            return saveAttempts.size() > failedSaves;
        };
        for (const QVariant &map : maps) {
            const bool live = map.toMap().value("live").toBool();
            const tarvo::LiveSnapshotPtr snapshot = tarvo::liveSnapshotFromMap(map.toMap());
            // countFrame() returns whether the map counted as a live frame, which must agree with
            // the map's own flag.
            QCOMPARE(verification.countFrame(*snapshot, textureCheck, decode), live);
            if (blinkCheck)
                verification.sampleBlink(*snapshot, save);
        }

        QTEST(verification.frames, "frames");
        QTEST(verification.usageFrames, "usageFrames");
        QTEST(verification.textureFrames, "textureFrames");
        // This is the last ask for paths still pending. It must come before the attempts are
        // compared, since they include its calls, and before verdict(), which fails a run with an
        // unsettled path.
        if (textureCheck)
            verification.settlePending(decode);
        QTEST(decodeAttempts, "decodeAttempts");
        QStringList decoded = verification.decodedTextures.values();
        QTEST(sorted(decoded), "decoded");
        QTEST(saveAttempts, "saveAttempts");
        QList<int> phases = verification.phases.values();
        std::sort(phases.begin(), phases.end());
        QTEST(phases, "phases");
        QTEST(verification.verdict(screenshotPassed, textureCheck, blinkCheck), "verdict");
    }

    void reportedLines()
    {
        tarvo::LiveVerification verification;
        QVariantMap map = mapOf(Frame().textured(1, 1, {"/t/a.png"}));
        map.insert("signalStateCount", 7);
        // Too large for 32 bits, so a narrowed value would show in the printed line.
        map.insert("captureMs", QVariant::fromValue<qint64>(5000000000LL));
        // The entries are plain numbers because the line prints only how many there are:
        // reserved=3, occupied=1.
        map.insert("mapReservations", QVariantList{1, 2, 3});
        map.insert("mapOccupations", QVariantList{1});
        // Reservations stay available while occupations do not, so neither map is a usage frame
        // and the line reads usage_frames=0.
        map.insert("occupationsAvailable", false);
        const auto decoded = [](const QString &) { return tarvo::LiveVerification::TextureDecode::Decoded; };
        QVERIFY(verification.countFrame(*tarvo::liveSnapshotFromMap(map), true, decoded));
        // Only the train moves, which gives a second position; the signal and its path stay, so
        // decoded_textures remains 1.
        map.insert("trains", QVariantList{QVariantMap{{"positioned", true}, {"track", "0000000000000B02"}, {"fraction", 0.1}}});
        QVERIFY(verification.countFrame(*tarvo::liveSnapshotFromMap(map), true, decoded));

        // The number after LIVE is 2, the live frames counted so far; the other values come from
        // the snapshot passed in. Each "available" belongs to the count before it.
        QCOMPARE(verification.liveLine(*tarvo::liveSnapshotFromMap(map)),
                 QByteArray("LIVE 2 signal_states=7 capture_ms=5000000000 reserved=3 available=1 occupied=1 "
                            "available=0\n"));
        QCOMPARE(verification.verifyLine(),
                 QByteArray("VERIFY frames=2 usage_frames=0 distinct_positions=2 texture_frames=2 "
                            "decoded_textures=1\n"));
        QCOMPARE(verification.blinkLine(), QByteArray("BLINK phases=0\n"));
        // A position is the track id directly followed by the fraction, so B01 at 0.25 ends in
        // "B010.25". Ids written with 16 digits keep the two parts distinct.
        QCOMPARE(verification.distinctPositions,
                 (QSet<QString>{"0000000000000B010.25", "0000000000000B020.1"}));
    }

    // What a run prints of the waits: the counts per cause and each alert with its trains.
    void waitsLine()
    {
        // The snapshot is built by hand here, without a map. The first check runs before any waits
        // or alerts are set, so the line must cope with the default snapshot and print zeros and
        // an empty list.
        auto snapshot = std::make_shared<tarvo::LiveSnapshot>();
        snapshot->header.live = true;
        snapshot->header.waitsAvailable = true;
        QCOMPARE(tarvo::LiveVerification::waitsLine(1, *snapshot),
                 QByteArray("WAITS 1 waiting=0 platform=0 signal=0 occupied=0 reserved=0 deadlock=0 unexplained=0 "
                            "alerts=\n"));
        // Of the five waits, one is at a platform, two are in deadlock, one faces a reserved route
        // and one has no visible cause; signal and occupied stay 0.
        std::vector<tarvo::TrainWait> waits(5);
        waits[0].cause = tarvo::WaitCause::AtPlatform;
        waits[1].cause = waits[2].cause = tarvo::WaitCause::Deadlock;
        waits[3].cause = tarvo::WaitCause::RouteReserved;
        waits[4].cause = tarvo::WaitCause::NoVisibleCause;
        snapshot->waits = std::make_shared<const std::vector<tarvo::TrainWait>>(waits);
        // Commas separate the trains of one alert and semicolons the alerts. The ids print as 16
        // upper-case hexadecimal digits, and 0xFFFF000000000001 shows that the upper half is kept.
        // The last number of each alert does not appear in the line.
        snapshot->alerts = std::make_shared<const std::vector<tarvo::WaitAlert>>(std::vector<tarvo::WaitAlert>{
            {tarvo::AlertKind::Deadlock, {0xA1, 0xFFFF000000000001}, 5},
            {tarvo::AlertKind::LongWait, {0xB2}, 6},
            {tarvo::AlertKind::NoVisibleCause, {0xC3}, 7}});
        QCOMPARE(tarvo::LiveVerification::waitsLine(4, *snapshot),
                 QByteArray("WAITS 4 waiting=5 platform=1 signal=0 occupied=0 reserved=1 deadlock=2 unexplained=1 "
                            "alerts=deadlock:00000000000000A1,FFFF000000000001;long:00000000000000B2;"
                            "unexplained:00000000000000C3\n"));
    }
};

QTEST_GUILESS_MAIN(LiveVerificationTest)
#include "tst_liveverification.moc"
