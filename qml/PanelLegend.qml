import QtQuick
import QtQuick.Controls.Basic
import TarvoTco

// The band under the map: what its colours and marks mean, with the counts of the usage shown.
Rectangle {
    id: bar

    required property LiveDataView liveData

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
              + (bar.liveData.usageStale ? "périmée"
                 : bar.liveData.occupationsAvailable ? bar.liveData.occupationCount + " portions"
                                                     : "indisponible")
              + ") · doré : Path optionnel\n"
              + "Nombre gris : signaux regroupés · ? : état/image indisponible · survol : identifiant et état natif · "
              + "zoomer pour séparer les signaux · pâli\u00a0:\u00a0données figées"
    }
}
