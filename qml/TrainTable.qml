import QtQuick
import QtQuick.Controls.Basic
import TarvoTco

// The trains as a compact table: name, line, speed, state and station, one line each; a click on
// a heading sorts by that column (again: the other way, a third time: the game's order), a click
// on a row chooses the train.
Item {
    id: table
    objectName: "trainTable"

    required property TrainListModel trains
    // The map's selected train, outlined.
    property string selectedTrainId: ""

    function columnWidth(column: int): real {
        return Math.floor(table.width * Theme.trainTableShares[column])
    }
    function positionViewAtIndex(row: int, mode: int) {
        rows.positionViewAtIndex(row, mode)
    }
    function positionViewAtBeginning() {
        rows.positionViewAtBeginning()
    }

    // A column's heading; its click sorts.
    component Heading: Rectangle {
        id: heading
        required property TrainListModel model
        required property int column
        required property string title
        readonly property bool sorted: heading.model.sortColumn === heading.column
        objectName: "trainTableHeading" + heading.column
        height: 24
        color: headingMouse.containsMouse ? Theme.trainCardBackground : "transparent"
        Label {
            anchors.fill: parent
            anchors.leftMargin: 4
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            text: heading.title + (heading.sorted ? (heading.model.sortDescending ? " ▼" : " ▲") : "")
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
                if (heading.sorted && heading.model.sortDescending) {
                    heading.model.sortColumn = TrainListModel.Unsorted
                } else if (heading.sorted) {
                    heading.model.sortDescending = true
                } else {
                    heading.model.sortDescending = false
                    heading.model.sortColumn = heading.column
                }
            }
        }
    }

    Row {
        id: headings
        width: table.width
        Heading { model: table.trains; column: 0; title: "Nom"; width: table.columnWidth(0) }
        Heading { model: table.trains; column: 1; title: "Ligne"; width: table.columnWidth(1) }
        Heading { model: table.trains; column: 2; title: "Vitesse"; width: table.columnWidth(2) }
        Heading { model: table.trains; column: 3; title: "État"; width: table.columnWidth(3) }
        Heading { model: table.trains; column: 4; title: "Gare"; width: table.columnWidth(4) }
    }

    ListView {
        id: rows
        objectName: "trainTableRows"
        anchors.fill: parent
        anchors.topMargin: headings.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Hidden, it holds no rows: the cards show the trains then, and only they are kept up to date.
        model: table.visible ? table.trains : null
        ScrollBar.vertical: ScrollBar {}
        delegate: TrainTableRow {}
        // Tab reaches the table; Up and Down move the outlined row, Enter chooses it.
        activeFocusOnTab: true
        currentIndex: -1
        onActiveFocusChanged: {
            if (rows.activeFocus && rows.currentIndex < 0 && rows.count > 0)
                rows.currentIndex = Math.max(0, table.trains.rowOf(table.selectedTrainId))
        }
        Keys.onReturnPressed: table.trains.choose(rows.currentIndex)
        Keys.onEnterPressed: table.trains.choose(rows.currentIndex)
    }
}
