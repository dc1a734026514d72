// What one build of the live data map leaves for the next one.
#pragma once

#include "sdk/Snapshot.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo {

// Between two captures a quarter of a second apart most records do not change: stations never,
// most signals keep their state and image. The next build compares its records with `snapshot`
// (the records the values below were made from) and shares every value whose records are the
// same instead of making it again, so that it allocates only for what changed and the new map
// shares most of its memory with the previous one. Values are implicitly shared and never
// modified once made, so sharing them with maps other threads hold is safe.
struct BuildMemory {
    SnapshotPtr snapshot;

    QVariantList stations;
    QHash<std::uint64_t, QString> stationNames;
    QVariantList stationPlaces; // "mapStations"
    QVariantList trains;     // one train map per train record, in table order
    QVariantList mapSignals; // one entry per signal record, in table order
    QHash<std::uint32_t, QVariant> pageSignals; // the track-signal maps of the page, by signal position
    std::optional<QVariantList> occupations; // one entry per occupation record, when the table was present
    QByteArray geometry;

    // formatId texts by table position, made on first use.
    std::vector<QString> trackTexts;
    std::vector<QString> trainTexts;

    // Working arrays, kept for their memory only.
    std::vector<std::uint32_t> trainSlots, trainsOnSlot, signalSlots, signalsOnSlot, listOfSlot;
};

} // namespace tarvo
