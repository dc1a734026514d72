// The only object through which the documents reach the game.
#pragma once

#include "history/HistoryStore.h"
#include "history/Timeline.h"
#include "live/LiveSnapshot.h"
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
    // The key-level face of `snapshot()`, made on each read: for diagnostics and tests, not for
    // the documents.
    Q_PROPERTY(QVariantMap data READ data NOTIFY changed FINAL)
    // The moment shown (live or past), recording and replay.
    Q_PROPERTY(tarvo::Timeline *timeline READ pastTimeline CONSTANT FINAL)
    // Why the last PID asked for was refused (the connection was left as it was); empty once a
    // connection is asked for that is accepted.
    Q_PROPERTY(QString connectProblem READ connectProblem NOTIFY connectProblemChanged FINAL)

public:
    // Starts a reader of its own, stopped when the Backend goes.
    explicit Backend(QObject *parent = nullptr);
    // Talks to `reader`, which the caller owns, starts and stops (or never starts: a test then
    // plays the reader's part through ReaderThread::deliver). `reader` outlives the Backend, and
    // a started one is stopped first: its captures reach this Backend's history.
    explicit Backend(ReaderThread &reader, QObject *parent = nullptr);
    ~Backend() override;

    QVariantMap data() const;
    QString connectProblem() const { return refusedPid; }
    // What the documents see: the latest live snapshot, or a past moment. Notified by `changed`.
    const LiveSnapshotPtr &snapshot() const { return shown; }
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
    void connectProblemChanged();

public:
    Q_INVOKABLE void connectGame(QString pid);
    Q_INVOKABLE void disconnectGame();
    // `scope` is a LiveData::Scope (clamped into its range), `station` and `track` id texts,
    // `page` from 0.
    Q_INVOKABLE void setView(int scope, QString station, QString track, int page);
    Q_INVOKABLE void selectTrain(QString train);

private:
    // Takes the reply from the reader's mailbox.
    void onReceived(std::uint64_t request);
    void onStaleTimeout();
    void showMoment(const LiveSnapshotPtr &moment);
    void resumeLive();
    // A status of the Backend's own, shown at once and kept for the return to live.
    void showStatus(const QString &status);
    void setConnectProblem(const QString &problem);
    // A failure after live captures: the last live picture stays, stale, under the failure's status.
    LiveSnapshotPtr frozenPicture(const LiveSnapshotPtr &failure) const;
    // A moment of the past under the status it had, and what holds now when that differs.
    LiveSnapshotPtr pastMoment(const LiveSnapshotPtr &moment) const;

    std::unique_ptr<ReaderThread> ownReader; // null when the reader was handed in
    ReaderThread &reader;

    // The kept past and what the documents see of it; the reader appends to `history`.
    tarvo::HistoryStore history;
    tarvo::Timeline timeline{history};
    bool replayOnly = false;

    LiveSnapshotPtr shown;      // what the documents see: the latest live snapshot, or a past moment
    LiveSnapshotPtr latestLive; // the latest accepted reply, kept while the past is shown
    LiveSnapshotPtr pastShown;  // the moment of the past shown, as the timeline built it
    bool pictureFrozen = false; // latestLive is the last live picture kept after a failure
    QString refusedPid;
    std::uint64_t connectionGeneration = 0;
    QTimer staleTimer;
};

} // namespace tarvo
