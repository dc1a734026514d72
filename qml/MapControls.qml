import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarvo.Map 1.0
import TarvoTco

// The player's hands on the map: a drag pans, the wheel and a double-click zoom, the pointer shows
// what lies under it and a click picks a train (with a picker when several lie there); the frame's
// arrow keys pan. A place the find field chose is marked at the centre. It covers the map item
// exactly, so that its coordinates are the map's.
MouseArea {
    id: controls
    objectName: "mapMouse"

    required property RailMap map
    // The panel holding the map: it takes the keys, and the picker opens over it.
    required property Item frame

    signal trainSelected(string trainId)
    // The player moved the map: following stops. A zoom keeps it.
    signal cameraMoved()
    // While set, zooms keep the map's centre (the followed train) in place.
    property bool following: false

    // The hover text under the pointer, and the pointer's place at the press and the last pan step.
    property string signalText: ""
    property real lastX: 0
    property real lastY: 0
    property real pressX: 0
    property real pressY: 0
    property bool moved: false

    // Keyboard camera: a pan step in pixels.
    readonly property real panStep: 80

    function panBy(dx: real, dy: real) {
        controls.map.moveView(dx, dy)
        controls.playerMoved()
    }
    function zoomBy(factor: real) {
        controls.map.zoomBy(factor)
        foundMark.hide()
    }
    // A zoom about a point of the map, or about the followed train.
    function zoomAt(factor: real, x: real, y: real) {
        if (controls.following)
            controls.map.zoomBy(factor)
        else
            controls.map.zoomAt(factor, x, y)
        foundMark.hide()
    }
    function fitAll() {
        controls.map.fit()
        controls.playerMoved()
    }
    // A found place's mark goes with the view it was found in.
    function playerMoved() {
        foundMark.hide()
        controls.cameraMoved()
    }

    // A hit of the find field (FindModel.entry): a station is centred with its tracks in view,
    // anything else on its track; the map's centre is then marked for two seconds.
    function showFound(entry): bool {
        const station = entry.kind === NetworkSearch.Station
        const shown = station ? entry.positioned && controls.map.focusOnArea(entry.x, entry.y, entry.extent)
                              : entry.track !== "" && controls.map.focusOnTrack(entry.track)
        // A station found is named on the map, whatever else wants the room.
        controls.map.foundStation = station && shown ? entry.id : ""
        // The keys move the map from here on.
        controls.frame.forceActiveFocus(Qt.OtherFocusReason)
        if (shown)
            foundMark.show()
        else
            foundMark.hide()
        return shown
    }

    function pickTrainAt(x: real, y: real) {
        const hits = controls.map.trainsAt(x, y)
        if (hits.length === 1) {
            controls.trainSelected(hits[0].id)
        } else if (hits.length > 1) {
            trainPicker.candidates = hits
            pickerList.currentIndex = -1
            trainPicker.x = Math.max(0, Math.min(x, controls.frame.width - trainPicker.width))
            // y stays in the map's coordinates, as the click gave it, kept between the bars over
            // the map; the top bound wins.
            trainPicker.y = Math.max(controls.y, Math.min(y, controls.y + controls.height - trainPicker.height))
            trainPicker.open()
        }
    }

    // Forwarded by the frame while it has the keys.
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Left)
            controls.panBy(controls.panStep, 0)
        else if (event.key === Qt.Key_Right)
            controls.panBy(-controls.panStep, 0)
        else if (event.key === Qt.Key_Up)
            controls.panBy(0, controls.panStep)
        else if (event.key === Qt.Key_Down)
            controls.panBy(0, -controls.panStep)
        else
            return
        event.accepted = true
    }

    anchors.fill: controls.map
    hoverEnabled: true
    cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor

    // What lies under the pointer, beside it, once the pointer rests there a moment.
    Rectangle {
        id: hoverTip
        objectName: "hoverTip"
        readonly property bool wanted: controls.containsMouse && !controls.pressed && controls.signalText !== ""
        visible: hoverTip.wanted && tipDelay.elapsed
        z: 2
        x: Math.max(0, Math.min(controls.mouseX + 14, controls.width - width))
        // Under the pointer, or above it near the bottom.
        y: controls.mouseY + 20 + height <= controls.height ? controls.mouseY + 20 : Math.max(0, controls.mouseY - 8 - height)
        width: Math.min(tipText.implicitWidth, 360) + 12
        height: tipText.implicitHeight + 8
        radius: 4
        color: Theme.panelTopBar
        border.color: Theme.paneBorder
        Label {
            id: tipText
            objectName: "hoverTipText"
            x: 6
            y: 4
            width: Math.min(implicitWidth, 360)
            wrapMode: Text.WordWrap
            maximumLineCount: 4
            elide: Text.ElideRight
            text: controls.signalText
            font.pixelSize: Theme.sizeCaption
            color: Theme.panelSelection
        }
        Timer {
            id: tipDelay
            property bool elapsed: false
            interval: 350
            running: hoverTip.wanted && !elapsed
            onTriggered: elapsed = true
        }
        onWantedChanged: {
            if (!hoverTip.wanted)
                tipDelay.elapsed = false
        }
    }

    // The text under a resting pointer follows the data.
    Timer {
        interval: 250
        repeat: true
        running: controls.containsMouse && !controls.pressed
        onTriggered: controls.signalText = controls.map.signalTextAt(controls.mouseX, controls.mouseY)
    }

    onPressed: mouse => {
        controls.lastX = mouse.x
        controls.pressX = mouse.x
        controls.lastY = mouse.y
        controls.pressY = mouse.y
        controls.moved = false
        trainPicker.close()
        controls.frame.forceActiveFocus(Qt.MouseFocusReason)
    }
    onPositionChanged: mouse => {
        if (!controls.pressed) {
            controls.signalText = controls.map.signalTextAt(mouse.x, mouse.y)
            return
        }
        if (!controls.moved && Math.hypot(mouse.x - controls.pressX, mouse.y - controls.pressY) < 6)
            return
        controls.moved = true
        controls.playerMoved()
        controls.map.moveView(mouse.x - controls.lastX, mouse.y - controls.lastY)
        controls.lastX = mouse.x
        controls.lastY = mouse.y
    }
    onClicked: mouse => {
        if (!controls.moved)
            controls.pickTrainAt(mouse.x, mouse.y)
    }
    onWheel: wheel => controls.zoomAt(wheel.angleDelta.y > 0 ? 1.3 : 1 / 1.3, wheel.x, wheel.y)
    onDoubleClicked: mouse => controls.zoomAt(2, mouse.x, mouse.y)

    // The place the find field chose, at the map's centre, for two seconds.
    Rectangle {
        id: foundMark
        objectName: "foundMark"

        function show() {
            foundMark.visible = true
            markTimer.restart()
            pulse.restart()
        }
        function hide() {
            markTimer.stop()
            pulse.stop()
            foundMark.visible = false
        }

        visible: false
        z: 1
        x: controls.width / 2 - width / 2
        y: controls.height / 2 - height / 2
        width: 44
        height: 44
        radius: width / 2
        color: "transparent"
        border.width: 3
        border.color: Theme.foundMark
        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            color: Theme.foundMark
        }
        Timer {
            id: markTimer
            interval: 2000
            onTriggered: foundMark.hide()
        }
        SequentialAnimation {
            id: pulse
            loops: 2
            NumberAnimation { target: foundMark; property: "scale"; from: 1.6; to: 1; duration: 500; easing.type: Easing.OutCubic }
            PauseAnimation { duration: 500 }
        }
    }

    Popup {
        id: trainPicker
        objectName: "trainPicker"

        property var candidates: []

        parent: controls.frame
        // Takes the keys while open: Escape closes it.
        focus: true

        padding: 8
        width: Math.min(340, controls.frame.width)
        height: Math.min(300, Math.max(80, controls.frame.height - 90), 48 + 40 * trainPicker.candidates.length)

        ColumnLayout {
            anchors.fill: parent
            Label {
                objectName: "trainPickerTitle"
                text: "Choisir un train (" + trainPicker.candidates.length + ")"
            }
            ListView {
                id: pickerList
                objectName: "trainPickerList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                focus: true
                model: trainPicker.candidates
                currentIndex: -1
                ScrollBar.vertical: ScrollBar {}
                // Arrow keys only move the highlight: a train is chosen by a click or by Enter.
                function choose(row: int) {
                    if (row < 0 || row >= trainPicker.candidates.length)
                        return
                    controls.trainSelected(trainPicker.candidates[row].id)
                    trainPicker.close()
                }
                Keys.onReturnPressed: pickerList.choose(pickerList.currentIndex)
                Keys.onEnterPressed: pickerList.choose(pickerList.currentIndex)
                delegate: ItemDelegate {
                    required property var modelData
                    required property int index
                    objectName: "trainPickerRow" + index
                    width: ListView.view.width
                    height: 40
                    highlighted: ListView.isCurrentItem
                    // The train's one name (its name, else its line, else its id), as everywhere.
                    text: modelData.name !== "" ? modelData.name + " · " + modelData.id
                          : modelData.line !== "" ? modelData.line + " · " + modelData.id : modelData.id
                    // The row reaches its list by id, which qmllint 6.4 cannot resolve from a delegate.
                    onClicked: pickerList.choose(index) // qmllint disable unqualified
                }
            }
        }
    }
}
