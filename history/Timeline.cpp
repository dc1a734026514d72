/*
 * Moves one view between the live end of a frame history, its past moments and a replayed
 * recording, and feeds new frames to a recorder. The pair shownSequence and replayMode tells which
 * state holds, and a shown frame is remembered by sequence because its index shifts as old frames
 * leave the store. Seeking, stepping and playback end in show(), which asks the builder for a
 * snapshot under a new token. onBuilt() later drops answers that no longer match and sends the
 * others out through momentReady. All properties share the changed signal, so a change to what
 * they report has to emit it.
 */
#include "Timeline.h"

#include "FileChecks.h"
#include "RecordingReader.h"
#include "live/LiveDataMap.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace tarvo {

namespace {

Q_LOGGING_CATEGORY(lcHistorySettings, "tarvo.settings")

constexpr int kPlaybackTickMs = 50;
// A pause of the recording longer than this (the game stopped, the machine asleep) plays as this long.
constexpr std::int64_t kLongestPlayedPauseMs = 5000;
// Also serves as a marker: onBuilt() compares problemText with it to clear this message and leave
// others, such as a recording failure, in place.
const QString kUnreadableMoment = QStringLiteral("Ce moment de l’historique est illisible");
const QString kBudgetKey = QStringLiteral("history/budgetMB");

// "02:13", or "1:02:13" past an hour.
QString duration(std::int64_t ms)
{
    // Negative spans count as zero. 3,733,000 ms is 3733 s: the minutes are 62 % 60 = 2 and the
    // seconds 13, giving "02:13", then the hour is put in front for "1:02:13".
    const std::int64_t seconds = std::max<std::int64_t>(ms, 0) / 1000;
    const QString minutesSeconds = QStringLiteral("%1:%2")
                                       .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return seconds >= 3600 ? QStringLiteral("%1:%2").arg(seconds / 3600).arg(minutesSeconds) : minutesSeconds;
}

QString clockTime(std::int64_t wallMs)
{
    return QDateTime::fromMSecsSinceEpoch(wallMs).toString(QStringLiteral("HH:mm:ss"));
}

// With tenths, so that a step of one capture shows: "14:32:05.3", "02:13.2".
QString clockTenths(std::int64_t wallMs)
{
    // The double modulo keeps the remainder positive even for a time before the epoch. For 5345 ms
    // past a minute it is 345, and 345 / 100 gives the tenth 3, cut and not rounded.
    return clockTime(wallMs) + QStringLiteral(".%1").arg((wallMs % 1000 + 1000) % 1000 / 100);
}

QString durationTenths(std::int64_t ms)
{
    // Clamped here as well as in duration(), since the tenths are taken from ms directly and a
    // negative value would print a minus sign after the point.
    ms = std::max<std::int64_t>(ms, 0);
    return duration(ms) + QStringLiteral(".%1").arg(ms % 1000 / 100);
}

// The program's settings file, or none when what has its name is not a file: QSettings would
// block on a named pipe there, before any window.
std::unique_ptr<QSettings> programSettings()
{
    const QString path = userSettingsFile(QSettings::NativeFormat);
    int error = 0;
    const PathKind kind = pathKind(path, true, &error);
    // An absent file is accepted: QSettings then reads as empty and creates the file on the first
    // write.
    if (kind != PathKind::Absent && kind != PathKind::Regular) {
        qCWarning(lcHistorySettings).noquote()
            << "Settings file" << path << "is"
            << (kind == PathKind::Unknown ? systemErrorText(error) : QLatin1String(pathKindName(kind)))
            << "and not a regular file: the history's budget is not read from it nor kept in it";
        // Callers must expect null: boundedSetting() then gives its default, and
        // setBudgetMegabytes() applies the budget without storing it.
        return nullptr;
    }
#ifdef Q_OS_LINUX
    return std::make_unique<QSettings>(path, QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>();
#endif
}

} // namespace

Timeline::Timeline(HistoryStore &store, QObject *parent) : QObject(parent), store(store)
{
    // Queued, so onBuilt() runs from this object's event loop and never inside the builder's emit.
    // By then another moment may have been asked for, which is why the result carries a token.
    connect(&builder, &PastMapBuilder::built, this, &Timeline::onBuilt, Qt::QueuedConnection);
    connect(&store, &HistoryStore::appended, this, &Timeline::onAppended, Qt::QueuedConnection);
    connect(&writer, &RecordingWriter::failed, this, [this](const QString &reason) {
        problemText = reason;
        recordingLost = true;
        emit changed();
    }, Qt::QueuedConnection);
    // The lambda holds a bare this, so the destructor has to take the listener out of the store.
    store.setListener([this](const HistoryFramePtr &frame) { writer.enqueue(frame); });
    playTimer.setInterval(kPlaybackTickMs);
    connect(&playTimer, &QTimer::timeout, this, &Timeline::advancePlayback);
}

Timeline::~Timeline()
{
    // The store is only referenced and can outlive this object. The members are destroyed after
    // this body, so the writer still exists until the listener is gone.
    store.setListener(nullptr);
}

int Timeline::count() const
{
    return int(store.size());
}

int Timeline::position() const
{
    if (isLive())
        return std::max(count() - 1, 0);
    // A shown frame that has left the store has a negative index and is reported as position 0,
    // the oldest kept.
    return int(std::max<std::ptrdiff_t>(store.indexOf(shownSequence), 0));
}

HistoryFramePtr Timeline::shownFrame() const
{
    if (isLive())
        return store.latest();
    const std::ptrdiff_t index = store.indexOf(shownSequence);
    return index < 0 ? nullptr : store.frameAt(std::size_t(index));
}

QString Timeline::caption() const
{
    if (isLive())
        return QStringLiteral("EN DIRECT");
    const HistoryFramePtr frame = shownFrame();
    if (!frame)
        return replayMode ? QStringLiteral("Relecture") : QStringLiteral("Historique");
    if (replayMode) {
        // A frame was found above, so the store is not empty. With a first frame at 14:30:00.0,
        // the shown one at 14:32:13.2 and the last at 15:30:00.0, the caption reads "Relecture ·
        // 14:32:13.2 (02:13.2 / 1:00:00)".
        const HistoryFramePtr first = store.frameAt(0), last = store.latest();
        return QStringLiteral("Relecture · %1 (%2 / %3)")
            .arg(clockTenths(frame->wallMs), durationTenths(frame->wallMs - first->wallMs),
                 duration(last->wallMs - first->wallMs));
    }
    const HistoryFramePtr last = store.latest();
    // The offset is measured back from the newest frame, so it grows while the moment shown stays
    // put and new frames arrive.
    return QStringLiteral("Historique · %1 (\u2212%2)")
        .arg(clockTenths(frame->wallMs), durationTenths(last ? last->wallMs - frame->wallMs : 0));
}

QString Timeline::startText() const
{
    const HistoryFramePtr first = store.frameAt(0);
    return first ? clockTime(first->wallMs) : QString();
}

QString Timeline::endText() const
{
    const HistoryFramePtr last = store.latest();
    return last ? clockTime(last->wallMs) : QString();
}

QString Timeline::recordingText() const
{
    // The text is computed when read, so a display bound to it advances only when something emits
    // changed.
    if (!writer.isRecording())
        return QString();
    // Elapsed time and size; the file's name is the path's, shown apart.
    return QStringLiteral("● %1 · %2")
        .arg(duration(QDateTime::currentMSecsSinceEpoch() - recordingStartMs),
             QLocale(QLocale::French).formattedDataSize(qint64(writer.bytesWritten()), 1));
}

namespace {

// An integer setting of the program within its range: the default when it is missing, not a
// number or the settings cannot be read, said in the log when it is not used as written.
int boundedSetting(const QString &key, int fallback, int smallest, int largest)
{
    const std::unique_ptr<QSettings> settings = programSettings();
    if (!settings)
        return fallback;
    const QVariant stored = settings->value(key);
    if (!stored.isValid())
        return fallback;
    bool ok = false;
    // Parsed as 64 bits, so a number too large for int is still brought to the nearest bound
    // instead of being cut. For the budget, 99999 becomes 16384 and 8 becomes 16.
    const qlonglong value = stored.toString().toLongLong(&ok);
    if (!ok) {
        qCWarning(lcHistorySettings).noquote() << "Settings:" << key << "=" << stored.toString()
                                               << "is no number: the default is used";
        return fallback;
    }
    const qlonglong kept = std::clamp<qlonglong>(value, smallest, largest);
    if (kept != value)
        qCWarning(lcHistorySettings).noquote() << "Settings:" << key << "=" << value << "is out of range:" << kept
                                               << "used";
    return int(kept);
}

} // namespace

int Timeline::budgetMegabytes() const
{
    // Read from the settings at each call, not remembered: after a write that could not be kept,
    // this still reports the default and not the budget the store was given.
    return boundedSetting(kBudgetKey, kDefaultBudgetMegabytes, kSmallestBudgetMegabytes, kLargestBudgetMegabytes);
}

int Timeline::longWaitSeconds()
{
    return boundedSetting(QStringLiteral("waits/longWaitSeconds"), WaitSettings::kDefaultLongWaitSeconds,
                          WaitSettings::kShortestLongWaitSeconds, WaitSettings::kLongestLongWaitSeconds);
}

QList<int> Timeline::alertMarks() const
{
    QList<int> marks;
    // Sequences are turned into positions at each call, because every frame that leaves the old
    // end shifts the indexes of those that remain.
    for (const std::uint64_t sequence : alertSequences) {
        const std::ptrdiff_t index = store.indexOf(sequence);
        if (index >= 0)
            marks.append(int(index));
    }
    return marks;
}

void Timeline::noteAlerts()
{
    // Frames left the history at its old end: so do their marks.
    while (!alertSequences.empty() && store.indexOf(alertSequences.front()) < 0)
        alertSequences.pop_front();
    const std::size_t count = store.size();
    std::size_t index = 0;
    // Resumes just after the last frame noted: with 40 noted and frames 30 to 43 kept, its index
    // is 10 and the scan starts at 11, frame 41. If that frame is gone, the scan starts at the
    // oldest one kept.
    if (lastNotedSequence != 0) {
        const std::ptrdiff_t last = store.indexOf(lastNotedSequence);
        index = last >= 0 ? std::size_t(last) + 1 : 0;
    }
    for (; index < count; ++index) {
        const HistoryFramePtr frame = store.frameAt(index);
        // Relies on sequences growing along the store. It keeps a rescan from the start from
        // marking a frame twice.
        if (!frame || frame->sequence <= lastNotedSequence)
            continue;
        if (frame->alertsBegun != 0)
            alertSequences.push_back(frame->sequence);
        lastNotedSequence = frame->sequence;
    }
}

void Timeline::setBudgetMegabytes(int megabytes)
{
    megabytes = std::clamp(megabytes, kSmallestBudgetMegabytes, kLargestBudgetMegabytes);
    if (const std::unique_ptr<QSettings> settings = programSettings())
        settings->setValue(kBudgetKey, megabytes);
    // Megabytes to bytes: 256 becomes 268,435,456. Widened before the shift because the largest
    // budget, 16384, gives 2^34, which does not fit in an int.
    store.setBudget(std::int64_t(megabytes) << 20);
    emit changed();
}

void Timeline::setView(const ViewRequest &newView)
{
    view = newView;
    // While live, or in a replay with no frame shown yet, the view is just kept for the next
    // show().
    if (!isLive() && shownSequence != 0)
        show(shownSequence);
}

void Timeline::show(std::uint64_t sequence)
{
    const std::ptrdiff_t index = store.indexOf(sequence);
    if (index < 0)
        return;
    shownSequence = sequence;
    // The new token makes each earlier request stale, including one for this same frame under a
    // former view.
    builder.request(store.frameAt(std::size_t(index)), view, ++token);
    emit changed();
}

void Timeline::onBuilt()
{
    const std::optional<PastMapBuilder::Built> built = builder.takeBuilt();
    // Going live, moving on or changing the view while the build ran makes this result outdated.
    // Publishing it would put the wrong moment on screen.
    if (!built || built->token != token || built->sequence != shownSequence || isLive())
        return;
    const LiveSnapshotPtr &moment = built->snapshot;
    if (!moment) {
        problemText = kUnreadableMoment;
        // Nothing of the moment shown before stays on screen as if it were this one.
        const HistoryFramePtr frame = shownFrame();
        // Only the first damage is kept, even if later moments are unreadable too. The position is
        // counted from 1 for the reader.
        if (replayMode && firstDamage.isEmpty())
            firstDamage = QStringLiteral("%1 (moment %2)").arg(kUnreadableMoment).arg(position() + 1);
        emit momentReady(makeStatusSnapshot(
            QStringLiteral("Moment illisible%1 : rien n’est affiché pour ce moment")
                .arg(frame ? QStringLiteral(" · ") + clockTime(frame->wallMs) : QString())));
        emit changed();
        return;
    }
    if (problemText == kUnreadableMoment)
        problemText.clear();
    emit momentReady(moment);
    emit changed();
}

void Timeline::onAppended()
{
    // Done before changed is emitted, so that alertMarks() already covers the new frames when it
    // is read again.
    noteAlerts();
    if (!isLive() && !replayMode && store.indexOf(shownSequence) < 0) {
        // The moment shown left the history: the oldest one kept replaces it.
        problemText = QStringLiteral("Ce moment a quitté l’historique : voici le plus ancien gardé");
        if (const HistoryFramePtr oldest = store.frameAt(0))
            show(oldest->sequence);
    }
    emit changed();
}

void Timeline::seek(int index)
{
    const int frames = count();
    if (frames == 0)
        return;
    index = std::clamp(index, 0, frames - 1);
    // Outside a replay, the newest index means live, not that frame held still. A replay has no
    // live end, so its last frame is shown like the others.
    if (!replayMode && index == frames - 1) {
        goLive();
        return;
    }
    const HistoryFramePtr frame = store.frameAt(std::size_t(index));
    if (!frame)
        return;
    // Brings the playback clock to the frame sought. Otherwise the next tick would jump back to
    // where playback was.
    if (replayMode) {
        if (const HistoryFramePtr first = store.frameAt(0))
            playClockMs = frame->wallMs - first->wallMs;
    }
    show(frame->sequence);
}

void Timeline::step(int moments)
{
    // No bounds needed here, as seek() clamps. From live, -1 shows the frame before the newest,
    // while +1 stays live.
    seek(position() + moments);
}

void Timeline::stepSeconds(int seconds)
{
    const HistoryFramePtr frame = shownFrame();
    if (!frame)
        return;
    // With frames at 0, 30 and 60 s and the second one shown, +10 looks for 40 s and finds the
    // same frame again, so the lines below move on to the third.
    std::size_t index = store.indexAtOrBefore(frame->wallMs + std::int64_t(seconds) * 1000);
    const int current = position();
    // Always at least one moment in the asked direction, however sparse the captures.
    if (seconds > 0 && int(index) <= current)
        index = std::size_t(current + 1);
    if (seconds < 0 && int(index) >= current)
        index = std::size_t(std::max(current - 1, 0));
    seek(int(index));
}

void Timeline::goLive()
{
    // In a replay seek() never calls back into goLive(), so this cannot loop. With no frames, the
    // index -1 is harmless because seek() returns first.
    if (replayMode) {
        seek(count() - 1);
        return;
    }
    if (shownSequence == 0)
        return;
    shownSequence = 0;
    // A build still under way now carries an old token and will be dropped.
    ++token;
    problemText.clear();
    builder.releaseMemory();
    emit liveResumed();
    emit changed();
}

void Timeline::togglePlay()
{
    if (playTimer.isActive()) {
        playTimer.stop();
    } else {
        // Play pressed at the end of a replay starts again from the first frame; elsewhere it
        // resumes from the frame shown.
        if (replayMode && position() >= count() - 1)
            seek(0);
        playTimer.start();
    }
    emit changed();
}

void Timeline::setSpeed(int speed)
{
    // Rounds down to one of three speeds: 10 gives 4, 3 gives 1, and zero or less gives 1.
    playSpeed = speed >= 16 ? 16 : speed >= 4 ? 4 : 1;
    emit changed();
}

void Timeline::advancePlayback()
{
    const HistoryFramePtr first = store.frameAt(0), last = store.latest();
    // Playback exists only in a replay: started while live or in the past, the timer stops at its
    // first tick.
    if (!first || !replayMode) {
        playTimer.stop();
        emit changed();
        return;
    }
    // Each tick adds 50 ms of recorded time at speed 1 and 800 ms at speed 16.
    playClockMs += std::int64_t(kPlaybackTickMs) * playSpeed;
    const HistoryFramePtr shown = shownFrame();
    const std::ptrdiff_t shownIndex = shown ? store.indexOf(shown->sequence) : -1;
    if (const HistoryFramePtr next = shownIndex >= 0 ? store.frameAt(std::size_t(shownIndex) + 1) : nullptr) {
        const std::int64_t shownAt = shown->wallMs - first->wallMs, nextAt = next->wallMs - first->wallMs;
        // With the shown frame at 10,000 ms and the next at 70,000, the clock runs until it passes
        // 15,000, then jumps to 70,000. The limit is in recorded time, so a faster speed shortens
        // the wait as well.
        if (playClockMs < nextAt && playClockMs - shownAt > kLongestPlayedPauseMs)
            playClockMs = nextAt;
    }
    const std::size_t index = store.indexAtOrBefore(first->wallMs + playClockMs);
    const HistoryFramePtr frame = store.frameAt(index);
    // Several ticks often fall on one frame, and this avoids rebuilding it each time. At high
    // speed a tick can also pass over frames.
    if (frame && frame->sequence != shownSequence)
        show(frame->sequence);
    if (first->wallMs + playClockMs >= last->wallMs) {
        playTimer.stop();
        emit changed();
    }
}

bool Timeline::openRecording(const QString &path)
{
    playTimer.stop();
    RecordingContents contents = readRecording(path, store.budget());
    replayImages.replace(std::move(contents.images));
    // Nothing in this class sets this back to false: once a recording is opened, even one without
    // frames, the object stays in replay.
    replayMode = true;
    replayFile = QFileInfo(path).fileName();
    // In a replay 0 means no frame shown, not live. It also makes onBuilt() drop a build asked for
    // before the opening.
    shownSequence = 0;
    problemText = contents.problem;
    firstDamage = contents.problem;
    if (contents.frames.empty()) {
        store.clear();
        alertSequences.clear();
        lastNotedSequence = 0;
        emit changed();
        return false;
    }
    store.adopt(std::move(contents.frames));
    alertSequences.clear();
    // The adopted frames have their own sequences. A value left from the former history could make
    // noteAlerts() skip them.
    lastNotedSequence = 0;
    noteAlerts();
    playClockMs = 0;
    show(store.frameAt(0)->sequence);
    playTimer.start();
    emit changed();
    return true;
}

bool Timeline::startRecording(const QString &path)
{
    QString error;
    const bool started = writer.start(path, error);
    recordingStarted(started, error);
    return started;
}

void Timeline::recordingStarted(bool started, const QString &error)
{
    // Set again by the writer's failed signal if the recording breaks off later.
    recordingLost = !started;
    if (started) {
        lastRecording = writer.path();
        recordingStartMs = QDateTime::currentMSecsSinceEpoch();
    }
    if (!started)
        problemText = error;
    else if (problemText.startsWith(QStringLiteral("Enregistrement ")))
        problemText.clear(); // the last recording's failure
    emit changed();
}

void Timeline::toggleRecording()
{
    if (writer.isRecording()) {
        stopRecording();
        return;
    }
    if (replayMode)
        return;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    folder += QStringLiteral("/Tarvo TCO");
    QDir().mkpath(folder);
    // A name already taken (a click in the same second, another instance) gets a number.
    QString error;
    const bool started = writer.startNew(
        folder,
        QStringLiteral("enregistrement-%1").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))),
        error);
    recordingStarted(started, error);
}

void Timeline::stopRecording()
{
    // lastRecording is left as it is, so recordingPath() still names the file after the stop.
    writer.stop();
    emit changed();
}

} // namespace tarvo
