import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// The trains as a compact table: name, line, speed, state and station, one line each; a click on
// a heading sorts by that column (again: the other way), a click on a row chooses the train.
ListView {
    id: table
    objectName: "trainTable"

    required property TrainListModel trains
    // The map's selected train, outlined.
    property string selectedTrainId: ""

    // Shares of the width: name, line, speed, state, station.
    readonly property var shares: [0.27, 0.17, 0.15, 0.2, 0.21]
    function columnWidth(column: int): real {
        return Math.floor(table.width * table.shares[column])
    }

    clip: true
    model: table.trains
    boundsBehavior: Flickable.StopAtBounds
    headerPositioning: ListView.OverlayHeader
    ScrollBar.vertical: ScrollBar {}
    // Tab reaches the table; Up and Down move the outlined row, Enter chooses it.
    activeFocusOnTab: true
    currentIndex: -1
    onActiveFocusChanged: {
        if (table.activeFocus && table.currentIndex < 0 && table.count > 0)
            table.currentIndex = Math.max(0, table.trains.rowOf(table.selectedTrainId))
    }
    Keys.onReturnPressed: table.trains.choose(table.currentIndex)
    Keys.onEnterPressed: table.trains.choose(table.currentIndex)

    header: Rectangle {
        z: 2
        width: table.width
        height: 24
        color: Theme.trainColumnBackground
        Row {
            anchors.fill: parent
            Repeater {
                model: ["Nom", "Ligne", "Vitesse", "État", "Gare"]
                delegate: Rectangle {
                    id: heading
                    required property string modelData
                    required property int index
                    objectName: "trainTableHeading" + index
                    readonly property bool sorted: table.trains.sortColumn === index
                    width: table.columnWidth(index)
                    height: parent.height
                    color: headingMouse.containsMouse ? Theme.trainCardBackground : "transparent"
                    Label {
                        anchors.fill: parent
                        anchors.leftMargin: 4
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        text: heading.modelData + (heading.sorted ? (table.trains.sortDescending ? " ▼" : " ▲") : "")
                        font.pixelSize: Theme.sizeSmall
                        font.bold: true
                        color: heading.sorted ? Theme.columnTitle : Theme.mutedText
                    }
                    MouseArea {
                        id: headingMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            if (heading.sorted && table.trains.sortDescending)
                                table.trains.sortColumn = TrainListModel.Unsorted
                            else if (heading.sorted)
                                table.trains.sortDescending = true
                            else {
                                table.trains.sortDescending = false
                                table.trains.sortColumn = heading.index
                            }
                        }
                    }
                }
            }
        }
    }

    delegate: Rectangle {
        id: row
        required property int index
        required property string trainId
        required property string displayName
        required property string line
        required property string speedText
        required property string stateText
        required property string station
        required property bool selected
        readonly property bool keyboardCurrent: ListView.isCurrentItem && table.activeFocus

        objectName: "trainRow" + index
        width: table.width
        height: 24
        color: row.selected ? Theme.trainCardSelected : row.index % 2 ? Theme.trainCardBackground : "transparent"
        border.width: row.keyboardCurrent ? 2 : 0
        border.color: Theme.focusOutline

        Row {
            anchors.fill: parent
            Repeater {
                model: [row.displayName, row.line, row.speedText, row.stateText, row.station]
                delegate: Label {
                    required property string modelData
                    required property int index
                    width: table.columnWidth(index)
                    height: row.height
                    leftPadding: 4
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    text: modelData
                    font.pixelSize: Theme.sizeCaption
                    font.bold: index === 0
                    color: index === 0 ? Theme.trainNameText : index === 2 ? Theme.speedText : Theme.trainTrackText
                }
            }
        }
        MouseArea {
            id: rowMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: table.trains.choose(row.index)
            ToolTip.visible: containsMouse
            ToolTip.delay: 600
            ToolTip.text: [row.displayName, row.line, row.speedText, row.stateText, row.station]
                          .filter(part => part !== "").join(" · ")
        }
    }
}
