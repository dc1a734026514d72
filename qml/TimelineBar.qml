import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// The timeline under the synoptic: live, a moment of the kept past, or a recording replayed.
// Keys anywhere in the window while the bar is shown: "," and "." one capture back or on, with
// Shift ten seconds; End back to live.
Rectangle {
    id: bar

    required property Timeline timeline
    // Live, but the picture is the last one kept: the game stopped answering.
    property bool frozen: false
    // "HH:mm:ss.zzz" of the last capture, for the frozen caption.
    property string lastCapture: ""

    readonly property bool past: !bar.timeline.live
    implicitHeight: row.implicitHeight + 6
    radius: 6
    color: bar.timeline.replaying ? Theme.timelineReplay : bar.past ? Theme.timelinePast : Theme.timelineLive
    border.color: bar.timeline.replaying ? Theme.timelineReplayBorder : bar.past ? Theme.timelinePastBorder
                                                                      : Theme.timelineLiveBorder

    Shortcut {
        enabled: bar.visible
        sequences: [","]
        onActivated: bar.timeline.step(-1)
    }
    Shortcut {
        enabled: bar.visible
        sequences: ["."]
        onActivated: bar.timeline.step(1)
    }
    Shortcut {
        enabled: bar.visible
        sequences: ["Shift+,", "<"]
        onActivated: bar.timeline.stepSeconds(-10)
    }
    Shortcut {
        enabled: bar.visible
        sequences: ["Shift+.", ">"]
        onActivated: bar.timeline.stepSeconds(10)
    }
    Shortcut {
        enabled: bar.visible
        sequences: ["End"]
        onActivated: bar.timeline.goLive()
    }

    // Buttons as small as the bar: the map keeps the pane's room.
    component TimelineButton: Button {
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        topPadding: 3
        bottomPadding: 3
        leftPadding: 8
        rightPadding: 8
        font.pixelSize: Theme.sizeCaption
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 6
        spacing: 8

        Label {
            objectName: "timelineCaption"
            text: bar.timeline.live && bar.frozen
                  ? "DIRECT FIGÉ · dernière capture " + (bar.lastCapture !== "" ? bar.lastCapture.slice(0, 8) : "--:--:--")
                  : bar.timeline.caption
            color: bar.timeline.replaying ? Theme.timelineReplayText
                   : bar.past || bar.frozen ? Theme.waitingText : Theme.liveText
            font.pixelSize: Theme.sizeBody
            font.bold: true
        }
        TimelineButton {
            objectName: "playButton"
            visible: bar.timeline.replaying
            text: bar.timeline.playing ? "Pause" : "Lecture"
            onClicked: bar.timeline.togglePlay()
        }
        TimelineButton {
            objectName: "speed1"
            visible: bar.timeline.replaying
            checkable: true
            checked: bar.timeline.speed === 1
            text: "×1"
            onClicked: bar.timeline.setSpeed(1)
        }
        TimelineButton {
            objectName: "speed4"
            visible: bar.timeline.replaying
            checkable: true
            checked: bar.timeline.speed === 4
            text: "×4"
            onClicked: bar.timeline.setSpeed(4)
        }
        TimelineButton {
            objectName: "speed16"
            visible: bar.timeline.replaying
            checkable: true
            checked: bar.timeline.speed === 16
            text: "×16"
            onClicked: bar.timeline.setSpeed(16)
        }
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
            Layout.minimumWidth: 120
            from: 0
            to: Math.max(bar.timeline.count - 1, 1)
            stepSize: 1
            enabled: bar.timeline.count > 1
            value: bar.timeline.position
            // Only the player's moves: the binding above follows the timeline.
            onMoved: bar.timeline.seek(Math.round(slider.value))
            focusPolicy: Qt.NoFocus
        }
        Label {
            objectName: "timelineEnd"
            text: bar.timeline.endText
            color: Theme.footerText
            font.pixelSize: Theme.sizeSmall
        }
        Label {
            objectName: "timelineProblem"
            visible: text !== ""
            Layout.maximumWidth: 320
            elide: Text.ElideRight
            text: bar.timeline.problem
            color: Theme.timelineProblem
            font.pixelSize: Theme.sizeCaption
        }
        Label {
            objectName: "recordingLabel"
            visible: bar.timeline.recording
            Layout.maximumWidth: 260
            elide: Text.ElideMiddle
            text: bar.timeline.recordingText
            color: Theme.recordingText
            font.pixelSize: Theme.sizeCaption
        }
        TimelineButton {
            objectName: "liveButton"
            visible: bar.past && !bar.timeline.replaying
            text: "Retour au direct"
            onClicked: bar.timeline.goLive()
        }
        TimelineButton {
            objectName: "recordButton"
            visible: !bar.timeline.replaying
            text: bar.timeline.recording ? "Arrêter l’enregistrement" : "Enregistrer"
            onClicked: bar.timeline.toggleRecording()
        }
    }
}
