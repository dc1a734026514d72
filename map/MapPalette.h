// The colours and the font family the synoptic is drawn with. The painter reads them here, and the
// documents read the ones they share with it (the panel's frame, the reservation green, the outline
// of a signal without an image, the font) through the window's Theme, so that both keep one value.
#pragma once

#include <QColor>
#include <QString>

namespace tarvo {

struct MapPalette
{
    // The palettes a player may choose; each is one set of the values below.
    enum class Kind { Standard };

    // Base layer: the ground under everything, the tracks, the rings of junctions.
    QColor background;
    QColor track;
    QColor junctionRing;
    // Live layers: the calculated path, the usage markers, trains and their labels.
    QColor path;
    QColor reservation;
    QColor occupation;
    QColor train;
    QColor selectedTrain;
    QColor trainLabel;
    // Station names, over a halo of the ground's colour.
    QColor stationName;
    QColor stationHalo;
    // A signal without an image and a group badge: outline and face.
    QColor signalOutline;
    QColor signalFace;
    QString fontFamily;

    static const MapPalette &of(Kind kind);
    static const MapPalette &standard() { return of(Kind::Standard); }
};

} // namespace tarvo
