#include "LiveLayers.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

// The outline that a 2 px pen strokes around the occupation square, centred on the origin: filling
// it moved to a point gives the very pixels of stroking the square there, without stroking anew.
const QPainterPath &occupationOutline()
{
    static const QPainterPath outline = [] {
        QPainterPath square;
        square.addRect(QRectF(-LiveLayers::kOccupationSide / 2, -LiveLayers::kOccupationSide / 2,
                              LiveLayers::kOccupationSide, LiveLayers::kOccupationSide));
        return QPainterPathStroker(QPen(Qt::black, LiveLayers::kMarkerPenWidth)).createStroke(square);
    }();
    return outline;
}

QFont labelFont()
{
    QFont font(MapPalette::standard().fontFamily);
    font.setPointSize(LiveLayers::kLabelPointSize);
    return font;
}

} // namespace

LiveLayers::LiveLayers(QPainter &painter, const LiveSnapshot &snapshot, const MapCamera &camera, QSizeF itemSize)
    : painter(painter), snapshot(snapshot), geometry(*snapshot.geometry), camera(camera), size(itemSize)
{
}

bool LiveLayers::isStale() const
{
    const LiveHeader &header = snapshot.header;
    return header.live && (header.usageStale || header.pathStale);
}

void LiveLayers::drawPath(bool showCalculatedPath)
{
    painter.setPen(QPen(kPath, kPathPenWidth));
    const LiveHeader &header = snapshot.header;
    if (!showCalculatedPath || !header.live || !header.pathAvailable || header.pathStale)
        return;
    const std::vector<PathStep> &path = *snapshot.path;
    std::vector<QPointF> points;
    points.reserve(path.size());
    for (const PathStep &step : path) {
        if (step.node < geometry.nodes().size())
            points.push_back(camera.worldToScreen(geometry.nodes()[step.node], size));
    }
    // The line joins consecutive nodes of the path; a step is drawn when its box meets the view.
    const QRectF view(-kLiveMargin, -kLiveMargin, size.width() + 2 * kLiveMargin, size.height() + 2 * kLiveMargin);
    painter.save();
    painter.setOpacity(kPathLineOpacity);
    painter.setPen(QPen(kPath, kPathLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (std::size_t i = 1; i < points.size(); ++i) {
        const QRectF step = QRectF(points[i - 1], points[i]).normalized().adjusted(-1, -1, 1, 1);
        if (step.intersects(view) && std::isfinite(step.width()) && std::isfinite(step.height()))
            painter.drawLine(points[i - 1], points[i]);
    }
    painter.restore();
    for (const QPointF &p : points) {
        if (p.x() > -kLiveMargin && p.x() < size.width() + kLiveMargin && p.y() > -kLiveMargin
            && p.y() < size.height() + kLiveMargin)
            painter.drawPoint(p);
    }
}

void LiveLayers::drawUsageMarkers(UsageMarkerIndex &index, Usage usage)
{
    const LiveHeader &header = snapshot.header;
    const bool squares = usage == Usage::Occupations;
    const bool available = squares ? header.occupationsAvailable : header.reservationsAvailable;
    if (!header.live || header.usageStale || !available)
        return;
    const QColor &color = squares ? kOccupation : kReservation;
    index.update(squares ? snapshot.occupations : snapshot.reservations, snapshot.geometry);
    const auto drawMarker = [&](QPainter &on, QPointF p) {
        if (squares) {
            on.fillPath(occupationOutline().translated(p), color);
        } else {
            on.setPen(QPen(color, kMarkerPenWidth));
            on.setBrush(Qt::NoBrush);
            on.drawEllipse(QRectF(p.x() - kReservationDiameter / 2, p.y() - kReservationDiameter / 2,
                                  kReservationDiameter, kReservationDiameter));
        }
    };
    // Thousands of markers on a whole network: each one rasterised anew costs microseconds, a copy
    // of the same marker drawn once for its sub-pixel phase a fraction of that.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    if (!painter.worldTransform().isIdentity() || !(ratio > 0)) {
        index.forEachInView(geometry, camera, size, kLiveMargin, [&](QPointF p) { drawMarker(painter, p); });
        return;
    }
    const double extent = (squares ? kOccupationSide : kReservationDiameter) / 2 + kMarkerPenWidth;
    const int half = int(std::ceil(extent * ratio)) + 1; // device pixels from the centre to the edge
    QImage stamps[kMarkerPhases][kMarkerPhases];
    index.forEachInView(geometry, camera, size, kLiveMargin, [&](QPointF p) {
        // The nearest phase: the whole device pixel and the quarter within it.
        const auto split = [](double device, double &whole) {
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
            drawMarker(on, QPointF((half + double(column) / kMarkerPhases) / ratio,
                                   (half + double(row) / kMarkerPhases) / ratio));
            on.end();
            stamp.setDevicePixelRatio(ratio);
        }
        painter.drawImage(QPointF((left - half) / ratio, (top - half) / ratio), stamp);
    });
}

void LiveLayers::findTrains()
{
    trainsFound = true;
    const std::optional<std::uint64_t> &selectedId = snapshot.header.selectedTrainId;
    for (const TrainEntry &train : *snapshot.trains) {
        if (!train.positioned || train.node >= geometry.nodes().size())
            continue;
        const QPointF p = camera.worldToScreen(geometry.nodes()[train.node], size);
        if (!(p.x() > -kLiveMargin && p.x() < size.width() + kLiveMargin && p.y() > -kLiveMargin
              && p.y() < size.height() + kLiveMargin))
            continue;
        const bool selected = selectedId && *selectedId == train.id;
        ++trainsOnNode[train.node];
        shownTrains.push_back({&train, train.node, p, selected});
    }
    std::stable_partition(shownTrains.begin(), shownTrains.end(), [](const ShownTrain &t) { return t.selected; });
}

void LiveLayers::placeTrainLabels(LabelGrid &grid, bool selectedOnly)
{
    if (!trainsFound)
        findTrains();
    const QFontMetricsF metrics(labelFont());
    for (const ShownTrain &train : shownTrains) {
        if (selectedOnly && !train.selected)
            break; // the selected train comes first
        if (trainLabels.contains(train.node))
            continue;
        if (!train.selected && camera.viewScale <= kLabelMinScale)
            continue;
        // Below right of the dot, else above right.
        const int others = trainsOnNode.value(train.node) - 1;
        QString text = trainLabel(*train.train);
        if (others > 0)
            text += QStringLiteral(" +") + QString::number(others);
        const double width = metrics.horizontalAdvance(text);
        const auto box = [&](QPointF baseline) {
            return QRectF(baseline.x(), baseline.y() - metrics.ascent(), width, metrics.ascent() + metrics.descent());
        };
        PlacedLabel label{std::move(text), {}, {}, false};
        for (const QPointF baseline : {QPointF(train.at.x() + 7, train.at.y() + 14),
                                       QPointF(train.at.x() + 7, train.at.y() - 7)}) {
            if (grid.place(box(baseline))) {
                label.baseline = baseline;
                label.rect = box(baseline);
                label.shown = true;
                break;
            }
        }
        trainLabels.insert(train.node, label);
    }
}

void LiveLayers::drawTrains(std::vector<HitRegion> &leftOut)
{
    if (!trainsFound)
        findTrains();
    painter.save();
    if (isStale())
        painter.setOpacity(kStaleOpacity);

    // Dots, the selected train's last so that it stays on top.
    painter.setPen(Qt::NoPen);
    for (auto train = shownTrains.rbegin(); train != shownTrains.rend(); ++train) {
        painter.setBrush(train->selected ? kSelectedTrain : kTrain);
        const double radius = train->selected ? kSelectedTrainRadius : kTrainRadius;
        painter.drawEllipse(train->at, radius, radius);
    }

    painter.setFont(labelFont());
    painter.setPen(QPen(kTrainLabel, 1));
    for (const PlacedLabel &label : std::as_const(trainLabels)) {
        if (label.shown)
            painter.drawText(label.baseline, label.text);
    }
    painter.restore();

    // A node whose label was left out gets a hover area over its dot naming all its trains.
    QHash<std::uint32_t, std::size_t> hoverOf;
    for (const ShownTrain &train : shownTrains) {
        const auto label = trainLabels.constFind(train.node);
        if (label == trainLabels.constEnd() || label->shown)
            continue;
        const auto region = hoverOf.constFind(train.node);
        if (region != hoverOf.constEnd()) {
            leftOut[*region].text += QLatin1Char('\n') + trainLabel(*train.train);
            continue;
        }
        const double reach = kSelectedTrainRadius + 2;
        hoverOf.insert(train.node, leftOut.size());
        leftOut.push_back({QRectF(train.at.x() - reach, train.at.y() - reach, 2 * reach, 2 * reach),
                           trainLabel(*train.train)});
    }
}

const std::vector<LiveLayers::ShownTrain> &LiveLayers::trainsInView()
{
    if (!trainsFound)
        findTrains();
    return shownTrains;
}

QString LiveLayers::trainLabel(const TrainEntry &train)
{
    // QString::number ignores the locale: always a point.
    const double fraction = train.fraction;
    return train.name + QStringLiteral(" · ")
        + (std::isfinite(fraction) ? QString::number(fraction * 100, 'f', 1) + QLatin1Char('%') : QStringLiteral("—"));
}

} // namespace tarvo
