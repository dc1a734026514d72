import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarvo.Map 1.0
import TarvoTco

// The synoptic: the network panel, or in list mode the board of track segments with its scope,
// station and pager. It shows the window's choices and reports the player's; the window decides.
Rectangle {
    id: pane

    required property LiveDataView liveData
    required property TrackListModel tracks
    required property Timeline timeline
    // Where alerts began, marked on the timeline.
    property AlertMarks alertMarks: null
    property bool panelMode: true
    // Index in the scope box: a LiveData.Scope.
    property int scope: LiveData.TracksWithTrain
    // Id of the station the board is filtered to; empty for every station.
    property string stationFilter: ""
    // The station box's entries: { id, name }, "every station" first.
    property var stations: []
    // Largest edge of a signal's symbol, in pixels.
    property real signalSize: 20
    property bool highContrast: false
    property string selectedSignalText: ""
    property bool following: false
    // The legends unfolded; folded, the map takes their height.
    property bool legendShown: false
    signal legendToggled(bool shown)
    // In a short window the margins narrow, and in panel mode the caption and the footer give
    // their height to the map.
    property bool compact: false

    signal modeToggled()
    signal scopeChosen(int scope)
    signal stationChosen(string stationId)
    signal contrastChosen(bool highContrast)
    signal signalSizeChosen(real size)
    signal pageRequested(int page)
    signal signalChosen(string signalId)
    signal trainSelected(string trainId)
    signal followRequested(bool follow)

    // The player reads the board: its rows hold their order.
    readonly property bool boardHolding: board.holding && !pane.panelMode

    // The map item, whose camera the window keeps.
    readonly property RailMap mapItem: networkPanel.mapItem

    // The keyboard's camera commands, for the panel.
    function zoomBy(factor: real) {
        networkPanel.zoomBy(factor)
    }
    function fitAll() {
        networkPanel.fitAll()
    }
    // A hit of the find field, centred and marked on the map.
    function showFound(entry): bool {
        return networkPanel.showFound(entry)
    }
    function scrollBoard(pages: int) {
        board.scrollPages(pages)
    }
    // The keys to the map, or in list mode to the board.
    function takeKeys() {
        if (pane.panelMode)
            networkPanel.forceActiveFocus(Qt.OtherFocusReason)
        else
            board.forceActiveFocus(Qt.OtherFocusReason)
    }
    function showTrack(trackId: string) {
        networkPanel.showTrack(trackId)
    }
    function centreTrain() {
        networkPanel.centreTrain()
    }

    // The boxes show the window's values; set from here, they do not hold bindings a player's
    // choice would break.
    function showStation() {
        const index = pane.stations.findIndex(entry => entry.id === pane.stationFilter)
        stationBox.currentIndex = Math.max(0, index)
    }
    onScopeChanged: scopeBox.currentIndex = pane.scope
    onStationFilterChanged: showStation()
    // After the box has taken its new model, which puts it back on its first entry.
    onStationsChanged: stationResync.restart()
    Timer {
        id: stationResync
        interval: 0
        onTriggered: pane.showStation()
    }
    // Each page opens at its top, whatever the previous page's scroll.
    readonly property int page: pane.liveData.page
    onPageChanged: board.positionViewAtBeginning()
    onHighContrastChanged: symbols.currentIndex = pane.highContrast ? 1 : 0

    color: Theme.synopticBackground
    radius: 8
    border.color: Theme.paneBorder

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: pane.panelMode ? 6 : pane.compact ? 10 : 18
        spacing: pane.panelMode ? 6 : pane.compact ? 8 : 12

        RowLayout {
            Layout.fillWidth: true
            Label {
                visible: !pane.panelMode
                text: "SYNOPTIQUE"
                font.pixelSize: Theme.sizePaneTitle
                font.bold: true
                font.letterSpacing: 1
                color: Theme.synopticTitle
            }
            ActionButton {
                objectName: "modeButton"
                text: pane.panelMode ? "Liste" : "Panneau TCO"
                onClicked: pane.modeToggled()
            }
            // Over the map in panel mode, where this row has room: the map keeps its height.
            TimelineBar {
                objectName: "panelTimeline"
                visible: pane.panelMode
                Layout.fillWidth: true
                Layout.leftMargin: 2
                timeline: pane.timeline
                alertMarks: pane.alertMarks
                frozen: pane.liveData.frozen
                lastCapture: pane.liveData.updated
            }
            Item {
                visible: !pane.panelMode
                Layout.fillWidth: true
            }
            ChoiceBox {
                id: scopeBox
                objectName: "scope"
                visible: !pane.panelMode
                model: ["Circulations", "Avec signaux", "Toutes les voies", "Sélection"]
                onCurrentIndexChanged: pane.scopeChosen(currentIndex)
            }
            ChoiceBox {
                id: stationBox
                objectName: "station"
                visible: !pane.panelMode
                Layout.fillWidth: true
                Layout.minimumWidth: 120
                Layout.maximumWidth: Math.max(200, implicitWidth)
                model: pane.stations
                textRole: "name"
                onActivated: index => pane.stationChosen(pane.stations[index].id)
                // Typing picks the first station whose name begins with (else holds) what was
                // typed, accents and case aside; a pause of a second starts a new word.
                property string typed: ""
                Timer {
                    id: typedReset
                    interval: 1000
                    onTriggered: stationBox.typed = ""
                }
                function fold(text: string): string {
                    return text.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase()
                }
                function pick(letters: string): bool {
                    const wanted = stationBox.fold(letters)
                    let found = pane.stations.findIndex((entry, i) => i > 0 && entry.folded.startsWith(wanted))
                    if (found < 0)
                        found = pane.stations.findIndex((entry, i) => i > 0 && entry.folded.includes(wanted))
                    if (found < 0)
                        return false
                    stationBox.currentIndex = found
                    if (stationBox.popup.opened)
                        stationBox.highlightedIndex = found
                    else
                        pane.stationChosen(pane.stations[found].id)
                    return true
                }
                Keys.onPressed: event => {
                    if (event.text.length !== 1 || event.text < " " || (event.modifiers & Qt.ControlModifier))
                        return
                    stationBox.typed += event.text
                    typedReset.restart()
                    stationBox.pick(stationBox.typed)
                    event.accepted = true
                }
            }
            ChoiceBox {
                id: symbols
                objectName: "symbols"
                visible: !pane.panelMode
                model: ["Symboles TCO", "Contraste élevé"]
                onCurrentIndexChanged: pane.contrastChosen(currentIndex === 1)
            }
        }

        RowLayout {
            // In panel mode the map's top bar says as much: the row gives its height to the map.
            visible: !pane.panelMode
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
            ActionButton {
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
            ActionButton {
                objectName: "nextPage"
                visible: !pane.panelMode
                text: "›"
                enabled: pane.liveData.page + 1 < pane.liveData.pages
                onClicked: pane.pageRequested(pane.liveData.page + 1)
            }
        }

        RowLayout {
            visible: !pane.panelMode || pane.legendShown
            Layout.fillWidth: true
            spacing: 12
            // Entries that do not fit beside the slider are left out, the last first.
            Item {
                id: legend
                Layout.fillWidth: true
                Layout.preferredHeight: legendRow.implicitHeight

                function fits(count: int): bool {
                    let used = 0
                    for (let index = 0; index < count; ++index)
                        used += legendRow.children[index].implicitWidth + legendRow.spacing
                    return used - legendRow.spacing <= legend.width
                }

                Row {
                    id: legendRow
                    spacing: 12
                    Label {
                        visible: legend.fits(1)
                        text: "━  Voie observée"
                        font.pixelSize: Theme.sizeCaption
                        color: Theme.legendText
                    }
                    Label {
                        visible: legend.fits(2)
                        text: "▰  Train"
                        font.pixelSize: Theme.sizeCaption
                        color: Theme.speedText
                    }
                    Label {
                        visible: legend.fits(3)
                        text: "Signaux : textures natives"
                        font.pixelSize: Theme.sizeCaption
                        color: Theme.legendSignal
                    }
                    Label {
                        visible: legend.fits(4)
                        text: "◇  Balise"
                        font.pixelSize: Theme.sizeCaption
                        color: Theme.legendBalise
                    }
                    Label {
                        visible: legend.fits(5)
                        text: "M  Repère"
                        font.pixelSize: Theme.sizeCaption
                        color: Theme.markerLetter
                    }
                }
            }
            Label {
                objectName: "sizeLabel"
                visible: !pane.panelMode
                text: "Taille max. : " + Math.round(pane.signalSize)
                font.pixelSize: Theme.sizeCaption
                color: Theme.legendText
            }
            Slider {
                objectName: "sizeSlider"
                visible: !pane.panelMode
                // The unfilled track stands out from the pane; the filled part from the track.
                palette.midlight: Theme.sliderTrack
                palette.dark: Theme.sliderFill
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
            id: networkPanel
            objectName: "panel"
            visible: pane.panelMode
            Layout.fillWidth: true
            Layout.fillHeight: true
            liveData: pane.liveData
            signalSize: pane.signalSize
            following: pane.following
            legendShown: pane.legendShown
            narrow: pane.width < 900
            onLegendToggled: shown => pane.legendToggled(shown)
            onSignalSizeChosen: size => pane.signalSizeChosen(size)
            onTrainSelected: trainId => pane.trainSelected(trainId)
            onFollowRequested: follow => pane.followRequested(follow)
        }

        TrackBoard {
            id: board
            objectName: "board"
            visible: !pane.panelMode
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: pane.tracks
            // The last picture kept, paled: it no longer moves.
            opacity: pane.liveData.frozen ? Theme.frozenOpacity : 1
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

        TimelineBar {
            objectName: "listTimeline"
            visible: !pane.panelMode
            Layout.fillWidth: true
            timeline: pane.timeline
            alertMarks: pane.alertMarks
            frozen: pane.liveData.frozen
            lastCapture: pane.liveData.updated
        }

        Label {
            objectName: "footer"
            // The list's hint and chosen signal; the panel has its own legend, and the timeline
            // needs the room under the map.
            visible: !pane.panelMode
            Layout.fillWidth: true
            elide: Text.ElideRight
            color: Theme.footerText
            font.pixelSize: Theme.sizeCaption
            text: pane.selectedSignalText !== "" ? pane.selectedSignalText
                  : "Voies et positions observées · états natifs des signaux dans la liste"
        }
    }
}
