import QtQuick
import Tarvo.Map 1.0
import TarvoTco

// The network panel: the painted map fed with the live data, the player's controls over it, the
// bands above and below it, and the stale banner. It reports a chosen train and the player's wish
// to follow or not; the window decides.
Rectangle {
    id: panel

    // The live data map as the window reads it; the map item gets the map itself, shared.
    required property LiveDataView liveData
    property real signalSize: 20
    // The legend under the map shown; folded, the map takes its height.
    property bool legendShown: false
    // A narrow panel's top bar leaves its title out.
    property bool narrow: false
    signal legendToggled(bool shown)
    signal signalSizeChosen(real size)
    // While set, the map keeps the selected train centred at each update; the player's own pan
    // or zoom asks to stop.
    property bool following: false
    signal trainSelected(string trainId)
    signal followRequested(bool follow)

    // The map item, whose camera the window keeps.
    readonly property RailMap mapItem: map

    // The keyboard's camera commands of the window, and a hit of the find field.
    function zoomBy(factor: real) {
        controls.zoomBy(factor)
    }
    function fitAll() {
        controls.fitAll()
    }
    function showFound(entry): bool {
        return controls.showFound(entry)
    }
    // A train chosen elsewhere (a list, the find field): its track brought into view.
    function showTrack(trackId: string) {
        map.bringTrackIntoView(trackId, 40)
    }
    function centreTrain() {
        map.centreTrain()
    }

    color: Theme.panelBackground
    border.color: Theme.panelBorder
    border.width: 1
    clip: true
    activeFocusOnTab: true
    Keys.forwardTo: [controls]

    RailMap {
        id: map
        objectName: "map"
        anchors.fill: parent
        anchors.topMargin: topBar.height
        anchors.bottomMargin: bottomBar.visible ? bottomBar.height : 0
        showCalculatedPath: topBar.showCalculatedPath
        showAllWaits: topBar.showAllWaits
        mapPalette: MapPalette.kind
        signalSize: panel.signalSize
        following: panel.following
    }

    // snapshotData: the live data map, passed on shared at every update.
    MapFeed {
        source: panel.liveData
        target: map
    }

    // The last picture kept, paled under a wash of the panel's colour.
    Rectangle {
        objectName: "frozenWash"
        anchors.fill: map
        visible: map.stale
        color: Theme.panelBackground
        opacity: 1 - Theme.frozenOpacity
    }

    StaleBanner {
        visible: map.stale
        staleSeconds: map.staleSeconds
        anchors.horizontalCenter: map.horizontalCenter
        anchors.top: map.top
        anchors.topMargin: 10
        z: 1
    }

    MapControls {
        id: controls
        map: map
        frame: panel
        following: panel.following
        onTrainSelected: trainId => panel.trainSelected(trainId)
        onCameraMoved: panel.followRequested(false)
    }

    PanelTopBar {
        id: topBar
        width: parent.width
        liveData: panel.liveData
        following: panel.following
        legendShown: panel.legendShown
        narrow: panel.narrow
        signalSize: panel.signalSize
        captureMs: panel.liveData.captureMs
        onLegendToggled: shown => panel.legendToggled(shown)
        onSignalSizeChosen: size => panel.signalSizeChosen(size)
        onFollowRequested: follow => panel.followRequested(follow)
        onFitRequested: controls.fitAll()
        onFocusRequested: map.focusTrain()
    }

    // With keyboard focus a ring around the map: the arrows pan it.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: map
        visible: panel.activeFocus
        z: 3
        color: "transparent"
        border.width: 3
        border.color: Theme.focusOutline
        radius: 2
    }

    PanelLegend {
        id: bottomBar
        visible: panel.legendShown
        anchors.bottom: parent.bottom
        width: parent.width
        liveData: panel.liveData
        signalsLeftOut: map.signalsLeftOut
    }
}
