// What the window makes of the waits and alerts of a live snapshot: the train card's words, the
// waiting trains' list (its order, its filter, its updates in place), the alerts' list (each once,
// while its cause lasts) and where alerts began on the timeline. Snapshots reach the models as in
// the window: delivered to a Backend, read through a LiveDataView.
#include "AlertListModel.h"
#include "AlertMarks.h"
#include "LiveDataView.h"
#include "NetworkSearch.h"
#include "TrainListModel.h"
#include "WaitingListModel.h"
#include "backend/Backend.h"
#include "live/LiveData.h"
#include "live/LiveDataMap.h"
#include "live/TrainWords.h"
#include "tests/history/MovingNetwork.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

using tarvo::AlertKind;
using tarvo::AlertListModel;
using tarvo::AlertMarks;
using tarvo::Backend;
using tarvo::LiveDataView;
using tarvo::LiveSnapshot;
using tarvo::ReaderThread;
using tarvo::TrainEntry;
using tarvo::TrainListModel;
using tarvo::TrainWait;
using tarvo::WaitAlert;
using tarvo::WaitCause;
using tarvo::WaitingListModel;

namespace {

constexpr qint64 kNow = 1765000000000; // the moment of the snapshots, ms since the epoch

TrainEntry train(std::uint64_t id, const QString &name, std::uint64_t track = 0)
{
    TrainEntry entry;
    entry.id = id;
    entry.name = name;
    entry.positioned = track != 0;
    entry.track = track;
    entry.speedAvailable = true;
    return entry;
}

TrainEntry estimated(TrainEntry entry, double speed)
{
    entry.speedAvailable = false;
    entry.speedEstimated = true;
    entry.estimatedSpeed = speed;
    return entry;
}

TrainWait wait(std::uint64_t trainId, WaitCause cause, qint64 waitedMs, std::uint64_t blocker = 0, double distance = -1)
{
    TrainWait entry;
    entry.train = trainId;
    entry.cause = cause;
    entry.blockerTrain = blocker;
    entry.stoppedSinceMs = waitedMs < 0 ? 0 : kNow - waitedMs;
    entry.distance = distance;
    return entry;
}

WaitAlert alert(AlertKind kind, std::vector<std::uint64_t> trains, qint64 startedMs)
{
    return {kind, std::move(trains), startedMs};
}

struct Moment {
    std::vector<TrainEntry> trains;
    std::vector<TrainWait> waits;
    std::vector<WaitAlert> alerts;
    qint64 momentMs = kNow;
};

// Tables shared with the previous moment when they are equal, as the reader shares them.
class Deliveries
{
public:
    tarvo::LiveSnapshotPtr make(const Moment &moment)
    {
        auto snapshot = std::make_shared<LiveSnapshot>();
        snapshot->header.status = QStringLiteral("Connecté · PID 4242");
        snapshot->header.live = true;
        snapshot->header.momentMs = moment.momentMs;
        snapshot->header.waitsAvailable = true;
        snapshot->header.trainCount = int(moment.trains.size());
        snapshot->trains = share(trains, moment.trains);
        snapshot->waits = share(waits, moment.waits);
        snapshot->alerts = share(alerts, moment.alerts);
        return snapshot;
    }

private:
    template <typename Entry>
    static tarvo::LiveTable<Entry> share(tarvo::LiveTable<Entry> &last, const std::vector<Entry> &entries)
    {
        if (!last || *last != entries)
            last = std::make_shared<const std::vector<Entry>>(entries);
        return last;
    }

    tarvo::LiveTable<TrainEntry> trains;
    tarvo::LiveTable<TrainWait> waits;
    tarvo::LiveTable<WaitAlert> alerts;
};

QStringList column(const QAbstractItemModel &model, int role)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.data(model.index(row, 0), role).toString();
    return values;
}

QString idText(std::uint64_t id) { return tarvo::formatId(id); }

// The trains of most cases: two that wait behind others, one at a platform, one whose start is
// not known, one that runs.
Moment station()
{
    Moment moment;
    moment.trains = {train(0xA1, QStringLiteral("IC 401"), 0xB1), train(0xA2, QStringLiteral("TER 12"), 0xB2),
                     estimated(train(0xA3, QStringLiteral("TER 880243")), 0), train(0xA4, QStringLiteral("Fret 7"), 0xB4),
                     train(0xA5, QStringLiteral("TER 99"), 0xB5)};
    moment.trains[4].speed = 64;
    TrainWait platform = wait(0xA3, WaitCause::AtPlatform, 12'000);
    platform.stationName = QStringLiteral("Bréhal");
    // The table as the analysis gives it would be longest first; given otherwise, the list still is.
    moment.waits = {wait(0xA2, WaitCause::TrackOccupied, 65'000, 0xA1, 120), platform,
                    wait(0xA4, WaitCause::NoVisibleCause, -1), wait(0xA1, WaitCause::AtSignal, 185'000, 0, 1480)};
    return moment;
}

// What a view shows of a model that rereads only what the model's signals name: rows inserted,
// removed and moved as told, and of the rows a change names, the roles it names.
class ShownRows
{
public:
    explicit ShownRows(const QAbstractItemModel &model) : model(model)
    {
        const QList<int> names = model.roleNames().keys();
        roles = names;
        std::sort(roles.begin(), roles.end());
        rows = read();
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context, [this](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row)
                rows.insert(row, readRow(row));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context, [this](const QModelIndex &, int first, int last) {
            rows.remove(first, last - first + 1);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &context,
                         [this](const QModelIndex &, int first, int last, const QModelIndex &, int to) {
                             const QList<QStringList> moved = rows.mid(first, last - first + 1);
                             rows.remove(first, last - first + 1);
                             const int at = to > last ? to - int(moved.size()) : to;
                             for (int i = 0; i < moved.size(); ++i)
                                 rows.insert(at + i, moved.at(i));
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &context,
                         [this](const QModelIndex &first, const QModelIndex &last, const QList<int> &named) {
                             for (int row = first.row(); row <= last.row(); ++row)
                                 for (int column = 0; column < roles.size(); ++column)
                                     if (named.isEmpty() || named.contains(roles.at(column)))
                                         rows[row][column] = cell(row, column);
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &context, [this] { rows = read(); });
    }

    // The rows as the model gives them now.
    QList<QStringList> read() const
    {
        QList<QStringList> all;
        for (int row = 0; row < model.rowCount(); ++row)
            all << readRow(row);
        return all;
    }

    QList<QStringList> rows;

private:
    QString cell(int row, int column) const
    {
        const int role = roles.at(column);
        return QString::fromLatin1(model.roleNames().value(role)) + u'=' + model.data(model.index(row, 0), role).toString();
    }

    QStringList readRow(int row) const
    {
        QStringList cells;
        for (int column = 0; column < roles.size(); ++column)
            cells << cell(row, column);
        return cells;
    }

    const QAbstractItemModel &model;
    QList<int> roles;
    QObject context;
};

// The changes of one capture that the train list must show.
enum class Change {
    Nothing, ASecondPasses, ASpeedsFigure, ASpeedWithinItsFigure, ARunningTrainStops, AnEstimateMeasured,
    TheBlockerRenamed, AWaitEnds, AWaitBegins, AWaitsCause, TheDistance, ATrainLeavesItsTrack, ATrainRenamed,
    ALineWithoutAName, ATrainGoneAndOneCome
};

Moment changed(Moment moment, Change change)
{
    switch (change) {
    case Change::Nothing:
        break;
    case Change::ASecondPasses:
        moment.momentMs += 1000;
        break;
    case Change::ASpeedsFigure:
        moment.trains[4].speed = 80;
        break;
    case Change::ASpeedWithinItsFigure:
        moment.trains[4].speed = 64.3;
        break;
    case Change::ARunningTrainStops:
        moment.trains[4].speed = 0;
        break;
    case Change::AnEstimateMeasured:
        moment.trains[2].speedAvailable = true;
        moment.trains[2].speed = 12;
        break;
    case Change::TheBlockerRenamed:
        moment.trains[0].name = QStringLiteral("IC 402");
        break;
    case Change::AWaitEnds:
        moment.waits.pop_back();
        moment.trains[0].speed = 30;
        break;
    case Change::AWaitBegins:
        moment.waits.push_back(wait(0xA5, WaitCause::AtSignal, 1000));
        moment.trains[4].speed = 0;
        break;
    case Change::AWaitsCause:
        moment.waits[0].cause = WaitCause::AtSignal;
        moment.waits[0].blockerTrain = 0;
        break;
    case Change::TheDistance:
        moment.waits[3].distance = 900;
        break;
    case Change::ATrainLeavesItsTrack:
        moment.trains[1].positioned = false;
        moment.trains[1].track = 0;
        break;
    case Change::ATrainRenamed:
        moment.trains[3].name = QStringLiteral("Fret 8");
        break;
    case Change::ALineWithoutAName:
        moment.trains[4].name.clear();
        moment.trains[4].line = QStringLiteral("Ligne 9");
        break;
    case Change::ATrainGoneAndOneCome:
        moment.trains.erase(moment.trains.begin() + 4);
        moment.trains.push_back(train(0xA9, QStringLiteral("Aa"), 0xB9));
        break;
    }
    return moment;
}

} // namespace

class WaitFacesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReaderThread> reader;
    std::unique_ptr<Backend> backend;
    std::unique_ptr<LiveDataView> view;
    Deliveries deliveries;

    void deliver(const Moment &moment)
    {
        reader->deliver(reader->connectionTarget(), deliveries.make(moment));
        QCOMPARE(backend->snapshot()->header.momentMs, moment.momentMs);
    }

private slots:
    void init()
    {
        reader = std::make_unique<ReaderThread>(); // never started: the test delivers
        backend = std::make_unique<Backend>(*reader);
        backend->connectGame(QString());
        view = std::make_unique<LiveDataView>();
        view->setSource(backend.get());
        deliveries = Deliveries();
    }

    void cleanup()
    {
        view.reset();
        backend.reset();
        reader.reset();
    }

    // Longest wait first, a start not known last; the train list's filters apply.
    void theWaitingListIsLongestFirstUnderTheFilters_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("location");
        QTest::addColumn<int>("motion");
        QTest::addColumn<QStringList>("titles");
        using tarvo::LiveData::Location;
        using tarvo::LiveData::Motion;
        QTest::newRow("all") << QString() << int(Location::AnyLocation) << int(Motion::AnyMotion)
                             << QStringList{"IC 401", "TER 12", "TER 880243", "Fret 7"};
        QTest::newRow("a name, case ignored") << QStringLiteral(" ter ") << int(Location::AnyLocation)
                                              << int(Motion::AnyMotion) << QStringList{"TER 12", "TER 880243"};
        QTest::newRow("an id") << QStringLiteral("00a4") << int(Location::AnyLocation) << int(Motion::AnyMotion)
                               << QStringList{"Fret 7"};
        QTest::newRow("not located") << QString() << int(Location::NotLocated) << int(Motion::AnyMotion)
                                     << QStringList{"TER 880243"};
        QTest::newRow("speed not measured") << QString() << int(Location::AnyLocation) << int(Motion::SpeedUnmeasured)
                                            << QStringList{"TER 880243"};
        QTest::newRow("nothing") << QStringLiteral("zzz") << int(Location::AnyLocation) << int(Motion::AnyMotion)
                                 << QStringList{};
    }

    void theWaitingListIsLongestFirstUnderTheFilters()
    {
        QFETCH(QString, query);
        QFETCH(int, location);
        QFETCH(int, motion);
        QFETCH(QStringList, titles);
        WaitingListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSource(view.get());
        deliver(station());
        model.setQuery(query);
        model.setLocation(location);
        model.setMotion(motion);
        QCOMPARE(column(model, WaitingListModel::DisplayNameRole), titles);
        QCOMPARE(model.count(), titles.size());
        QCOMPARE(model.totalCount(), 4);
        // The filters set first give the same rows.
        WaitingListModel before;
        before.setQuery(query);
        before.setLocation(location);
        before.setMotion(motion);
        before.setSource(view.get());
        QCOMPARE(column(before, WaitingListModel::DisplayNameRole), titles);
    }

    // What a row says: who, why, since when, how far, and an estimated speed marked as such.
    void aWaitingRowSaysWhyAndHowLong()
    {
        WaitingListModel model;
        model.setSource(view.get());
        deliver(station());
        QCOMPARE(column(model, WaitingListModel::ReasonRole),
                 (QStringList{"Arrêt au signal", "Voie occupée par IC 401", "À quai · Bréhal", "Arrêté sans cause visible"}));
        QCOMPARE(column(model, WaitingListModel::WaitedRole), (QStringList{"3 min 05 s", "1 min 05 s", "12 s", ""}));
        QCOMPARE(column(model, WaitingListModel::DistanceRole), (QStringList{"à 1,5 km", "à 120 m", "", ""}));
        QCOMPARE(column(model, WaitingListModel::SpeedTextRole),
                 (QStringList{"à l’arrêt", "à l’arrêt", "à l’arrêt", "à l’arrêt"}));
        QCOMPARE(column(model, WaitingListModel::TrainIdRole),
                 (QStringList{idText(0xA1), idText(0xA2), idText(0xA3), idText(0xA4)}));
    }

    // Four captures a second: a train keeps its row while it waits; only what changed is told.
    void theWaitingListUpdatesInPlace()
    {
        WaitingListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSource(view.get());
        Moment moment = station();
        deliver(moment);

        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        // A second later: the same waits, each a second longer.
        moment.momentMs += 1000;
        deliver(moment);
        QCOMPARE(column(model, WaitingListModel::WaitedRole), (QStringList{"3 min 06 s", "1 min 06 s", "13 s", ""}));
        QCOMPARE(inserts.size() + removals.size() + moves.size() + resets.size(), 0);
        QCOMPARE(changes.size(), 3); // the row whose start is not known does not change
        for (const QList<QVariant> &change : changes)
            QCOMPARE(change.at(2).value<QList<int>>(), QList<int>{WaitingListModel::WaitedRole});

        // The same snapshot's tables again (a new header only): nothing changes.
        changes.clear();
        deliver(moment);
        QCOMPARE(changes.size(), 0);

        // The train behind IC 401 is now behind a signal: its reason changes, its row stays.
        changes.clear();
        moment.waits[0].cause = WaitCause::AtSignal;
        moment.waits[0].blockerTrain = 0;
        deliver(moment);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(changes.first().at(2).value<QList<int>>(),
                 (QList<int>{WaitingListModel::CauseRole, WaitingListModel::ReasonRole}));
        QCOMPARE(model.data(model.index(1), WaitingListModel::ReasonRole).toString(), QStringLiteral("Arrêt au signal"));

        // The blocker renamed: the text naming it follows.
        changes.clear();
        moment.waits[0] = wait(0xA2, WaitCause::RouteReserved, 65'000, 0xA1, 120);
        deliver(moment);
        moment.trains[0].name = QStringLiteral("IC 402");
        deliver(moment);
        QCOMPARE(model.data(model.index(1), WaitingListModel::ReasonRole).toString(),
                 QStringLiteral("Itinéraire réservé par IC 402"));
        QCOMPARE(model.data(model.index(0), WaitingListModel::DisplayNameRole).toString(), QStringLiteral("IC 402"));

        // IC 401 leaves, a new one starts to wait: one removal, one insertion at the end.
        const QModelIndex kept = model.index(1);
        const QPersistentModelIndex persistent(kept);
        moment.waits.erase(moment.waits.begin() + 3);
        moment.waits.push_back(wait(0xA5, WaitCause::AtSignal, 1000));
        moment.trains[4].speed = 0;
        deliver(moment);
        QCOMPARE(column(model, WaitingListModel::DisplayNameRole), (QStringList{"TER 12", "TER 880243", "TER 99", "Fret 7"}));
        QCOMPARE(removals.size(), 1);
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(persistent.row(), 0); // TER 12 kept its row object
        QCOMPARE(model.totalCount(), 4);

        // No wait at all: the list empties.
        moment.waits.clear();
        deliver(moment);
        QCOMPARE(model.count(), 0);
        QCOMPARE(model.totalCount(), 0);
    }

    // A row chosen asks for its train as the find field's hit of it; the selection is marked.
    void aWaitingRowChosenAsksForItsTrain()
    {
        WaitingListModel model;
        model.setSource(view.get());
        deliver(station());
        QSignalSpy chosen(&model, &WaitingListModel::chosen);
        model.choose(1);
        model.choose(7);
        model.choose(-1);
        QCOMPARE(chosen.size(), 1);
        const QVariantMap entry = chosen.first().first().toMap();
        QCOMPARE(entry.value("kind").toInt(), int(tarvo::NetworkSearch::Kind::Train));
        QCOMPARE(entry.value("id").toString(), idText(0xA2));
        QCOMPARE(entry.value("track").toString(), idText(0xB2));
        QCOMPARE(entry.value("positioned").toBool(), true);
        model.choose(2); // not located
        QCOMPARE(chosen.last().first().toMap().value("positioned").toBool(), false);
        QCOMPARE(chosen.last().first().toMap().value("track").toString(), QString());

        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        backend->selectTrain(idText(0xA2));
        QCOMPARE(model.data(model.index(1), WaitingListModel::SelectedRole).toBool(), true);
        QCOMPARE(model.data(model.index(0), WaitingListModel::SelectedRole).toBool(), false);
        QCOMPARE(model.rowOf(idText(0xA2)), 1);
        QCOMPARE(model.rowOf(idText(0xA5)), -1);
        QVERIFY(!changes.isEmpty());
    }

    // Every change of a capture reaches a view that rereads only what the list tells it, in the
    // game's order and sorted, for a few trains and for a crowd whose every row changes (the
    // changes then come as runs); the order is the one a list made anew gives.
    void aViewShowsEveryChangeTheListTells_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("sort");
        QTest::addColumn<bool>("crowd");
        const QList<std::pair<Change, const char *>> changes{
            {Change::Nothing, "nothing"}, {Change::ASecondPasses, "a second passes"},
            {Change::ASpeedsFigure, "a speed's figure"}, {Change::ASpeedWithinItsFigure, "a speed within its figure"},
            {Change::ARunningTrainStops, "a running train stops"}, {Change::AnEstimateMeasured, "an estimate measured"},
            {Change::TheBlockerRenamed, "the blocker renamed"}, {Change::AWaitEnds, "a wait ends"},
            {Change::AWaitBegins, "a wait begins"}, {Change::AWaitsCause, "a wait's cause"},
            {Change::TheDistance, "the distance"}, {Change::ATrainLeavesItsTrack, "a train leaves its track"},
            {Change::ATrainRenamed, "a train renamed"}, {Change::ALineWithoutAName, "a line without a name"},
            {Change::ATrainGoneAndOneCome, "a train gone and one come"}};
        const QList<std::pair<int, const char *>> sorts{{TrainListModel::Unsorted, "game's order"},
                                                        {TrainListModel::ByName, "by name"},
                                                        {TrainListModel::BySpeed, "by speed"},
                                                        {TrainListModel::ByState, "by state"}};
        for (const bool crowd : {false, true})
            for (const auto &[sort, sortName] : sorts)
                for (const auto &[change, changeName] : changes)
                    QTest::addRow("%s, %s%s", changeName, sortName, crowd ? ", crowd" : "")
                        << int(change) << sort << crowd;
    }

    void aViewShowsEveryChangeTheListTells()
    {
        QFETCH(int, change);
        QFETCH(int, sort);
        QFETCH(bool, crowd);
        Moment moment = station();
        if (crowd)
            for (int i = 0; i < 100; ++i) {
                moment.trains.push_back(train(0xC00 + std::uint64_t(i), QStringLiteral("Fret %1").arg(i % 7), 0xD00));
                moment.trains.back().speed = 10 + i % 30;
            }
        TrainListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSortColumn(sort);
        model.setSource(view.get());
        deliver(moment);
        const ShownRows shown(model);

        Moment next = changed(moment, Change(change));
        if (crowd && Change(change) != Change::Nothing)
            for (TrainEntry &entry : next.trains)
                if (entry.id >= 0xC00)
                    entry.speed += 1;
        deliver(next);
        QCOMPARE(shown.rows, shown.read());

        TrainListModel anew;
        anew.setSortColumn(sort);
        anew.setSource(view.get());
        QCOMPARE(column(model, TrainListModel::TrainIdRole), column(anew, TrainListModel::TrainIdRole));
    }

    // The card of a train: its name (else line, else id), its speed as the words give it (an
    // estimate never looks measured), and for a stopped train why, since when and how far.
    void theTrainCardSaysWhyItWaits()
    {
        TrainListModel model;
        model.setSource(view.get());
        Moment moment = station();
        moment.trains.push_back(estimated(train(0xA6, QString()), 39.6));
        moment.trains.back().line = QStringLiteral("Ligne 4");
        moment.trains.push_back(train(0xA7, QString()));
        moment.trains.back().speed = std::numeric_limits<double>::infinity();
        moment.trains.push_back(estimated(train(0xA8, QStringLiteral("Omnibus")), std::numeric_limits<double>::quiet_NaN()));
        deliver(moment);
        QCOMPARE(column(model, TrainListModel::DisplayNameRole),
                 (QStringList{"IC 401", "TER 12", "TER 880243", "Fret 7", "TER 99", "Ligne 4", idText(0xA7), "Omnibus"}));
        const QStringList speeds = column(model, TrainListModel::SpeedTextRole);
        QCOMPARE(speeds, (QStringList{"à l’arrêt", "à l’arrêt", "à l’arrêt", "à l’arrêt", "64 km/h", "≈ 40 km/h", "— km/h",
                                      "Vitesse non mesurée"}));
        // Only a measured figure reads as one.
        const QRegularExpression measured(QStringLiteral("^\\d+ km/h$"));
        for (int row = 0; row < model.count(); ++row) {
            const TrainEntry &entry = moment.trains[std::size_t(row)];
            QCOMPARE(measured.match(speeds[row]).hasMatch(),
                     entry.speedAvailable && !entry.speedDefaulted && entry.speed != 0 && std::isfinite(entry.speed));
        }
        QCOMPARE(column(model, TrainListModel::ReasonRole),
                 (QStringList{"Arrêt au signal", "Voie occupée par IC 401", "À quai · Bréhal", "Arrêté sans cause visible",
                              "", "", "", ""}));
        QCOMPARE(column(model, TrainListModel::WaitedRole),
                 (QStringList{"depuis 3 min 05 s", "depuis 1 min 05 s", "depuis 12 s", "", "", "", "", ""}));
        QCOMPARE(column(model, TrainListModel::DistanceRole),
                 (QStringList{"à 1,5 km", "à 120 m", "", "", "", "", "", ""}));
        QCOMPARE(column(model, TrainListModel::WaitingRole),
                 (QStringList{"true", "true", "true", "true", "false", "false", "false", "false"}));

        // A second on: the waited times change on the waiting trains' cards, and only there.
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        moment.momentMs += 1000;
        deliver(moment);
        QCOMPARE(changes.size(), 3);
        for (const QList<QVariant> &change : changes)
            QCOMPARE(change.at(2).value<QList<int>>(), QList<int>{TrainListModel::WaitedRole});
        // The train moves off: its card no longer waits.
        changes.clear();
        moment.waits.pop_back();
        moment.trains[0].speed = 30;
        deliver(moment);
        QCOMPARE(model.data(model.index(0), TrainListModel::WaitingRole).toBool(), false);
        QCOMPARE(model.data(model.index(0), TrainListModel::ReasonRole).toString(), QString());
        QCOMPARE(model.data(model.index(0), TrainListModel::SpeedTextRole).toString(), QStringLiteral("30 km/h"));
    }

    // The words under the pointer: name, speed, reason and how long; no id where a name exists.
    void theHoverWordsOfATrain_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("words");
        QTest::newRow("at a signal") << 0 << QStringLiteral("IC 401 · à l’arrêt · Arrêt au signal · depuis 3 min 05 s");
        QTest::newRow("behind a train") << 1 << QStringLiteral("TER 12 · à l’arrêt · Voie occupée par IC 401 · depuis 1 min 05 s");
        QTest::newRow("start not known") << 3 << QStringLiteral("Fret 7 · à l’arrêt · Arrêté sans cause visible");
        QTest::newRow("running") << 4 << QStringLiteral("TER 99 · 64 km/h");
    }

    void theHoverWordsOfATrain()
    {
        QFETCH(int, position);
        QFETCH(QString, words);
        const tarvo::LiveSnapshotPtr snapshot = deliveries.make(station());
        QCOMPARE(tarvo::TrainWords::summary(*snapshot, (*snapshot->trains)[std::size_t(position)]), words);
    }

    // An alert shows once from its start, stays while it holds, and goes when its cause ends.
    void anAlertIsListedOnceWhileItHolds()
    {
        AlertListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSource(view.get());
        Moment moment = station();
        deliver(moment);
        QCOMPARE(model.count(), 0);

        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        const qint64 started = kNow - 5000;
        moment.alerts = {alert(AlertKind::LongWait, {0xA1}, started)};
        deliver(moment);
        QCOMPARE(model.count(), 1);
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(column(model, AlertListModel::TextRole), QStringList{"Attente longue : IC 401"});
        QCOMPARE(column(model, AlertListModel::StartRole),
                 QStringList{QDateTime::fromMSecsSinceEpoch(started).toString(QStringLiteral("HH:mm:ss"))});

        // It holds through the next captures: the same row, not a new one each time.
        for (int step = 1; step <= 3; ++step) {
            moment.momentMs += 250;
            deliver(moment);
        }
        QCOMPARE(model.count(), 1);
        QCOMPARE(inserts.size(), 1);

        // A deadlock joins it, newest first, naming every member of the cycle.
        moment.alerts.push_back(alert(AlertKind::Deadlock, {0xA2, 0xA4, 0xA3}, kNow));
        deliver(moment);
        QCOMPARE(column(model, AlertListModel::TextRole),
                 (QStringList{"Interblocage : TER 12, Fret 7, TER 880243", "Attente longue : IC 401"}));
        QCOMPARE(column(model, AlertListModel::TrainIdRole), (QStringList{idText(0xA2), idText(0xA1)}));
        QCOMPARE(inserts.size(), 2);

        // A train stopped without visible cause for the same train is another alert.
        moment.alerts.push_back(alert(AlertKind::NoVisibleCause, {0xA1}, kNow + 250));
        deliver(moment);
        QCOMPARE(model.count(), 3);
        QCOMPARE(model.data(model.index(0), AlertListModel::TextRole).toString(),
                 QStringLiteral("Arrêt sans cause visible : IC 401"));

        // The long wait ends: only its row goes.
        moment.alerts.erase(moment.alerts.begin());
        deliver(moment);
        QCOMPARE(column(model, AlertListModel::TextRole),
                 (QStringList{"Arrêt sans cause visible : IC 401", "Interblocage : TER 12, Fret 7, TER 880243"}));
        QCOMPARE(removals.size(), 1);
        QCOMPARE(resets.size(), 0);

        // Chosen, an alert asks for its first train.
        QSignalSpy chosen(&model, &AlertListModel::chosen);
        model.choose(1);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().toMap().value("id").toString(), idText(0xA2));

        // Losing the game keeps the last picture, its alerts with it; disconnecting ends them.
        reader->deliver(reader->connectionTarget(), tarvo::makeStatusSnapshot(QStringLiteral("Jeu introuvable")));
        QCOMPARE(model.count(), 2);
        backend->disconnectGame();
        QTRY_COMPARE(model.count(), 0);
    }

    // Each kept moment at which an alert began is marked where it lies among the kept moments,
    // once however many alerts began with it; the marks move with their moments and go with them.
    void alertStartsAreMarkedOnTheTimeline()
    {
        tarvo::HistoryStore &history = backend->historyStore();
        const auto keep = [&](int step, qint64 wallMs, std::uint32_t begun) {
            history.append(movingNetworkAt(step, false), wallMs, 3, 4242, QStringLiteral("12:00:00.000"), nullptr, begun);
        };
        const auto bit = [](AlertKind kind) { return 1u << unsigned(kind); };
        AlertMarks marks;
        marks.setSource(backend.get());
        QCOMPARE(marks.fractions(), QList<qreal>{});

        QSignalSpy changed(&marks, &AlertMarks::fractionsChanged);
        for (int step = 0; step < 9; ++step) {
            std::uint32_t begun = 0;
            if (step == 2)
                begun = bit(AlertKind::LongWait);
            if (step == 6) // two kinds at one moment: one mark
                begun = bit(AlertKind::Deadlock) | bit(AlertKind::NoVisibleCause);
            keep(step, kNow + step * 250, begun);
        }
        QTRY_COMPARE(marks.fractions(), (QList<qreal>{0.25, 0.75}));
        const qsizetype notified = changed.size();
        // Snapshots shown that change no kept moment's alerts move no mark.
        Moment moment = station();
        moment.alerts = {alert(AlertKind::LongWait, {0xA1}, kNow + 2 * 250)};
        deliver(moment);
        deliver(moment);
        QCOMPARE(marks.fractions(), (QList<qreal>{0.25, 0.75}));
        QCOMPARE(changed.size(), notified);

        // More moments kept: the marks move left with the moments they belong to.
        for (int step = 9; step < 17; ++step)
            keep(step, kNow + step * 250, 0);
        QTRY_COMPARE(marks.fractions(), (QList<qreal>{2.0 / 16, 6.0 / 16}));
        // The moments gone: so are their marks; a new start is marked at its own moment.
        history.clear();
        for (int step = 2; step < 7; ++step)
            keep(step, kNow + step * 1000, step == 4 ? bit(AlertKind::Deadlock) : 0);
        QTRY_COMPARE(marks.fractions(), QList<qreal>{0.5});
        // No source, no marks.
        marks.setSource(nullptr);
        QCOMPARE(marks.fractions(), QList<qreal>{});
    }
};

QTEST_MAIN(WaitFacesTest)
#include "tst_waitfaces.moc"
