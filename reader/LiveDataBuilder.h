// Builds the full live data map from one captured snapshot.
#pragma once

#include "BuildMemory.h"
#include "ViewRequest.h"
#include "sdk/Snapshot.h"

#include <QElapsedTimer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo {

class LiveDataBuilder
{
public:
    static constexpr int kTracksPerPage = 500;

    LiveDataBuilder(const Snapshot &snapshot, std::uint32_t pid, const ViewRequest &request);
    // Shares with the previous build what `memory` holds of it wherever the records are the same,
    // and leaves this build in `memory` for the next one.
    LiveDataBuilder(const SnapshotPtr &snapshot, std::uint32_t pid, const ViewRequest &request, BuildMemory &memory);

    // `clock` was started before the capture: its reading at the end becomes "captureMs".
    QVariantMap build(const QElapsedTimer &clock);

    // French name of a signal kind code ("Inconnu" for every code without a name).
    static QString kindName(std::int32_t kind);

private:
    static constexpr std::uint32_t npos = 0xffffffffu;

    // Position of the first track record with this id, npos when the id is not a track.
    std::uint32_t trackSlot(std::uint64_t trackId) const;
    // The slot of the track record at `position` (its own position unless an id repeats).
    std::uint32_t slotOfTrackAt(std::size_t position) const;
    // formatId of a track id, made once per track.
    QString trackText(std::uint64_t trackId, std::uint32_t slot);
    QString trainText(std::uint64_t trainId);

    void buildStations();
    // "mapStations": per station with tracks in the geometry, the centre of its tracks' nodes and
    // their extent, larger stations (more nodes) first.
    void buildStationPlaces();
    void buildTrains();
    void groupSignals();
    void filterAndPage();
    void collectPageTrains();
    void buildSignals();
    QVariantList buildTrackMaps();
    // Every record, or only those of `onlyTrain` when it is given; shares the entries of the same
    // records at the same positions in `previousRecords`, made as `previousEntries`.
    QVariantList usageEntries(const std::vector<TrackUsageRecord> &records, const TrainRecord *onlyTrain,
                              const std::vector<TrackUsageRecord> *previousRecords,
                              const QVariantList *previousEntries);

    void keepForNextBuild();

    const Snapshot &snapshot;
    const std::uint32_t pid;
    const ViewRequest request;

    // Sharing with the previous build: `memory` receives this build at its end; `previous` is what
    // the last build left, `before` the snapshot it was made from (null: nothing to share).
    BuildMemory *memory = nullptr;
    SnapshotPtr snapshotHolder;
    BuildMemory previous;
    const Snapshot *before = nullptr;

    std::vector<QString> trackTexts; // per track slot, filled on first use
    std::vector<QString> trainTexts; // per train position

    QHash<std::uint64_t, QString> stationNames;
    QVariantList stations;
    QVariantList stationPlaces;

    QVariantList trains;
    std::vector<std::uint32_t> trainSlots;        // per train: its track's slot, npos when none
    std::vector<std::uint32_t> trainsOnSlot;      // per track slot: positioned trains standing on it
    std::uint32_t firstPositionedTrain = npos;
    int positionedCount = 0;

    std::vector<std::uint32_t> signalSlots;  // per signal: its track's slot, npos when none
    std::vector<std::uint32_t> signalsOnSlot; // per track slot

    int filteredCount = 0;
    int page = 0;
    int pages = 1;
    std::vector<std::uint32_t> pageTracks;     // table positions of the tracks of the page
    std::vector<std::uint32_t> listOfSlot;     // per track slot: index into the page's lists, npos
    std::vector<QVariantList> pageTrainLists;  // per distinct track id of the page
    std::vector<QVariantList> pageSignalLists;

    QVariantList mapSignals;
    QHash<std::uint32_t, QVariant> pageSignals;
    std::optional<QVariantList> occupations;
    QByteArray geometry;
    int baliseCount = 0;
    int signalStateCount = 0;
    int signalTextureCount = 0;
};

// Builds the map of `snapshot` as seen by `request` (see LiveDataBuilder).
QVariantMap buildLiveDataMap(const Snapshot &snapshot, std::uint32_t pid, const ViewRequest &request,
                             const QElapsedTimer &clock);
// The same, sharing the values of the build `memory` holds and leaving this one in it.
QVariantMap buildLiveDataMap(const SnapshotPtr &snapshot, std::uint32_t pid, const ViewRequest &request,
                             const QElapsedTimer &clock, BuildMemory &memory);

} // namespace tarvo
