// Station names on the synoptic: each station's name beside its tracks, placed in screen space
// against a collision grid, larger stations first, over a dark halo. A name that finds no room,
// or a view too wide for names, leaves a hover area over its station instead.
#pragma once

#include "HitRegion.h"
#include "LabelGrid.h"
#include "MapCamera.h"
#include "MapPalette.h"
#include "live/LiveSnapshot.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

class QPainter;

namespace tarvo {

class StationNames
{
public:
    // Below this scale stations lie closer on screen than a line of text (see the README), so a
    // name could be read as its neighbour's: names are shown on hover only.
    static constexpr double kMinScale = 0.01;
    static constexpr int kPointSize = 10;
    static constexpr double kHalo = 2;    // pixels of dark outline around the letters
    static constexpr double kGap = 3;     // pixels between a station's tracks and its name
    static constexpr double kMinHover = 14; // smallest side of a left-out station's hover area
    static constexpr double kSpacingX = 8;  // free pixels kept left and right of a name
    static constexpr double kSpacingY = 3;  // and above and below it
    static constexpr double kFurther = 22;  // the farther places above and below: past a symbol
    static inline const QColor kText = MapPalette::standard().stationName;
    static inline const QColor kHaloColor = MapPalette::standard().stationHalo;

    struct Station {
        QString name;
        double x = 0, y = 0;            // world centre of the station's track nodes
        double width = 0, height = 0;   // world extent of those nodes
        double textWidth = 0;
        bool drawn = true;              // false for a name made up from the id: hover only
        QImage sprite;                  // the name over its halo, made on first use
    };
    struct Placed {
        std::uint32_t station;
        QRectF rect; // item pixels, halo included
    };

    StationNames();

    // Reads the station places (larger stations first); the table already read is kept. A station
    // without a name of its own ("Gare " and its id) is named on hover only.
    void update(const LiveTable<StationPlace> &places);
    // Places the names of the stations in view into `grid` at the first free place beside the
    // station's tracks (above, below, right, left, further above, further below), with some free
    // space around; the others in view get a hover area in `leftOut`.
    void place(const MapCamera &camera, QSizeF itemSize, LabelGrid &grid, std::vector<HitRegion> &leftOut);
    // Draws the names the last place() kept.
    void draw(QPainter &painter, qreal devicePixelRatio);

    const std::vector<Station> &stations() const { return list; }
    const std::vector<Placed> &placedNames() const { return placed; }

private:
    QImage makeSprite(const Station &station, qreal ratio) const;

    QFont font;
    double ascent = 0;
    double textHeight = 0;
    LiveTable<StationPlace> source;
    std::vector<Station> list;
    std::vector<Placed> placed;
    qreal spriteRatio = 0;
};

} // namespace tarvo
