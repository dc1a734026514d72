import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// A waiting train in "Trains en attente": its name and how long it has waited, why, and the
// distance to what holds it. A click selects it and shows it on the map.
Rectangle {
    id: card

    required property int index
    required property string trainId
    required property string displayName
    required property string speedText
    required property string reason
    required property string waited
    required property string distance
    required property bool selected
    readonly property WaitingListModel waiting: ListView.view.model as WaitingListModel

    objectName: "waitingCard" + index
    width: ListView.view.width
    height: content.implicitHeight + 16
    radius: 6
    color: selected ? Theme.trainCardSelected : Theme.trainCardBackground
    border.color: selected ? Theme.trainCardSelectedBorder : Theme.trainCardBorder

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 8
        spacing: 2
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "waitingTitle"
                Layout.fillWidth: true
                text: card.displayName
                elide: Text.ElideRight
                color: Theme.trainNameText
                font.bold: true
                font.pixelSize: Theme.sizeBody
            }
            Label {
                objectName: "waitingTime"
                text: card.waited
                color: Theme.waitReasonText
                font.pixelSize: Theme.sizeBody
                font.bold: true
            }
        }
        Label {
            objectName: "waitingReason"
            Layout.fillWidth: true
            text: card.reason
            elide: Text.ElideRight
            color: Theme.waitReasonText
            font.pixelSize: Theme.sizeCaption
        }
        Label {
            objectName: "waitingDetail"
            Layout.fillWidth: true
            visible: text !== ""
            text: card.distance === "" ? card.speedText
                  : card.speedText === "" ? card.distance : card.speedText + " · " + card.distance
            elide: Text.ElideRight
            color: Theme.waitDetailText
            font.pixelSize: Theme.sizeSmall
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: card.waiting.choose(card.index)
    }
}
