// The keys of the live data map and of its entries, one constant per key: the reader writes them,
// the Backend rewrites some, the documents and the map item read them. The text of a key is
// its name unless noted; a key that two kinds of entry share is one constant.
#pragma once

#include <QString>

// Constants made from literals: copying one into a map costs no allocation and no reference count.
// Read them at run time only, never from another namespace-scope initializer (their order across
// files is not fixed).
namespace tarvo::key {

// The map itself.
inline const QString status = QStringLiteral("status");         // text: "Connecté · PID …", an error, …
inline const QString statusDetail = QStringLiteral("statusDetail"); // the SDK's own text of the last error, or none
inline const QString live = QStringLiteral("live");             // bool: the lists come from a capture
inline const QString updated = QStringLiteral("updated");       // text "HH:mm:ss.zzz" of the build, or empty
inline const QString captureMs = QStringLiteral("captureMs");   // qint64: capture plus build, milliseconds
inline const QString viewRevision = QStringLiteral("viewRevision"); // qulonglong: the view the map was built for
inline const QString tracks = QStringLiteral("tracks");         // list of track entries: the page
inline const QString trains = QStringLiteral("trains");         // list of train entries (also a track entry's trains)
inline const QString stations = QStringLiteral("stations");     // list of station entries
inline const QString mapStations = QStringLiteral("mapStations"); // list of station-place entries, largest first
inline const QString trackCount = QStringLiteral("trackCount");
inline const QString stationCount = QStringLiteral("stationCount");
inline const QString signalCount = QStringLiteral("signalCount");
inline const QString trainCount = QStringLiteral("trainCount");
inline const QString baliseCount = QStringLiteral("baliseCount");
inline const QString positionedCount = QStringLiteral("positionedCount");
inline const QString signalStateCount = QStringLiteral("signalStateCount");
inline const QString signalTextureCount = QStringLiteral("signalTextureCount");
inline const QString page = QStringLiteral("page");             // int, from 0
inline const QString pages = QStringLiteral("pages");           // int, at least 1
inline const QString filteredCount = QStringLiteral("filteredCount"); // tracks of the scope, all pages
inline const QString mapGeometry = QStringLiteral("mapGeometry"); // bytes: the node records as the SDK lays them out
inline const QString mapSignals = QStringLiteral("mapSignals"); // list of map-signal entries, every signal
inline const QString mapPath = QStringLiteral("mapPath");       // list of track id texts
inline const QString pathAvailable = QStringLiteral("pathAvailable");
inline const QString pathSize = QStringLiteral("pathSize");
inline const QString pathStale = QStringLiteral("pathStale");
inline const QString mapReservations = QStringLiteral("mapReservations"); // usage entries of the selected train
inline const QString mapOccupations = QStringLiteral("mapOccupations");   // usage entries of every train
inline const QString reservationsAvailable = QStringLiteral("reservationsAvailable");
inline const QString occupationsAvailable = QStringLiteral("occupationsAvailable");
inline const QString usageStale = QStringLiteral("usageStale");
inline const QString selectedTrainId = QStringLiteral("selectedTrainId"); // id text, or empty
inline const QString selectedTrackId = QStringLiteral("selectedTrackId"); // id text, or empty
inline const QString selectedTrain = QStringLiteral("selectedTrain");     // the selected train's name

// Entries (station, train, track, track signal, map signal, usage).
inline const QString id = QStringLiteral("id");                 // id text (formatId)
inline const QString name = QStringLiteral("name");
inline const QString line = QStringLiteral("line");
inline const QString speed = QStringLiteral("speed");           // km/h
inline const QString speedAvailable = QStringLiteral("speedAvailable");
inline const QString speedDefaulted = QStringLiteral("speedDefaulted");
inline const QString positioned = QStringLiteral("positioned");
inline const QString track = QStringLiteral("track");           // id text of a track
inline const QString fraction = QStringLiteral("fraction");     // 0 to 1 along the track
inline const QString direction = QStringLiteral("direction");   // int, its sign is the direction
inline const QString stationId = QStringLiteral("stationId");
inline const QString station = QStringLiteral("station");       // a track's station name, "Hors gare" outside
inline const QString limit = QStringLiteral("limit");           // km/h
inline const QString trackSignals = QStringLiteral("signals");  // a track's signal entries ("signals" is a Qt macro)
inline const QString kind = QStringLiteral("kind");             // French kind name
inline const QString balise = QStringLiteral("balise");
inline const QString marker = QStringLiteral("marker");
inline const QString aspect = QStringLiteral("aspect");         // see signalAspect
inline const QString specificState = QStringLiteral("specificState");
inline const QString stateAvailable = QStringLiteral("stateAvailable");
inline const QString texturePath = QStringLiteral("texturePath");
inline const QString textureUrl = QStringLiteral("textureUrl");
inline const QString textureState = QStringLiteral("textureState"); // the native state, 0 without one
inline const QString train = QStringLiteral("train");           // id text of a usage entry's train
inline const QString begin = QStringLiteral("begin");
inline const QString end = QStringLiteral("end");
// A station place (mapStations): where the station's track nodes lie, in world units, and how many
// nodes it has, under `tracks`.
inline const QString x = QStringLiteral("x");                   // mean position of its nodes
inline const QString y = QStringLiteral("y");
inline const QString width = QStringLiteral("width");           // extent of its nodes
inline const QString height = QStringLiteral("height");

} // namespace tarvo::key
