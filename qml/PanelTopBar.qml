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
    readonly property bool showCalculatedPath: pathToggle.checked
    readonly property bool showAllWaits: waitsToggle.checked

    signal followRequested(bool follow)
    signal fitRequested()
    signal focusRequested()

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
            text: (bar.liveData.selectedTrain !== "" ? bar.liveData.selectedTrain : "Aucun train")
                  + " · Réservations : "
                  + (bar.liveData.usageStale ? "périmées"
                     : bar.liveData.reservationsAvailable ? String(bar.liveData.reservationCount)
                                                          : "indisponibles")
        }
        CheckBox {
            id: pathToggle
            objectName: "pathToggle"
            text: "Path calculé"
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
        Item {
            Layout.fillWidth: true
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
            text: "Centrer train"
            enabled: bar.liveData.selectedTrackId !== ""
            onClicked: bar.focusRequested()
        }
    }
}
