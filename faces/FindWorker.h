// The find field's search thread: only the newest search counts. A request replaces the one still
// waiting and makes the answer of the one under way be thrown away, so typing fast costs one
// search, not one per key.
#pragma once

#include "NetworkSearch.h"
#include "base/NewestJobThread.h"

#include <QObject>
#include <QString>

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

    // From any thread: search `liveData` for `query` on the worker's thread.
    void post(quint64 generation, const LiveSnapshotPtr &liveData, const QString &query, int limit);
    // The newest answer not yet taken, once `answered` has been emitted.
    std::optional<Answer> take();

signals:
    // Emitted on the worker's thread after an answer was stored.
    void answered();

private:
    struct Request
    {
        quint64 generation = 0;
        LiveSnapshotPtr liveData;
        QString query;
        int limit = 0;
    };

    NewestJobThread<Request, Answer> jobs; // last: it stops before the rest goes
};

} // namespace tarvo
