#include "ReaderThread.h"

#include "DisplayText.h"
#include "FailureReport.h"
#include "GameProcessFinder.h"
#include "HandedOutMaps.h"
#include "SdkSession.h"
#include "SnapshotConversion.h"
#include "ThreadSanitizerSync.h"

#include <QDebug>
#include <QElapsedTimer>

#include <exception>
#include <memory>
#include <utility>

namespace tarvo {

ReaderThread::ReaderThread(QObject *parent) : QThread(parent)
{
    // Runs on this thread after run() has returned, the last thing Qt does with this object
    // there before wait() returns.
    connect(this, &QThread::finished, this, [this] { tsansync::release(this); }, Qt::DirectConnection);
}

ReaderThread::~ReaderThread()
{
    // Whoever destroys the thread object has waited for the thread (QThread refuses otherwise).
    tsansync::acquire(this);
}

void ReaderThread::setConnectionTarget(std::uint64_t next)
{
    target.exchange(next);
}

std::uint64_t ReaderThread::connectionTarget() const
{
    return target.load();
}

void ReaderThread::requestView(LiveData::Scope scope, int page, std::uint64_t stationId,
                               std::uint64_t trackId)
{
    std::lock_guard lock(viewMutex);
    ++viewRequest.viewRevision;
    viewRequest.scope = scope;
    viewRequest.page = page;
    viewRequest.stationId = stationId;
    viewRequest.trackId = trackId;
}

void ReaderThread::requestTrain(std::uint64_t trainId)
{
    std::lock_guard lock(viewMutex);
    ++viewRequest.viewRevision;
    viewRequest.selectedTrainId = trainId;
}

ViewRequest ReaderThread::view() const
{
    std::lock_guard lock(viewMutex);
    return viewRequest;
}

void ReaderThread::setWaitSettings(const tarvo::WaitSettings &settings)
{
    std::lock_guard lock(viewMutex);
    waits = settings;
}

tarvo::WaitSettings ReaderThread::waitSettings() const
{
    std::lock_guard lock(viewMutex);
    return waits;
}

bool ReaderThread::acknowledgeReply()
{
    return replyPending.exchange(false);
}

bool ReaderThread::isReplyPending() const
{
    return replyPending.load();
}

void ReaderThread::deliver(std::uint64_t request, const tarvo::LiveSnapshotPtr &snapshot)
{
    {
        std::lock_guard lock(mailboxMutex);
        mailbox.push_back(snapshot);
    }
    replyPending.store(true);
    emit received(request);
}

tarvo::LiveSnapshotPtr ReaderThread::takeReply()
{
    std::lock_guard lock(mailboxMutex);
    if (mailbox.empty())
        return nullptr;
    tarvo::LiveSnapshotPtr reply = std::move(mailbox.front());
    mailbox.pop_front();
    return reply;
}

void ReaderThread::requestInterruption()
{
    QThread::requestInterruption();
    target.wake();
}

void ReaderThread::pause(qint64 ms, std::uint64_t seen)
{
    // One wait, not slices: an idle reader wakes once a second, and a new connection wish
    // starts the next cycle at once.
    target.sleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), seen,
                      [this] { return isInterruptionRequested(); });
}

void ReaderThread::keepCaptured(const tarvo::SnapshotPtr &snapshot, std::uint32_t pid, const tarvo::LiveSnapshot &live)
{
    if (!captured)
        return;
    try {
        captured(snapshot, pid, live);
    } catch (const std::exception &failure) {
        // The reply is gone already: the past only misses this moment.
        qWarning() << "History:" << failure.what();
    }
}

void ReaderThread::run()
{
    std::unique_ptr<SdkSession> session;
    std::uint64_t previousTarget = 0;
    std::uint64_t repliesSinceTargetChange = 0;
    tarvo::HandedOut<tarvo::LiveSnapshotPtr> handedOut;
    QString lastFailure;

    while (!isInterruptionRequested()) {
        QElapsedTimer cycle;
        cycle.start();
        const std::uint64_t wanted = target.load();
        if (wanted != previousTarget) {
            session.reset();
            handedOut.clear();
            repliesSinceTargetChange = 0;
        }
        previousTarget = wanted;

        // Back-pressure: nothing, not even a process search, until the last reply was taken.
        if (wanted != 0 && !replyPending.load()) {
            std::uint32_t pid = session ? session->pid() : 0;
            try {
                if (!session) {
                    pid = static_cast<std::uint32_t>(wanted & 0xffffffffu);
                    if (pid == 0)
                        pid = GameProcessFinder().findUnique();
                    auto opening = std::make_unique<SdkSession>(pid);
                    opening->open();
                    session = std::move(opening);
                }
                const tarvo::LiveSnapshotPtr live = convertToLiveSnapshot(*session, session->pid(), view(), waitSettings());
                if (repliesSinceTargetChange == 0) {
                    // As the counts were always logged: QVariant(int, …).
                    const tarvo::LiveHeader &header = live->header;
                    qInfo() << "SDK snapshot:" << QVariant(header.trainCount) << QVariant(header.trackCount)
                            << QVariant(header.signalCount);
                }
                lastFailure.clear();
                handedOut.keep(live);
                deliver(wanted, live);
                ++repliesSinceTargetChange;
                keepCaptured(session->latestSnapshot(), session->pid(), *live);
            } catch (const std::exception &failure) {
                // Start again from scratch (a new process search too) after the idle sleep.
                session.reset();
                tarvo::FailureReport report = tarvo::FailureReport::of(failure);
                if (report.sdkStatus != 0 && GameProcessFinder().isGame(pid))
                    report.gameStillRuns();
                // The log keeps the whole of what was said (once while it repeats), the window a
                // French text.
                const QString said = tarvo::DisplayText::forLog(QString::fromUtf8(failure.what()));
                if (std::exchange(lastFailure, said) != said)
                    qWarning().noquote() << "Reader failure:" << said;
                deliver(wanted, report.statusSnapshot());
            }
        }

        pause(session ? qMax<qint64>(kMinimumSleepMs, kCyclePeriodMs - cycle.elapsed()) : kIdleSleepMs, wanted);
    }
    session.reset();
}

} // namespace tarvo
