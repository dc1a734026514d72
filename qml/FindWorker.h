// The find field's search thread. Requests and answers pass through mailboxes under a mutex and
// the hand-over between threads is a queued call without arguments, so that nothing built in one
// thread is read in the other without the lock (and the thread sanitizer can see that).
// A request replaces the one still waiting: typing fast costs one search, not one per key.
#pragma once

#include "NetworkSearch.h"

#include <QObject>
#include <QString>

#include <mutex>
#include <optional>
#include <vector>

namespace tarvo {

class FindWorker : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        quint64 generation = 0;
        std::vector<NetworkSearch::Hit> hits;
    };

    explicit FindWorker(QObject *parent = nullptr);

    // From any thread: search `liveData` for `query` on this object's thread.
    void post(quint64 generation, const LiveSnapshotPtr &liveData, const QString &query, int limit);
    // The newest answer not yet taken, once `answered` has been emitted.
    std::optional<Answer> take();

signals:
    // Emitted on this object's thread after an answer was stored.
    void answered();

private slots:
    void runWaiting();

private:
    struct Request
    {
        quint64 generation = 0;
        LiveSnapshotPtr liveData;
        QString query;
        int limit = 0;
    };

    std::mutex mutex;
    std::optional<Request> waiting;
    std::optional<Answer> answer;
};

} // namespace tarvo
