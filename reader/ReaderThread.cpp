#include "ReaderThread.h"

#include "DisplayText.h"
#include "FailureReport.h"
#include "GameProcessFinder.h"
#include "HandedOutMaps.h"
#include "live/LiveDataKeys.h"
#include "live/LiveDataMap.h"
#include "SdkSession.h"
#include "SnapshotConversion.h"
#include "ThreadSanitizerSync.h"

#include <QDebug>
#include <QElapsedTimer>

#include <exception>
#include <memory>
#include <utility>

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

void ReaderThread::requestInterruption()
{
    QThread::requestInterruption();
    connectionTarget.wake();
}

void ReaderThread::pause(qint64 ms, std::uint64_t target)
{
    // One wait, not slices: an idle reader wakes once a second, and a new connection wish
    // starts the next cycle at once.
    connectionTarget.sleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), target,
                                [this] { return isInterruptionRequested(); });
}

void ReaderThread::keepCaptured(const tarvo::SnapshotPtr &snapshot, std::uint32_t pid, const QVariantMap &map)
{
    if (!captured)
        return;
    try {
        captured(snapshot, pid, map);
    } catch (const std::exception &failure) {
        // The reply is gone already: the past only misses this moment.
        qWarning() << "History:" << failure.what();
    }
}

void ReaderThread::run()
{
    std::unique_ptr<tarvo::SdkSession> session;
    std::uint64_t previousTarget = 0;
    std::uint64_t repliesSinceTargetChange = 0;
    tarvo::HandedOutMaps handedOut;
    QString lastFailure;

    while (!isInterruptionRequested()) {
        QElapsedTimer cycle;
        cycle.start();
        const std::uint64_t target = connectionTarget.load();
        if (target != previousTarget) {
            session.reset();
            handedOut.clear();
            repliesSinceTargetChange = 0;
        }
        previousTarget = target;

        // Back-pressure: nothing, not even a process search, until the last reply was taken.
        if (target != 0 && !replyPending.load()) {
            try {
                if (!session) {
                    std::uint32_t pid = static_cast<std::uint32_t>(target & 0xffffffffu);
                    if (pid == 0)
                        pid = tarvo::GameProcessFinder().findUnique();
                    auto opening = std::make_unique<tarvo::SdkSession>(pid);
                    opening->open();
                    session = std::move(opening);
                }
                ViewRequest request;
                {
                    std::lock_guard lock(viewMutex);
                    request = viewRequest;
                }
                const QVariantMap map = tarvo::convertSnapshot(*session, session->pid(), request);
                if (repliesSinceTargetChange == 0)
                    qInfo() << "SDK snapshot:" << map.value(tarvo::key::trainCount)
                            << map.value(tarvo::key::trackCount) << map.value(tarvo::key::signalCount);
                lastFailure.clear();
                handedOut.keep(map);
                replyPending.store(true);
                emit received(target, map);
                ++repliesSinceTargetChange;
                keepCaptured(session->latestSnapshot(), session->pid(), map);
            } catch (const std::exception &failure) {
                // Start again from scratch (a new process search too) after the idle sleep.
                session.reset();
                const tarvo::FailureReport report = tarvo::FailureReport::of(failure);
                // The log keeps the whole of what was said (once while it repeats), the window a
                // French text.
                const QString said = tarvo::DisplayText::forLog(QString::fromUtf8(failure.what()));
                if (std::exchange(lastFailure, said) != said)
                    qWarning().noquote() << "Reader failure:" << said;
                const QVariantMap map = report.statusMap();
                replyPending.store(true);
                emit received(target, map);
            }
        }

        pause(session ? qMax<qint64>(kMinimumSleepMs, kCyclePeriodMs - cycle.elapsed()) : kIdleSleepMs, target);
    }
    session.reset();
}
