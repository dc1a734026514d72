import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// The find field: stations, trains, signals and tracks by name, line or id, with the list of what
// matches under it. Up and Down move in the list, Enter chooses (the first row when none is
// marked), Escape clears. The window shows the choice.
TextField {
    id: field

    required property LiveDataView liveData

    // The chosen hit as FindModel.entry gives it.
    signal chosen(var entry)
    // Escape: cleared, and the keys are given back.
    signal keysReturned()

    // Set by a choice, so that the list makes room for what it shows; typing or Down opens it again.
    property bool dismissed: false

    function start() {
        field.dismissed = false
        field.forceActiveFocus(Qt.ShortcutFocusReason)
        field.selectAll()
    }
    function clear() {
        field.text = ""
        resultList.currentIndex = -1
    }
    function choose(row: int) {
        if (row < 0 || row >= field.results.count)
            return
        resultList.currentIndex = row
        field.dismissed = true
        field.chosen(field.results.entry(row))
    }
    function move(step: int) {
        if (field.dismissed) {
            field.dismissed = false
            return
        }
        if (field.results.count === 0)
            return
        resultList.currentIndex = Math.max(0, Math.min(field.results.count - 1, resultList.currentIndex + step))
        resultList.positionViewAtIndex(resultList.currentIndex, ListView.Contain)
    }

    readonly property FindModel results: FindModel {
        source: field.liveData
        query: field.text
        active: completion.visible
        onModelReset: resultList.currentIndex = -1
    }

    // The whole hint when it fits; a narrow window gets the short one rather than a cut one.
    readonly property TextMetrics fullHint: TextMetrics {
        font: field.font
        text: "Gare, train, signal ou voie… (Ctrl+F)"
    }
    placeholderText: field.fullHint.advanceWidth <= field.width - field.leftPadding - field.rightPadding
                     ? field.fullHint.text : "Rechercher… (Ctrl+F)"
    selectByMouse: true
    onTextEdited: field.dismissed = false
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 36
        radius: 4
        color: Theme.fieldBase
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.focusOutline : Theme.controlOutline
    }

    Keys.onDownPressed: field.move(1)
    Keys.onUpPressed: field.move(-1)
    Keys.onReturnPressed: field.choose(Math.max(0, resultList.currentIndex))
    Keys.onEnterPressed: field.choose(Math.max(0, resultList.currentIndex))
    Keys.onEscapePressed: {
        field.clear()
        field.keysReturned()
    }

    Popup {
        id: completion
        objectName: "findCompletion"
        // Open while the field has the keys and a text: the field keeps them, the list follows.
        visible: field.activeFocus && !field.dismissed && field.text.trim() !== ""
        closePolicy: Popup.NoAutoClose
        y: field.height + 4
        width: Math.max(field.width, 400)
        padding: 4
        height: Math.min(8, Math.max(1, field.results.count)) * 44 + 2 * padding
        background: Rectangle {
            color: Theme.popupBackground
            border.color: Theme.controlOutline
            radius: 4
        }

        ListView {
            id: resultList
            objectName: "findResults"
            anchors.fill: parent
            clip: true
            model: field.results
            currentIndex: -1
            ScrollBar.vertical: ScrollBar {}

            delegate: ItemDelegate {
                id: row
                required property int index
                required property int kind
                required property string label
                required property string detail
                objectName: "findResult" + index
                width: ListView.view.width
                height: 44
                // A click chooses without taking the keys from the field.
                focusPolicy: Qt.NoFocus
                highlighted: ListView.isCurrentItem
                // The row reaches the field by id, which qmllint 6.4 cannot resolve from a delegate.
                onClicked: field.choose(row.index) // qmllint disable unqualified
                background: Rectangle {
                    color: row.highlighted || row.down ? Theme.buttonFace : row.hovered ? Theme.trainCardBackground
                                                                                       : "transparent"
                    border.width: row.highlighted ? 1 : 0
                    border.color: Theme.focusOutline
                    radius: 3
                }
                contentItem: RowLayout {
                    spacing: 10
                    Label {
                        Layout.preferredWidth: 54
                        // Kinds in FindModel's order: station, train, signal, track.
                        text: ["GARE", "TRAIN", "SIGNAL", "VOIE"][row.kind]
                        color: [Theme.stationsAccent, Theme.trainsAccent, Theme.legendSignal, Theme.tracksAccent][row.kind]
                        font.pixelSize: Theme.sizeSmall
                        font.bold: true
                        font.letterSpacing: 1
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            text: row.label
                            elide: Text.ElideRight
                            color: Theme.controlText
                            font.pixelSize: Theme.sizeBody
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: row.detail !== ""
                            text: row.detail
                            elide: Text.ElideRight
                            color: Theme.mutedText
                            font.pixelSize: Theme.sizeCaption
                        }
                    }
                }
            }
        }

        Label {
            objectName: "findNothing"
            anchors.centerIn: parent
            visible: field.results.count === 0
            text: field.results.ready ? "Aucun résultat" : "Recherche…"
            color: Theme.mutedText
            font.pixelSize: Theme.sizeBody
        }
    }
}
