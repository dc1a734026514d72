// The only object through which the documents reach the game.
#pragma once

#include "history/HistoryStore.h"
#include "history/Timeline.h"
#include "reader/ReaderThread.h"

#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <cstdint>
#include <memory>

namespace tarvo {

class Backend : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap data READ data NOTIFY changed FINAL)
    // The moment shown (live or past), recording and replay.
    Q_PROPERTY(tarvo::Timeline *timeline READ pastTimeline CONSTANT FINAL)

public:
    // Starts a reader of its own, stopped when the Backend goes.
    explicit Backend(QObject *parent = nullptr);
    // Talks to `reader`, which the caller owns, starts and stops (or never starts: a test then
    // plays the reader's part through ReaderThread::deliver). `reader` outlives the Backend, and
    // a started one is stopped first: its captures reach this Backend's history.
    explicit Backend(ReaderThread &reader, QObject *parent = nullptr);
    ~Backend() override;

    QVariantMap data() const { return liveData; }
    tarvo::Timeline *pastTimeline() { return &timeline; }
    const tarvo::Timeline *pastTimeline() const { return &timeline; }
    tarvo::HistoryStore &historyStore() { return history; }

    // Shows a recording instead of the game: no connection is made from then on. False when
    // nothing of the file could be read (the timeline's problem says why).
    bool openRecording(const QString &path);

    // Asks the reader to stop and waits at most `waitMs` for it. False when it is still inside
    // an SDK call that has not returned: the process must then end without destroying it.
    bool stopReader(int waitMs);

signals:
    void changed();

public:
    Q_INVOKABLE void connectGame(QString pid);
    Q_INVOKABLE void disconnectGame();
    // `scope` is a LiveData::Scope (clamped into its range), `station` and `track` id texts,
    // `page` from 0.
    Q_INVOKABLE void setView(int scope, QString station, QString track, int page);
    Q_INVOKABLE void selectTrain(QString train);

private:
    // By reference: the map is first touched after the reply is acknowledged, the acquire that
    // orders the reader's building of it before its use here.
    void onReceived(std::uint64_t request, const QVariantMap &map);
    void onStaleTimeout();
    void showMoment(const QVariantMap &map);
    void resumeLive();

    std::unique_ptr<ReaderThread> ownReader; // null when the reader was handed in
    ReaderThread &reader;

    // The kept past and what the documents see of it; the reader appends to `history`.
    tarvo::HistoryStore history;
    tarvo::Timeline timeline{history};
    bool replayOnly = false;

    QVariantMap liveData;   // what the documents see: the latest live map, or a past moment
    QVariantMap latestLive; // the latest accepted reply, kept while the past is shown
    std::uint64_t connectionGeneration = 0;
    QTimer staleTimer;
};

} // namespace tarvo
