import QtQuick
import QtQuick.Controls.Basic
import TarvoTco

// A train on a segment card's rail, at its fraction of the track, with its name and speed.
Item {
    id: marker

    required property string trainId
    required property string name
    required property string line
    required property real fraction
    required property real speed
    required property bool speedAvailable
    required property bool speedDefaulted
    required property int direction
    // The rail the Repeater puts the marker on.
    readonly property real railWidth: (parent as Item)?.width ?? 0

    objectName: "train" + trainId
    x: fraction * railWidth
    width: 1
    height: 10

    Rectangle {
        x: -13
        y: -5
        width: 26
        height: 13
        radius: 2
        color: Theme.trainBody
        border.color: Theme.trainBodyBorder
    }
    Label {
        x: -48
        y: 17
        width: 96
        horizontalAlignment: Text.AlignHCenter
        // A train without a name is known by its line, else by its id.
        text: marker.name !== "" ? marker.name : marker.line !== "" ? marker.line : marker.trainId
        color: Theme.trainLabel
        font.pixelSize: Theme.sizeCaption
        font.bold: true
    }
    Label {
        x: -45
        y: -57
        width: 90
        horizontalAlignment: Text.AlignHCenter
        text: marker.speedAvailable && !marker.speedDefaulted
              ? (marker.direction > 0 ? "→ " : "← ") + (isFinite(marker.speed) ? marker.speed.toFixed(1) : "—")
                + " km/h"
              : "Vitesse inconnue"
        color: Theme.speedText
        font.pixelSize: Theme.sizeCaption
    }
}
