import QtQuick
import QtQuick.Controls.Basic
import TarvoTco

// One figure of the network with its label, on one line in the header; the whole label shows
// when the pointer rests on it.
Rectangle {
    id: card

    property string label
    // The label shown beside the figure; the whole label when the pointer rests on it.
    property string shortLabel: label
    property string value
    property color accent
    // A narrow header shows the figure alone; the label comes with the pointer.
    property bool labelShown: true

    implicitWidth: line.implicitWidth + 16
    implicitHeight: 28
    radius: 5
    color: Theme.counterBackground
    border.color: Theme.paneBorder

    Row {
        id: line
        anchors.centerIn: parent
        spacing: 5
        Label {
            objectName: card.objectName + "Value"
            anchors.baseline: caption.baseline
            text: card.value
            font.pixelSize: Theme.sizeName
            font.weight: Font.DemiBold
            color: card.accent
        }
        Label {
            id: caption
            visible: card.labelShown
            anchors.verticalCenter: parent.verticalCenter
            text: card.shortLabel
            font.pixelSize: Theme.sizeSmall
            color: Theme.counterLabel
        }
    }

    HoverHandler {
        id: hover
    }
    ToolTip.visible: hover.hovered
    ToolTip.delay: 350
    ToolTip.text: card.label + " : " + card.value
}
