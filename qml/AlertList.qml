import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// "Alertes": each alert that holds, once, newest first, with the time it began. A click selects
// its (first) train and shows it on the map.
ColumnLayout {
    id: page

    required property AlertListModel alerts
    property bool live: false

    spacing: 8

    Label {
        objectName: "alertCountLabel"
        Layout.fillWidth: true
        text: page.alerts.count === 0 ? "Aucune alerte"
              : page.alerts.count === 1 ? "1 alerte en cours" : page.alerts.count + " alertes en cours"
        color: Theme.mutedText
    }
    ListView {
        id: list
        objectName: "alertList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 6
        clip: true
        model: page.alerts
        ScrollBar.vertical: ScrollBar {}
        activeFocusOnTab: true
        currentIndex: -1
        Keys.onReturnPressed: page.alerts.choose(list.currentIndex)
        Keys.onEnterPressed: page.alerts.choose(list.currentIndex)
        delegate: Rectangle {
            id: alertCard
            required property int index
            required property string start
            required property string text
            readonly property AlertListModel alertModel: ListView.view.model as AlertListModel

            objectName: "alertCard" + index
            width: ListView.view.width
            height: alertRow.implicitHeight + 16
            radius: 6
            color: Theme.alertCardBackground
            border.color: Theme.alertCardBorder

            RowLayout {
                id: alertRow
                anchors.fill: parent
                anchors.margins: 8
                spacing: 8
                Label {
                    objectName: "alertStart"
                    Layout.alignment: Qt.AlignTop
                    text: alertCard.start
                    color: Theme.alertTime
                    font.pixelSize: Theme.sizeCaption
                    font.bold: true
                }
                Label {
                    objectName: "alertText"
                    Layout.fillWidth: true
                    text: alertCard.text
                    wrapMode: Text.WordWrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: Theme.alertText
                    font.pixelSize: Theme.sizeCaption
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: alertCard.alertModel.choose(alertCard.index)
            }
        }

        Label {
            objectName: "alertListEmpty"
            parent: list
            visible: list.count === 0
            anchors.centerIn: parent
            width: list.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: Theme.mutedText
            text: page.live ? "Aucun train ne pose problème" : "En attente des trains"
        }
    }
}
