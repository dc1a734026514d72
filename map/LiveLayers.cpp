/*
 * Paints the live part of the map from one snapshot: the calculated path, occupied and reserved
 * sections, lines from waiting trains to their blockers, and train marks with labels. addSection()
 * turns sections into screen lines or dots; stampShortPieces() copies the short lines from cached
 * images and strokeSections() draws the rest. The trains in view are found once, on first need,
 * and shared by label placement and drawing. placeTrainLabels() has to run before drawTrains(),
 * which draws the placed labels and gives nodes without one a hover area. Indexes and stamps live
 * in a Memory that a caller can keep between paints.
 */
#include "LiveLayers.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvo {

namespace {

// One font both measures the labels in placeTrainLabels() and draws them in drawTrains(), so that
// a label's box fits its text.
QFont labelFont(const MapPalette &palette)
{
    QFont font(palette.fontFamily);
    font.setPointSize(LiveLayers::kLabelPointSize);
    return font;
}

bool finitePoint(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// The screen direction of a world direction (y grows upwards in the world).
QPointF onScreen(QPointF worldDirection)
{
    return {worldDirection.x(), -worldDirection.y()};
}

} // namespace

// The snapshot must hold a geometry, since it is dereferenced here without a test.
LiveLayers::LiveLayers(QPainter &painter, const LiveSnapshot &snapshot, const MapCamera &camera, QSizeF itemSize,
                       const MapPalette &palette, Memory *memory)
    : painter(painter), snapshot(snapshot), geometry(*snapshot.geometry), camera(camera), size(itemSize),
      palette(palette), memory(memory)
{
    // The parameter hides the member of the same name, hence this->. Without a caller's memory the
    // layers make their own, and its indexes and stamps are lost with this object.
    if (!this->memory) {
        ownMemory = std::make_unique<Memory>();
        this->memory = ownMemory.get();
    }
    // Brought up to date before anything else, as the train index and the section drawing both
    // read the track extents.
    this->memory->extents.update(snapshot.geometry);
}

LiveLayers::~LiveLayers() = default;

// The index is brought up to date on the first call only, so a paint that needs no train does not
// pay for it.
TrainIndex &LiveLayers::trainIndex()
{
    if (!trainsIndexed) {
        memory->trains.update(snapshot, extents());
        trainsIndexed = true;
    }
    return memory->trains;
}

// A snapshot that is not live is not called stale, whatever its two flags say.
bool LiveLayers::isStale() const
{
    const LiveHeader &header = snapshot.header;
    return header.live && (header.usageStale || header.pathStale);
}

// Gives the screen point and the track's direction on the screen. The direction is that of the
// track, not of the train: drawTrains() reverses it for a negative train direction. Nothing is
// returned for a train without a position or whose node lies beyond the extents.
std::optional<std::pair<QPointF, QPointF>> LiveLayers::trainPlace(const TrainEntry &train, const TrackExtents &extents,
                                                                  const MapCamera &camera, QSizeF itemSize)
{
    if (!train.positioned || train.node >= extents.size())
        return std::nullopt;
    const TrackExtents::Place place = TrackExtents::placeAt(extents.of(train.node), train.fraction);
    return std::make_pair(camera.worldToScreen(place.at.x(), place.at.y(), itemSize), onScreen(place.along));
}

// `begin` and `end` are fractions of the node's track, 0 to 1 being the whole of it. The part has
// up to three points, so it gives at most two lines. Nothing is added before every point has been
// checked, so one point that is not finite drops the section whole.
void LiveLayers::addSection(std::uint32_t node, double begin, double end, std::vector<QLineF> &lines,
                            std::vector<QPointF> &dots) const
{
    QPointF points[3];
    const int count = TrackExtents::partBetween(extents().of(node), begin, end, points);
    double length = 0;
    for (int i = 0; i < count; ++i) {
        points[i] = camera.worldToScreen(points[i].x(), points[i].y(), size);
        if (!finitePoint(points[i]))
            return;
        if (i > 0)
            length += QLineF(points[i - 1], points[i]).length();
    }
    // The length is in screen pixels. A section too short to show as a line becomes one dot midway
    // between its ends.
    if (length < kStampBelow) {
        dots.push_back((points[0] + points[count - 1]) / 2);
        return;
    }
    for (int i = 1; i < count; ++i)
        lines.emplace_back(points[i - 1], points[i]);
}

// Draws the short lines and takes them out of `lines`; the longer ones stay, in their order, for
// strokeSections(). It must therefore run before that call, or the short pieces would be stroked
// as well.
void LiveLayers::stampShortPieces(std::vector<QLineF> &lines, const QColor &colour, double width)
{
    // Stamps are placed on whole device pixels, which only works out when the painter has no
    // transform of its own. Otherwise `lines` is left untouched and everything is stroked.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    if (!painter.worldTransform().isIdentity() || !(ratio > 0))
        return;
    // Stamps are made for one pixel ratio and are useless at another. The limit on their number
    // keeps the cache from growing without end as colours, widths, lengths and angles vary.
    if (memory->pieceRatio != ratio || memory->pieceStamps.size() > 8192) {
        memory->pieceStamps.clear();
        memory->pieceRatio = ratio;
    }
    // The key packs the colour from bit 24, the width in sixteenths of a pixel from bit 16, the
    // angle step from bit 8 and the length below that. A width of 1.5 is stored as 24. Width, step
    // and length must each stay below 256 in these units, or they would run into the neighbouring
    // field.
    const quint64 kind = (quint64(colour.rgba()) << 24) | (quint64(std::lround(width * 16)) << 16);
    std::size_t kept = 0;
    for (const QLineF &line : lines) {
        const double length = line.length();
        // Written as a negation so that a length that is no number is kept for stroking too.
        // `kept` never passes the line being read, so compacting in place is sound.
        if (!(length <= kPieceStampUpTo)) {
            lines[kept++] = line;
            continue;
        }
        // Length and angle are rounded so that many pieces share one stamp: a piece 7.4 pixels
        // long uses the stamp of length 7.
        const int whole = int(std::lround(length));
        int step = int(std::lround(std::atan2(line.dy(), line.dx()) / (2 * std::numbers::pi) * kPieceSteps)) % kPieceSteps;
        // A line that rises on the screen has a negative angle, and the remainder of a negative
        // number stays negative in C++. Adding a full turn brings the step into range for the key.
        if (step < 0)
            step += kPieceSteps;
        // A stroke and its reverse are the same pixels.
        if (step >= kPieceSteps / 2)
            step -= kPieceSteps / 2;
        const quint64 key = kind | (quint64(step) << 8) | quint64(whole);
        auto stamp = memory->pieceStamps.constFind(key);
        if (stamp == memory->pieceStamps.constEnd()) {
            // Half the length, half the width for the round cap and one pixel to spare for the
            // soft edge. The odd side puts the centre in the middle of a device pixel: length 10
            // and width 2 at ratio 1 give a reach of 7 and a side of 15 rather than 14.
            const double reach = whole / 2.0 + width / 2 + 1;
            const int side = int(std::ceil(2 * reach * ratio)) | 1;
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                // The inner block ends this painter before the image is changed further and
                // stored.
                QPainter on(&image);
                on.setRenderHint(QPainter::Antialiasing, true);
                on.translate(side / 2.0, side / 2.0);
                on.scale(ratio, ratio);
                on.rotate(360.0 * step / kPieceSteps);
                on.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                on.drawLine(QPointF(-whole / 2.0, 0), QPointF(whole / 2.0, 0));
            }
            // Set only after drawing: a painter applies the pixel ratio of its image by itself,
            // which together with scale() above would enlarge the stroke twice.
            image.setDevicePixelRatio(ratio);
            stamp = memory->pieceStamps.insert(key, image);
        }
        const QPointF centre = line.center();
        // Half the stamp in device pixels. At ratio 1 a stamp 15 wide for a centre at 20.3 starts
        // at round(20.3 - 7.5) = 13, so its middle falls at 20.5 and its pixels are copied without
        // resampling.
        const double half = stamp->width() / 2.0;
        painter.drawImage(QPointF(std::round(centre.x() * ratio - half) / ratio, std::round(centre.y() * ratio - half) / ratio),
                          *stamp);
    }
    lines.resize(kept);
}

// Strokes the lines first, then lays the dots over them. A dot is as wide as the stroke, so short
// and long sections look alike.
void LiveLayers::strokeSections(const std::vector<QLineF> &lines, const std::vector<QPointF> &dots,
                                const QColor &colour, double width)
{
    painter.save();
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    constexpr int batch = 4096;
    for (std::size_t first = 0; first < lines.size(); first += batch)
        painter.drawLines(lines.data() + first, int(std::min<std::size_t>(batch, lines.size() - first)));
    painter.restore();
    if (dots.empty())
        return;

    const auto drawDot = [&](QPainter &on, QPointF p) {
        on.setPen(Qt::NoPen);
        on.setBrush(colour);
        on.drawEllipse(p, width / 2, width / 2);
    };
    // Thousands of short sections on a whole network: each one rasterised anew costs microseconds,
    // a copy of the same dot drawn once for its sub-pixel phase a fraction of that.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    // Under a transform the dots cannot be matched to device pixels, so each one is drawn
    // directly. drawDot() changes pen and brush, hence the save and restore.
    if (!painter.worldTransform().isIdentity() || !(ratio > 0)) {
        painter.save();
        for (const QPointF &p : dots)
            drawDot(painter, p);
        painter.restore();
        return;
    }
    // The extra pixel leaves room for the shift within a pixel: width 4 at ratio 1 gives 3, thus a
    // stamp of 7 by 7.
    const int half = int(std::ceil(width / 2 * ratio)) + 1; // device pixels from the centre to the edge
    // The phase alone picks a stamp, because colour, width and ratio do not change within one
    // call.
    QImage stamps[kMarkerPhases][kMarkerPhases];
    for (const QPointF &p : dots) {
        // The nearest phase: the whole device pixel and the quarter within it.
        const auto split = [](double device, double &whole) {
            // With four phases, 10.9 becomes 44 quarters: pixel 11, phase 0. Rounding before the
            // split lets it carry into the next pixel, and floor() keeps the phase from going
            // negative left of the origin: -0.3 gives pixel -1, phase 3.
            const double quarters = std::round(device * kMarkerPhases);
            whole = std::floor(quarters / kMarkerPhases);
            return int(quarters - whole * kMarkerPhases);
        };
        double left = 0, top = 0;
        const int column = split(p.x() * ratio, left);
        const int row = split(p.y() * ratio, top);
        QImage &stamp = stamps[row][column];
        if (stamp.isNull()) {
            stamp = QImage(2 * half + 1, 2 * half + 1, QImage::Format_ARGB32_Premultiplied);
            stamp.fill(Qt::transparent);
            QPainter on(&stamp);
            on.setRenderHint(QPainter::Antialiasing, true);
            on.scale(ratio, ratio);
            drawDot(on, QPointF((half + double(column) / kMarkerPhases) / ratio,
                                (half + double(row) / kMarkerPhases) / ratio));
            // The painter has to be finished before the ratio is set, and the ratio set after
            // drawing, since scale() has already applied it.
            on.end();
            stamp.setDevicePixelRatio(ratio);
        }
        painter.drawImage(QPointF((left - half) / ratio, (top - half) / ratio), stamp);
    }
}

// Draws nothing unless the path is wanted, available and fresh in a live snapshot. Each step
// lights the whole track of its node.
void LiveLayers::drawPath(bool showCalculatedPath)
{
    const LiveHeader &header = snapshot.header;
    if (!showCalculatedPath || !header.live || !header.pathAvailable || header.pathStale)
        return;
    // A node outside the item can still have track inside it, so the margin grows with the reach
    // of the tracks at the current scale.
    const double margin = kLiveMargin + extents().reach() * camera.viewScale;
    std::vector<QLineF> lines;
    std::vector<QPointF> dots;
    for (const PathStep &step : *snapshot.path) {
        if (step.node >= geometry.nodes().size())
            continue;
        const QPointF p = camera.worldToScreen(geometry.nodes()[step.node], size);
        // Tested as "inside" so that a position that is no number is skipped.
        if (!(p.x() > -margin && p.x() < size.width() + margin && p.y() > -margin && p.y() < size.height() + margin))
            continue;
        addSection(step.node, 0, 1, lines, dots);
    }
    stampShortPieces(lines, palette.path, kPathWidth);
    strokeSections(lines, dots, palette.path, kPathWidth);
}

// Occupations and reservations differ only in their table, availability flag, colour and width.
// The caller's index follows whichever table `usage` names, so each usage needs an index of its
// own to keep it from being rebuilt in turn.
void LiveLayers::drawUsageMarkers(UsageMarkerIndex &index, Usage usage)
{
    const LiveHeader &header = snapshot.header;
    const bool occupations = usage == Usage::Occupations;
    const bool available = occupations ? header.occupationsAvailable : header.reservationsAvailable;
    if (!header.live || header.usageStale || !available)
        return;
    index.update(occupations ? snapshot.occupations : snapshot.reservations, snapshot.geometry);
    // A section reaches from its node as far as its track's ends.
    const double margin = std::min(kLiveMargin + extents().reach() * camera.viewScale, 1e6);
    std::vector<QLineF> lines;
    std::vector<QPointF> dots;
    index.forEachSection(geometry, camera, size, margin, [&](const UsageMarkerIndex::Section &section, QPointF) {
        addSection(section.node, section.begin, section.end, lines, dots);
    });
    const QColor &colour = occupations ? palette.occupation : palette.reservation;
    const double width = occupations ? kOccupationWidth : kReservationWidth;
    stampShortPieces(lines, colour, width);
    strokeSections(lines, dots, colour, width);
}

// Fills `shownTrains` and the count of trains per node. The entries point into the snapshot's
// train table, which must outlive them.
void LiveLayers::findTrains()
{
    trainsFound = true;
    const std::optional<std::uint64_t> &selectedId = snapshot.header.selectedTrainId;
    const std::vector<TrainEntry> &trains = *snapshot.trains;
    for (const TrainIndex::Placed &placed : trainIndex().placed()) {
        const QPointF p = camera.worldToScreen(placed.at.x(), placed.at.y(), size);
        if (!(p.x() > -kLiveMargin && p.x() < size.width() + kLiveMargin && p.y() > -kLiveMargin
              && p.y() < size.height() + kLiveMargin))
            continue;
        const TrainEntry &train = trains[placed.position];
        const bool selected = selectedId && *selectedId == train.id;
        // Only trains in view are counted, so the "+2" of a label leaves out those beyond the
        // margin.
        ++trainsOnNode[train.node];
        shownTrains.push_back({&train, placed.position, train.node, p, onScreen(placed.along), selected});
    }
    // Puts the selected train first: placeTrainLabels() gives it the first choice of place and
    // stops after it when only it is wanted, and drawTrains() walks backwards to draw it last. The
    // others keep their order.
    std::stable_partition(shownTrains.begin(), shownTrains.end(), [](const ShownTrain &t) { return t.selected; });
}

// Draws a dashed line from each waiting train to the train or signal that blocks it, or only that
// of the selected train when `allWaits` is false.
void LiveLayers::drawBlockers(bool allWaits)
{
    const std::vector<TrainWait> &waits = *snapshot.waits;
    const std::optional<std::uint64_t> &selectedId = snapshot.header.selectedTrainId;
    // Leaving here without a selection is what allows `*selectedId` to be read in the loop below.
    if (waits.empty() || (!allWaits && !selectedId))
        return;
    const TrainIndex &index = trainIndex();
    const TrainEntry *const firstTrain = snapshot.trains->data();
    const auto markOf = [&](std::uint64_t id) -> std::optional<QPointF> {
        // The index returns a pointer into the snapshot's table, so its distance from the first
        // entry is the train's position there.
        const TrainEntry *train = index.train(id);
        const TrainIndex::Placed *placed = train ? index.placeOf(std::uint32_t(train - firstTrain)) : nullptr;
        if (!placed)
            return std::nullopt;
        return camera.worldToScreen(placed->at.x(), placed->at.y(), size);
    };
    const auto signalAt = [&](std::uint64_t id) -> std::optional<QPointF> {
        // The table of signals by id is built when a blocking signal is first looked up and kept
        // until the snapshot brings another signal table. Where two signals share an id, the later
        // one wins.
        if (memory->signalSource != snapshot.signalTable) {
            memory->signalSource = snapshot.signalTable;
            memory->signalById.clear();
            for (std::uint32_t i = 0; i < snapshot.signalTable->size(); ++i)
                memory->signalById.insert((*snapshot.signalTable)[i].id, i);
        }
        const auto position = memory->signalById.constFind(id);
        if (position == memory->signalById.constEnd())
            return std::nullopt;
        const LiveSignal &signal = (*snapshot.signalTable)[*position];
        if (signal.node >= extents().size())
            return std::nullopt;
        const QPointF at = TrackExtents::placeAt(extents().of(signal.node), signal.fraction).at;
        return camera.worldToScreen(at.x(), at.y(), size);
    };

    const QRectF view(-kLiveMargin, -kLiveMargin, size.width() + 2 * kLiveMargin, size.height() + 2 * kLiveMargin);
    std::vector<QLineF> lines;
    std::vector<QPointF> ends;
    for (const TrainWait &wait : waits) {
        if (!allWaits && wait.train != *selectedId)
            continue;
        // An id of 0 means no blocker of that kind. When both are given, the train is used.
        if (!wait.blockerTrain && !wait.blockerSignal)
            continue;
        const std::optional<QPointF> from = markOf(wait.train);
        const std::optional<QPointF> to = wait.blockerTrain ? markOf(wait.blockerTrain) : signalAt(wait.blockerSignal);
        if (!from || !to || !finitePoint(*from) || !finitePoint(*to))
            continue;
        // A level or upright line has a box of no height or width, which intersects() takes for
        // empty; the added pixel on each side prevents that.
        if (!QRectF(*from, *to).normalized().adjusted(-1, -1, 1, 1).intersects(view))
            continue;
        lines.emplace_back(*from, *to);
        ends.push_back(*to);
    }
    if (lines.empty())
        return;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    // A dark edge under the dashes keeps the line readable across lit sections.
    painter.setPen(QPen(palette.trainOutline, kBlockerWidth + 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLines(lines.data(), int(lines.size()));
    QPen dashes(palette.blocker, kBlockerWidth, Qt::DashLine, Qt::FlatCap);
    // Dash lengths count in pen widths: a dash of 4 widths, then a gap of 2.5.
    dashes.setDashPattern({4, 2.5});
    painter.setPen(dashes);
    painter.drawLines(lines.data(), int(lines.size()));
    painter.setPen(QPen(palette.blocker, kBlockerWidth + 0.4));
    // The open ring marks the blocker's end, so that the line shows who waits for whom.
    for (const QPointF &end : ends)
        painter.drawEllipse(end, 5, 5);
    painter.restore();
}

// Gives each node at most one label, that of its first train in `shownTrains`. It can be called
// for the selected train alone and again for the rest, as nodes already handled are skipped.
void LiveLayers::placeTrainLabels(LabelGrid &grid, bool selectedOnly)
{
    if (!trainsFound)
        findTrains();
    TrainIndex &index = trainIndex();
    const QFont font = labelFont(palette);
    const QFontMetricsF metrics(font);
    index.setLabelFont(font);
    // The other trains' labels leave every mark's middle visible.
    if (!selectedOnly && camera.viewScale > kLabelMinScale) {
        const double half = TrainMarks::kWidth / 2 + 1;
        for (const ShownTrain &train : shownTrains)
            grid.block(QRectF(train.at.x() - half, train.at.y() - half, 2 * half, 2 * half));
    }
    for (const ShownTrain &train : shownTrains) {
        if (selectedOnly && !train.selected)
            break; // the selected train comes first
        if (trainLabels.contains(train.node))
            continue;
        if (!train.selected && camera.viewScale <= kLabelMinScale)
            continue;
        // The count includes this train. With three on the node the text ends in " +2" and is
        // measured anew, since the index knows only the width of the bare label.
        const int others = trainsOnNode.value(train.node) - 1;
        QString text = index.label(snapshot, train.position);
        double width = 0;
        if (others > 0) {
            text += QStringLiteral(" +") + QString::number(others);
            width = metrics.horizontalAdvance(text);
        } else {
            width = index.labelWidth(snapshot, train.position);
        }
        const auto box = [&](QPointF baseline) {
            return QRectF(baseline.x(), baseline.y() - metrics.ascent(), width, metrics.ascent() + metrics.descent());
        };
        // The label starts outside the ring of a selected train, or just past the mark of another.
        const double offset = train.selected ? TrainMarks::kRingRadius : TrainMarks::kLength / 2 + 2;
        PlacedLabel label{std::move(text), {}, {}, false};
        // Right of the mark, below then above, else left of it, whole within the view's sides;
        // only when none of these is free, on the right, cut by the edge.
        const double below = train.at.y() + offset + metrics.ascent() / 2, above = train.at.y() - offset;
        const double right = train.at.x() + offset, left = train.at.x() - offset - width;
        const auto whole = [&](QPointF baseline) { return baseline.x() >= 0 && baseline.x() + width <= size.width(); };
        // With the mark at 100, an offset of 10 and a width of 60 in a view 150 wide, the right
        // side would end at 170, so the left at 30 is tried. The last two places repeat the right
        // side without the test for the view's sides.
        const QPointF places[] = {{right, below}, {right, above}, {left, below}, {left, above}, {right, below}, {right, above}};
        for (std::size_t k = 0; k < std::size(places); ++k) {
            const QPointF baseline = places[k];
            if (k < 4 && !whole(baseline))
                continue;
            if (grid.place(box(baseline))) {
                label.baseline = baseline;
                label.rect = box(baseline);
                label.shown = true;
                break;
            }
        }
        // Stored even when no place was free, so that the node's other trains do not try again and
        // drawTrains() finds it unshown.
        trainLabels.insert(train.node, label);
    }
}

// Adds to `leftOut` without clearing it, so areas already there are kept.
void LiveLayers::drawTrains(std::vector<HitRegion> &leftOut)
{
    if (!trainsFound)
        findTrains();
    painter.save();
    // The fading covers labels, ring and marks alike, until the restore below.
    if (isStale())
        painter.setOpacity(kStaleOpacity);

    const QFont font = labelFont(palette);
    painter.setFont(font);
    // Labels over a halo of the ground, readable over lit sections and other marks.
    bool anyShown = false;
    for (const PlacedLabel &label : std::as_const(trainLabels))
        anyShown = anyShown || label.shown;
    if (anyShown) {
        // All halos are filled before any text is written, since a halo is wider than its label's
        // box and could cover a neighbour's letters.
        QColor halo = palette.background;
        halo.setAlpha(200);
        for (const PlacedLabel &label : std::as_const(trainLabels))
            if (label.shown)
                painter.fillRect(label.rect.adjusted(-2, 0, 2, 0), halo);
        painter.setPen(QPen(palette.trainLabel, 1));
        for (const PlacedLabel &label : std::as_const(trainLabels))
            if (label.shown)
                painter.drawText(label.baseline, label.text);
    }
    // Marks over their labels and everything else, the selected train's last so that it stays on
    // top; its ring under them all.
    for (const ShownTrain &train : shownTrains)
        if (train.selected)
            TrainMarks::drawRing(painter, train.at, palette);
    // Smaller in a crowd, so that the network and its names still show between them.
    const double markSize = TrainMarks::sizeFor(shownTrains.size(), size.width() * size.height());
    for (auto train = shownTrains.rbegin(); train != shownTrains.rend(); ++train) {
        const int direction = train->train->direction;
        const QPointF along = direction < 0 ? -train->along : train->along;
        memory->marks.draw(painter, train->at, along, train->selected, direction != 0, palette, markSize);
    }

    painter.restore();

    // A node whose label was left out gets a hover area over its marks naming all its trains.
    TrainIndex &index = trainIndex();
    // Holds positions in `leftOut` rather than pointers, which would dangle when the vector grows.
    QHash<std::uint32_t, std::size_t> hoverOf;
    for (const ShownTrain &train : shownTrains) {
        const auto label = trainLabels.constFind(train.node);
        if (label != trainLabels.constEnd() && label->shown)
            continue;
        const QString &text = index.label(snapshot, train.position);
        const auto region = hoverOf.constFind(train.node);
        if (region != hoverOf.constEnd()) {
            leftOut[*region].text += QLatin1Char('\n') + text;
            leftOut[*region].rect |= QRectF(train.at.x() - 6, train.at.y() - 6, 12, 12);
            continue;
        }
        const double reach = TrainMarks::kSelectedLength / 2;
        hoverOf.insert(train.node, leftOut.size());
        leftOut.push_back({QRectF(train.at.x() - reach, train.at.y() - reach, 2 * reach, 2 * reach), text});
    }
}

// Works without labels having been placed; the selected train, if in view, comes first.
const std::vector<LiveLayers::ShownTrain> &LiveLayers::trainsInView()
{
    if (!trainsFound)
        findTrains();
    return shownTrains;
}

// Needs no index but searches the waits on each call, so trainIndex() is the cheaper way for many
// trains. A train that does not wait is passed on with a null wait.
QString LiveLayers::trainLabel(const LiveSnapshot &snapshot, const TrainEntry &train)
{
    const auto wait = std::find_if(snapshot.waits->begin(), snapshot.waits->end(),
                                   [&train](const TrainWait &w) { return w.train == train.id; });
    return TrainIndex::labelOf(snapshot, train, wait == snapshot.waits->end() ? nullptr : &*wait, nullptr);
}

} // namespace tarvo
