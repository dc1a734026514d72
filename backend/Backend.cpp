#include "Backend.h"

#include "reader/LiveDataMap.h"

#include <QDateTime>
#include <QSettings>
#include <QVariantList>

#include <algorithm>

namespace {

const QString kLive = QStringLiteral("live");
const QString kViewRevision = QStringLiteral("viewRevision");

bool isLive(const QVariantMap &map)
{
    return map.value(kLive).toBool();
}

void clearPath(QVariantMap &map, bool stale)
{
    map.insert(QStringLiteral("mapPath"), QVariantList());
    map.insert(QStringLiteral("pathAvailable"), false);
    map.insert(QStringLiteral("pathSize"), 0);
    map.insert(QStringLiteral("pathStale"), stale);
}

void clearUsage(QVariantMap &map, bool stale)
{
    map.insert(QStringLiteral("mapReservations"), QVariantList());
    map.insert(QStringLiteral("mapOccupations"), QVariantList());
    map.insert(QStringLiteral("reservationsAvailable"), false);
    map.insert(QStringLiteral("occupationsAvailable"), false);
    map.insert(QStringLiteral("usageStale"), stale);
}

// Signal states of a map that is no longer current must not be shown as if they were.
void invalidateSignalStates(QVariantMap &map)
{
    const QString kSignals = QStringLiteral("signals");
    const QString kAspect = QStringLiteral("aspect");
    const QString kStateAvailable = QStringLiteral("stateAvailable");
    const QString kSpecificState = QStringLiteral("specificState");
    const QString kTextureUrl = QStringLiteral("textureUrl");
    const QString kTexturePath = QStringLiteral("texturePath");
    const QString stale = QStringLiteral("Périmé");
    const QString none;

    QVariantList tracks = map.value(QStringLiteral("tracks")).toList();
    for (QVariant &trackValue : tracks) {
        QVariantMap track = trackValue.toMap();
        QVariantList signalList = track.value(kSignals).toList();
        for (QVariant &signalValue : signalList) {
            QVariantMap signal = signalValue.toMap();
            signal.insert(kAspect, stale);
            signal.insert(kStateAvailable, false);
            signal.insert(kSpecificState, none);
            signal.insert(kTextureUrl, none);
            signal.insert(kTexturePath, none);
            signalValue = signal;
        }
        track.insert(kSignals, signalList);
        trackValue = track;
    }
    map.insert(QStringLiteral("tracks"), tracks);

    QVariantList mapSignals = map.value(QStringLiteral("mapSignals")).toList();
    for (QVariant &entryValue : mapSignals) {
        QVariantMap entry = entryValue.toMap();
        entry.insert(kStateAvailable, false);
        entry.insert(kSpecificState, none);
        entry.insert(kTexturePath, none);
        entryValue = entry;
    }
    map.insert(QStringLiteral("mapSignals"), mapSignals);

    map.insert(QStringLiteral("signalStateCount"), 0);
    map.insert(QStringLiteral("signalTextureCount"), 0);
}

} // namespace

Backend::Backend(QObject *parent)
    : QObject(parent), liveData(tarvo::makeStatusMap(QStringLiteral("Déconnecté"))), latestLive(liveData)
{
    history.setBudget(std::int64_t(timeline.budgetMegabytes()) << 20);
    reader.captured = [this](const tarvo::SnapshotPtr &snapshot, std::uint32_t pid, const QVariantMap &map) {
        history.append(snapshot, QDateTime::currentMSecsSinceEpoch(), map.value(QStringLiteral("captureMs")).toLongLong(),
                       pid, map.value(QStringLiteral("updated")).toString());
    };
    connect(&timeline, &tarvo::Timeline::momentReady, this, &Backend::showMoment);
    connect(&timeline, &tarvo::Timeline::liveResumed, this, &Backend::resumeLive);
    staleTimer.setSingleShot(true);
    staleTimer.setInterval(1500);
    connect(&staleTimer, &QTimer::timeout, this, &Backend::onStaleTimeout);
    connect(&reader, &ReaderThread::received, this, &Backend::onReceived);
    reader.start(QThread::InheritPriority);
}

Backend::~Backend()
{
    reader.requestInterruption();
    reader.wait();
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
        reader.connectionTarget.exchange((connectionGeneration << 32) | value);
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
    reader.connectionTarget.exchange(0);
    staleTimer.stop();
    liveData = latestLive = tarvo::makeStatusMap(QStringLiteral("Déconnecté"));
    emit changed();
}

void Backend::setView(int scope, QString station, QString track, int page)
{
    const std::uint64_t stationId = tarvo::parseId(station);
    const std::uint64_t trackId = tarvo::parseId(track);
    ViewRequest copy;
    {
        std::lock_guard lock(reader.viewMutex);
        ViewRequest &request = reader.viewRequest;
        ++request.viewRevision;
        request.scope = std::clamp(scope, 0, 3);
        request.page = std::max(page, 0);
        request.stationId = stationId;
        request.trackId = trackId;
        copy = request;
    }
    timeline.setView(copy); // a moment of the past is built again for this view
}

void Backend::selectTrain(QString train)
{
    const std::uint64_t trainId = tarvo::parseId(train);
    {
        std::lock_guard lock(reader.viewMutex);
        ++reader.viewRequest.viewRevision;
        reader.viewRequest.selectedTrainId = trainId;
    }
    timeline.setView(currentView());
    staleTimer.stop();

    clearPath(liveData, false);
    clearUsage(liveData, false);
    invalidateSignalStates(liveData);

    const QString selectedId = trainId == 0 ? QString() : tarvo::formatId(trainId);
    liveData.insert(QStringLiteral("selectedTrainId"), selectedId);
    liveData.insert(QStringLiteral("selectedTrackId"), QString());
    liveData.insert(QStringLiteral("selectedTrain"), QString());

    const QVariant wanted(selectedId);
    const QString kId = QStringLiteral("id");
    const QVariantList trains = liveData.value(QStringLiteral("trains")).toList();
    for (const QVariant &trainValue : trains) {
        const QVariantMap trainMap = trainValue.toMap();
        if (trainMap.value(kId) == wanted) {
            liveData.insert(QStringLiteral("selectedTrain"), trainMap.value(QStringLiteral("name")));
            liveData.insert(QStringLiteral("selectedTrackId"), trainMap.value(QStringLiteral("track")));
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
    reader.replyPending.exchange(false);

    {
        std::lock_guard lock(reader.viewMutex);
        const auto revision = map.constFind(kViewRevision);
        if (revision != map.constEnd() && revision->toULongLong() != reader.viewRequest.viewRevision)
            return;
    }
    if (request != reader.connectionTarget.load())
        return;

    latestLive = map;
    if (!(isLive(latestLive) && latestLive.value(QStringLiteral("pathAvailable")).toBool()
          && !latestLive.value(QStringLiteral("selectedTrainId")).toString().isEmpty()))
        clearPath(latestLive, false);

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
    clearPath(latestLive, true);
    clearUsage(latestLive, true);
    invalidateSignalStates(latestLive);
    if (!timeline.isLive())
        return;
    liveData = latestLive;
    emit changed();
}

void Backend::showMoment(const QVariantMap &map)
{
    liveData = map;
    const QString connected = QStringLiteral("Connecté · ");
    const QString status = map.value(QStringLiteral("status")).toString();
    if (replayOnly && status.startsWith(connected)) {
        // Nothing is connected during a replay: the status says what is shown instead.
        liveData.insert(QStringLiteral("status"),
                        QStringLiteral("Relecture d’un enregistrement · ") + status.mid(connected.size()));
    }
    if (!(isLive(liveData) && liveData.value(QStringLiteral("pathAvailable")).toBool()
          && !liveData.value(QStringLiteral("selectedTrainId")).toString().isEmpty()))
        clearPath(liveData, false);
    emit changed();
}

void Backend::resumeLive()
{
    liveData = latestLive;
    emit changed();
}

ViewRequest Backend::currentView()
{
    std::lock_guard lock(reader.viewMutex);
    return reader.viewRequest;
}

bool Backend::openRecording(const QString &path)
{
    replayOnly = true;
    reader.connectionTarget.exchange(0);
    staleTimer.stop();
    timeline.setView(currentView());
    const bool opened = timeline.openRecording(path);
    if (!opened) {
        liveData = tarvo::makeStatusMap(timeline.problem());
        emit changed();
    }
    return opened;
}
