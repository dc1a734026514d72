// The window thread's cost of the waits at each capture: the train list (whose cards tell why a
// train waits), "Trains en attente" and the alert list brought up to date from one snapshot to
// the next, through the Backend and the live data view as in the window, without views.
//
//   bench_waits [--trains N] [--waiting N] [--alerts N] [--updates N] [--filter TEXT]
//
// Each update is a capture a quarter of a second later: every train has moved (a new train
// table), every wait a quarter of a second longer, one wait in fifty ends and another begins.
// Prints the median, p95 and largest wall time of an update, in milliseconds, per model (with the
// delivery through its own Backend and view) and all together.
#include "AlertListModel.h"
#include "LiveDataView.h"
#include "TrainListModel.h"
#include "WaitingListModel.h"
#include "backend/Backend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tarvo;

namespace {

int option(const QStringList &arguments, const char *name, int fallback)
{
    const int at = int(arguments.indexOf(QLatin1String(name)));
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : fallback;
}

struct Figures {
    std::vector<double> ms;
    void print(const char *what)
    {
        std::sort(ms.begin(), ms.end());
        const auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; };
        std::printf("%-16s median %7.3f ms   p95 %7.3f ms   max %7.3f ms\n", what, at(0.5), at(0.95), ms.back());
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int trainCount = option(arguments, "--trains", 2000);
    const int waiting = std::min(trainCount, option(arguments, "--waiting", 2000));
    const int alertCount = std::min(waiting, option(arguments, "--alerts", 300));
    const int updates = option(arguments, "--updates", 200);
    const int filterAt = int(arguments.indexOf(QStringLiteral("--filter")));
    const QString filterText = filterAt >= 0 && filterAt + 1 < arguments.size() ? arguments.at(filterAt + 1) : QString();

    // A pipeline per model, so that each is timed alone: a reader never started (the bench
    // delivers), its Backend, the live data view.
    struct Pipeline {
        ReaderThread reader;
        Backend backend{reader};
        LiveDataView view;
        Pipeline()
        {
            backend.connectGame(QString());
            view.setSource(&backend);
        }
        double deliver(const LiveSnapshotPtr &snapshot)
        {
            QElapsedTimer timer;
            timer.start();
            reader.deliver(reader.connectionTarget(), snapshot);
            return double(timer.nsecsElapsed()) / 1e6;
        }
    };
    Pipeline forTrains, forWaits, forAlerts;
    TrainListModel trains;
    WaitingListModel waits;
    AlertListModel alerts;
    trains.setQuery(filterText);
    waits.setQuery(filterText);
    trains.setSource(&forTrains.view);
    waits.setSource(&forWaits.view);
    alerts.setSource(&forAlerts.view);

    std::vector<TrainEntry> trainTable(static_cast<std::size_t>(trainCount));
    for (int i = 0; i < trainCount; ++i) {
        TrainEntry &train = trainTable[std::size_t(i)];
        train.id = 0x10000 + std::uint64_t(i);
        train.name = QStringLiteral("TER %1").arg(880000 + i);
        train.positioned = true;
        train.track = 0x20000 + std::uint64_t(i);
        train.speedAvailable = i % 3 != 0;
        train.speedEstimated = i % 3 == 0;
        train.speed = i < waiting ? 0 : 60;
    }
    const qint64 start = 1765000000000;
    std::vector<TrainWait> waitTable;
    for (int i = 0; i < waiting; ++i) {
        TrainWait wait;
        wait.train = trainTable[std::size_t(i)].id;
        wait.cause = i % 3 == 0 ? WaitCause::TrackOccupied : i % 3 == 1 ? WaitCause::AtSignal : WaitCause::AtPlatform;
        wait.blockerTrain = wait.cause == WaitCause::TrackOccupied ? trainTable[std::size_t((i + 7) % trainCount)].id : 0;
        wait.stationName = QStringLiteral("Bréhal");
        wait.stoppedSinceMs = start - qint64(i) * 1000;
        wait.distance = 40 + i % 500;
        waitTable.push_back(wait);
    }
    std::vector<WaitAlert> alertTable;
    for (int i = 0; i < alertCount; ++i)
        alertTable.push_back({AlertKind::LongWait, {waitTable[std::size_t(i)].train}, start - qint64(i) * 1000});

    Figures trainFigures, waitFigures, alertFigures, allFigures;
    for (int step = 0; step <= updates; ++step) {
        for (TrainEntry &train : trainTable)
            train.fraction = double(step % 100) / 100;
        if (step > 0 && waiting > 0) {
            // One wait in fifty ends; a train starts waiting in its place at the end.
            for (int k = 0; k < std::max(1, waiting / 50); ++k) {
                const std::size_t at = std::size_t((step * 37 + k * 101) % int(waitTable.size()));
                TrainWait renewed = waitTable[at];
                waitTable.erase(waitTable.begin() + std::ptrdiff_t(at));
                renewed.stoppedSinceMs = start + qint64(step) * 250;
                waitTable.push_back(renewed);
            }
        }
        auto snapshot = std::make_shared<LiveSnapshot>();
        snapshot->header.live = true;
        snapshot->header.status = QStringLiteral("Connecté · PID 1");
        snapshot->header.momentMs = start + qint64(step) * 250;
        snapshot->header.waitsAvailable = true;
        snapshot->trains = std::make_shared<const std::vector<TrainEntry>>(trainTable);
        snapshot->waits = std::make_shared<const std::vector<TrainWait>>(waitTable);
        snapshot->alerts = std::make_shared<const std::vector<WaitAlert>>(alertTable);
        const double train = forTrains.deliver(snapshot);
        const double wait = forWaits.deliver(snapshot);
        const double alert = forAlerts.deliver(snapshot);
        if (step == 0)
            continue; // the first fill is not an update
        trainFigures.ms.push_back(train);
        waitFigures.ms.push_back(wait);
        alertFigures.ms.push_back(alert);
        allFigures.ms.push_back(train + wait + alert);
    }
    std::printf("%d trains, %d waiting, %d alerts, %d updates%s\n", trainCount, waiting, alertCount, updates,
                filterText.isEmpty() ? "" : qPrintable(QStringLiteral(", filter \"%1\"").arg(filterText)));
    trainFigures.print("train list");
    waitFigures.print("waiting list");
    alertFigures.print("alert list");
    allFigures.print("all three");
    return 0;
}
