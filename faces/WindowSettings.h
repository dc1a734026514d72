// The window's place and choices from one start to the next: geometry and screen, mode, symbol
// size, contrast, filters and the panel's camera, in an INI file. Every value read is checked: one
// that is missing or unusable gives its default, and a file that cannot be read or parsed, or that
// held an unusable value, is written again whole. A file of another version of the program is
// read for what this one understands and never wiped. Anything but a regular file in its place (a
// named pipe, a device, a folder) is neither opened nor written: the defaults are used. A
// position that is on no current screen is moved onto one.
#pragma once

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace tarvo {

class WindowSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the program, which names its file.")
    // The window's choices as read (defaults for what was missing or unusable).
    Q_PROPERTY(bool panelMode READ panelMode CONSTANT FINAL)
    Q_PROPERTY(double signalSize READ signalSize CONSTANT FINAL)
    Q_PROPERTY(bool highContrast READ highContrast CONSTANT FINAL)
    // The map's palette, a MapPalette::Kind.
    Q_PROPERTY(int mapPalette READ mapPalette CONSTANT FINAL)
    Q_PROPERTY(int scope READ scope CONSTANT FINAL)
    Q_PROPERTY(QString stationFilter READ stationFilter CONSTANT FINAL)
    Q_PROPERTY(QString trainQuery READ trainQuery CONSTANT FINAL)
    Q_PROPERTY(int trainLocation READ trainLocation CONSTANT FINAL)
    Q_PROPERTY(int trainMotion READ trainMotion CONSTANT FINAL)
    // The train column as a table instead of cards, and the table's sort (-1: the game's order).
    Q_PROPERTY(bool trainTable READ trainTable CONSTANT FINAL)
    Q_PROPERTY(int trainSort READ trainSort CONSTANT FINAL)
    Q_PROPERTY(bool trainSortDescending READ trainSortDescending CONSTANT FINAL)
    // The map's legends shown, or folded away.
    Q_PROPERTY(bool legendShown READ legendShown CONSTANT FINAL)

public:
    // The user's file of this application (organisation and application names set).
    explicit WindowSettings(QObject *parent = nullptr);
    explicit WindowSettings(const QString &fileName, QObject *parent = nullptr);

    QString fileName() const { return path; }
    // The choices by the names of the properties above.
    QVariantMap values() const { return choices; }
    bool panelMode() const { return choices.value(QStringLiteral("panelMode")).toBool(); }
    double signalSize() const { return choices.value(QStringLiteral("signalSize")).toDouble(); }
    bool highContrast() const { return choices.value(QStringLiteral("highContrast")).toBool(); }
    int mapPalette() const { return choices.value(QStringLiteral("mapPalette")).toInt(); }
    int scope() const { return choices.value(QStringLiteral("scope")).toInt(); }
    QString stationFilter() const { return choices.value(QStringLiteral("stationFilter")).toString(); }
    QString trainQuery() const { return choices.value(QStringLiteral("trainQuery")).toString(); }
    int trainLocation() const { return choices.value(QStringLiteral("trainLocation")).toInt(); }
    int trainMotion() const { return choices.value(QStringLiteral("trainMotion")).toInt(); }
    bool trainTable() const { return choices.value(QStringLiteral("trainTable")).toBool(); }
    int trainSort() const { return choices.value(QStringLiteral("trainSort")).toInt(); }
    bool trainSortDescending() const { return choices.value(QStringLiteral("trainSortDescending")).toBool(); }
    bool legendShown() const { return choices.value(QStringLiteral("legendShown")).toBool(); }
    // The file was missing, unreadable or held something unusable, and was written again.
    bool wasReplaced() const { return replaced; }

    // Gives the window its saved screen, size and position (moved onto a screen when it is on
    // none), maximised if it was.
    Q_INVOKABLE void restoreWindow(QQuickWindow *window) const;
    // Gives the map item (a RailMap) its saved camera; false when none was saved.
    Q_INVOKABLE bool restoreCamera(QQuickItem *map) const;
    // Writes the window's geometry, the map's camera (when given) and the choices, named as the
    // properties above.
    Q_INVOKABLE bool save(QQuickWindow *window, QQuickItem *map, const QVariantMap &choices);

    // Where a window of `size`, last at `saved` on the screen named `screenName`, is placed among
    // the given screens' available areas: unchanged when enough of it lies on one of them, else
    // on the named screen (or the first) at its top left corner area, within it where it fits.
    static QRect placeOnScreens(const QRect &saved, const QList<QRect> &screens, int preferred);

private:
    void load();
    bool write(const QVariantMap &window, const QVariantMap &camera);

    QString path;
    QVariantMap choices;
    QVariantMap windowPlace; // x, y, width, height, screen, maximized; empty when none was saved
    QVariantMap cameraPlace; // centerX, centerY, viewScale, fittedScale; empty when none was saved
    bool replaced = false;
    bool otherVersion = false; // the file is of another version of the program: merged into, never replaced
};

} // namespace tarvo
