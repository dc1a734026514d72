import QtQuick
import QtQuick.Layouts
import TarvoTco

// The network's figures, folded into the header.
RowLayout {
    id: counters

    property int trainCount: 0
    property int trackCount: 0
    property int stationCount: 0
    property int signalCount: 0
    property int baliseCount: 0
    property bool labelsShown: true

    spacing: 6

    CounterCard {
        objectName: "trainCounter"
        label: "Circulations"
        shortLabel: "trains"
        value: counters.trainCount
        labelShown: counters.labelsShown
        accent: Theme.trainsAccent
    }
    CounterCard {
        objectName: "trackCounter"
        label: "Segments de voie"
        shortLabel: "voies"
        value: counters.trackCount
        labelShown: counters.labelsShown
        accent: Theme.tracksAccent
    }
    CounterCard {
        objectName: "stationCounter"
        label: "Gares"
        shortLabel: "gares"
        value: counters.stationCount
        labelShown: counters.labelsShown
        accent: Theme.stationsAccent
    }
    CounterCard {
        objectName: "signalCounter"
        label: "Signaux / balises"
        shortLabel: "sig. / bal."
        value: counters.signalCount + " / " + counters.baliseCount
        labelShown: counters.labelsShown
        accent: Theme.tracksAccent
    }
}
