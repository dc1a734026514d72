/*
 * Judges one train at a time against a trimmed, lower-case search text and two box indexes; each
 * condition asked for must hold, and one not asked for rejects nothing.
 */
#include "TrainFilter.h"

#include "live/LiveDataMap.h"

namespace tarvo {

using LiveData::Location;
using LiveData::Motion;

TrainFilter::TrainFilter(const QString &query, int location, int motion)
    : needle(query.trimmed().toLower()), location(location), motion(motion)
{
}

bool TrainFilter::keepsEveryTrain() const
{
    // Names the same choices that matches() tests: one added there must be added here too, or a
    // caller that relies on this answer would skip it.
    return needle.isEmpty() && location != int(Location::Located) && location != int(Location::NotLocated)
           && motion != int(Motion::Moving) && motion != int(Motion::Stopped) && motion != int(Motion::SpeedUnmeasured);
}

bool TrainFilter::matches(const TrainEntry &train) const
{
    if (!needle.isEmpty() && !train.name.toLower().contains(needle) && !train.line.toLower().contains(needle)
        && !formatId(train.id).toLower().contains(needle))
        return false;

    if (location == int(Location::Located) && !train.positioned)
        return false;
    if (location == int(Location::NotLocated) && train.positioned)
        return false;

    // A defaulted speed counts as not measured, so a defaulted 0 passes SpeedUnmeasured and fails
    // Stopped.
    const bool measured = train.speedAvailable && !train.speedDefaulted;
    if (motion == int(Motion::Moving) && !(measured && train.speed > 0))
        return false;
    if (motion == int(Motion::Stopped) && !(measured && train.speed == 0))
        return false;
    if (motion == int(Motion::SpeedUnmeasured) && measured)
        return false;
    return true;
}

} // namespace tarvo
