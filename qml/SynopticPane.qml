import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// The synoptic: the network panel, or in list mode the board of track segments with its scope,
// station and pager. It shows the window's choices and reports the player's; the window decides.
Rectangle {
    id: pane

    required property LiveDataView liveData
    required property TrackListModel tracks
    property bool panelMode: true
    // Index in the scope box: trains, with signals, all tracks, selection.
    property int scope: 0
    // Id of the station the board is filtered to; empty for every station.
    property string stationFilter: ""
    // The station box's entries: { id, name }, "every station" first.
    property var stations: []
    // Largest edge of a signal's symbol, in pixels.
    property real signalSize: 20
    property bool highContrast: false
    property string selectedSignalText: ""

    signal modeToggled()
    signal scopeChosen(int scope)
    signal stationChosen(string stationId)
    signal contrastChosen(bool highContrast)
    signal signalSizeChosen(real size)
    signal pageRequested(int page)
    signal signalChosen(string signalId)
    signal trainSelected(string trainId)

    // The boxes show the window's values; set from here, they do not hold bindings a player's
    // choice would break.
    function showStation() {
        const index = pane.stations.findIndex(entry => entry.id === pane.stationFilter)
        stationBox.currentIndex = Math.max(0, index)
    }
    onScopeChanged: scopeBox.currentIndex = pane.scope
    onStationFilterChanged: showStation()
    onHighContrastChanged: symbols.currentIndex = pane.highContrast ? 1 : 0

    color: Theme.synopticBackground
    radius: 8
    border.color: Theme.paneBorder

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 18
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "SYNOPTIQUE"
                font.pixelSize: Theme.sizePaneTitle
                font.bold: true
                font.letterSpacing: 1
                color: Theme.synopticTitle
            }
            Button {
                objectName: "modeButton"
                text: pane.panelMode ? "Liste" : "Panneau TCO"
                onClicked: pane.modeToggled()
            }
            Item {
                Layout.fillWidth: true
            }
            ComboBox {
                id: scopeBox
                objectName: "scope"
                visible: !pane.panelMode
                Layout.preferredWidth: 158
                model: ["Circulations", "Avec signaux", "Toutes les voies", "Sélection"]
                onCurrentIndexChanged: pane.scopeChosen(currentIndex)
            }
            ComboBox {
                id: stationBox
                objectName: "station"
                visible: !pane.panelMode
                Layout.preferredWidth: 200
                model: pane.stations
                textRole: "name"
                onActivated: index => pane.stationChosen(pane.stations[index].id)
            }
            ComboBox {
                id: symbols
                objectName: "symbols"
                visible: !pane.panelMode
                Layout.preferredWidth: 142
                model: ["Symboles TCO", "Contraste élevé"]
                onCurrentIndexChanged: pane.contrastChosen(currentIndex === 1)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "caption"
                Layout.fillWidth: true
                color: Theme.captionText
                font.pixelSize: Theme.sizeBody
                text: pane.panelMode
                      ? "Carte entière · caméra libre · capture " + pane.liveData.captureMs + " ms"
                      : "Segments indépendants · positions en fraction de voie"
            }
            Button {
                objectName: "previousPage"
                visible: !pane.panelMode
                text: "‹"
                enabled: pane.liveData.page > 0
                onClicked: pane.pageRequested(pane.liveData.page - 1)
            }
            Label {
                objectName: "pageLabel"
                visible: !pane.panelMode
                color: Theme.captionText
                text: (pane.liveData.page + 1) + " / " + pane.liveData.pages + " · "
                      + pane.liveData.filteredCount + " voies"
            }
            Button {
                objectName: "nextPage"
                visible: !pane.panelMode
                text: "›"
                enabled: pane.liveData.page + 1 < pane.liveData.pages
                onClicked: pane.pageRequested(pane.liveData.page + 1)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Label {
                text: "━  Voie observée"
                font.pixelSize: Theme.sizeCaption
                color: Theme.legendText
            }
            Label {
                text: "▰  Train"
                font.pixelSize: Theme.sizeCaption
                color: Theme.speedText
            }
            Label {
                text: "Signaux : textures natives"
                font.pixelSize: Theme.sizeCaption
                color: Theme.legendSignal
            }
            Label {
                text: "◇  Balise"
                font.pixelSize: Theme.sizeCaption
                color: Theme.legendBalise
            }
            Label {
                text: "M  Repère"
                font.pixelSize: Theme.sizeCaption
                color: Theme.markerLetter
            }
            Item {
                Layout.fillWidth: true
            }
            Label {
                objectName: "sizeLabel"
                text: "Taille max. : " + Math.round(pane.signalSize)
                font.pixelSize: Theme.sizeCaption
                color: Theme.legendText
            }
            Slider {
                objectName: "sizeSlider"
                Layout.preferredWidth: 110
                from: 8
                to: 48
                stepSize: 2
                snapMode: Slider.SnapAlways
                value: pane.signalSize
                onMoved: pane.signalSizeChosen(value)
            }
        }

        Panel {
            objectName: "panel"
            visible: pane.panelMode
            Layout.fillWidth: true
            Layout.fillHeight: true
            liveData: pane.liveData
            signalSize: pane.signalSize
            onTrainSelected: trainId => pane.trainSelected(trainId)
        }

        TrackBoard {
            id: board
            objectName: "board"
            visible: !pane.panelMode
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: pane.tracks
            symbolSize: pane.signalSize
            highContrast: pane.highContrast
            onSignalChosen: signalId => pane.signalChosen(signalId)
            delegate: SegmentCard {}

            Label {
                objectName: "boardEmpty"
                parent: board
                visible: board.count === 0
                anchors.centerIn: parent
                font.pixelSize: Theme.sizeNotice
                color: Theme.boardEmptyText
                text: pane.liveData.live ? "Aucune voie pour ce filtre" : "En attente de données du jeu"
            }
        }

        Label {
            objectName: "footer"
            Layout.fillWidth: true
            elide: Text.ElideRight
            color: Theme.footerText
            font.pixelSize: Theme.sizeCaption
            text: pane.selectedSignalText !== "" ? pane.selectedSignalText
                  : "Voies et positions observées · états natifs des signaux dans la liste"
        }
    }
}
