// Whether a train passes the train list's search text and its location and motion boxes.
#pragma once

#include "live/LiveData.h"
#include "live/LiveSnapshot.h"

#include <QString>

namespace tarvo {

class TrainFilter
{
public:
    TrainFilter() = default;
    // `location` and `motion` are box indexes (LiveData::Location, LiveData::Motion); another
    // value asks for nothing.
    TrainFilter(const QString &query, int location, int motion);

    // The search text, trimmed, is found in the name, the id text or the line, case ignored; the
    // location box asks for a positioned train or one that is not; the motion box for a measured
    // speed (available and not defaulted) above 0, exactly 0, or a speed not measured.
    bool matches(const TrainEntry &train) const;
    // True when every train passes: an empty search with both boxes on "all".
    bool keepsEveryTrain() const;

    bool operator==(const TrainFilter &) const = default;

private:
    QString needle; // lower case
    int location = int(LiveData::Location::AnyLocation);
    int motion = int(LiveData::Motion::AnyMotion);
};

} // namespace tarvo
