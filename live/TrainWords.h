// A train said in words, as a player reads it on its card, in the waiting list and under the
// pointer on the map: its name, speed, why it waits and for how long. Built on WaitText.
#pragma once

#include "LiveSnapshot.h"

#include <QString>

namespace tarvo::TrainWords {

// How long the train has stood at the snapshot's moment: "depuis 3 min 05 s"; empty when the
// moment or the start is not known.
QString waited(const LiveSnapshot &snapshot, const TrainWait &wait);

// The distance to what holds it: "à 120 m", "à 1,2 km"; empty when the geometry gives none.
QString distance(const TrainWait &wait);

// The train's wait in `snapshot`, null when it is not stopped there. Looks through the table.
const TrainWait *findWait(const LiveSnapshot &snapshot, std::uint64_t trainId);

// One line: "TER 880243 · à l’arrêt · Arrêt au signal · depuis 3 min 05 s", or name and speed
// for a train that does not wait.
QString summary(const LiveSnapshot &snapshot, const TrainEntry &train);

} // namespace tarvo::TrainWords
