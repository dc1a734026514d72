import QtQuick
import QtQuick.Layouts
import TarvoTco

// The network's figures under the header.
RowLayout {
    id: counters

    property int trainCount: 0
    property int trackCount: 0
    property int stationCount: 0
    property int signalCount: 0
    property int baliseCount: 0
    property bool compact: false

    spacing: 14

    CounterCard {
        objectName: "trainCounter"
        label: "CIRCULATIONS"
        value: counters.trainCount
        compact: counters.compact
        accent: Theme.trainsAccent
    }
    CounterCard {
        objectName: "trackCounter"
        label: "SEGMENTS DE VOIE"
        value: counters.trackCount
        compact: counters.compact
        accent: Theme.tracksAccent
    }
    CounterCard {
        objectName: "stationCounter"
        label: "GARES"
        value: counters.stationCount
        compact: counters.compact
        accent: Theme.stationsAccent
    }
    CounterCard {
        objectName: "signalCounter"
        label: "SIGNAUX / BALISES"
        value: counters.signalCount + " / " + counters.baliseCount
        compact: counters.compact
        accent: Theme.tracksAccent
    }
}
