/*
 * Runs searches one after another: post stores a request and queues runWaiting, which searches and
 * leaves the answer for take.
 */
#include "FindWorker.h"

namespace tarvo {

FindWorker::FindWorker(QObject *parent) : QObject(parent) {}

void FindWorker::post(quint64 generation, const LiveSnapshotPtr &liveData, const QString &query, int limit)
{
    bool wasIdle = false;
    {
        std::lock_guard lock(mutex);
        wasIdle = !waiting.has_value();
        waiting = Request{generation, liveData, query, limit};
    }
    // A run already queued takes the new request when it gets to it.
    if (wasIdle)
        QMetaObject::invokeMethod(this, "runWaiting", Qt::QueuedConnection);
}

std::optional<FindWorker::Answer> FindWorker::take()
{
    std::lock_guard lock(mutex);
    return std::exchange(answer, std::nullopt);
}

void FindWorker::runWaiting()
{
    std::optional<Request> request;
    {
        std::lock_guard lock(mutex);
        request = std::exchange(waiting, std::nullopt);
    }
    if (!request)
        return;
    // The search runs with the mutex released, so post and take need not wait for it. A request
    // posted meanwhile queues another run.
    Answer found{request->generation, NetworkSearch::run(*request->liveData, request->query, request->limit)};
    {
        std::lock_guard lock(mutex);
        // Replaces an answer nobody has taken yet.
        answer = std::move(found);
    }
    emit answered();
}

} // namespace tarvo
