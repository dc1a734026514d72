import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// A train of the train list: name, measured speed and track. A click chooses it through the
// list's model, which knows the train's track.
Rectangle {
    id: trainCard

    required property int index
    required property string trainId
    required property string name
    required property bool positioned
    required property bool speedAvailable
    required property bool speedDefaulted
    required property real speed
    required property string track
    required property string displayName
    required property string speedText
    required property string stateText
    required property string station
    required property bool selected
    readonly property TrainListModel trains: ListView.view.model as TrainListModel
    // The card the list's keys are on, while the list has the keyboard.
    readonly property bool keyboardCurrent: ListView.isCurrentItem && ListView.view.activeFocus

    objectName: "trainCard" + index
    width: ListView.view.width
    height: 76
    radius: 6
    color: selected ? Theme.trainCardSelected : Theme.trainCardBackground
    border.color: keyboardCurrent ? Theme.focusOutline
                  : selected ? Theme.trainCardSelectedBorder : Theme.trainCardBorder
    border.width: keyboardCurrent ? 2 : 1

    ColumnLayout {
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
            text: trainCard.speedAvailable && !trainCard.speedDefaulted
                  ? (isFinite(trainCard.speed) ? trainCard.speed.toFixed(1) : "—") + " km/h"
                  : "Vitesse non mesurée"
            color: Theme.speedText
            font.pixelSize: Theme.sizeSpeed
        }
        Label {
            Layout.fillWidth: true
            elide: Text.ElideRight
            text: !trainCard.positioned ? "Non localisé dans les états validés"
                  : trainCard.stateText + " · " + (trainCard.station !== "" ? trainCard.station : "Hors gare")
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
