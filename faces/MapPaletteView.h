// The map's palette as the documents see it, known to them as MapPalette: the palette chosen for
// the window (`kind`, which the map item draws in and the settings keep) and the colours and the
// font that the window's Theme shares with the painted map, read from the painter's own palette.
#pragma once

#include "MapPalette.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace tarvo {

class MapPaletteView : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(MapPalette)
    QML_SINGLETON
    // The palette chosen, a MapPalette::Kind; an unknown number is the dark one. 0 at first.
    Q_PROPERTY(int kind READ kind WRITE setKind NOTIFY kindChanged FINAL)
    // The palettes' names, in the order of their numbers.
    Q_PROPERTY(QStringList names READ names CONSTANT FINAL)
    // Whether the palette is the light one, which the window's panes follow.
    Q_PROPERTY(bool daylight READ daylight NOTIFY kindChanged FINAL)
    // The ground under the map, which its frame shares.
    Q_PROPERTY(QColor background READ background NOTIFY kindChanged FINAL)
    // The selected train's reservations, which the panel's summary of them shares.
    Q_PROPERTY(QColor reservation READ reservation NOTIFY kindChanged FINAL)
    // The outline of a signal without an image, on the map and in the list.
    Q_PROPERTY(QColor signalOutline READ signalOutline NOTIFY kindChanged FINAL)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY kindChanged FINAL)
    // The words the legend names the lit sections' colours with ("Vert", "rouge", "doré").
    Q_PROPERTY(QString reservationWord READ reservationWord NOTIFY kindChanged FINAL)
    Q_PROPERTY(QString occupationWord READ occupationWord NOTIFY kindChanged FINAL)
    Q_PROPERTY(QString pathWord READ pathWord NOTIFY kindChanged FINAL)

public:
    explicit MapPaletteView(QObject *parent = nullptr);

    int kind() const { return int(chosen); }
    void setKind(int kind);
    QStringList names() const;
    bool daylight() const { return chosen == MapPalette::Kind::Light; }
    QColor background() const { return palette().background; }
    QColor reservation() const { return palette().reservation; }
    QColor signalOutline() const { return palette().signalOutline; }
    QString fontFamily() const { return palette().fontFamily; }
    QString reservationWord() const { return palette().reservationWord; }
    QString occupationWord() const { return palette().occupationWord; }
    QString pathWord() const { return palette().pathWord; }

signals:
    void kindChanged();

private:
    const MapPalette &palette() const { return MapPalette::of(chosen); }

    MapPalette::Kind chosen = MapPalette::Kind::Standard;
};

} // namespace tarvo
