import QtQuick
import QtQuick.Controls.Basic
import TarvoTco

// A track segment of the list mode: its identity, and its signals and trains on a straight rail
// at their fraction of the track.
Rectangle {
    id: segment

    required property int index
    required property string trackId
    required property string station
    required property real limit
    required property EntryListModel trackSignals
    required property EntryListModel trackTrains
    required property bool selected
    readonly property TrackBoard board: ListView.view as TrackBoard

    objectName: "segment" + index
    width: ListView.view.width - 12
    height: 126
    radius: 5
    color: Theme.segmentBackground
    border.color: selected ? Theme.segmentSelectedBorder : Theme.segmentBorder

    Row {
        x: 12
        y: 12
        spacing: 16
        Label {
            text: "VOIE " + segment.trackId
            font.family: Theme.monoFamily
            font.pixelSize: Theme.sizeCaption
            color: Theme.trackIdText
        }
        Label {
            text: segment.station
            font.pixelSize: Theme.sizeCaption
            color: Theme.stationText
        }
        Label {
            text: (isFinite(segment.limit) ? Math.round(segment.limit) : "—") + " km/h"
            font.pixelSize: Theme.sizeCaption
            color: Theme.limitText
        }
    }

    Rail {
        id: rail
        x: 52
        y: 92
        width: segment.width - 104
        symbolSize: segment.board?.symbolSize ?? 20
        highContrast: segment.board?.highContrast ?? false
        onSignalChosen: signalId => segment.board?.signalChosen(signalId)

        Repeater {
            model: segment.trackSignals
            delegate: SignalMark {}
        }
        Repeater {
            model: segment.trackTrains
            delegate: TrainMarker {}
        }
        // The marks the card does not draw, past its limit.
        Label {
            readonly property int hidden: (segment.trackSignals?.hiddenCount ?? 0) + (segment.trackTrains?.hiddenCount ?? 0)
            objectName: "hiddenMarks"
            visible: hidden > 0
            x: rail.width + 6
            y: -4
            text: "+" + hidden
            font.pixelSize: Theme.sizeCaption
            color: Theme.stationText
        }
    }
}
