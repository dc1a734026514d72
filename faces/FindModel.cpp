/*
 * Searches the network for the typed text on a worker thread and shows the hits as rows. search
 * numbers each request and posts it with the shared snapshot; the answer returns through a queued
 * signal to onFound, which takes it only if its number is still the newest. Typing searches at
 * once, while new data waits for a one-second timer and counts only while the model is active.
 * ready is false from the posting of a request until its answer is shown.
 */
#include "FindModel.h"

#include "LiveDataView.h"
#include "live/LiveDataMap.h"

#include <algorithm>

namespace tarvo {

FindModel::FindModel(QObject *parent) : QAbstractListModel(parent)
{
    // Queued: the answer is read on this object's thread, from the worker's mailbox.
    connect(worker.get(), &FindWorker::answered, this, &FindModel::onAnswered, Qt::QueuedConnection);

    // Each search starts this timer as well. If no new data has come when it fires, it does
    // nothing and rests until onSourceChanged or the next search starts it.
    refresh.setSingleShot(true);
    refresh.setInterval(1000);
    connect(&refresh, &QTimer::timeout, this, [this] {
        if (!searchedSinceUpdate && active && !text.isEmpty())
            search();
    });
}

FindModel::~FindModel()
{
    worker.reset(); // stops the search thread before the rest of the model goes
}

void FindModel::setSource(LiveDataView *source)
{
    sourceLink.follow(source, this, &FindModel::sourceChanged, &FindModel::onSourceChanged, &FindModel::search);
}

void FindModel::setQuery(const QString &query)
{
    if (query == text)
        return;
    text = query;
    emit queryChanged();
    search();
}

void FindModel::setActive(bool value)
{
    if (value == active)
        return;
    active = value;
    emit activeChanged();
    // Catches up on data that came while the model was inactive, without waiting for the timer.
    if (active && !searchedSinceUpdate)
        search();
}

void FindModel::onSourceChanged()
{
    searchedSinceUpdate = false;
    // A running timer is not restarted, or changes less than a second apart would put the search
    // off for as long as they came. After a search at 0 ms, changes at 300 and 700 ms lead to one
    // search at 1000 ms.
    if (active && !text.isEmpty() && !refresh.isActive())
        refresh.start();
}

void FindModel::setReady(bool value)
{
    if (value == ready)
        return;
    ready = value;
    emit readyChanged();
}

void FindModel::search()
{
    // Counted up even when nothing is posted below, so that an answer still under way for the
    // former text is dropped.
    const quint64 generation = ++newest;
    searchedSinceUpdate = true;
    refresh.start();
    // The length is measured after folding, which may differ from what was typed. Too short a
    // text, or no source, empties the list at once.
    if (NetworkSearch::fold(text).size() < NetworkSearch::kMinimumLength || !source()) {
        onFound(generation, {});
        return;
    }
    setReady(false);
    // The snapshot is shared, read-only, with the search thread.
    worker->post(generation, source()->snapshot(), text, kLimit);
}

void FindModel::onAnswered()
{
    if (std::optional<FindWorker::Answer> answer = worker->take())
        onFound(answer->generation, answer->hits);
}

void FindModel::onFound(quint64 generation, const std::vector<NetworkSearch::Hit> &found)
{
    // With request 5 posted, the answer to 4 is ignored and ready stays false until that of 5
    // comes.
    if (generation != newest)
        return;
    // The same hits in the same order, judged by kind and id alone.
    const bool sameRows = found.size() == hits.size()
                          && std::equal(found.begin(), found.end(), hits.begin(), [](const auto &a, const auto &b) {
                                 return a.kind == b.kind && a.id == b.id;
                             });
    if (sameRows) {
        // The rows stay, so does the row the player has moved to; texts may have changed.
        if (found != hits) {
            // The list cannot be empty here, since two empty lists are equal, so the last row
            // below is valid.
            hits = found;
            emit dataChanged(index(0), index(int(hits.size()) - 1));
        }
    } else {
        beginResetModel();
        hits = found;
        endResetModel();
        emit countChanged();
    }
    // Comes last, so that a handler of readyChanged already reads the new rows.
    setReady(true);
}

int FindModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(hits.size());
}

QVariant FindModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(hits.size()))
        return {};
    const NetworkSearch::Hit &hit = hits[std::size_t(index.row())];
    switch (role) {
    case KindRole: return int(hit.kind);
    case IdRole: return hit.id;
    case LabelRole: return hit.label;
    case DetailRole: return hit.detail;
    case TrackRole: return hit.track;
    default: return {};
    }
}

QHash<int, QByteArray> FindModel::roleNames() const
{
    return {{KindRole, "kind"}, {IdRole, "hitId"}, {LabelRole, "label"}, {DetailRole, "detail"}, {TrackRole, "track"}};
}

// One hit as a map for other parts to use, empty for a row out of range. It is built on request,
// so a train's track can be newer than the one in its row.
QVariantMap FindModel::entry(int row) const
{
    if (row < 0 || row >= int(hits.size()))
        return {};
    const NetworkSearch::Hit &hit = hits[std::size_t(row)];
    QVariantMap entry{{QStringLiteral("kind"), int(hit.kind)},
                      {QStringLiteral("id"), hit.id},
                      {QStringLiteral("label"), hit.label},
                      {QStringLiteral("track"), hit.track},
                      {QStringLiteral("positioned"), hit.placed},
                      {QStringLiteral("x"), hit.x},
                      {QStringLiteral("y"), hit.y},
                      {QStringLiteral("extent"), hit.extent}};
    // A train has moved since it was found: where it is now.
    if (hit.kind == NetworkSearch::Kind::Train && source()) {
        const LiveSnapshot &snapshot = *source()->snapshot();
        // A train that has left the table keeps what the search found for it.
        if (const std::uint32_t position = snapshot.trainPosition(parseId(hit.id)); position != kNoNode) {
            const TrainEntry &train = (*snapshot.trains)[position];
            entry.insert(QStringLiteral("positioned"), train.positioned);
            // A train without a position gets an empty track, not the one it was found on.
            entry.insert(QStringLiteral("track"), train.positioned ? formatId(train.track) : QString());
        }
    }
    return entry;
}

} // namespace tarvo
