// The colours and the font family the synoptic is drawn with. The painter reads them here, and the
// documents read the ones they share with it (the panel's frame, the reservation green, the outline
// of a signal without an image, the font) through the window's Theme, so that both keep one value.
// The game's own signal images are never recoloured: only what the map draws itself is here.
#pragma once

#include <QColor>
#include <QString>

namespace tarvo {

struct MapPalette
{
    // The palettes a player may choose; each is one set of the values below. The numbers are
    // what the window's settings keep.
    enum class Kind { Standard = 0, ColourBlind = 1, Light = 2 };
    static constexpr int kKindCount = 3;

    // Base layer: the ground under everything, the tracks, the rings of junctions.
    QColor background;
    QColor track;
    QColor junctionRing;
    // Live layers: the calculated path, the lit sections, trains and their labels.
    QColor path;
    QColor reservation;
    QColor occupation;
    QColor train;
    QColor selectedTrain;
    QColor trainOutline; // around every train mark, so that it stands out of the lit section under it
    QColor trainLabel;
    // The line from a waiting train to what holds it.
    QColor blocker;
    // Station names, over a halo of the ground's colour.
    QColor stationName;
    QColor stationHalo;
    // A signal without an image and a group badge: outline and face.
    QColor signalOutline;
    QColor signalFace;
    QString fontFamily;
    // The words the legend names the lit sections' colours with, as it begins a line and within.
    QString reservationWord;
    QString occupationWord;
    QString pathWord;

    static const MapPalette &of(Kind kind);
    static const MapPalette &standard() { return of(Kind::Standard); }
    // A settings' number as a kind: anything unknown is the standard one.
    static Kind kindOf(int number);
    // The palette's name in the window's choice.
    static QString label(Kind kind);
};

} // namespace tarvo
