// What the documents see of the history: the moment shown, moving through the past, recording
// and replaying.
#pragma once

#include "HistoryStore.h"
#include "PastMapBuilder.h"
#include "RecordingImages.h"
#include "RecordingWriter.h"
#include "conversion/ViewRequest.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>

namespace tarvo {

class Timeline : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool live READ isLive NOTIFY changed FINAL)
    Q_PROPERTY(bool replaying READ isReplaying NOTIFY changed FINAL)
    Q_PROPERTY(int count READ count NOTIFY changed FINAL)
    Q_PROPERTY(int position READ position NOTIFY changed FINAL)
    Q_PROPERTY(QString caption READ caption NOTIFY changed FINAL)
    Q_PROPERTY(QString problem READ problem NOTIFY changed FINAL)
    Q_PROPERTY(QString startText READ startText NOTIFY changed FINAL)
    Q_PROPERTY(QString endText READ endText NOTIFY changed FINAL)
    Q_PROPERTY(bool playing READ isPlaying NOTIFY changed FINAL)
    Q_PROPERTY(int speed READ speed NOTIFY changed FINAL)
    Q_PROPERTY(bool recording READ isRecording NOTIFY changed FINAL)
    Q_PROPERTY(QString recordingText READ recordingText NOTIFY changed FINAL)
    // The file being recorded into, and once stopped the last one written; empty before.
    Q_PROPERTY(QString recordingPath READ recordingPath NOTIFY changed FINAL)
    // In a replay, the file's name.
    Q_PROPERTY(QString replayName READ replayName NOTIFY changed FINAL)
    // Positions of the moments kept at which an alert began (for marks along the timeline).
    Q_PROPERTY(QList<int> alertMarks READ alertMarks NOTIFY changed FINAL)
    // The history's memory budget, kept in the settings ("history/budgetMB").
    Q_PROPERTY(int budgetMegabytes READ budgetMegabytes WRITE setBudgetMegabytes NOTIFY changed FINAL)

public:
    explicit Timeline(HistoryStore &store, QObject *parent = nullptr);
    ~Timeline() override;

    bool isLive() const { return !replayMode && shownSequence == 0; }
    bool isReplaying() const { return replayMode; }
    int count() const;
    // Index of the moment shown; the last one while live.
    int position() const;
    QString caption() const;
    QString problem() const { return problemText; }
    // In a replay, the first thing found wrong (the file damaged or refused in part, a moment that
    // could not be decoded); empty while everything read was sound.
    QString replayDamage() const { return firstDamage; }
    QString startText() const;
    QString endText() const;
    bool isPlaying() const { return playTimer.isActive(); }
    int speed() const { return playSpeed; }
    bool isRecording() const { return writer.isRecording(); }
    QString recordingText() const;
    QString recordingPath() const { return lastRecording; }
    QString replayName() const { return replayFile; }
    // A recording asked for could not be made, or stopped on a failure.
    bool recordingFailed() const { return recordingLost; }
    static constexpr int kDefaultBudgetMegabytes = 256;
    static constexpr int kSmallestBudgetMegabytes = 16;
    static constexpr int kLargestBudgetMegabytes = 16384;
    // As read from the settings, within its range.
    int budgetMegabytes() const;
    void setBudgetMegabytes(int megabytes);
    // How long a train waits before "Attente longue", from the settings ("waits/longWaitSeconds"),
    // within its range.
    static int longWaitSeconds();
    QList<int> alertMarks() const;

    // The view the documents ask for now; a moment in the past is rebuilt for it.
    void setView(const ViewRequest &view);

    // Opens a recording in place of the live history, within the history's memory budget; false
    // with the reason in problem().
    bool openRecording(const QString &path);
    // The signal images of the recording replayed, the only ones a replay shows.
    const RecordingImages &recordingImages() const { return replayImages; }
    // Starts recording the moments kept from now on; false with the reason in problem().
    bool startRecording(const QString &path);

    Q_INVOKABLE void seek(int index);
    Q_INVOKABLE void step(int moments);
    Q_INVOKABLE void stepSeconds(int seconds);
    Q_INVOKABLE void goLive();   // "Retour au direct"; in a replay, the last moment
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void setSpeed(int speed);
    Q_INVOKABLE void toggleRecording(); // records into a new file of the documents folder
    Q_INVOKABLE void stopRecording();

signals:
    void changed();
    // The snapshot of the moment now shown, for the Backend to publish.
    void momentReady(const tarvo::LiveSnapshotPtr &snapshot);
    // Back to live: the Backend shows its latest live snapshot again.
    void liveResumed();

private:
    void show(std::uint64_t sequence);
    void onBuilt();
    void onAppended();
    void advancePlayback();
    HistoryFramePtr shownFrame() const;
    void recordingStarted(bool started, const QString &error);
    // Takes in the alerts begun at the moments kept since the last call, and forgets the marks of
    // moments no longer kept: a look at each new moment, once.
    void noteAlerts();

    HistoryStore &store;
    PastMapBuilder builder;
    RecordingWriter writer;
    RecordingImages replayImages;
    ViewRequest view;
    std::uint64_t shownSequence = 0; // 0: live
    std::uint64_t token = 0;
    bool replayMode = false;
    bool recordingLost = false;
    QString problemText;
    QString firstDamage;
    QTimer playTimer;
    int playSpeed = 1;
    QString lastRecording;
    QString replayFile;
    std::int64_t recordingStartMs = 0; // wall clock of the recording's start
    std::int64_t playClockMs = 0; // replay: time since the recording's first moment
    std::deque<std::uint64_t> alertSequences; // the moments kept at which an alert began
    std::uint64_t lastNotedSequence = 0;
};

} // namespace tarvo
