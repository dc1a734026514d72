#include "MapPalette.h"

namespace tarvo {

const MapPalette &MapPalette::of(Kind kind)
{
    // The dark ground of a signal box's panel, with light tracks and saturated live marks.
    static const MapPalette standardPalette{
        .background = QColor(0x07, 0x0b, 0x0a),
        .track = QColor(0xa6, 0xb8, 0xad),
        .junctionRing = QColor(0xd3, 0xa8, 0x73),
        .path = QColor(0xe4, 0xbf, 0x50),
        .reservation = QColor(0x65, 0xdb, 0x87),
        .occupation = QColor(0xff, 0x6b, 0x6b),
        .train = QColor(0x86, 0xd8, 0xc9),
        .selectedTrain = QColor(0xff, 0xdf, 0x75),
        .trainLabel = QColor(0xf1, 0xee, 0xd6),
        .stationName = QColor(0xe8, 0xee, 0xe4),
        .stationHalo = QColor(0x07, 0x0b, 0x0a, 0xe6),
        .signalOutline = QColor(0xb9, 0xb9, 0xb9),
        .signalFace = QColor(0x24, 0x2a, 0x28),
        .fontFamily = QStringLiteral("Segoe UI"),
    };
    switch (kind) {
    case Kind::Standard:
        return standardPalette;
    }
    return standardPalette;
}

} // namespace tarvo
