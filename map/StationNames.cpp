/*
 * Finds room for station names in screen space and paints them from cached images. update copies
 * the usable places, measures their names and sorts them by track count; place walks those in
 * view, keeps a rectangle for each name that fits and hands out hover regions for the others; draw
 * paints the kept rectangles. Kept rectangles refer to stations by list position, so update comes
 * before place, and place before draw.
 */
#include "StationNames.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarvo {

StationNames::StationNames() : font(MapPalette::standard().fontFamily)
{
    font.setPointSize(kPointSize);
    font.setWeight(QFont::DemiBold);
    // The metrics are taken after size and weight are set, since both change them; the label's
    // height and the baseline in the sprite come from here.
    const QFontMetricsF metrics(font);
    ascent = metrics.ascent();
    textHeight = metrics.ascent() + metrics.descent();
}

void StationNames::update(const LiveTable<StationPlace> &places)
{
    if (places == source)
        return;
    source = places;
    list.clear();
    // The kept names point into the old list by position, so they go together with it.
    placed.clear();
    list.reserve(places->size());
    const QFontMetricsF metrics(font);
    for (const StationPlace &place : *places) {
        Station station;
        station.name = place.name;
        station.x = place.x;
        station.y = place.y;
        // With 0.0 as the first argument, a negative or NaN extent becomes 0 and the station stays
        // as a point; an infinite one is dropped by the check below.
        station.width = std::max(0.0, place.width);
        station.height = std::max(0.0, place.height);
        if (station.name.isEmpty() || !std::isfinite(station.x) || !std::isfinite(station.y)
            || !std::isfinite(station.width) || !std::isfinite(station.height))
            continue;
        station.drawn = place.named;
        station.tracks = place.tracks;
        station.id = place.id;
        station.textWidth = metrics.horizontalAdvance(station.name);
        list.push_back(std::move(station));
    }
    std::stable_sort(list.begin(), list.end(), [](const Station &a, const Station &b) { return a.tracks > b.tracks; });
}

void StationNames::place(const MapCamera &camera, QSizeF itemSize, LabelGrid &grid, std::vector<HitRegion> &leftOut,
                         std::uint64_t found)
{
    placed.clear();
    const QRectF item(QPointF(0, 0), itemSize);
    const double labelHeight = textHeight + 2 * kHalo;
    // The stations in view, the found one first.
    order.clear();
    for (std::uint32_t i = 0; i < list.size(); ++i) {
        const Station &station = list[i];
        const QPointF centre = camera.worldToScreen(station.x, station.y, itemSize);
        const double halfWidth = station.width * camera.viewScale / 2;
        const double halfHeight = station.height * camera.viewScale / 2;
        // The padding gives a station without extent a rectangle of 28 by 28 pixels, as an empty
        // one would intersect nothing. It also keeps a station just outside the edge whose hover
        // area may reach in.
        if (!QRectF(centre.x() - halfWidth - kMinHover, centre.y() - halfHeight - kMinHover,
                    2 * (halfWidth + kMinHover), 2 * (halfHeight + kMinHover))
                 .intersects(item))
            continue;
        // The others keep the list's order, so stations with more tracks choose their places
        // earlier.
        if (found != 0 && station.id == found)
            order.insert(order.begin(), i);
        else
            order.push_back(i);
    }
    // The places of the stations already looked at: a later, smaller station's name leaves them free.
    LabelGrid marks(itemSize);
    // The places of the stations named: a station on one of them would read as that one.
    LabelGrid namedMarks(itemSize);
    for (const std::uint32_t i : order) {
        const Station &station = list[i];
        const QPointF centre = camera.worldToScreen(station.x, station.y, itemSize);
        const double halfWidth = station.width * camera.viewScale / 2;
        const double halfHeight = station.height * camera.viewScale / 2;
        const QRectF tracks(centre.x() - halfWidth, centre.y() - halfHeight, 2 * halfWidth, 2 * halfHeight);
        const QRectF mark(centre.x() - kMarkSide / 2, centre.y() - kMarkSide / 2, kMarkSide, kMarkSide);
        const double labelWidth = station.textWidth + 2 * kHalo;
        // The halo is part of the label: a text 60 pixels wide makes a label of 64, centred on the
        // station.
        const double left = centre.x() - labelWidth / 2;
        // Beside the station's tracks: above, below, right, left, then a little further above
        // and below (clear of the signals standing at the station).
        const QRectF above(left, tracks.top() - kGap - labelHeight, labelWidth, labelHeight);
        // With the tracks ending at y 100, this label starts at 103 and its further place at 125.
        const QRectF below(left, tracks.bottom() + kGap, labelWidth, labelHeight);
        const double middle = centre.y() - labelHeight / 2;
        const std::array<QRectF, 6> candidates{
            above,
            below,
            QRectF(tracks.right() + kGap + kSpacingX, middle, labelWidth, labelHeight),
            QRectF(tracks.left() - kGap - kSpacingX - labelWidth, middle, labelWidth, labelHeight),
            above.translated(0, -kFurther),
            below.translated(0, kFurther)};
        const bool first = found != 0 && station.id == found && &i == &order.front();
        bool named = false;
        for (const QRectF &candidate : candidates) {
            // This does not depend on the candidate: a station whose name is not to be drawn, or
            // whose mark lies on that of a named one, tries no place and goes on to the hover
            // region.
            if (!station.drawn || (!first && !namedMarks.isFree(mark)))
                break;
            // A name cut by the item's edge reads as another name: only whole names.
            if (!item.contains(candidate))
                continue;
            // The grid is asked for, and then blocked with, the name and its spacing, while the
            // marks are tested against the bare label.
            const QRectF room = candidate.adjusted(-kSpacingX, -kSpacingY, kSpacingX, kSpacingY);
            if (!first && (!marks.isFree(candidate) || !grid.isFree(room)))
                continue;
            grid.block(room);
            placed.push_back({i, candidate});
            named = true;
            break;
        }
        // The mark is blocked only after the station's own places were tried, so it cannot refuse
        // its own name. Stations left unnamed block theirs too.
        marks.block(mark);
        if (named) {
            // Both sides must be within kMaxBlocked for the tracks to be blocked whole: tracks of
            // 200 by 10 pixels block just the 4 by 4 mark.
            namedMarks.block(mark);
            // Its tracks stay readable: no later name lies across them (a station spread over
            // much of the view would leave no room for anything: its place only).
            grid.block(tracks.width() <= kMaxBlocked && tracks.height() <= kMaxBlocked ? tracks.adjusted(-1, -1, 1, 1)
                                                                                       : mark);
            continue;
        }
        // Each side grows on its own around the same centre: tracks of 5 by 40 pixels get an area
        // of 14 by 40.
        const double hoverWidth = std::max(tracks.width(), kMinHover);
        const double hoverHeight = std::max(tracks.height(), kMinHover);
        leftOut.push_back({QRectF(centre.x() - hoverWidth / 2, centre.y() - hoverHeight / 2, hoverWidth, hoverHeight),
                           station.name});
    }
}

// Strokes the letters' outlines with a pen twice the halo's width, then fills them. Half of the
// pen falls inside the letters and is covered by the fill, so kHalo pixels remain visible around
// them; filling first would thin the letters.
QImage StationNames::makeSprite(const Station &station, qreal ratio, const MapPalette &palette) const
{
    // The extra pixel makes up for rounding down: 64 by 20 at ratio 1.5 gives an image of 97 by 31
    // device pixels.
    const QSizeF size(station.textWidth + 2 * kHalo, textHeight + 2 * kHalo);
    QImage image((size * ratio).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so that the drawing below works in item pixels at any
    // ratio.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath text;
    // addText takes the baseline, hence the ascent below the upper halo.
    text.addText(QPointF(kHalo, kHalo + ascent), font, station.name);
    painter.strokePath(text, QPen(palette.stationHalo, 2 * kHalo, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(text, palette.stationName);
    return image;
}

void StationNames::draw(QPainter &painter, qreal devicePixelRatio, const MapPalette &palette)
{
    // Sprites hold both resolution and colours, so a change of either drops them all. The palette
    // is told apart by its address; the pointer is compared and not read through.
    if (devicePixelRatio != spriteRatio || &palette != spritePalette) {
        for (Station &station : list)
            station.sprite = QImage();
        spriteRatio = devicePixelRatio;
        spritePalette = &palette;
    }
    for (const Placed &name : placed) {
        Station &station = list[name.station];
        if (station.sprite.isNull())
            station.sprite = makeSprite(station, devicePixelRatio, palette);
        // Whole device pixels keep the letters as sharp as they were drawn.
        const QPointF at(std::round(name.rect.left() * devicePixelRatio) / devicePixelRatio,
                         std::round(name.rect.top() * devicePixelRatio) / devicePixelRatio);
        // At ratio 2 a left edge of 10.3 is 20.6 device pixels, rounded to 21 and drawn at 10.5.
        painter.drawImage(at, station.sprite);
    }
}

} // namespace tarvo
