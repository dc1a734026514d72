#include "Backend.h"

#include "live/LiveDataMap.h"
#include "live/LiveSnapshotMap.h"
#include "reader/GameProcessFinder.h"

#include <QDateTime>
#include <QSettings>

#include <algorithm>

namespace tarvo {

namespace {

// A path belongs only to a live reply with a train selected.
LiveSnapshotPtr withPathRule(const LiveSnapshotPtr &snapshot)
{
    const LiveHeader &header = snapshot->header;
    if (header.live && header.pathAvailable && header.selectedTrainId)
        return snapshot;
    return withoutPath(snapshot);
}

} // namespace

Backend::Backend(QObject *parent) : Backend(*new ReaderThread, parent)
{
    // The delegated constructor knows the new reader just as a reference; ownership is taken here.
    // The start comes last, so the first capture already finds its callback and connections in
    // place.
    ownReader.reset(&reader);
    reader.start(QThread::InheritPriority);
}

Backend::Backend(ReaderThread &reader, QObject *parent)
    : QObject(parent), reader(reader), shown(makeStatusSnapshot(QStringLiteral("Déconnecté"))), latestLive(shown)
{
    history.setBudget(std::int64_t(timeline.budgetMegabytes()) << 20);
    WaitSettings waits;
    waits.longWaitMs = qint64(Timeline::longWaitSeconds()) * 1000;
    reader.setWaitSettings(waits);
    reader.captured = [this](const tarvo::SnapshotPtr &snapshot, std::uint32_t pid, const LiveSnapshot &live) {
        history.append(snapshot, live, pid);
    };
    connect(&timeline, &tarvo::Timeline::momentReady, this, &Backend::showMoment);
    connect(&timeline, &tarvo::Timeline::liveResumed, this, &Backend::resumeLive);
    staleTimer.setSingleShot(true);
    staleTimer.setInterval(1500);
    connect(&staleTimer, &QTimer::timeout, this, &Backend::onStaleTimeout);
    connect(&reader, &ReaderThread::received, this, &Backend::onReceived);
}

// A reader of its own must have finished before the members go, because its captured callback
// appends to history. This wait has no limit, unlike stopReader; a reader that was handed in is
// left to its owner.
Backend::~Backend()
{
    if (ownReader) {
        reader.requestInterruption();
        reader.wait();
    }
}

QVariantMap Backend::data() const
{
    return toLiveDataMap(*shown);
}

void Backend::showStatus(const QString &status)
{
    shown = latestLive = makeStatusSnapshot(status);
    pictureFrozen = false;
    emit changed();
}

void Backend::setConnectProblem(const QString &problem)
{
    if (problem == refusedPid)
        return;
    refusedPid = problem;
    emit connectProblemChanged();
}

LiveSnapshotPtr Backend::frozenPicture(const LiveSnapshotPtr &failure) const
{
    auto frozen = std::make_shared<LiveSnapshot>(*withStale(latestLive));
    frozen->header.status = failure->header.status;
    frozen->header.statusDetail = failure->header.statusDetail;
    return frozen;
}

LiveSnapshotPtr Backend::pastMoment(const LiveSnapshotPtr &moment) const
{
    const QString connected = QStringLiteral("Connecté · ");
    const QString &status = moment->header.status;
    // Nothing is connected during a replay: the status says what is shown instead.
    if (replayOnly)
        return status.startsWith(connected)
                   ? withStatus(moment, QStringLiteral("Relecture d’un enregistrement · ") + status.mid(connected.size()))
                   : moment;
    // The moment says how it was captured; the game may be gone since.
    const QString &now = latestLive->header.status;
    if (status.startsWith(connected) && now != status)
        return withStatus(moment, QStringLiteral("À ce moment : connecté · %1 · maintenant : %2")
                                      .arg(status.mid(connected.size()), now));
    return moment;
}

// The interruption is a request that the thread has to notice by itself, so the result of the wait
// tells whether it really ended.
bool Backend::stopReader(int waitMs)
{
    reader.requestInterruption();
    return reader.wait(QDeadlineTimer(waitMs));
}

void Backend::connectGame(QString pid)
{
    if (replayOnly)
        return; // a replay has no game, and no SDK library may be loaded
    timeline.goLive();
    const QString trimmed = pid.trimmed();
    bool valid = true;
    std::uint64_t value = 0;
    if (!trimmed.isEmpty()) {
        // Only plain decimal digits: toULongLong alone would accept a sign or a "0x" prefix.
        valid = std::all_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (valid)
            value = trimmed.toULongLong(&valid, 10);
        valid = valid && value <= 0xffffffffull;
    }

    if (!valid || (!trimmed.isEmpty() && value == 0)) {
        // Refused: whatever is connected stays connected.
        setConnectProblem(QStringLiteral("PID invalide : « %1 » n’est pas un numéro de processus").arg(trimmed));
        if (!latestLive->header.live)
            showStatus(QStringLiteral("PID invalide"));
        return;
    }
    // With a game on screen, a PID that names no running game would only drop it.
    if (value != 0 && latestLive->header.live && !GameProcessFinder().isGame(std::uint32_t(value))) {
        setConnectProblem(QStringLiteral("Aucun jeu au PID %1 : la connexion en cours est gardée").arg(value));
        return;
    }
    setConnectProblem(QString());
    ++connectionGeneration;
    reader.setConnectionTarget((connectionGeneration << 32) | value);
    staleTimer.stop();
    showStatus(QStringLiteral("Connexion…"));
}

void Backend::disconnectGame()
{
    if (replayOnly)
        return;
    timeline.goLive();
    reader.setConnectionTarget(0);
    staleTimer.stop();
    setConnectProblem(QString());
    showStatus(QStringLiteral("Déconnecté"));
}

void Backend::setView(int scope, QString station, QString track, int page)
{
    const std::uint64_t stationId = parseId(station);
    const std::uint64_t trackId = parseId(track);
    // The clamp keeps the cast within the range of Scope, and a negative page becomes 0. What is
    // on screen stays until a reply for the new view arrives.
    reader.requestView(LiveData::Scope(std::clamp(scope, int(LiveData::Scope::TracksWithTrain),
                                                        int(LiveData::Scope::OneTrack))),
                       std::max(page, 0), stationId, trackId);
    timeline.setView(reader.view()); // a moment of the past is built again for this view
}

void Backend::selectTrain(QString train)
{
    const std::uint64_t trainId = parseId(train);
    reader.requestTrain(trainId);
    timeline.setView(reader.view());
    staleTimer.stop();

    shown = withSelection(shown, trainId == 0 ? std::nullopt : std::optional<std::uint64_t>(trainId));
    if (timeline.isLive()) {
        // A frozen picture stays frozen: no capture will bring the new selection's path.
        if (pictureFrozen)
            shown = withStale(shown);
        latestLive = shown;
    }
    emit changed();
}

void Backend::onReceived(std::uint64_t request)
{
    // First, whatever becomes of the reply: the reader waits for this before its next capture.
    reader.acknowledgeReply();
    const LiveSnapshotPtr snapshot = reader.takeReply();
    if (!snapshot)
        return;

    const std::optional<std::uint64_t> &revision = snapshot->header.viewRevision;
    if (revision && *revision != reader.view().viewRevision)
        return;
    if (request != reader.connectionTarget())
        return;

    staleTimer.stop();
    const QString previousStatus = latestLive->header.status;
    // A failure after live captures keeps the last picture, stale, until the game comes back or
    // the player connects elsewhere.
    pictureFrozen = !snapshot->header.live && latestLive->header.live;
    latestLive = pictureFrozen ? frozenPicture(snapshot) : withPathRule(snapshot);
    if (latestLive->header.live && !pictureFrozen)
        staleTimer.start();
    if (!timeline.isLive()) {
        // Kept for the return to live; the past stays on screen, under what holds now.
        if (!replayOnly && pastShown && latestLive->header.status != previousStatus) {
            shown = withPathRule(pastMoment(pastShown));
            emit changed();
        }
        return;
    }
    shown = latestLive;
    emit changed();
}

void Backend::onStaleTimeout()
{
    if (!latestLive->header.live || pictureFrozen)
        return;
    latestLive = withStale(latestLive);
    if (!timeline.isLive())
        return;
    shown = latestLive;
    emit changed();
}

void Backend::showMoment(const LiveSnapshotPtr &moment)
{
    pastShown = moment;
    shown = withPathRule(pastMoment(moment));
    emit changed();
}

void Backend::resumeLive()
{
    pastShown.reset();
    shown = latestLive;
    emit changed();
}

bool Backend::openRecording(const QString &path)
{
    replayOnly = true;
    reader.setConnectionTarget(0);
    staleTimer.stop();
    timeline.setView(reader.view());
    const bool opened = timeline.openRecording(path);
    // Until its first moment is built, the window says what it is doing, not "Déconnecté".
    shown = makeStatusSnapshot(opened ? QStringLiteral("Relecture d’un enregistrement · lecture du premier moment…")
                                      : timeline.problem());
    emit changed();
    return opened;
}

} // namespace tarvo
