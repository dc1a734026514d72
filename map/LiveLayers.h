// The live layers of the synoptic, drawn over the base layer on every repaint straight from the
// live data map: the selected train's calculated path, its reservations, all occupations and the
// trains with their labels.
#pragma once

#include "MapCamera.h"
#include "MapGeometry.h"

#include <QColor>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

class QPainter;

namespace tarvo {

class LiveLayers
{
public:
    static inline const QColor kPath{0xe4, 0xbf, 0x50};
    static inline const QColor kReservation{0x65, 0xdb, 0x87};
    static inline const QColor kOccupation{0xff, 0x6b, 0x6b};
    static inline const QColor kTrain{0x86, 0xd8, 0xc9};
    static inline const QColor kSelectedTrain{0xff, 0xdf, 0x75};
    static inline const QColor kTrainLabel{0xf1, 0xee, 0xd6};
    static constexpr double kPathPenWidth = 3;
    static constexpr double kMarkerPenWidth = 2;
    static constexpr double kReservationDiameter = 14;
    static constexpr double kOccupationSide = 8;
    static constexpr double kTrainRadius = 2.5;
    static constexpr double kSelectedTrainRadius = 5;
    static constexpr double kLabelMinScale = 0.025; // other trains' labels only above this scale
    static constexpr double kLiveMargin = 20;       // pixels around the item that are still drawn
    static constexpr int kLabelPointSize = 9;

    LiveLayers(QPainter &painter, const QVariantMap &data, const MapGeometry &geometry, const MapCamera &camera,
               QSizeF itemSize);

    // Gold dots on the path's track nodes, when asked for and the path is live and current.
    void drawPath(bool showCalculatedPath);
    // One marker per entry of the list `listKey` when the map is live, current and `availableKey`
    // is true: squares of kOccupationSide, or circles of kReservationDiameter.
    void drawUsageMarkers(const QString &listKey, const QString &availableKey, const QColor &color, bool squares);
    // Trains at their track's node, the selected one larger; labels above kLabelMinScale.
    void drawTrains();

    // "name · 37.5%": the fraction in percent with one decimal and a point, whatever the locale.
    static QString trainLabel(const QVariantMap &train);

private:
    // Screen point of the node of a `track` value when it lies within kLiveMargin of the item.
    std::optional<QPointF> livePoint(const QVariant &track) const;

    QPainter &painter;
    const QVariantMap &data;
    const MapGeometry &geometry;
    const MapCamera &camera;
    QSizeF size;
};

} // namespace tarvo
