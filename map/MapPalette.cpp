/*
 * Supplies the map's three fixed colour schemes and turns a plain number or a scheme into what the
 * rest of the program needs. A number goes through kindOf to become a Kind, which then selects
 * either the colours, font and colour words in of or a French display name in label. Whatever
 * names no scheme ends at the dark one in all three functions, so colours and name stay in step.
 */
#include "MapPalette.h"

namespace tarvo {

// The palettes are function-local statics: the first call builds all three, whichever kind it asks
// for, and the language guarantees this happens once even if threads arrive together. The returned
// reference stays valid until the program's static objects are destroyed. Within each palette,
// trainOutline and stationHalo repeat the background's red, green and blue, and the three words
// name the colours of reservation, occupation and path, so a change to one of those colours has to
// be carried over to its partners.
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
        .trainOutline = QColor(0x07, 0x0b, 0x0a),
        .trainLabel = QColor(0xf1, 0xee, 0xd6),
        .blocker = QColor(0xf0, 0x9a, 0xe0),
        .stationName = QColor(0xe8, 0xee, 0xe4),
        .stationHalo = QColor(0x07, 0x0b, 0x0a, 0xe6),
        .signalOutline = QColor(0xb9, 0xb9, 0xb9),
        .signalFace = QColor(0x24, 0x2a, 0x28),
        .fontFamily = QStringLiteral("Segoe UI"),
        .reservationWord = QStringLiteral("Vert"),
        .occupationWord = QStringLiteral("rouge"),
        .pathWord = QStringLiteral("doré"),
    };
    // The same dark ground with marks that stay apart under protanopia, deuteranopia and
    // tritanopia: orange, blue, yellow and white differ in lightness and in the blue-yellow axis
    // that all three keep.
    static const MapPalette colourBlindPalette{
        .background = QColor(0x07, 0x0b, 0x0a),
        .track = QColor(0xa6, 0xb0, 0xb4),
        .junctionRing = QColor(0xd0, 0xb0, 0x90),
        .path = QColor(0xf2, 0xe6, 0x40),
        .reservation = QColor(0x4a, 0xa3, 0xff),
        .occupation = QColor(0xe8, 0x60, 0x1c),
        .train = QColor(0xc9, 0x8b, 0xd9),
        .selectedTrain = QColor(0xff, 0xff, 0xff),
        .trainOutline = QColor(0x07, 0x0b, 0x0a),
        .trainLabel = QColor(0xf1, 0xee, 0xd6),
        .blocker = QColor(0x9c, 0xe8, 0xe0),
        .stationName = QColor(0xe8, 0xee, 0xe4),
        .stationHalo = QColor(0x07, 0x0b, 0x0a, 0xe6),
        .signalOutline = QColor(0xb9, 0xb9, 0xb9),
        .signalFace = QColor(0x24, 0x2a, 0x28),
        .fontFamily = QStringLiteral("Segoe UI"),
        .reservationWord = QStringLiteral("Bleu"),
        .occupationWord = QStringLiteral("orange"),
        .pathWord = QStringLiteral("jaune"),
    };
    // Paper for a bright room: dark tracks and marks dark enough to read on it.
    static const MapPalette lightPalette{
        .background = QColor(0xf2, 0xef, 0xe6),
        .track = QColor(0x5a, 0x66, 0x60),
        .junctionRing = QColor(0x8a, 0x5a, 0x1a),
        .path = QColor(0x9a, 0x67, 0x00),
        .reservation = QColor(0x1f, 0x7a, 0x3a),
        .occupation = QColor(0xc6, 0x28, 0x28),
        .train = QColor(0x00, 0x60, 0x6e),
        .selectedTrain = QColor(0x6a, 0x1b, 0x9a),
        .trainOutline = QColor(0xf2, 0xef, 0xe6),
        .trainLabel = QColor(0x1b, 0x1f, 0x1d),
        .blocker = QColor(0xa0, 0x1a, 0x7d),
        .stationName = QColor(0x10, 0x16, 0x14),
        .stationHalo = QColor(0xf2, 0xef, 0xe6, 0xe6),
        .signalOutline = QColor(0x5d, 0x5d, 0x5d),
        .signalFace = QColor(0xe4, 0xe0, 0xd4),
        .fontFamily = QStringLiteral("Segoe UI"),
        .reservationWord = QStringLiteral("Vert"),
        .occupationWord = QStringLiteral("rouge"),
        .pathWord = QStringLiteral("ocre"),
    };
    // There is no default case, so that a compiler can warn when a new Kind is not handled here.
    switch (kind) {
    case Kind::Standard:
        return standardPalette;
    case Kind::ColourBlind:
        return colourBlindPalette;
    case Kind::Light:
        return lightPalette;
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an unchecked
    // integer.
    return standardPalette;
}

MapPalette::Kind MapPalette::kindOf(int number)
{
    // The range is tested before the cast: 2 becomes Light, while -1 becomes Standard. This relies
    // on the kinds being numbered from 0 without gaps.
    return number >= 0 && number < kKindCount ? Kind(number) : Kind::Standard;
}

QString MapPalette::label(Kind kind)
{
    switch (kind) {
    case Kind::Standard:
        return QStringLiteral("Sombre");
    case Kind::ColourBlind:
        return QStringLiteral("Daltonisme");
    case Kind::Light:
        return QStringLiteral("Clair");
    }
    // Same fallback as in of, so an unknown kind is named after the palette it is drawn in.
    return QStringLiteral("Sombre");
}

} // namespace tarvo
