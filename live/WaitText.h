// The words that tell why a train waits and how long, the same on its card, the map's label,
// the waiting list, the alerts and the web view.
#pragma once

#include "LiveSnapshot.h"

#include <QString>

#include <functional>

namespace tarvo::WaitText {

// One name per train, the same everywhere: its name, else its line, else its id.
QString trainName(const TrainEntry &train);
// The train of `trainId` in `snapshot` by trainName(), its id when it is not in the table.
QString trainName(const LiveSnapshot &snapshot, std::uint64_t trainId);

// The cause in a few words: "À quai · Bréhal", "Arrêt au signal", "Voie occupée par TER 880243",
// "Itinéraire réservé par …", "Interblocage", "Arrêté sans cause visible".
QString reason(const LiveSnapshot &snapshot, const TrainWait &wait);
// The same with the blocking train named by `trainNameOf` (its trainName() from a train id), for a
// caller that finds trains by id faster than a pass over the table.
QString reason(const TrainWait &wait, const std::function<QString(std::uint64_t trainId)> &trainNameOf);

// A waited time: "12 s", "3 min 05 s", "1 h 02 min".
QString duration(qint64 milliseconds);

// The speed as shown: "64 km/h" measured, "≈ 40 km/h" estimated, "à l’arrêt" standing,
// "Vitesse non mesurée" when neither is known.
QString speed(const TrainEntry &train);
// Whether two trains show the same speed(), without making the texts.
bool sameSpeed(const TrainEntry &a, const TrainEntry &b);

// The alert's text: "Attente longue : …", "Interblocage : A, B, C", "Arrêt sans cause visible : …".
QString alert(const LiveSnapshot &snapshot, const WaitAlert &alert);

} // namespace tarvo::WaitText
