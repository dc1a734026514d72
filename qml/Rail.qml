import QtQuick
import TarvoTco

// A segment card's straight rail, with its end ticks. The card puts the signal marks and train
// markers on it; a mark reads the symbol size and contrast from here.
Item {
    id: rail

    // Largest edge of a signal's image, in pixels.
    property real symbolSize: 20
    property bool highContrast: false

    signal signalChosen(string signalId)

    height: 8

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: rail.width
        height: rail.highContrast ? 6 : 3
        color: Theme.rail
    }
    Rectangle {
        x: 0
        y: -5
        width: 2
        height: 18
        color: Theme.railEnd
    }
    Rectangle {
        x: rail.width - 2
        y: -5
        width: 2
        height: 18
        color: Theme.railEnd
    }
}
