import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco
import "TrainFilter.js" as TrainFilter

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
    // Stable-row models of the map's lists: an update moves the data, not the delegates.
    readonly property TrainListModel filteredTrains: TrainListModel {
        source: root.live
        matcher: TrainFilter.matches
        query: trainSearch.text
        location: locationFilter.currentIndex
        motion: motionFilter.currentIndex
        onChosen: (trainId, track, positioned) => root.chooseTrain(trainId, track, positioned)
    }
    readonly property TrackListModel visibleTracks: TrackListModel {
        source: root.live
        selectedSignal: root.selectedSignal
        selectedTrack: root.selectedTrack
    }
    readonly property var stations: [{ id: "", name: "Toutes les gares" }, ...root.live.stations]
    property string stationFilter: ""

    Connections {
        target: Board
        function onSignalChosen(signalId: string) {
            root.selectedSignal = signalId
        }
    }
    Binding {
        target: Board
        property: "signalSize"
        value: root.signalSize
    }
    Binding {
        target: Board
        property: "highContrast"
        value: symbols.currentIndex === 1
    }

    // Set once the window is complete: the boxes' first indices are not view changes.
    property bool viewControlsReady: false
    Component.onCompleted: viewControlsReady = true

    function updateView(page: int) {
        if (root.viewControlsReady)
            root.backend.setView(scope.currentIndex, root.stationFilter, root.selectedTrack, page)
    }

    function chooseTrain(trainId: string, track: string, positioned: bool) {
        root.backend.selectTrain(trainId)
        root.selectedTrack = positioned ? track : ""
        root.stationFilter = ""
        station.currentIndex = 0
        if (positioned)
            scope.currentIndex = 3
    }

    function resetTrainFilters() {
        trainSearch.text = ""
        locationFilter.currentIndex = 0
        motionFilter.currentIndex = 0
        trainList.positionViewAtBeginning()
    }

    onStationFilterChanged: updateView(0)
    onSelectedTrackChanged: updateView(0)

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
    color: "#0b1117"
    font.family: "Segoe UI"
    palette.windowText: "#d6e1eb"
    palette.text: "#d6e1eb"
    palette.buttonText: "#d6e1eb"
    palette.button: "#243443"
    palette.base: "#14202b"
    palette.highlight: "#58c4c7"

    component CounterCard: Rectangle {
        id: card
        property string label
        property string value
        property color accent
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.preferredHeight: 80
        radius: 8
        color: "#141e28"
        border.color: "#26333f"

        Column {
            anchors.left: parent.left
            anchors.leftMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            Label {
                text: card.label
                font.pixelSize: 10
                font.letterSpacing: 1
                color: "#8fa2b3"
            }
            Label {
                objectName: card.objectName + "Value"
                text: card.value
                font.pixelSize: 26
                font.weight: Font.DemiBold
                color: card.accent
            }
        }
    }

    component TrainCard: Rectangle {
        id: trainCard
        required property int index
        required property string trainId
        required property string name
        required property bool positioned
        required property bool speedAvailable
        required property bool speedDefaulted
        required property real speed
        required property string track
        required property bool selected
        readonly property TrainListModel trains: ListView.view.model as TrainListModel

        objectName: "trainCard" + index
        width: ListView.view.width
        height: 92
        radius: 6
        color: selected ? "#233a43" : "#1a2733"
        border.color: selected ? "#68d2d0" : "#263c4c"

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 6
            Label {
                Layout.fillWidth: true
                text: trainCard.name !== "" ? trainCard.name : trainCard.trainId
                elide: Text.ElideRight
                color: "#e7edf3"
                font.bold: true
                font.pixelSize: 14
            }
            Label {
                text: trainCard.speedAvailable && !trainCard.speedDefaulted
                      ? trainCard.speed.toFixed(1) + " km/h" : "Vitesse non mesurée"
                color: "#efbe72"
                font.pixelSize: 16
            }
            Label {
                text: trainCard.positioned ? "Voie …" + trainCard.track.slice(-8)
                                           : "Non localisé dans les états validés"
                font.pixelSize: 10
                color: "#8c9fac"
            }
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: trainCard.trains.choose(trainCard.index)
        }
    }

    // A signal of a segment card: its game image, or a drawn symbol while there is none.
    component SignalMark: Item {
        id: sig
        required property string signalId
        required property string kind
        required property bool balise
        required property bool marker
        required property real fraction
        required property int direction
        required property string aspect
        required property string specificState
        required property string textureUrl
        // The Repeater puts the mark on its card's rail.
        readonly property real railWidth: (parent as Item)?.width ?? 0
        readonly property real symbolSize: Board.signalSize
        readonly property bool highContrast: Board.highContrast

        objectName: "signal" + signalId
        x: fraction * railWidth
        y: -28
        width: 24
        height: 52

        Image {
            id: signalImage
            x: -sig.symbolSize / 2
            y: 24 - sig.symbolSize
            width: sig.symbolSize
            height: sig.symbolSize
            source: sig.textureUrl
            sourceSize.width: 192
            sourceSize.height: 192
            fillMode: Image.PreserveAspectFit
            asynchronous: false
        }

        Item {
            visible: signalImage.status !== Image.Ready
            Rectangle {
                x: 0
                y: 15
                width: 2
                height: 17
                color: "#758ea1"
            }
            Rectangle {
                x: -7
                y: 0
                width: 16
                height: 16
                color: "#14212c"
                border.color: "#b9b9b9"
                border.width: sig.highContrast ? 3 : 2
                radius: sig.balise || sig.marker ? 0 : 8
                rotation: sig.balise ? 45 : 0
            }
            Label {
                visible: sig.marker
                x: -4
                y: 0
                text: "M"
                color: "#e6c789"
                font.pixelSize: 12
            }
            Label {
                x: -18
                y: -18
                text: sig.aspect
                font.pixelSize: 9
                color: "#b9c8d3"
            }
        }

        MouseArea {
            x: -sig.symbolSize / 2
            y: 24 - sig.symbolSize
            width: sig.symbolSize
            height: sig.symbolSize + 12
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: Board.chooseSignal(sig.signalId)
            ToolTip.visible: containsMouse
            ToolTip.text: sig.kind + "\n" + sig.signalId + "\n" + sig.aspect + " · sens " + sig.direction + "\n"
                          + sig.specificState
        }
    }

    component TrainMarker: Item {
        id: marker
        required property string trainId
        required property string name
        required property real fraction
        required property real speed
        required property bool speedAvailable
        required property bool speedDefaulted
        required property int direction
        readonly property real railWidth: (parent as Item)?.width ?? 0

        objectName: "train" + trainId
        x: fraction * railWidth
        width: 1
        height: 10

        Rectangle {
            x: -13
            y: -5
            width: 26
            height: 13
            radius: 2
            color: "#efbe72"
            border.color: "#ffe4ae"
        }
        Label {
            x: -48
            y: 17
            width: 96
            horizontalAlignment: Text.AlignHCenter
            text: marker.name
            color: "#f4cc8b"
            font.pixelSize: 11
            font.bold: true
        }
        Label {
            x: -45
            y: -57
            width: 90
            horizontalAlignment: Text.AlignHCenter
            text: marker.speedAvailable && !marker.speedDefaulted
                  ? (marker.direction > 0 ? "→ " : "← ") + marker.speed.toFixed(1) + " km/h"
                  : "Vitesse inconnue"
            color: "#efbe72"
            font.pixelSize: 11
        }
    }

    component SegmentCard: Rectangle {
        id: segment
        required property int index
        required property string trackId
        required property string station
        required property real limit
        required property EntryListModel trackSignals
        required property EntryListModel trackTrains
        required property bool selected
        readonly property bool highContrast: Board.highContrast

        objectName: "segment" + index
        width: ListView.view.width - 12
        height: 188
        radius: 5
        color: "#14212c"
        border.color: selected ? "#4c9296" : "#263746"

        Row {
            x: 12
            y: 12
            spacing: 16
            Label {
                text: "VOIE " + segment.trackId
                font.family: "Consolas"
                font.pixelSize: 11
                color: "#93abbc"
            }
            Label {
                text: segment.station
                font.pixelSize: 11
                color: "#c3d2dd"
            }
            Label {
                text: Math.round(segment.limit) + " km/h"
                font.pixelSize: 11
                color: "#8095a8"
            }
        }

        Item {
            id: rail
            x: 52
            y: 132
            width: segment.width - 104
            height: 8

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: rail.width
                height: segment.highContrast ? 6 : 3
                color: "#b9c8d3"
            }
            Rectangle {
                x: 0
                y: -5
                width: 2
                height: 18
                color: "#dce7ec"
            }
            Rectangle {
                x: rail.width - 2
                y: -5
                width: 2
                height: 18
                color: "#dce7ec"
            }
            Repeater {
                model: segment.trackSignals
                delegate: SignalMark {}
            }
            Repeater {
                model: segment.trackTrains
                delegate: TrainMarker {}
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 18

        RowLayout {
            id: header
            Layout.fillWidth: true
            spacing: 14

            Rectangle {
                Layout.preferredWidth: 42
                Layout.preferredHeight: 42
                radius: 7
                color: "#143d41"
                Label {
                    anchors.centerIn: parent
                    text: "TR"
                    color: "#75e3df"
                    font.bold: true
                    font.pixelSize: 20
                }
            }

            ColumnLayout {
                spacing: 0
                Label {
                    text: "TARVO / TCO v" + Qt.application.version
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                    color: "#edf5fa"
                }
                Label {
                    text: "TABLEAU DE CONTRÔLE OPTIQUE · LABORATOIRE SDK"
                    font.pixelSize: 10
                    font.letterSpacing: 1.5
                    color: "#8a9ba9"
                }
            }

            Item {
                Layout.fillWidth: true
            }

            Rectangle {
                objectName: "liveBadge"
                Layout.preferredWidth: 116
                Layout.preferredHeight: 30
                radius: 15
                color: root.live.live ? "#173c33" : "#3e3121"
                Label {
                    objectName: "liveBadgeLabel"
                    anchors.centerIn: parent
                    text: root.live.live ? "●  EN DIRECT" : "●  EN ATTENTE"
                    color: root.live.live ? "#7bdbae" : "#efbe72"
                    font.pixelSize: 11
                    font.bold: true
                }
            }

            TextField {
                id: pid
                objectName: "pid"
                Layout.preferredWidth: 142
                placeholderText: "PID · auto si vide"
                selectByMouse: true
                onAccepted: root.backend.connectGame(text)
            }

            Button {
                objectName: "connectButton"
                text: "Connecter"
                onClicked: root.backend.connectGame(pid.text)
            }

            Button {
                objectName: "disconnectButton"
                text: "Déconnecter"
                onClicked: root.backend.disconnectGame()
            }
        }

        RowLayout {
            id: counters
            Layout.fillWidth: true
            spacing: 14

            CounterCard {
                objectName: "trainCounter"
                label: "CIRCULATIONS"
                value: root.live.trainCount
                accent: "#f1bf70"
            }
            CounterCard {
                objectName: "trackCounter"
                label: "SEGMENTS DE VOIE"
                value: root.live.trackCount
                accent: "#68d2d0"
            }
            CounterCard {
                objectName: "stationCounter"
                label: "GARES"
                value: root.live.stationCount
                accent: "#a6b3d6"
            }
            CounterCard {
                objectName: "signalCounter"
                label: "SIGNAUX / BALISES"
                value: root.live.signalCount + " / " + root.live.baliseCount
                accent: "#68d2d0"
            }
        }

        RowLayout {
            id: mainRow
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 18

            Rectangle {
                id: trainColumn
                Layout.preferredWidth: 290
                Layout.fillHeight: true
                color: "#111b24"
                radius: 8
                border.color: "#26333f"

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 16

                    Label {
                        text: "CIRCULATIONS"
                        font.bold: true
                        font.pixelSize: 12
                        font.letterSpacing: 1
                        color: "#a6b7c7"
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "Choisir un train pour afficher ses réservations."
                        wrapMode: Text.WordWrap
                        color: "#8095a8"
                        font.pixelSize: 11
                    }
                    TextField {
                        id: trainSearch
                        objectName: "trainSearch"
                        Layout.fillWidth: true
                        placeholderText: "Nom, identifiant ou ligne…"
                        selectByMouse: true
                        onTextChanged: trainList.positionViewAtBeginning()
                    }
                    ComboBox {
                        id: locationFilter
                        objectName: "locationFilter"
                        Layout.fillWidth: true
                        model: ["Toutes les localisations", "Trains localisés", "Trains non localisés"]
                        onActivated: trainList.positionViewAtBeginning()
                    }
                    ComboBox {
                        id: motionFilter
                        objectName: "motionFilter"
                        Layout.fillWidth: true
                        model: ["Toutes les vitesses", "En mouvement", "À l’arrêt (mesuré)", "Vitesse non mesurée"]
                        onActivated: trainList.positionViewAtBeginning()
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            objectName: "trainCountLabel"
                            Layout.fillWidth: true
                            text: root.filteredTrains.count + " / " + root.filteredTrains.totalCount + " trains"
                            color: "#8fa2b3"
                        }
                        Button {
                            objectName: "clearFilters"
                            text: "Effacer"
                            enabled: trainSearch.text !== "" || locationFilter.currentIndex !== 0
                                     || motionFilter.currentIndex !== 0
                            onClicked: root.resetTrainFilters()
                        }
                    }
                    ListView {
                        id: trainList
                        objectName: "trainList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        spacing: 8
                        clip: true
                        model: root.filteredTrains
                        ScrollBar.vertical: ScrollBar {}
                        delegate: TrainCard {}

                        Label {
                            objectName: "trainListEmpty"
                            parent: trainList
                            visible: trainList.count === 0
                            anchors.centerIn: parent
                            width: trainList.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            color: "#8fa2b3"
                            text: root.live.live ? "Aucun train pour ces filtres" : "En attente des trains"
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 104
                        color: "#182a32"
                        radius: 6
                        Label {
                            anchors.fill: parent
                            anchors.margins: 12
                            wrapMode: Text.WordWrap
                            color: "#9fb9c7"
                            font.pixelSize: 11
                            text: "LECTURE SEULE\n\nLe panneau associe les symboles à leur voie. L’occupation des cantons reste inconnue."
                        }
                    }
                }
            }

            Rectangle {
                id: synoptic
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: "#0f1922"
                radius: 8
                border.color: "#26333f"

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 18
                    spacing: 12

                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            text: "SYNOPTIQUE"
                            font.pixelSize: 15
                            font.bold: true
                            font.letterSpacing: 1
                            color: "#dce5ec"
                        }
                        Button {
                            objectName: "modeButton"
                            text: root.panelMode ? "Liste" : "Panneau TCO"
                            onClicked: root.panelMode = !root.panelMode
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        ComboBox {
                            id: scope
                            objectName: "scope"
                            visible: !root.panelMode
                            Layout.preferredWidth: 158
                            model: ["Circulations", "Avec signaux", "Toutes les voies", "Sélection"]
                            onCurrentIndexChanged: root.updateView(0)
                        }
                        ComboBox {
                            id: station
                            objectName: "station"
                            visible: !root.panelMode
                            Layout.preferredWidth: 200
                            model: root.stations
                            textRole: "name"
                            onActivated: index => root.stationFilter = root.stations[index].id
                        }
                        ComboBox {
                            id: symbols
                            objectName: "symbols"
                            visible: !root.panelMode
                            Layout.preferredWidth: 142
                            model: ["Symboles TCO", "Contraste élevé"]
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            objectName: "caption"
                            Layout.fillWidth: true
                            color: "#91a6b9"
                            font.pixelSize: 12
                            text: root.panelMode
                                  ? "Carte entière · caméra libre · capture " + root.live.captureMs + " ms"
                                  : "Segments indépendants · positions en fraction de voie"
                        }
                        Button {
                            objectName: "previousPage"
                            visible: !root.panelMode
                            text: "‹"
                            enabled: root.live.page > 0
                            onClicked: root.updateView(root.live.page - 1)
                        }
                        Label {
                            objectName: "pageLabel"
                            visible: !root.panelMode
                            color: "#91a6b9"
                            text: (root.live.page + 1) + " / " + root.live.pages + " · "
                                  + root.live.filteredCount + " voies"
                        }
                        Button {
                            objectName: "nextPage"
                            visible: !root.panelMode
                            text: "›"
                            enabled: root.live.page + 1 < root.live.pages
                            onClicked: root.updateView(root.live.page + 1)
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        Label {
                            text: "━  Voie observée"
                            font.pixelSize: 11
                            color: "#b8c7d2"
                        }
                        Label {
                            text: "▰  Train"
                            font.pixelSize: 11
                            color: "#efbe72"
                        }
                        Label {
                            text: "Signaux : textures natives"
                            font.pixelSize: 11
                            color: "#74c4e8"
                        }
                        Label {
                            text: "◇  Balise"
                            font.pixelSize: 11
                            color: "#c5b8ef"
                        }
                        Label {
                            text: "M  Repère"
                            font.pixelSize: 11
                            color: "#e6c789"
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "sizeLabel"
                            text: "Taille max. : " + Math.round(root.signalSize)
                            font.pixelSize: 11
                            color: "#b8c7d2"
                        }
                        Slider {
                            objectName: "sizeSlider"
                            Layout.preferredWidth: 110
                            from: 8
                            to: 48
                            stepSize: 2
                            snapMode: Slider.SnapAlways
                            value: root.signalSize
                            onMoved: root.signalSize = value
                        }
                    }

                    Panel {
                        id: networkPanel
                        objectName: "panel"
                        visible: root.panelMode
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        liveData: root.live
                        signalSize: root.signalSize
                        onTrainSelected: trainId => root.backend.selectTrain(trainId)
                    }

                    ListView {
                        id: board
                        objectName: "board"
                        visible: !root.panelMode
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        spacing: 10
                        model: root.visibleTracks
                        ScrollBar.vertical: ScrollBar {}
                        delegate: SegmentCard {}

                        Label {
                            objectName: "boardEmpty"
                            parent: board
                            visible: board.count === 0
                            anchors.centerIn: parent
                            font.pixelSize: 17
                            color: "#8fa4b7"
                            text: root.live.live ? "Aucune voie pour ce filtre" : "En attente de données du jeu"
                        }
                    }

                    Label {
                        objectName: "footer"
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        color: "#869dad"
                        font.pixelSize: 11
                        text: root.selectedSignalText !== "" ? root.selectedSignalText
                              : "Voies et positions observées · états natifs des signaux dans la liste"
                    }
                }
            }
        }

        RowLayout {
            id: statusRow
            Layout.fillWidth: true

            Label {
                objectName: "connectionStatus"
                Layout.fillWidth: true
                text: root.live.status !== "" ? root.live.status : "Déconnecté"
                color: root.live.live ? "#7bdbae" : "#efbe72"
                font.pixelSize: 12
                elide: Text.ElideRight
            }

            Label {
                objectName: "updaterStatus"
                text: root.updater.status
                color: "#91a6b9"
                font.pixelSize: 11
            }

            Button {
                objectName: "updaterButton"
                text: root.updater.ready ? "Redémarrer et mettre à jour" : "Vérifier les mises à jour"
                onClicked: root.updater.ready ? root.updater.restart() : root.updater.check()
            }

            Label {
                objectName: "libraryLabel"
                text: "KorvelSDK 0.7 · observation expérimentale · "
                      + (root.live.updated !== "" ? root.live.updated : "--:--:--")
                color: "#758b9c"
                font.pixelSize: 11
            }
        }
    }
}
