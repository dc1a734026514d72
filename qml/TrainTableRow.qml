import QtQuick
import QtQuick.Controls.Basic
import TarvoTco

// One train of the train table: five cells, each bound to its role, so that an update changes
// their texts and not the cells. The cells are plain texts: a table shows some hundred of them,
// and each capture changes many. A click chooses the train.
Rectangle {
    id: row

    required property int index
    required property string displayName
    required property string line
    required property string speedText
    required property string stateText
    required property string station
    required property bool selected
    readonly property TrainListModel trains: ListView.view.model as TrainListModel
    readonly property bool keyboardCurrent: ListView.isCurrentItem && ListView.view.activeFocus

    function columnWidth(column: int): real {
        return Math.floor(row.width * Theme.trainTableShares[column])
    }

    component Cell: Text {
        height: 24
        leftPadding: 4
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.sizeCaption
        color: Theme.trainTrackText
    }

    objectName: "trainRow" + index
    width: ListView.view.width
    height: 24
    color: row.selected ? Theme.trainCardSelected : row.index % 2 ? Theme.trainCardBackground : "transparent"
    border.width: row.keyboardCurrent ? 2 : 0
    border.color: Theme.focusOutline

    Row {
        anchors.fill: parent
        Cell {
            width: row.columnWidth(0)
            text: row.displayName
            font.bold: true
            color: Theme.trainNameText
        }
        Cell {
            width: row.columnWidth(1)
            text: row.line
        }
        Cell {
            width: row.columnWidth(2)
            text: row.speedText
            color: Theme.speedText
        }
        Cell {
            width: row.columnWidth(3)
            text: row.stateText
        }
        Cell {
            width: row.columnWidth(4)
            text: row.station
        }
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.trains?.choose(row.index)
        ToolTip.visible: containsMouse
        ToolTip.delay: 600
        // Made only under the pointer: an update changes the texts of every row shown.
        ToolTip.text: containsMouse ? row.displayName + (row.line !== "" ? " · " + row.line : "") + " · "
                                      + row.speedText + " · " + row.stateText
                                      + (row.station !== "" ? " · " + row.station : "")
                                    : ""
    }
}
