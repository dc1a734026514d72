/*
 * Composes the short phrases about one train from the snapshot's wait table and the wording in
 * WaitText. The summary looks up the train's wait first and adds the reason and the elapsed time
 * only if there is one.
 */
#include "TrainWords.h"

#include "WaitText.h"

#include <QStringList>

#include <cmath>

namespace tarvo::TrainWords {

QString waited(const LiveSnapshot &snapshot, const TrainWait &wait)
{
    const qint64 now = snapshot.header.momentMs;
    if (now <= 0 || wait.stoppedSinceMs <= 0)
        return {};
    return QStringLiteral("depuis ") + WaitText::duration(now - wait.stoppedSinceMs);
}

QString distance(const TrainWait &wait)
{
    if (!std::isfinite(wait.distance) || wait.distance < 0)
        return {};
    // The unit is chosen on the rounded metres, so 999.6 reads "à 1,0 km" rather than "à 1000 m";
    // 1234 reads "à 1,2 km".
    const long metres = std::lround(wait.distance);
    if (metres < 1000)
        return QStringLiteral("à %1 m").arg(metres);
    // French decimals: a comma.
    return QStringLiteral("à %1 km").arg(QString::number(wait.distance / 1000, 'f', 1).replace(u'.', u','));
}

const TrainWait *findWait(const LiveSnapshot &snapshot, std::uint64_t trainId)
{
    for (const TrainWait &wait : *snapshot.waits)
        if (wait.train == trainId)
            return &wait;
    return nullptr;
}

QString summary(const LiveSnapshot &snapshot, const TrainEntry &train)
{
    QStringList words{WaitText::trainName(train), WaitText::speed(train)};
    if (const TrainWait *wait = findWait(snapshot, train.id)) {
        words << WaitText::reason(snapshot, *wait);
        if (const QString since = waited(snapshot, *wait); !since.isEmpty())
            words << since;
    }
    return words.join(QStringLiteral(" · "));
}

} // namespace tarvo::TrainWords
