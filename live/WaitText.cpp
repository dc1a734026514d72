/*
 * Puts train names, wait reasons, durations, speeds and alerts into French words. Reasons and
 * alerts name trains through the same fallback chain, so a train reads alike in both. Speed goes
 * through one classification step that picks the kind of text and its rounded figure; the text and
 * the comparison of two trains both rest on it, so they cannot disagree about what is visible.
 */
#include "WaitText.h"

#include "LiveDataMap.h"

#include <QStringList>

#include <cmath>
#include <utility>

namespace tarvo::WaitText {

// Falls back from the name to the line, then to the formatted id.
QString trainName(const TrainEntry &train)
{
    if (!train.name.isEmpty())
        return train.name;
    if (!train.line.isEmpty())
        return train.line;
    return formatId(train.id);
}

QString trainName(const LiveSnapshot &snapshot, std::uint64_t trainId)
{
    const std::uint32_t position = snapshot.trainPosition(trainId);
    // A blocker or alert member that is not in this snapshot's train table is still named, by its
    // id.
    return position == kNoNode ? formatId(trainId) : trainName((*snapshot.trains)[position]);
}

QString reason(const LiveSnapshot &snapshot, const TrainWait &wait)
{
    // The lambda borrows the snapshot by reference, which holds because the other overload calls
    // it only before returning.
    return reason(wait, [&snapshot](std::uint64_t trainId) { return trainName(snapshot, trainId); });
}

// Takes the name lookup as a function, so the wording does not depend on a snapshot. It is called
// only for the two causes that name a blocker, so it must not be empty for those.
QString reason(const TrainWait &wait, const std::function<QString(std::uint64_t trainId)> &trainNameOf)
{
    switch (wait.cause) {
    case WaitCause::AtPlatform:
        // A halt the game left unnamed is called after its id elsewhere: no words to add here.
        if (wait.stationName.isEmpty() || wait.stationName == unnamedStationName(formatId(wait.station)))
            return QStringLiteral("À quai");
        return QStringLiteral("À quai · ") + wait.stationName;
    case WaitCause::AtSignal:
        return QStringLiteral("Arrêt au signal");
    case WaitCause::TrackOccupied:
        return QStringLiteral("Voie occupée par ") + trainNameOf(wait.blockerTrain);
    case WaitCause::RouteReserved:
        return QStringLiteral("Itinéraire réservé par ") + trainNameOf(wait.blockerTrain);
    case WaitCause::Deadlock:
        return QStringLiteral("Interblocage");
    case WaitCause::NoVisibleCause:
        break;
    }
    // Reached by the last cause, and by a value outside the enum.
    return QStringLiteral("Arrêté sans cause visible");
}

QString duration(qint64 milliseconds)
{
    // Whole seconds, rounded down, with negative spans shown as 0. For example, 185000 ms is 185 s
    // and reads "3 min 05 s"; 3725 s reads "1 h 02 min", its last 5 seconds dropped.
    const qint64 seconds = std::max<qint64>(0, milliseconds / 1000);
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'));
}

namespace {

// What speed() shows of a train: the kind of text and its figure.
enum class SpeedShown { Dash, Standing, Measured, Estimated, Unmeasured };

// Order matters: a real measure wins over an estimate, even when it is not finite. A defaulted
// speed does not count as measured and leaves the choice to the estimate.
std::pair<SpeedShown, long> speedShown(const TrainEntry &train)
{
    const bool measured = train.speedAvailable && !train.speedDefaulted;
    // A measure that is not a number is shown as a dash, never rounded into a figure; an estimate
    // that is none is no estimate.
    if (measured && !std::isfinite(train.speed))
        return {SpeedShown::Dash, 0};
    // Only an exact zero is standing here: a measured 0.3 reads "0 km/h". The sign is dropped, so
    // -42.4 shows as 42.
    if (measured)
        return train.speed == 0 ? std::pair{SpeedShown::Standing, 0L}
                                : std::pair{SpeedShown::Measured, std::lround(std::abs(train.speed))};
    // An estimate is judged after rounding instead, so 0.3 counts as standing and 0.6 reads "≈ 1
    // km/h".
    if (train.speedEstimated && std::isfinite(train.estimatedSpeed))
        return std::lround(train.estimatedSpeed) == 0
            ? std::pair{SpeedShown::Standing, 0L}
            : std::pair{SpeedShown::Estimated, std::lround(std::abs(train.estimatedSpeed))};
    return {SpeedShown::Unmeasured, 0};
}

} // namespace

QString speed(const TrainEntry &train)
{
    const auto [shown, figure] = speedShown(train);
    switch (shown) {
    case SpeedShown::Dash:
        return QStringLiteral("— km/h");
    case SpeedShown::Standing:
        return QStringLiteral("à l’arrêt");
    case SpeedShown::Measured:
        return QStringLiteral("%1 km/h").arg(figure);
    case SpeedShown::Estimated:
        return QStringLiteral("≈ %1 km/h").arg(figure);
    case SpeedShown::Unmeasured:
        break;
    }
    return QStringLiteral("Vitesse non mesurée");
}

bool sameSpeed(const TrainEntry &a, const TrainEntry &b)
{
    // Compares what would be shown, not the raw values: measured speeds of 80.1 and 80.3 are the
    // same, but a measured 80 and an estimated 80 differ. A caller can use this to tell whether
    // the speed text would change.
    return speedShown(a) == speedShown(b);
}

QString alert(const LiveSnapshot &snapshot, const WaitAlert &alert)
{
    QStringList names;
    // Keeps the order of the alert's list, which for a deadlock is the order of its cycle as
    // stored.
    for (std::uint64_t train : alert.trains)
        names << trainName(snapshot, train);
    const QString who = names.join(QStringLiteral(", "));
    switch (alert.kind) {
    case AlertKind::LongWait:
        return QStringLiteral("Attente longue : ") + who;
    case AlertKind::Deadlock:
        return QStringLiteral("Interblocage : ") + who;
    case AlertKind::NoVisibleCause:
        break;
    }
    return QStringLiteral("Arrêt sans cause visible : ") + who;
}

} // namespace tarvo::WaitText
