import QtQuick
import QtQuick.Controls.Basic

// The list mode's view of track segments. Its cards and their marks read the symbol size and the
// contrast from here, and report a chosen signal through it.
ListView {
    // Largest edge of a signal's image, in pixels.
    property real symbolSize: 20
    property bool highContrast: false

    signal signalChosen(string signalId)

    clip: true
    spacing: 10
    ScrollBar.vertical: ScrollBar {}
}
