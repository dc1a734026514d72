// The map's palette as the documents see it, known to them as MapPalette: the colours and the font
// that the window's Theme shares with the painted map, read from the painter's own palette.
#pragma once

#include "MapPalette.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tarvo {

class MapPaletteView : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(MapPalette)
    QML_SINGLETON
    // The ground under the map, which its frame shares.
    Q_PROPERTY(QColor background READ background CONSTANT FINAL)
    // The selected train's reservations, which the panel's summary of them shares.
    Q_PROPERTY(QColor reservation READ reservation CONSTANT FINAL)
    // The outline of a signal without an image, on the map and in the list.
    Q_PROPERTY(QColor signalOutline READ signalOutline CONSTANT FINAL)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT FINAL)

public:
    explicit MapPaletteView(QObject *parent = nullptr);

    QColor background() const { return palette->background; }
    QColor reservation() const { return palette->reservation; }
    QColor signalOutline() const { return palette->signalOutline; }
    QString fontFamily() const { return palette->fontFamily; }

private:
    const MapPalette *palette;
};

} // namespace tarvo
