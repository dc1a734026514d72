/*
 * Draws the picture for one signal aspect as a small image with a transparent background. The
 * catalogue's head type picks the shape: a balise, a marker board, a no-entry sign or a light
 * signal. For lights, the aspect is first turned into a list of lit lamps, and then all lamp
 * positions are drawn, lit or dark. Everything is placed in fixed pixel coordinates, so an image
 * size and the shapes inside it have to change together.
 */
#include "SignalImagePainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <vector>

namespace standin {

namespace {

enum LampSlot { LampTop, LampMiddle, LampBottom, LampSmall };

struct LitLamp {
    LampSlot slot;
    QColor colour;
    bool glowing = true; // false: a filament still warm, without halo
};

const QColor kGreen("#2fe36a");
const QColor kYellow("#ffc928");
const QColor kRed("#ff3b30");
const QColor kWhite("#f4f1e6");
const QColor kPurple("#b15cff");
const QColor kDimAmber("#6a5216");

QPointF lampCentre(LampSlot slot)
{
    switch (slot) {
    case LampTop:
        return {16, 11};
    case LampMiddle:
        return {16, 26};
    case LampBottom:
        return {16, 41};
    case LampSmall:
        return {23.5, 49};
    }
    return {16, 26};
}

// Lamps missing from the list are drawn dark, so an aspect without a case here gives a head with
// every lamp out.
std::vector<LitLamp> litLamps(Aspect aspect)
{
    switch (aspect) {
    case AspectVoieLibre:
        return {{LampBottom, kGreen}};
    case AspectAvertissement:
        return {{LampTop, kYellow}};
    case AspectSemaphore:
        return {{LampMiddle, kRed}};
    case AspectCarre:
        return {{LampTop, kRed}, {LampMiddle, kRed}};
    case AspectRalentissement:
        return {{LampTop, kYellow}, {LampBottom, kYellow}};
    case AspectRappelRalentissement:
        return {{LampTop, kYellow}, {LampMiddle, kYellow}};
    case AspectManoeuvre:
        return {{LampMiddle, kWhite}};
    case AspectClignotantAllume:
        return {{LampTop, kYellow}, {LampSmall, kWhite}};
    // Both blink phases keep the small white lamp, so only the top lamp appears to change between
    // the two images.
    case AspectClignotantEteint:
        return {{LampTop, kDimAmber, false}, {LampSmall, kWhite}};
    case AspectArretQuai:
        return {{LampMiddle, kRed}, {LampSmall, kWhite}};
    case AspectDepartQuai:
        return {{LampBottom, kGreen}, {LampSmall, kWhite}};
    case AspectIndetermine:
        return {{LampMiddle, kPurple}};
    default:
        return {};
    }
}

// A null lamp means dark. The glass is painted over the halo, so only the part of the halo outside
// the rim stays visible.
void drawLamp(QPainter &painter, QPointF centre, qreal radius, const LitLamp *lit)
{
    if (lit && lit->glowing) {
        // For a main lamp the halo reaches 5.6 * 1.9 = 10.64 pixels. The rim lies at about 0.53 of
        // that, just past the 0.45 stop, so the fade begins almost at the edge of the glass.
        QRadialGradient halo(centre, radius * 1.9);
        QColor inner = lit->colour;
        inner.setAlpha(150);
        // The outer stop keeps the lamp's own colour at zero alpha, so the halo fades out without
        // shifting in hue.
        QColor outer = lit->colour;
        outer.setAlpha(0);
        halo.setColorAt(0.45, inner);
        halo.setColorAt(1.0, outer);
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(centre, radius * 1.9, radius * 1.9);
    }
    if (lit) {
        // The gradient's centre is moved up and left by 0.3 of the radius, which reads as a
        // highlight; a lamp without glow gets a weaker one.
        QRadialGradient glass(centre - QPointF(radius * 0.3, radius * 0.3), radius * 1.2);
        glass.setColorAt(0.0, lit->glowing ? lit->colour.lighter(170) : lit->colour.lighter(120));
        glass.setColorAt(0.55, lit->colour);
        glass.setColorAt(1.0, lit->colour.darker(lit->glowing ? 150 : 180));
        painter.setBrush(glass);
    } else {
        QRadialGradient glass(centre - QPointF(radius * 0.3, radius * 0.3), radius * 1.2);
        glass.setColorAt(0.0, QColor("#3a403d"));
        glass.setColorAt(1.0, QColor("#161918"));
        painter.setBrush(glass);
    }
    // Set for lit and dark lamps alike, because the pen left over here is either none, from the
    // halo, or the thick one used for the hood.
    painter.setPen(QPen(QColor("#4a524e"), 0.8));
    painter.drawEllipse(centre, radius, radius);
}

QImage lightSignal(Aspect aspect)
{
    QImage image(32, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before anything is blended onto it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Mast and head.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#5d6561"));
    // The mast starts at 53, half a pixel above the bottom of the head, and is drawn first so that
    // the head covers the joint.
    painter.drawRect(QRectF(14, 53, 4, 11));
    QLinearGradient body(0, 0, 32, 0);
    body.setColorAt(0, QColor("#1e2221"));
    body.setColorAt(0.5, QColor("#2a2f2d"));
    body.setColorAt(1, QColor("#171a19"));
    painter.setBrush(body);
    painter.setPen(QPen(QColor("#59615d"), 1));
    // Half-pixel coordinates let the one-pixel outline fill whole pixels: centred on 3.5, it
    // covers 3 to 4 and stays sharp despite antialiasing.
    painter.drawRoundedRect(QRectF(3.5, 1.5, 25, 52), 5, 5);

    const std::vector<LitLamp> lit = litLamps(aspect);
    for (LampSlot slot : {LampTop, LampMiddle, LampBottom, LampSmall}) {
        const LitLamp *match = nullptr;
        // The pointer refers into the local list, which outlives the loop. If a slot were listed
        // twice, the later entry would win.
        for (const LitLamp &lamp : lit) {
            if (lamp.slot == slot)
                match = &lamp;
        }
        const qreal radius = slot == LampSmall ? 2.2 : 5.6;
        const QPointF centre = lampCentre(slot);
        if (slot != LampSmall) {
            // Hood over each lamp.
            QPainterPath hood;
            // Qt measures angles anticlockwise from three o'clock, so this arc runs from 20 to 160
            // degrees over the top of the lamp. Moving to its start first avoids a stray line from
            // the origin.
            hood.arcMoveTo(QRectF(centre.x() - 8, centre.y() - 8, 16, 16), 20);
            hood.arcTo(QRectF(centre.x() - 8, centre.y() - 8, 16, 16), 20, 140);
            painter.setPen(QPen(QColor("#0c0e0d"), 2.2, Qt::SolidLine, Qt::RoundCap));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(hood);
        }
        drawLamp(painter, centre, radius, match);
    }
    return image;
}

// Active and inactive share one shape; the active one has a brighter plate and a glow painted
// behind it.
QImage balise(bool active)
{
    QImage image(32, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor yellow = active ? QColor("#f2c230") : QColor("#8a7c45");
    if (active) {
        // A radius of 16 around the middle just reaches the left and right edges, while the
        // 24-pixel height cuts the glow off above and below.
        QRadialGradient glow(QPointF(16, 12), 16);
        glow.setColorAt(0.3, QColor(242, 194, 48, 120));
        glow.setColorAt(1.0, QColor(242, 194, 48, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawRect(image.rect());
    }
    painter.setPen(QPen(QColor("#1b1d1c"), 1.2));
    painter.setBrush(yellow);
    painter.drawRoundedRect(QRectF(3.5, 6.5, 25, 11), 2, 2);
    painter.setPen(QPen(QColor("#1b1d1c"), 2));
    for (qreal x : {11.0, 16.0, 21.0})
        painter.drawLine(QPointF(x, 8), QPointF(x, 16));
    painter.setPen(QPen(QColor("#6b7370"), 1.5));
    painter.drawLine(QPointF(1, 21), QPointF(31, 21));
    return image;
}

QImage marker()
{
    QImage image(24, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#5d6561"));
    painter.drawRect(QRectF(10.5, 26, 3, 22));
    painter.setPen(QPen(QColor("#1b1d1c"), 1.2));
    painter.setBrush(QColor("#f1eee4"));
    painter.drawRect(QRectF(2.5, 2.5, 19, 24));
    QPainterPath chevron;
    chevron.moveTo(6, 9);
    chevron.lineTo(12, 15);
    chevron.lineTo(18, 9);
    // A second moveTo opens a separate stroke seven pixels lower, so the two chevrons are not
    // joined.
    chevron.moveTo(6, 16);
    chevron.lineTo(12, 22);
    chevron.lineTo(18, 16);
    painter.setPen(QPen(QColor("#111111"), 2.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    // Without this, the board's brush would still be active and fill the open chevrons.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);
    return image;
}

// The post starts under the plate and is covered by it at the joint. Disc and bar share the centre
// (16, 16): the bar spans 8.5 to 23.5 across and 13.5 to 18.5 down.
QImage noEntry()
{
    QImage image(32, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#5d6561"));
    painter.drawRect(QRectF(14, 30, 4, 10));
    painter.setPen(QPen(QColor("#59615d"), 1));
    painter.setBrush(QColor("#1e2221"));
    painter.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 4, 4);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor("#d7261e"));
    painter.drawEllipse(QPointF(16, 16), 11.5, 11.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(8.5, 13.5, 15, 5));
    return image;
}

} // namespace

// The catalogue decides the shape, and the aspect only varies it within that shape. Marker and
// no-entry images are therefore the same for every aspect with that head, and a balise is drawn
// inactive for anything but its active aspect.
QImage SignalImagePainter::paint(Aspect aspect)
{
    switch (SignalIndicationCatalog::describe(aspect).head) {
    case SignalHead::Balise:
        return balise(aspect == AspectBaliseActive);
    case SignalHead::Marker:
        return marker();
    case SignalHead::NoEntry:
        return noEntry();
    case SignalHead::Lights:
        break;
    }
    return lightSignal(aspect);
}

} // namespace standin
