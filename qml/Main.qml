import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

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
    // The train column as a table instead of cards; the map's legends unfolded.
    property bool trainTable: false
    property bool legendShown: false
    // The list mode's scope: a LiveData.Scope.
    property int scope: LiveData.TracksWithTrain
    // Stable-row models of the map's lists: an update moves the data, not the delegates.
    readonly property TrainListModel filteredTrains: TrainListModel {
        source: root.live
        query: trainColumn.query
        location: trainColumn.location
        motion: trainColumn.motion
        onChosen: (trainId, track, positioned) => root.chooseTrain(trainId, track, positioned)
    }
    // The waiting trains under the train list's filters, and the alerts; a row chosen selects its
    // train and shows it on the map as the find field shows a train.
    readonly property WaitingListModel waitingTrains: WaitingListModel {
        source: root.live
        query: trainColumn.query
        location: trainColumn.location
        motion: trainColumn.motion
        onChosen: entry => root.showFound(entry)
    }
    readonly property AlertListModel alerts: AlertListModel {
        source: root.live
        onChosen: entry => root.showFound(entry)
    }
    readonly property AlertMarks alertMarks: AlertMarks { source: root.backend }
    readonly property TrackListModel visibleTracks: TrackListModel {
        source: root.live
        selectedSignal: root.selectedSignal
        selectedTrack: root.selectedTrack
        holdOrder: synoptic.boardHolding
        shown: !root.panelMode
    }
    readonly property var stations: [{ id: "", name: "Toutes les gares" }, ...root.live.stations]
    property string stationFilter: ""
    // A station gone from the list (a reconnection, an error reply) no longer filters the board:
    // the box could not show it.
    onStationsChanged: {
        if (root.stationFilter !== "" && !root.stations.some(entry => entry.id === root.stationFilter))
            root.stationFilter = ""
    }
    // While set, the list mode's selected track follows the selected train from track to track:
    // set by choosing a located train on its card.
    property bool trackFollowsTrain: false
    // "Suivre": the panel keeps the selected train centred, the list mode shows its track.
    property bool following: false
    onFollowingChanged: {
        if (root.following && !root.panelMode)
            root.showFollowedTrack()
    }
    onPanelModeChanged: {
        if (root.following && !root.panelMode)
            root.showFollowedTrack()
    }

    function showFollowedTrack() {
        if (root.live.selectedTrackId === "")
            return
        root.selectedTrack = root.live.selectedTrackId
        root.scope = LiveData.OneTrack
    }

    // A short window trades margins, the counters' height and the notes for room for the lists
    // and the map; a narrow one gives the train column less width.
    readonly property bool compact: root.height < 780
    readonly property bool narrow: root.width < 1200
    readonly property bool wide: root.width >= 1800

    // Where the window's place and choices are kept from one start to the next; tools and tests
    // that give none start from the defaults and keep nothing.
    property WindowSettings settings: null

    function restoreSettings() {
        if (!root.settings)
            return
        const saved = root.settings
        root.panelMode = saved.panelMode
        root.signalSize = saved.signalSize
        root.highContrast = saved.highContrast
        MapPalette.kind = saved.mapPalette
        root.trainTable = saved.trainTable
        root.legendShown = saved.legendShown
        root.filteredTrains.sortColumn = saved.trainSort
        root.filteredTrains.sortDescending = saved.trainSortDescending
        root.scope = saved.scope
        root.stationFilter = saved.stationFilter
        trainColumn.setFilters(saved.trainQuery, saved.trainLocation, saved.trainMotion)
        root.settings.restoreWindow(root)
        root.settings.restoreCamera(synoptic.mapItem)
    }
    function saveSettings() {
        if (!root.settings)
            return
        root.settings.save(root, synoptic.mapItem, {
            panelMode: root.panelMode,
            signalSize: root.signalSize,
            highContrast: root.highContrast,
            mapPalette: MapPalette.kind,
            trainTable: root.trainTable,
            trainSort: root.filteredTrains.sortColumn,
            trainSortDescending: root.filteredTrains.sortDescending,
            legendShown: root.legendShown,
            scope: root.scope,
            stationFilter: root.stationFilter,
            trainQuery: trainColumn.query,
            trainLocation: trainColumn.location,
            trainMotion: trainColumn.motion
        })
    }
    onClosing: root.saveSettings()

    // Set once the window is complete: the boxes' first indices are not view changes.
    property bool viewControlsReady: false
    Component.onCompleted: {
        root.restoreSettings()
        root.viewControlsReady = true
        if (root.settings)
            root.updateView(0)
    }

    function updateView(page: int) {
        if (root.viewControlsReady)
            root.backend.setView(root.scope, root.stationFilter, root.selectedTrack, page)
    }

    function chooseTrain(trainId: string, track: string, positioned: bool) {
        root.backend.selectTrain(trainId)
        root.trackFollowsTrain = positioned
        root.selectedTrack = positioned ? track : ""
        root.stationFilter = ""
        if (positioned)
            root.scope = LiveData.OneTrack
        if (positioned && root.panelMode)
            synoptic.showTrack(track)
    }

    onStationFilterChanged: updateView(0)
    onSelectedTrackChanged: updateView(0)
    onScopeChanged: updateView(0)

    Connections {
        target: root.live
        function onChanged() {
            if (!root.live.live) {
                root.trackFollowsTrain = false
                root.following = false
                root.selectedSignal = ""
                root.selectedTrack = ""
                return
            }
            if (root.live.selectedTrainId === "")
                root.following = false
            else if (root.following && !root.panelMode)
                root.showFollowedTrack()
            else if (root.trackFollowsTrain && root.live.selectedTrackId !== "")
                root.selectedTrack = root.live.selectedTrackId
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
    // Every role the Basic style reads: its defaults are a light palette's. Bound role by role,
    // for an assigned palette is copied once and would not follow a change of palette.
    palette.window: Theme.popupBackground
    palette.windowText: Theme.controlText
    palette.text: Theme.controlText
    palette.buttonText: Theme.controlText
    palette.button: Theme.buttonFace
    palette.base: Theme.fieldBase
    palette.alternateBase: Theme.trainColumnBackground
    palette.light: Theme.rowHighlight
    palette.midlight: Theme.rowPressed
    palette.mid: Theme.controlOutline
    palette.dark: Theme.controlMark
    palette.highlight: Theme.highlight
    palette.highlightedText: Theme.textOnHighlight
    palette.brightText: Theme.textOnHighlight
    palette.placeholderText: Theme.placeholderText
    palette.toolTipBase: Theme.toolTipBackground
    palette.toolTipText: Theme.toolTipText
    palette.disabled.windowText: Theme.disabledText
    palette.disabled.text: Theme.disabledText
    palette.disabled.buttonText: Theme.disabledText

    // A hit of the find field: on the map, centred and marked; in the list, the page that holds it.
    function showFound(entry) {
        if (entry.kind === NetworkSearch.Train) {
            root.chooseTrain(entry.id, entry.track, entry.positioned)
        } else {
            root.following = false
            root.trackFollowsTrain = false
        }
        if (root.panelMode) {
            synoptic.showFound(entry)
            return
        }
        if (entry.kind === NetworkSearch.Station) {
            root.selectedTrack = ""
            root.stationFilter = entry.id
            root.scope = LiveData.AllTracks
        } else if (entry.kind === NetworkSearch.Signal || entry.kind === NetworkSearch.Track) {
            root.stationFilter = ""
            root.selectedTrack = entry.track
            root.selectedSignal = entry.kind === NetworkSearch.Signal ? entry.id : ""
            root.scope = LiveData.OneTrack
        }
    }

    WindowKeys {
        panelMode: root.panelMode
        canTurnBack: root.live.page > 0
        canTurnOn: root.live.page + 1 < root.live.pages
        onFindRequested: header.startFind()
        // Already following: centred again, at the zoom shown.
        onFollowToggled: {
            if (root.following)
                synoptic.centreTrain()
            else
                root.following = root.live.selectedTrainId !== ""
        }
        onZoomRequested: factor => synoptic.zoomBy(factor)
        onFitRequested: synoptic.fitAll()
        onPageTurned: step => root.updateView(root.live.page + step)
        onHelpRequested: shortcutHelp.open()
        onLegendToggled: root.legendShown = !root.legendShown
        onTableToggled: root.trainTable = !root.trainTable
        onModeToggled: root.panelMode = !root.panelMode
        onBoardScrolled: pages => synoptic.scrollBoard(pages)
    }

    ShortcutHelp {
        id: shortcutHelp
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        Header {
            id: header
            Layout.fillWidth: true
            live: root.live.live
            frozen: root.live.frozen
            pastLabel: root.backend.timeline.replaying ? "RELECTURE" : root.backend.timeline.live ? "" : "HISTORIQUE"
            connectable: !root.backend.timeline.replaying
            liveData: root.live
            narrow: root.narrow
            wide: root.wide
            onFound: entry => root.showFound(entry)
            onFindLeft: synoptic.takeKeys()
            onConnectRequested: pid => root.backend.connectGame(pid)
            onDisconnectRequested: root.backend.disconnectGame()
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8

            TrainColumn {
                id: trainColumn
                objectName: "trainColumn"
                Layout.preferredWidth: root.trainTable ? (root.narrow ? 300 : root.wide ? 440 : 360)
                                                       : (root.narrow ? 250 : 290)
                Layout.fillHeight: true
                compact: root.compact
                tableShown: root.trainTable
                onTableToggled: shown => root.trainTable = shown
                onSearchLeft: synoptic.takeKeys()
                trains: root.filteredTrains
                waiting: root.waitingTrains
                alerts: root.alerts
                live: root.live.live
                opacity: root.live.frozen ? Theme.frozenOpacity : 1
                selectedTrainId: root.live.selectedTrainId
            }

            SynopticPane {
                id: synoptic
                Layout.fillWidth: true
                Layout.fillHeight: true
                liveData: root.live
                timeline: root.backend.timeline
                alertMarks: root.alertMarks
                tracks: root.visibleTracks
                compact: root.compact
                panelMode: root.panelMode
                scope: root.scope
                stationFilter: root.stationFilter
                stations: root.stations
                signalSize: root.signalSize
                highContrast: root.highContrast
                legendShown: root.legendShown
                onLegendToggled: shown => root.legendShown = shown
                selectedSignalText: root.selectedSignalText
                following: root.following
                onFollowRequested: follow => root.following = follow && root.live.selectedTrainId !== ""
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
            statusDetail: root.live.statusDetail
            live: root.live.live
            frozen: root.live.frozen
            connectProblem: root.backend.connectProblem
            savedRecording: root.backend.timeline.recording ? "" : root.backend.timeline.recordingPath
            updaterStatus: root.updater.status
            updateReady: root.updater.ready
            updated: root.live.updated
            onCheckRequested: root.updater.check()
            onRestartRequested: root.updater.restart()
        }
    }
}
