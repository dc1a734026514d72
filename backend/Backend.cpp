#include "Backend.h"

#include "live/LiveDataKeys.h"
#include "live/LiveDataMap.h"

#include <QDateTime>
#include <QSettings>
#include <QVariantList>

#include <algorithm>

namespace tarvo {

namespace {

bool isLive(const QVariantMap &map)
{
    return map.value(key::live).toBool();
}

} // namespace

Backend::Backend(QObject *parent) : Backend(*new ReaderThread, parent)
{
    ownReader.reset(&reader);
    reader.start(QThread::InheritPriority);
}

Backend::Backend(ReaderThread &reader, QObject *parent)
    : QObject(parent), reader(reader), liveData(tarvo::makeStatusMap(QStringLiteral("Déconnecté"))),
      latestLive(liveData)
{
    history.setBudget(std::int64_t(timeline.budgetMegabytes()) << 20);
    reader.captured = [this](const tarvo::SnapshotPtr &snapshot, std::uint32_t pid, const QVariantMap &map) {
        history.append(snapshot, QDateTime::currentMSecsSinceEpoch(), map.value(tarvo::key::captureMs).toLongLong(),
                       pid, map.value(tarvo::key::updated).toString());
    };
    connect(&timeline, &tarvo::Timeline::momentReady, this, &Backend::showMoment);
    connect(&timeline, &tarvo::Timeline::liveResumed, this, &Backend::resumeLive);
    staleTimer.setSingleShot(true);
    staleTimer.setInterval(1500);
    connect(&staleTimer, &QTimer::timeout, this, &Backend::onStaleTimeout);
    connect(&reader, &ReaderThread::received, this, &Backend::onReceived);
}

Backend::~Backend()
{
    if (ownReader) {
        reader.requestInterruption();
        reader.wait();
    }
}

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

    if (valid && (trimmed.isEmpty() || value != 0)) {
        ++connectionGeneration;
        reader.setConnectionTarget((connectionGeneration << 32) | value);
        staleTimer.stop();
        liveData = latestLive = tarvo::makeStatusMap(QStringLiteral("Connexion…"));
        emit changed();
        return;
    }

    disconnectGame();
    liveData = latestLive = tarvo::makeStatusMap(QStringLiteral("PID invalide"));
    emit changed();
}

void Backend::disconnectGame()
{
    if (replayOnly)
        return;
    timeline.goLive();
    reader.setConnectionTarget(0);
    staleTimer.stop();
    liveData = latestLive = tarvo::makeStatusMap(QStringLiteral("Déconnecté"));
    emit changed();
}

void Backend::setView(int scope, QString station, QString track, int page)
{
    const std::uint64_t stationId = parseId(station);
    const std::uint64_t trackId = parseId(track);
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

    clearPath(liveData, false);
    clearUsage(liveData, false);
    invalidateSignalStates(liveData);

    const QString selectedId = trainId == 0 ? QString() : formatId(trainId);
    liveData.insert(key::selectedTrainId, selectedId);
    liveData.insert(key::selectedTrackId, QString());
    liveData.insert(key::selectedTrain, QString());

    const QVariant wanted(selectedId);
    const QVariantList trains = liveData.value(key::trains).toList();
    for (const QVariant &trainValue : trains) {
        const QVariantMap trainMap = trainValue.toMap();
        if (trainMap.value(key::id) == wanted) {
            liveData.insert(key::selectedTrain, trainMap.value(key::name));
            liveData.insert(key::selectedTrackId, trainMap.value(key::track));
            break;
        }
    }
    if (timeline.isLive())
        latestLive = liveData;
    emit changed();
}

void Backend::onReceived(std::uint64_t request, const QVariantMap &map)
{
    // First, whatever becomes of the reply: the reader waits for this before its next capture.
    reader.acknowledgeReply();

    const auto revision = map.constFind(key::viewRevision);
    if (revision != map.constEnd() && revision->toULongLong() != reader.view().viewRevision)
        return;
    if (request != reader.connectionTarget())
        return;

    latestLive = map;
    if (!(isLive(latestLive) && latestLive.value(tarvo::key::pathAvailable).toBool()
          && !latestLive.value(tarvo::key::selectedTrainId).toString().isEmpty()))
        tarvo::clearPath(latestLive, false);

    staleTimer.stop();
    if (isLive(latestLive))
        staleTimer.start();
    if (!timeline.isLive())
        return; // kept for the return to live; the past stays on screen
    liveData = latestLive;
    emit changed();
}

void Backend::onStaleTimeout()
{
    if (!isLive(latestLive))
        return;
    tarvo::clearPath(latestLive, true);
    tarvo::clearUsage(latestLive, true);
    tarvo::invalidateSignalStates(latestLive);
    if (!timeline.isLive())
        return;
    liveData = latestLive;
    emit changed();
}

void Backend::showMoment(const QVariantMap &map)
{
    liveData = map;
    const QString connected = QStringLiteral("Connecté · ");
    const QString status = map.value(tarvo::key::status).toString();
    if (replayOnly && status.startsWith(connected)) {
        // Nothing is connected during a replay: the status says what is shown instead.
        liveData.insert(tarvo::key::status,
                        QStringLiteral("Relecture d’un enregistrement · ") + status.mid(connected.size()));
    }
    if (!(isLive(liveData) && liveData.value(tarvo::key::pathAvailable).toBool()
          && !liveData.value(tarvo::key::selectedTrainId).toString().isEmpty()))
        tarvo::clearPath(liveData, false);
    emit changed();
}

void Backend::resumeLive()
{
    liveData = latestLive;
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
    liveData = tarvo::makeStatusMap(opened ? QStringLiteral("Relecture d’un enregistrement · lecture du premier moment…")
                                           : timeline.problem());
    emit changed();
    return opened;
}

} // namespace tarvo
