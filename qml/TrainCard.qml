import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// A train of the train list: name, speed (an estimate marked "≈", never as measured), and for a
// stopped train why it waits, since when and how far from what holds it; then its track. A click
// chooses it through the list's model, which knows the train's track.
Rectangle {
    id: trainCard

    required property int index
    required property string trainId
    required property bool positioned
    required property string track
    required property string displayName
    required property string speedText
    required property bool waiting
    required property string reason
    required property string waited
    required property string distance
    required property string stateText
    required property string station
    required property bool selected
    readonly property TrainListModel trains: ListView.view.model as TrainListModel
    // The card the list's keys are on, while the list has the keyboard.
    readonly property bool keyboardCurrent: ListView.isCurrentItem && ListView.view.activeFocus

    objectName: "trainCard" + index
    width: ListView.view.width
    height: cardContent.implicitHeight + 16
    radius: 6
    color: selected ? Theme.trainCardSelected : Theme.trainCardBackground
    border.color: keyboardCurrent ? Theme.focusOutline
                  : selected ? Theme.trainCardSelectedBorder : Theme.trainCardBorder
    border.width: keyboardCurrent ? 2 : 1

    ColumnLayout {
        id: cardContent
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 3
        Label {
            Layout.fillWidth: true
            text: trainCard.displayName
            elide: Text.ElideRight
            color: Theme.trainNameText
            font.bold: true
            font.pixelSize: Theme.sizeName
        }
        Label {
            objectName: "trainSpeed"
            text: trainCard.speedText
            color: Theme.speedText
            font.pixelSize: Theme.sizeSpeed
        }
        Label {
            objectName: "trainReason"
            visible: trainCard.waiting
            Layout.fillWidth: true
            text: trainCard.reason
            elide: Text.ElideRight
            color: Theme.waitReasonText
            font.pixelSize: Theme.sizeCaption
            font.bold: true
        }
        Label {
            objectName: "trainWaited"
            visible: trainCard.waiting && text !== ""
            Layout.fillWidth: true
            text: trainCard.distance === "" ? trainCard.waited
                  : trainCard.waited === "" ? trainCard.distance : trainCard.waited + " · " + trainCard.distance
            elide: Text.ElideRight
            color: Theme.waitDetailText
            font.pixelSize: Theme.sizeSmall
        }
        Label {
            Layout.fillWidth: true
            elide: Text.ElideRight
            // A waiting train's state is its reason, above.
            text: !trainCard.positioned ? "Non localisé dans les états validés"
                  : (trainCard.waiting ? "" : trainCard.stateText + " · ")
                    + (trainCard.station !== "" ? trainCard.station : "Hors gare")
            font.pixelSize: Theme.sizeSmall
            color: Theme.trainTrackText
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: trainCard.trains.choose(trainCard.index)
    }
}
