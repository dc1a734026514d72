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

    Layout.fillWidth: true
    Layout.preferredWidth: 1
    Layout.preferredHeight: 80
    radius: 8
    color: Theme.counterBackground
    border.color: Theme.paneBorder

    Column {
        anchors.left: parent.left
        anchors.leftMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5
        Label {
            text: card.label
            font.pixelSize: Theme.sizeSmall
            font.letterSpacing: 1
            color: Theme.counterLabel
        }
        Label {
            objectName: card.objectName + "Value"
            text: card.value
            font.pixelSize: Theme.sizeFigure
            font.weight: Font.DemiBold
            color: card.accent
        }
    }
}
