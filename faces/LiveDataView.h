// What the documents show of the Backend's live snapshot: the header's values as properties, the
// stations as a list for the station box. The models read the snapshot's tables through
// snapshot(), and the map item gets the snapshot itself (MapFeed).
#pragma once

#include "SourceLink.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "backend/Backend.h"
#include "live/LiveSnapshot.h"

namespace tarvo {

class LiveDataView : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tarvo::Backend *source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    // Every value below follows the snapshot and is notified by `changed`.
    // The key-level face of the snapshot, made on each read (diagnostics only).
    Q_PROPERTY(QVariantMap map READ map NOTIFY changed FINAL)
    Q_PROPERTY(bool live READ live NOTIFY changed FINAL)
    // The tables are the last live picture, no longer current: the game stopped answering (closed,
    // frozen, a capture failed) or the captures are late.
    Q_PROPERTY(bool frozen READ frozen NOTIFY changed FINAL)
    Q_PROPERTY(QString status READ status NOTIFY changed FINAL)
    // The SDK's own text of the last error, beside the French status; empty when there is none.
    Q_PROPERTY(QString statusDetail READ statusDetail NOTIFY changed FINAL)
    Q_PROPERTY(QString updated READ updated NOTIFY changed FINAL) // "HH:mm:ss.zzz" of the last capture
    Q_PROPERTY(int trainCount READ trainCount NOTIFY changed FINAL)
    Q_PROPERTY(int trackCount READ trackCount NOTIFY changed FINAL)
    Q_PROPERTY(int stationCount READ stationCount NOTIFY changed FINAL)
    Q_PROPERTY(int signalCount READ signalCount NOTIFY changed FINAL)
    Q_PROPERTY(int baliseCount READ baliseCount NOTIFY changed FINAL)
    Q_PROPERTY(double captureMs READ captureMs NOTIFY changed FINAL) // capture and conversion, milliseconds
    Q_PROPERTY(int page READ page NOTIFY changed FINAL)   // from 0
    Q_PROPERTY(int pages READ pages NOTIFY changed FINAL) // at least 1
    Q_PROPERTY(int filteredCount READ filteredCount NOTIFY changed FINAL) // tracks of the scope, all pages
    Q_PROPERTY(QString selectedTrainId READ selectedTrainId NOTIFY changed FINAL) // an id text, or empty
    Q_PROPERTY(QString selectedTrackId READ selectedTrackId NOTIFY changed FINAL) // an id text, or empty
    Q_PROPERTY(QString selectedTrain READ selectedTrain NOTIFY changed FINAL)
    Q_PROPERTY(bool usageStale READ usageStale NOTIFY changed FINAL)
    Q_PROPERTY(bool reservationsAvailable READ reservationsAvailable NOTIFY changed FINAL)
    Q_PROPERTY(int reservationCount READ reservationCount NOTIFY changed FINAL)
    Q_PROPERTY(bool occupationsAvailable READ occupationsAvailable NOTIFY changed FINAL)
    Q_PROPERTY(int occupationCount READ occupationCount NOTIFY changed FINAL)
    Q_PROPERTY(bool pathAvailable READ pathAvailable NOTIFY changed FINAL)
    Q_PROPERTY(int pathSize READ pathSize NOTIFY changed FINAL) // tracks of the calculated path
    // { id, name, folded }, sorted by name as a reader sorts (accents and case aside). Notified
    // only when the list really changes, so that a box showing it keeps its state.
    Q_PROPERTY(QVariantList stations READ stations NOTIFY stationsChanged FINAL)

public:
    explicit LiveDataView(QObject *parent = nullptr);

    Backend *source() const { return sourceLink.get(); }
    void setSource(Backend *source);

    QVariantMap map() const;
    // The snapshot shown, shared with the source.
    const LiveSnapshotPtr &snapshot() const { return current; }

    bool live() const;
    bool frozen() const;
    QString status() const;
    QString statusDetail() const;
    QString updated() const;
    int trainCount() const;
    int trackCount() const;
    int stationCount() const;
    int signalCount() const;
    int baliseCount() const;
    double captureMs() const;
    int page() const;
    int pages() const;
    int filteredCount() const;
    QString selectedTrainId() const;
    QString selectedTrackId() const;
    QString selectedTrain() const;
    bool usageStale() const;
    bool reservationsAvailable() const;
    int reservationCount() const;
    bool occupationsAvailable() const;
    int occupationCount() const;
    bool pathAvailable() const;
    int pathSize() const;
    QVariantList stations() const { return currentStations; }

signals:
    void sourceChanged();
    void changed();
    void stationsChanged();

private:
    void reload();
    const LiveHeader &header() const { return current->header; }

    SourceLink<Backend> sourceLink;
    LiveSnapshotPtr current;
    LiveTable<StationEntry> listedStations = emptyLiveTable<StationEntry>(); // the table `currentStations` was made from
    QVariantList currentStations;
};

} // namespace tarvo
