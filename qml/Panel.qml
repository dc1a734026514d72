import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarvo.Map 1.0
import TarvoTco

Rectangle {
    id: panel

    // The live data map as the window reads it; the map item gets the map itself, shared.
    required property LiveDataView liveData
    property real signalSize: 20
    // While set, the selected train is centred at each update; the player's own pan or zoom
    // asks to stop.
    property bool following: false
    signal trainSelected(string trainId)
    signal followRequested(bool follow)

    // The map item, whose camera the window keeps.
    readonly property Item mapItem: map

    // Keyboard camera: a pan step in pixels, a zoom step as a factor.
    readonly property real panStep: 80
    readonly property real zoomStep: 1.3

    function panBy(dx: real, dy: real) {
        map.moveView(dx, dy)
        panel.cameraMoved()
    }
    function zoomBy(factor: real) {
        map.zoomAt(factor, map.width / 2, map.height / 2)
        panel.cameraMoved()
    }
    function fitAll() {
        map.fit()
        panel.cameraMoved()
    }
    // The player moved the map: following stops, a found place's mark goes.
    function cameraMoved() {
        panel.followRequested(false)
        foundMark.hide()
    }

    // A hit of the find field (FindModel.entry): a station is centred with its tracks in view,
    // anything else on its track; the map's centre is then marked for two seconds.
    function showFound(entry) {
        const shown = entry.kind === 0 ? entry.positioned && map.focusOnArea(entry.x, entry.y, entry.extent)
                                       : entry.track !== "" && map.focusOnTrack(entry.track)
        // The keys move the map from here on.
        panel.forceActiveFocus(Qt.OtherFocusReason)
        if (shown)
            foundMark.show()
        else
            foundMark.hide()
        return shown
    }

    onFollowingChanged: {
        if (panel.following)
            map.focusTrain()
    }
    // Once the map item has the new map: MapFeed hands it over on the same signal.
    Connections {
        target: panel.liveData
        function onChanged() {
            if (panel.following)
                followTimer.restart()
        }
    }
    Timer {
        id: followTimer
        interval: 0
        onTriggered: {
            if (panel.following)
                map.focusTrain()
        }
    }

    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Left)
            panel.panBy(panel.panStep, 0)
        else if (event.key === Qt.Key_Right)
            panel.panBy(-panel.panStep, 0)
        else if (event.key === Qt.Key_Up)
            panel.panBy(0, panel.panStep)
        else if (event.key === Qt.Key_Down)
            panel.panBy(0, -panel.panStep)
        else
            return
        event.accepted = true
    }

    function pickTrainAt(x: real, y: real) {
        const hits = map.trainsAt(x, y)
        if (hits.length === 1) {
            panel.trainSelected(hits[0].id)
        } else if (hits.length > 1) {
            trainPicker.candidates = hits
            pickerList.currentIndex = -1
            trainPicker.x = Math.max(0, Math.min(x, panel.width - trainPicker.width))
            // y stays in the map's coordinates, as the click gave it; the top bound wins.
            trainPicker.y = Math.max(48, Math.min(y, panel.height - trainPicker.height - bottomBar.height))
            trainPicker.open()
        }
    }

    color: Theme.panelBackground
    // With keyboard focus the frame takes the focus colour: the arrows pan the map.
    border.color: panel.activeFocus ? Theme.focusOutline : Theme.panelBorder
    border.width: panel.activeFocus ? 2 : 1
    clip: true

    RailMap {
        id: map
        objectName: "map"
        anchors.fill: parent
        anchors.topMargin: 48
        anchors.bottomMargin: bottomBar.height
        showCalculatedPath: pathToggle.checked
        signalSize: panel.signalSize
    }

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
        x: map.x + map.width / 2 - width / 2
        y: map.y + map.height / 2 - height / 2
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

    // Over the map while its data is stale; gone with the next live map.
    Rectangle {
        objectName: "staleBanner"
        visible: map.stale
        anchors.horizontalCenter: map.horizontalCenter
        anchors.top: map.top
        anchors.topMargin: 10
        z: 1
        width: staleText.implicitWidth + 24
        height: staleText.implicitHeight + 12
        radius: 4
        color: Theme.panelStaleBanner
        border.color: Theme.panelStaleText
        Label {
            id: staleText
            objectName: "staleBannerText"
            anchors.centerIn: parent
            color: Theme.panelStaleText
            font.bold: true
            text: "Données figées depuis %1 s".arg(map.staleSeconds)
        }
    }

    // snapshotData: the live data map, passed on shared at every update.
    MapFeed {
        source: panel.liveData
        target: map
    }

    MouseArea {
        id: mapMouse
        objectName: "mapMouse"

        property string signalText: ""
        property real lastX: 0
        property real lastY: 0
        property real pressX: 0
        property real pressY: 0
        property bool moved: false

        anchors.fill: map
        hoverEnabled: true
        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor

        ToolTip.visible: containsMouse && !pressed && signalText !== ""
        ToolTip.text: signalText
        ToolTip.delay: 350

        // The text under a resting pointer follows the data.
        Timer {
            interval: 250
            repeat: true
            running: mapMouse.containsMouse && !mapMouse.pressed
            onTriggered: mapMouse.signalText = map.signalTextAt(mapMouse.mouseX, mapMouse.mouseY)
        }

        onPressed: mouse => {
            mapMouse.lastX = mouse.x
            mapMouse.pressX = mouse.x
            mapMouse.lastY = mouse.y
            mapMouse.pressY = mouse.y
            mapMouse.moved = false
            trainPicker.close()
            panel.forceActiveFocus(Qt.MouseFocusReason)
        }
        onPositionChanged: mouse => {
            if (!mapMouse.pressed) {
                mapMouse.signalText = map.signalTextAt(mouse.x, mouse.y)
                return
            }
            if (!mapMouse.moved && Math.hypot(mouse.x - mapMouse.pressX, mouse.y - mapMouse.pressY) < 6)
                return
            mapMouse.moved = true
            panel.cameraMoved()
            map.moveView(mouse.x - mapMouse.lastX, mouse.y - mapMouse.lastY)
            mapMouse.lastX = mouse.x
            mapMouse.lastY = mouse.y
        }
        onClicked: mouse => {
            if (!mapMouse.moved)
                panel.pickTrainAt(mouse.x, mouse.y)
        }
        onWheel: wheel => {
            map.zoomAt(wheel.angleDelta.y > 0 ? 1.3 : 1 / 1.3, wheel.x, wheel.y)
            panel.cameraMoved()
        }
        onDoubleClicked: mouse => {
            map.zoomAt(2, mouse.x, mouse.y)
            panel.cameraMoved()
        }
    }

    Popup {
        id: trainPicker
        objectName: "trainPicker"

        property var candidates: []

        // Takes the keys while open: Escape closes it.
        focus: true

        padding: 8
        width: Math.min(340, panel.width)
        height: Math.min(300, Math.max(80, panel.height - 90), 48 + 40 * trainPicker.candidates.length)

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
                    panel.trainSelected(trainPicker.candidates[row].id)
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
                    text: modelData.name + " · " + modelData.id
                    // The row reaches its list by id, which qmllint 6.4 cannot resolve from a delegate.
                    onClicked: pickerList.choose(index) // qmllint disable unqualified
                }
            }
        }
    }

    Rectangle {
        id: topBar
        width: parent.width
        height: 48
        color: Theme.panelTopBar

        RowLayout {
            anchors.fill: parent
            anchors.margins: 8

            Label {
                text: "RÉSEAU COMPLET"
                color: Theme.panelTitle
                font.bold: true
                font.letterSpacing: 1
            }
            Label {
                objectName: "selectionSummary"
                Layout.fillWidth: true
                elide: Text.ElideRight
                color: Theme.panelSelection
                text: (panel.liveData.selectedTrain !== "" ? panel.liveData.selectedTrain : "Aucun train")
                      + " · Réservations : "
                      + (panel.liveData.usageStale ? "périmées"
                         : panel.liveData.reservationsAvailable ? String(panel.liveData.reservationCount)
                                                                : "indisponibles")
            }
            CheckBox {
                id: pathToggle
                objectName: "pathToggle"
                text: "Path calculé"
                checked: false
                ToolTip.visible: hovered
                ToolTip.text: panel.liveData.pathAvailable
                              ? panel.liveData.pathSize + " voies calculées — ne prouve pas une réservation"
                              : "Path indisponible"
            }
            Item {
                Layout.fillWidth: true
            }
            ActionButton {
                objectName: "followButton"
                text: "Suivre"
                // Shown pressed while following; F toggles it too.
                checked: panel.following
                enabled: panel.following || panel.liveData.selectedTrackId !== ""
                onClicked: panel.followRequested(!panel.following)
            }
            ActionButton {
                objectName: "fitButton"
                text: "Tout voir"
                onClicked: panel.fitAll()
            }
            ActionButton {
                objectName: "focusButton"
                text: "Centrer train"
                enabled: panel.liveData.selectedTrackId !== ""
                onClicked: map.focusTrain()
            }
        }
    }

    Rectangle {
        id: bottomBar
        anchors.bottom: parent.bottom
        width: parent.width
        // As tall as the legend needs: on a narrow panel it wraps to more lines.
        height: Math.max(42, legend.implicitHeight + 16)
        color: Theme.panelBottomBar

        Label {
            id: legend
            objectName: "legend"
            anchors.fill: parent
            anchors.margins: 8
            wrapMode: Text.WordWrap
            color: Theme.panelLegend
            font.pixelSize: Theme.sizeCaption
            text: "Vert : réservations du train sélectionné · rouge : occupation de tous les trains ("
                  + (panel.liveData.usageStale ? "périmée"
                     : panel.liveData.occupationsAvailable ? panel.liveData.occupationCount + " portions"
                                                           : "indisponible")
                  + ") · doré : Path optionnel\n"
                  + "Nombre gris : signaux regroupés · ? : état/image indisponible · survol : identifiant et état natif · "
                  + "zoomer pour séparer les signaux · pâli\u00a0:\u00a0données figées"
        }
    }
}
