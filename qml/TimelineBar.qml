import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// The timeline under the synoptic: live, a moment of the kept past, or a recording replayed.
// Keys anywhere in the window: "," and "." one capture back or on, with Shift ten seconds; End
// back to live.
Rectangle {
    id: bar

    required property Timeline timeline

    readonly property bool past: !bar.timeline.live
    implicitHeight: column.implicitHeight + 16
    radius: 6
    color: bar.timeline.replaying ? Theme.timelineReplay : bar.past ? Theme.timelinePast : Theme.timelineLive
    border.color: bar.timeline.replaying ? Theme.timelineReplayBorder : bar.past ? Theme.timelinePastBorder
                                                                      : Theme.timelineLiveBorder

    Shortcut {
        sequences: [","]
        onActivated: bar.timeline.step(-1)
    }
    Shortcut {
        sequences: ["."]
        onActivated: bar.timeline.step(1)
    }
    Shortcut {
        sequences: ["Shift+,", "<"]
        onActivated: bar.timeline.stepSeconds(-10)
    }
    Shortcut {
        sequences: ["Shift+.", ">"]
        onActivated: bar.timeline.stepSeconds(10)
    }
    Shortcut {
        sequences: ["End"]
        onActivated: bar.timeline.goLive()
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Label {
                objectName: "timelineCaption"
                text: bar.timeline.caption
                color: bar.timeline.replaying ? Theme.timelineReplayText : bar.past ? Theme.waitingText : Theme.liveText
                font.pixelSize: Theme.sizeBody
                font.bold: true
            }
            Button {
                objectName: "playButton"
                visible: bar.timeline.replaying
                text: bar.timeline.playing ? "Pause" : "Lecture"
                onClicked: bar.timeline.togglePlay()
            }
            Button {
                objectName: "speed1"
                visible: bar.timeline.replaying
                checkable: true
                checked: bar.timeline.speed === 1
                text: "×1"
                onClicked: bar.timeline.setSpeed(1)
            }
            Button {
                objectName: "speed4"
                visible: bar.timeline.replaying
                checkable: true
                checked: bar.timeline.speed === 4
                text: "×4"
                onClicked: bar.timeline.setSpeed(4)
            }
            Button {
                objectName: "speed16"
                visible: bar.timeline.replaying
                checkable: true
                checked: bar.timeline.speed === 16
                text: "×16"
                onClicked: bar.timeline.setSpeed(16)
            }
            Label {
                objectName: "timelineProblem"
                Layout.fillWidth: true
                elide: Text.ElideRight
                text: bar.timeline.problem
                color: Theme.timelineProblem
                font.pixelSize: Theme.sizeCaption
            }
            Label {
                objectName: "recordingLabel"
                visible: bar.timeline.recording
                text: bar.timeline.recordingText
                color: Theme.recordingText
                font.pixelSize: Theme.sizeCaption
            }
            Button {
                objectName: "liveButton"
                visible: bar.past && !bar.timeline.replaying
                text: "Retour au direct"
                onClicked: bar.timeline.goLive()
            }
            Button {
                objectName: "recordButton"
                visible: !bar.timeline.replaying
                text: bar.timeline.recording ? "Arrêter l’enregistrement" : "Enregistrer"
                onClicked: bar.timeline.toggleRecording()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                objectName: "timelineStart"
                text: bar.timeline.startText
                color: Theme.footerText
                font.pixelSize: Theme.sizeSmall
            }
            Slider {
                id: slider
                objectName: "timelineSlider"
                Layout.fillWidth: true
                from: 0
                to: Math.max(bar.timeline.count - 1, 1)
                stepSize: 1
                enabled: bar.timeline.count > 1
                value: bar.timeline.position
                // Only the user's moves: the binding above follows the timeline.
                onMoved: bar.timeline.seek(Math.round(slider.value))
                focusPolicy: Qt.NoFocus
            }
            Label {
                objectName: "timelineEnd"
                text: bar.timeline.endText
                color: Theme.footerText
                font.pixelSize: Theme.sizeSmall
            }
        }
    }
}
