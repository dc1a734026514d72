/*
 * Packs each search into a request for the job thread, whose callbacks run NetworkSearch and emit
 * `answered`; the receiver then collects the result with take().
 */
#include "FindWorker.h"

namespace tarvo {

FindWorker::FindWorker(QObject *parent)
    : QObject(parent),
      jobs({[](Request &, std::uint64_t) {},
            [](Request &request, const std::atomic<bool> &, bool &) {
                // The request's generation goes back with the hits, so that the receiver can match
                // them to its text.
                return Answer{request.generation,
                              NetworkSearch::run(*request.liveData, request.query, request.limit)};
            },
            [](Answer &&) {}, [this] { emit answered(); }},
           "Recherche")
{
}

void FindWorker::post(quint64 generation, const LiveSnapshotPtr &liveData, const QString &query, int limit)
{
    jobs.request(Request{generation, liveData, query, limit});
}

std::optional<FindWorker::Answer> FindWorker::take()
{
    return jobs.take();
}

} // namespace tarvo
