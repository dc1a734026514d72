import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// One figure of the network with its label, in the row of counters under the header.
Rectangle {
    id: card

    property string label
    property string value
    property color accent
    // Lower, with a smaller figure, in a short window.
    property bool compact: false

    Layout.fillWidth: true
    Layout.preferredWidth: 1
    Layout.preferredHeight: card.compact ? 52 : 80
    radius: 8
    color: Theme.counterBackground
    border.color: Theme.paneBorder

    Column {
        anchors.left: parent.left
        anchors.leftMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        spacing: card.compact ? 2 : 5
        Label {
            text: card.label
            font.pixelSize: Theme.sizeSmall
            font.letterSpacing: 1
            color: Theme.counterLabel
        }
        Label {
            objectName: card.objectName + "Value"
            text: card.value
            font.pixelSize: card.compact ? Theme.sizeLogo : Theme.sizeFigure
            font.weight: Font.DemiBold
            color: card.accent
        }
    }
}
