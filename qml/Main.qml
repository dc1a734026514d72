import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco
import "TrainFilter.js" as TrainFilter

// The window: its state (mode, scope, station, selections, symbol size, contrast), the models of
// the live data it shows, and the view it asks the reader for. The panes below show these values
// and report the player's choices back as signals.
ApplicationWindow {
    id: root

    required property Backend backend
    required property Updater updater

    // The live data map, read through a C++ view so that only what is shown crosses into QML.
    readonly property LiveDataView live: LiveDataView { source: root.backend }
    property string selectedTrack: ""
    property string selectedSignal: ""
    readonly property string selectedSignalText: visibleTracks.selectedSignalText
    property bool panelMode: true
    property real signalSize: 20
    property bool highContrast: false
    // Index of the list mode's scope: trains, with signals, all tracks, selection.
    property int scope: 0
    // Stable-row models of the map's lists: an update moves the data, not the delegates.
    readonly property TrainListModel filteredTrains: TrainListModel {
        source: root.live
        matcher: TrainFilter.matches
        query: trainColumn.query
        location: trainColumn.location
        motion: trainColumn.motion
        onChosen: (trainId, track, positioned) => root.chooseTrain(trainId, track, positioned)
    }
    readonly property TrackListModel visibleTracks: TrackListModel {
        source: root.live
        selectedSignal: root.selectedSignal
        selectedTrack: root.selectedTrack
    }
    readonly property var stations: [{ id: "", name: "Toutes les gares" }, ...root.live.stations]
    property string stationFilter: ""

    // Set once the window is complete: the boxes' first indices are not view changes.
    property bool viewControlsReady: false
    Component.onCompleted: viewControlsReady = true

    function updateView(page: int) {
        if (root.viewControlsReady)
            root.backend.setView(root.scope, root.stationFilter, root.selectedTrack, page)
    }

    function chooseTrain(trainId: string, track: string, positioned: bool) {
        root.backend.selectTrain(trainId)
        root.selectedTrack = positioned ? track : ""
        root.stationFilter = ""
        if (positioned)
            root.scope = 3
    }

    onStationFilterChanged: updateView(0)
    onSelectedTrackChanged: updateView(0)
    onScopeChanged: updateView(0)

    Connections {
        target: root.live
        function onChanged() {
            if (!root.live.live) {
                root.selectedSignal = ""
                root.selectedTrack = ""
            }
        }
    }

    width: 1440
    height: 900
    minimumWidth: 1060
    minimumHeight: 650
    visible: true
    title: "Tarvo TCO v" + Qt.application.version + " — observation du réseau"
    color: Theme.windowBackground
    font.family: Theme.fontFamily
    palette.windowText: Theme.controlText
    palette.text: Theme.controlText
    palette.buttonText: Theme.controlText
    palette.button: Theme.buttonFace
    palette.base: Theme.fieldBase
    palette.highlight: Theme.highlight

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 18

        Header {
            Layout.fillWidth: true
            live: root.live.live
            onConnectRequested: pid => root.backend.connectGame(pid)
            onDisconnectRequested: root.backend.disconnectGame()
        }

        CounterRow {
            Layout.fillWidth: true
            trainCount: root.live.trainCount
            trackCount: root.live.trackCount
            stationCount: root.live.stationCount
            signalCount: root.live.signalCount
            baliseCount: root.live.baliseCount
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 18

            TrainColumn {
                id: trainColumn
                Layout.preferredWidth: 290
                Layout.fillHeight: true
                trains: root.filteredTrains
                live: root.live.live
            }

            SynopticPane {
                Layout.fillWidth: true
                Layout.fillHeight: true
                liveData: root.live
                tracks: root.visibleTracks
                panelMode: root.panelMode
                scope: root.scope
                stationFilter: root.stationFilter
                stations: root.stations
                signalSize: root.signalSize
                highContrast: root.highContrast
                selectedSignalText: root.selectedSignalText
                onModeToggled: root.panelMode = !root.panelMode
                onScopeChosen: scope => root.scope = scope
                onStationChosen: stationId => root.stationFilter = stationId
                onContrastChosen: highContrast => root.highContrast = highContrast
                onSignalSizeChosen: size => root.signalSize = size
                onPageRequested: page => root.updateView(page)
                onSignalChosen: signalId => root.selectedSignal = signalId
                onTrainSelected: trainId => root.backend.selectTrain(trainId)
            }
        }

        StatusBar {
            Layout.fillWidth: true
            status: root.live.status
            live: root.live.live
            updaterStatus: root.updater.status
            updateReady: root.updater.ready
            updated: root.live.updated
            onCheckRequested: root.updater.check()
            onRestartRequested: root.updater.restart()
        }
    }
}
