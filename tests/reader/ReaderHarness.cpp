/*
 * Runs a live ReaderThread for a test and records what it answers. RunningReader starts the thread
 * and ends it in its destructor, while ReplyCollector, connected to the received signal, empties
 * the reader's mailbox and stores each snapshot with its map form and arrival time. The
 * snapshotlog functions keep matching log lines under one mutex, because messages may come from
 * several threads, and pass each message on to the previously installed handler.
 */
#include "ReaderHarness.h"

#include "live/LiveSnapshotMap.h"

#include <QMutex>

#include <functional>

#ifdef Q_OS_LINUX
#include <unistd.h>

using tarvo::ReaderThread;
#endif

ReplyCollector::ReplyCollector(ReaderThread &reader, bool takeReplies) : takeReplies(takeReplies), reader(reader)
{
    clock.start();
    connect(&reader, &ReaderThread::received, this, &ReplyCollector::onReceived);
}

void ReplyCollector::onReceived(std::uint64_t request)
{
    // As the Backend does: the reply is acknowledged, then taken from the reader's mailbox.
    const bool pending = takeReplies ? reader.acknowledgeReply() : reader.isReplyPending();
    const tarvo::LiveSnapshotPtr snapshot = reader.takeReply();
    replies.append(Reply{request, snapshot, tarvo::toLiveDataMap(*snapshot), clock.elapsed(), pending});
}

int ReplyCollector::liveCount() const
{
    int count = 0;
    for (const Reply &reply : replies)
        count += reply.map.value(QStringLiteral("live")).toBool() ? 1 : 0;
    return count;
}

QString ReplyCollector::lastStatus() const
{
    return replies.isEmpty() ? QString() : replies.last().map.value(QStringLiteral("status")).toString();
}

RunningReader::RunningReader()
{
    // `started` is emitted on the new thread, before run().
    QObject::connect(&reader, &QThread::started, [this] {
#ifdef Q_OS_LINUX
        threadId = long(::gettid());
#endif
    });
    reader.start();
}

RunningReader::~RunningReader()
{
    // Must come before wait(), which has no time limit: a reader held inside a capture would not
    // return to see the interruption.
    if (beforeStop)
        beforeStop();
    reader.requestInterruption();
    reader.wait();
}

namespace snapshotlog {

namespace {
QMutex mutex;
QStringList kept;
QtMessageHandler previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtInfoMsg && message.startsWith(QLatin1String("SDK snapshot:"))) {
        QMutexLocker lock(&mutex);
        kept.append(message);
    }
    if (previous)
        previous(type, context, message);
}
} // namespace

void install()
{
    previous = qInstallMessageHandler(handler);
}

void clear()
{
    QMutexLocker lock(&mutex);
    kept.clear();
}

QStringList lines()
{
    QMutexLocker lock(&mutex);
    return kept;
}

} // namespace snapshotlog
