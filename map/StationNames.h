// Station names on the synoptic, at every scale: each station's name beside its tracks, placed in
// screen space against a collision grid, the stations with the most tracks first, over a halo of
// the ground. A name never covers the place of a station that comes before it, nor a named
// station's tracks; a station the find field chose is named first, whatever is there. A name
// that finds no room leaves a hover area over its station instead.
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
    static constexpr double kMarkSide = 4; // the place of a station that a later name must leave free
    static constexpr double kMaxBlocked = 160; // a named station's tracks up to this wide are kept clear of names
    static constexpr int kPointSize = 10;
    static constexpr double kHalo = 2;    // pixels of dark outline around the letters
    static constexpr double kGap = 3;     // pixels between a station's tracks and its name
    static constexpr double kMinHover = 14; // smallest side of a left-out station's hover area
    static constexpr double kSpacingX = 8;  // free pixels kept left and right of a name
    static constexpr double kSpacingY = 3;  // and above and below it
    static constexpr double kFurther = 22;  // the farther places above and below: past a symbol

    struct Station {
        QString name;
        double x = 0, y = 0;            // world centre of the station's track nodes
        double width = 0, height = 0;   // world extent of those nodes
        double textWidth = 0;
        int tracks = 0;
        std::uint64_t id = 0;
        bool drawn = true;              // false for a name made up from the id: hover only
        QImage sprite;                  // the name over its halo, made on first use
    };
    struct Placed {
        std::uint32_t station;
        QRectF rect; // item pixels, halo included
    };

    StationNames();

    // Reads the station places, ordered by their tracks (most first, the table's order between
    // equals); the table already read is kept. A station without a name of its own ("Gare " and
    // its id) is named on hover only.
    void update(const LiveTable<StationPlace> &places);
    // Places the names of the stations in view into `grid` at the first free place beside the
    // station's tracks (above, below, right, left, further above, further below), with some free
    // space around; the others in view get a hover area in `leftOut`. The station of id `found`
    // (0: none) is named first, even over what the grid holds.
    void place(const MapCamera &camera, QSizeF itemSize, LabelGrid &grid, std::vector<HitRegion> &leftOut,
               std::uint64_t found = 0);
    // Draws the names the last place() kept, in `palette`'s colours.
    void draw(QPainter &painter, qreal devicePixelRatio, const MapPalette &palette = MapPalette::standard());

    const std::vector<Station> &stations() const { return list; }
    const std::vector<Placed> &placedNames() const { return placed; }

private:
    QImage makeSprite(const Station &station, qreal ratio, const MapPalette &palette) const;

    QFont font;
    double ascent = 0;
    double textHeight = 0;
    LiveTable<StationPlace> source;
    std::vector<Station> list;
    std::vector<Placed> placed;
    qreal spriteRatio = 0;
    const MapPalette *spritePalette = nullptr;
    std::vector<std::uint32_t> order; // stations in view, found one first
};

} // namespace tarvo
