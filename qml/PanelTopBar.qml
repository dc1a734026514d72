import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// The band over the map: the selected train and its reservations, the calculated path's switch,
// the lines to what holds every waiting train, the map's palette, and the camera's buttons, which
// report the player's choice to the panel.
Rectangle {
    id: bar

    required property LiveDataView liveData
    property bool following: false
    property bool legendShown: false
    property bool narrow: false
    property real signalSize: 20
    property real captureMs: 0
    readonly property bool showCalculatedPath: pathToggle.checked
    readonly property bool showAllWaits: waitsToggle.checked

    signal legendToggled(bool shown)
    signal signalSizeChosen(real size)
    signal followRequested(bool follow)
    signal fitRequested()
    signal focusRequested()

    height: 42
    color: Theme.panelTopBar

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 6
        anchors.topMargin: 3
        anchors.bottomMargin: 3
        spacing: 6

        Label {
            visible: !bar.narrow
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
            ToolTip.visible: summaryHover.hovered && truncated
            ToolTip.text: text
            HoverHandler {
                id: summaryHover
            }
            text: (bar.liveData.selectedTrain !== "" ? bar.liveData.selectedTrain : "Aucun train")
                  + " · Réservations : "
                  + (bar.liveData.usageStale ? "périmées"
                     : bar.liveData.reservationsAvailable ? String(bar.liveData.reservationCount)
                                                          : "indisponibles")
        }
        CheckBox {
            id: pathToggle
            objectName: "pathToggle"
            text: bar.narrow ? "Path" : "Path calculé"
            checked: false
            ToolTip.visible: hovered
            ToolTip.text: bar.liveData.pathAvailable
                          ? bar.liveData.pathSize + " voies calculées — ne prouve pas une réservation"
                          : "Path indisponible"
        }
        CheckBox {
            id: waitsToggle
            objectName: "waitsToggle"
            text: "Attentes"
            checked: false
            ToolTip.visible: hovered
            ToolTip.text: "Relier chaque train arrêté à ce qui le retient (le train sélectionné l’est toujours)"
        }
        // The window's palette, kept with its settings.
        ChoiceBox {
            id: paletteBox
            objectName: "paletteBox"
            model: MapPalette.names
            currentIndex: MapPalette.kind
            onActivated: index => MapPalette.kind = index
            ToolTip.visible: hovered
            ToolTip.text: "Couleurs de la carte"
        }
        Label {
            objectName: "sizeLabelPanel"
            visible: !bar.narrow
            text: "Taille " + Math.round(bar.signalSize)
            font.pixelSize: Theme.sizeCaption
            color: Theme.legendText
        }
        Slider {
            objectName: "sizeSliderPanel"
            palette.midlight: Theme.sliderTrack
            palette.dark: Theme.sliderFill
            Layout.preferredWidth: 80
            from: 8
            to: 48
            stepSize: 2
            snapMode: Slider.SnapAlways
            value: bar.signalSize
            onMoved: bar.signalSizeChosen(value)
            ToolTip.visible: hovered || pressed
            ToolTip.text: "Taille max. des symboles : " + Math.round(bar.signalSize) + " px"
        }
        ActionButton {
            objectName: "legendButton"
            text: "Légende"
            checkable: true
            checked: bar.legendShown
            onClicked: bar.legendToggled(!bar.legendShown)
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: "Ce que montrent les couleurs et les marques · capture " + bar.captureMs + " ms"
        }
        ActionButton {
            objectName: "followButton"
            text: "Suivre"
            // Shown pressed while following; F toggles it too.
            checked: bar.following
            enabled: bar.following || bar.liveData.selectedTrackId !== ""
            onClicked: bar.followRequested(!bar.following)
        }
        ActionButton {
            objectName: "fitButton"
            text: "Tout voir"
            onClicked: bar.fitRequested()
        }
        ActionButton {
            objectName: "focusButton"
            text: bar.narrow ? "Centrer" : "Centrer train"
            enabled: bar.liveData.selectedTrackId !== ""
            onClicked: bar.focusRequested()
        }
    }
}
