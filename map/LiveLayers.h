// The live layers of the synoptic, drawn over the base layer on every repaint straight from the
// snapshot's tables, as a signal box's panel shows them: the selected train's calculated path, its
// reservations and every train's occupations light the tracks' sections along their length; the
// trains stand on their tracks at their place, above everything else, with their labels; a
// waiting train is joined by a line to what holds it. Stale data is drawn dimmed.
#pragma once

#include "HitRegion.h"
#include "LabelGrid.h"
#include "MapCamera.h"
#include "MapPalette.h"
#include "TrackExtents.h"
#include "TrainIndex.h"
#include "TrainMarks.h"
#include "UsageMarkerIndex.h"
#include "live/LiveSnapshot.h"

#include <QColor>
#include <QHash>
#include <QLineF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

namespace tarvo {

class LiveLayers
{
public:
    static inline const QColor kPath = MapPalette::standard().path;
    static inline const QColor kReservation = MapPalette::standard().reservation;
    static inline const QColor kOccupation = MapPalette::standard().occupation;
    static inline const QColor kTrain = MapPalette::standard().train;
    static inline const QColor kSelectedTrain = MapPalette::standard().selectedTrain;
    static inline const QColor kTrainLabel = MapPalette::standard().trainLabel;
    // Widths of the lit sections, widest under: a track both reserved and occupied shows both.
    static constexpr double kPathWidth = 9;
    static constexpr double kReservationWidth = 6.5;
    static constexpr double kOccupationWidth = 4;
    static constexpr double kBlockerWidth = 1.6;
    static constexpr double kStaleOpacity = 0.4; // trains of a map that is no longer live
    static constexpr double kLabelMinScale = 0.025; // other trains' labels only above this scale
    static constexpr double kLiveMargin = 20;       // pixels around the item that are still drawn
    static constexpr int kLabelPointSize = 9;
    // A lit section shorter than this on screen is drawn as one round stamp at its middle.
    static constexpr double kStampBelow = 2;
    // A straight piece of a section up to this long is drawn from a kept image of a stroke of its
    // length and direction (to kPieceSteps per turn), placed to the whole device pixel: a network
    // of short sections costs an image copy each.
    static constexpr int kPieceStampUpTo = 14;
    static constexpr int kPieceSteps = 64;
    // Stamps are drawn at their place to a 1/kMarkerPhases of a device pixel.
    static constexpr int kMarkerPhases = 4;

    // What the layers keep from one paint to the next: the tracks' extents, the trains and their
    // waits by id with their places and labels, the train marks' images and the signals by id.
    // One memory serves one thread.
    struct Memory {
        TrackExtents extents;
        TrainIndex trains;
        TrainMarks marks;
        LiveTable<LiveSignal> signalSource;
        QHash<std::uint64_t, std::uint32_t> signalById;
        // Strokes of short pieces by colour, width, direction and length, for one pixel ratio.
        QHash<quint64, QImage> pieceStamps;
        qreal pieceRatio = 0;
    };

    // Draws `snapshot`, which must outlive the layers, in its own geometry and in `palette`;
    // `memory` (kept by the caller across paints, or none) must outlive them too.
    LiveLayers(QPainter &painter, const LiveSnapshot &snapshot, const MapCamera &camera, QSizeF itemSize,
               const MapPalette &palette = MapPalette::standard(), Memory *memory = nullptr);
    ~LiveLayers();
    LiveLayers(const LiveLayers &) = delete;
    LiveLayers &operator=(const LiveLayers &) = delete;

    // The path as a gold stroke along its tracks' sections, when asked for and the path is live
    // and current.
    void drawPath(bool showCalculatedPath);
    enum class Usage { Reservations, Occupations };
    // The section of each track that the table of `usage` names lit along its length (the part
    // its entries cover), once per track however many entries, when the snapshot is live,
    // current and that table available. `index` keeps the table's tracks sorted by place across
    // repaints.
    void drawUsageMarkers(UsageMarkerIndex &index, Usage usage);
    // Lines from waiting trains to what holds them (the blocking train's mark, or the signal's
    // place): the selected train's always, every waiting train's when `allWaits`.
    void drawBlockers(bool allWaits);
    // Places train labels where `grid` has room: the selected train's (always asked for) when
    // `selectedOnly`, else the others' above kLabelMinScale, in table order. One label per node,
    // "+N" naming the other trains on it; below right of the mark, else above right.
    void placeTrainLabels(LabelGrid &grid, bool selectedOnly);
    // Trains at their place on their track, the selected one larger and ringed, dimmed when the
    // map is stale, with the labels placed; a node whose label was left out gets a hover area over
    // its marks in `leftOut`, naming its trains.
    void drawTrains(std::vector<HitRegion> &leftOut);

    struct ShownTrain {
        const TrainEntry *train;
        std::uint32_t position; // in the train table
        std::uint32_t node;
        QPointF at;     // the mark's centre
        QPointF along;  // screen direction of increasing fraction
        bool selected;
    };
    struct PlacedLabel {
        QString text;
        QPointF baseline;
        QRectF rect; // the text's box, when shown
        bool shown;
    };
    // Positioned trains within kLiveMargin of the item, the selected one first.
    const std::vector<ShownTrain> &trainsInView();
    // Labels by node, as placed so far.
    const QHash<std::uint32_t, PlacedLabel> &trainLabelsPlaced() const { return trainLabels; }

    // Whether the map is live but its overlays were declared stale.
    bool isStale() const;

    // "TER 880243 · 64 km/h", "… · à l’arrêt", or for a waiting train its reason and how long
    // ("… · Voie occupée par IC 12 · 3 min 05 s"), the train named by its name, line or id.
    static QString trainLabel(const LiveSnapshot &snapshot, const TrainEntry &train);
    // The screen place of a train's mark and its track's direction there; nothing when the train
    // is not positioned on a known track.
    static std::optional<std::pair<QPointF, QPointF>> trainPlace(const TrainEntry &train, const TrackExtents &extents,
                                                                 const MapCamera &camera, QSizeF itemSize);

private:
    void findTrains();
    // Strokes `lines` and stamps `dots` in `colour` at `width`.
    void strokeSections(const std::vector<QLineF> &lines, const std::vector<QPointF> &dots, const QColor &colour,
                        double width);
    // Draws the short ones of `lines` from kept stamps and leaves the others in it.
    void stampShortPieces(std::vector<QLineF> &lines, const QColor &colour, double width);
    // The screen lines of a part of `node`'s section; adds a dot instead when it is too short.
    void addSection(std::uint32_t node, double begin, double end, std::vector<QLineF> &lines,
                    std::vector<QPointF> &dots) const;
    const TrackExtents &extents() const { return memory->extents; }
    // The trains of the snapshot by id, brought to its tables on first use in a paint.
    TrainIndex &trainIndex();

    QPainter &painter;
    const LiveSnapshot &snapshot;
    const NetworkGeometry &geometry;
    const MapCamera &camera;
    QSizeF size;
    const MapPalette &palette;
    Memory *memory;
    std::unique_ptr<Memory> ownMemory;
    bool trainsFound = false;
    bool trainsIndexed = false;
    std::vector<ShownTrain> shownTrains;
    QHash<std::uint32_t, int> trainsOnNode;
    QHash<std::uint32_t, PlacedLabel> trainLabels;
};

} // namespace tarvo
