import QtQuick
import QtQuick.Controls.Basic
import TarvoTco

// The band under the map: what its colours and marks mean, with the counts of the usage shown.
Rectangle {
    id: bar

    required property LiveDataView liveData
    // The map left signals undrawn at this scale.
    property bool signalsLeftOut: false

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
        text: MapPalette.reservationWord + " : réservations du train sélectionné · " + MapPalette.occupationWord
              + " : occupation de tous les trains ("
              + (bar.liveData.usageStale ? "périmée"
                 : bar.liveData.occupationsAvailable ? bar.liveData.occupationCount + " portions"
                                                     : "indisponible")
              + ") · " + MapPalette.pathWord + " : Path optionnel\n"
              + "Nombre gris : signaux regroupés · ? : état/image indisponible · survol : identifiant et état natif · "
              + (bar.signalsLeftOut ? "zoomer pour voir les signaux" : "zoomer pour séparer les signaux")
              + " · pâli\u00a0:\u00a0données figées"
    }
}
