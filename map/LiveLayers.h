// The live layers of the synoptic, drawn over the base layer on every repaint straight from the
// snapshot's tables: the selected train's calculated path, its reservations, all occupations and the
// trains with their labels. Stale data is drawn dimmed.
#pragma once

#include "HitRegion.h"
#include "LabelGrid.h"
#include "MapCamera.h"
#include "MapPalette.h"
#include "UsageMarkerIndex.h"
#include "live/LiveSnapshot.h"

#include <QColor>
#include <QHash>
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
    static constexpr double kPathPenWidth = 3;
    static constexpr double kPathLineWidth = 2;
    static constexpr double kPathLineOpacity = 0.75;
    static constexpr double kStaleOpacity = 0.4; // trains of a map that is no longer live
    static constexpr double kMarkerPenWidth = 2;
    static constexpr double kReservationDiameter = 14;
    static constexpr double kOccupationSide = 8;
    static constexpr double kTrainRadius = 2.5;
    static constexpr double kSelectedTrainRadius = 5;
    static constexpr double kLabelMinScale = 0.025; // other trains' labels only above this scale
    static constexpr double kLiveMargin = 20;       // pixels around the item that are still drawn
    static constexpr int kLabelPointSize = 9;
    // Usage markers are drawn at their place to a 1/kMarkerPhases of a device pixel.
    static constexpr int kMarkerPhases = 4;

    // Draws `snapshot`, which must outlive the layers, in its own geometry.
    LiveLayers(QPainter &painter, const LiveSnapshot &snapshot, const MapCamera &camera, QSizeF itemSize);

    // The path as a gold line through its tracks' nodes with a gold dot on each, when asked for
    // and the path is live and current.
    void drawPath(bool showCalculatedPath);
    enum class Usage { Reservations, Occupations };
    // A marker on each node that the table of `usage` names, once per node and per pixel, when the
    // snapshot is live, current and that table available: squares of kOccupationSide for
    // occupations, circles of kReservationDiameter for reservations. `index` keeps the table's
    // nodes sorted by place across repaints.
    void drawUsageMarkers(UsageMarkerIndex &index, Usage usage);
    // Places train labels where `grid` has room: the selected train's (always asked for) when
    // `selectedOnly`, else the others' above kLabelMinScale, in table order. One label per node,
    // "+N" naming the other trains on it; below right of the dot, else above right.
    void placeTrainLabels(LabelGrid &grid, bool selectedOnly);
    // Trains at their track's node, the selected one larger, dimmed when the map is stale, with
    // the labels placed; a node whose label was left out gets a hover area over its dot in
    // `leftOut`, naming its trains.
    void drawTrains(std::vector<HitRegion> &leftOut);

    struct ShownTrain {
        const TrainEntry *train;
        std::uint32_t node;
        QPointF at;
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

    // "name · 37.5%": the fraction in percent with one decimal and a point, whatever the locale.
    static QString trainLabel(const TrainEntry &train);

private:
    void findTrains();

    QPainter &painter;
    const LiveSnapshot &snapshot;
    const NetworkGeometry &geometry;
    const MapCamera &camera;
    QSizeF size;
    bool trainsFound = false;
    std::vector<ShownTrain> shownTrains;
    QHash<std::uint32_t, int> trainsOnNode;
    QHash<std::uint32_t, PlacedLabel> trainLabels;
};

} // namespace tarvo
