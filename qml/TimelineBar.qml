import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// The timeline under the synoptic: live, a moment of the kept past, or a recording replayed.
// Keys anywhere in the window while the bar is shown, whatever the keyboard's layout: "," and "."
// one capture back or on (with or without Shift, which some layouts need for them); "<" and ">",
// or Ctrl with "," and ".", ten seconds; End back to live; Space plays or pauses a replay. Every
// slot keeps its width whatever it shows, so that the slider never moves under the pointer. A
// mark on the slider shows each moment an alert began.
Rectangle {
    id: bar

    required property Timeline timeline
    property AlertMarks alertMarks: null
    // Live, but the picture is the last one kept: the game stopped answering.
    property bool frozen: false
    // "HH:mm:ss.zzz" of the last capture, for the frozen caption.
    property string lastCapture: ""
    // A narrow bar leaves out the ends' times and shortens its buttons.
    readonly property bool narrow: bar.width < 900

    readonly property bool past: !bar.timeline.live
    implicitHeight: row.implicitHeight + 6
    radius: 6
    color: bar.timeline.replaying ? Theme.timelineReplay : bar.past ? Theme.timelinePast : Theme.timelineLive
    border.color: bar.timeline.replaying ? Theme.timelineReplayBorder : bar.past ? Theme.timelinePastBorder
                                                                      : Theme.timelineLiveBorder

    Shortcut {
        enabled: bar.visible
        sequences: [",", "Shift+,"]
        onActivated: bar.timeline.step(-1)
    }
    Shortcut {
        enabled: bar.visible
        sequences: [".", "Shift+."]
        onActivated: bar.timeline.step(1)
    }
    Shortcut {
        enabled: bar.visible
        sequences: ["<", "Shift+<", "Ctrl+,", "Ctrl+Shift+,"]
        onActivated: bar.timeline.stepSeconds(-10)
    }
    Shortcut {
        enabled: bar.visible
        sequences: [">", "Shift+>", "Ctrl+.", "Ctrl+Shift+."]
        onActivated: bar.timeline.stepSeconds(10)
    }
    Shortcut {
        enabled: bar.visible
        sequences: ["End"]
        onActivated: bar.timeline.goLive()
    }
    Shortcut {
        enabled: bar.visible && bar.timeline.replaying
        sequences: ["Space"]
        onActivated: bar.timeline.togglePlay()
    }

    // Buttons as small as the bar: the map keeps the pane's room.
    component TimelineButton: Button {
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        topPadding: 3
        bottomPadding: 3
        leftPadding: 8
        rightPadding: 8
        font.pixelSize: Theme.sizeCaption
        ToolTip.visible: hovered && ToolTip.text !== ""
        ToolTip.delay: 500
    }
    // The widest texts a slot shows, so that it never changes width.
    TextMetrics {
        id: widestCaption
        font.pixelSize: Theme.sizeBody
        font.bold: true
        text: bar.timeline.replaying ? "Relecture · 00:00:00.0 (00:00.0 / 00:00)" : "Historique · 00:00:00.0 (−00:00.0)"
    }
    TextMetrics {
        id: widestRecording
        font.pixelSize: Theme.sizeCaption
        text: "● 00:00 · 999,9 Mo"
    }
    TextMetrics {
        id: widestPlay
        font.pixelSize: Theme.sizeCaption
        text: "Lecture"
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 6
        spacing: 6

        Label {
            objectName: "timelineCaption"
            Layout.preferredWidth: Math.ceil(widestCaption.advanceWidth) + 4
            elide: Text.ElideRight
            text: bar.timeline.live && bar.frozen
                  ? "DIRECT FIGÉ depuis " + (bar.lastCapture !== "" ? bar.lastCapture.slice(0, 8) : "--:--:--")
                  : bar.timeline.caption
            color: bar.timeline.replaying ? Theme.timelineReplayText
                   : bar.past || bar.frozen ? Theme.waitingText : Theme.liveText
            font.pixelSize: Theme.sizeBody
            font.bold: true
        }
        Label {
            objectName: "replayName"
            visible: bar.timeline.replaying
            Layout.maximumWidth: 160
            elide: Text.ElideMiddle
            text: bar.timeline.replayName
            color: Theme.timelineReplayText
            font.pixelSize: Theme.sizeCaption
        }
        TimelineButton {
            objectName: "playButton"
            visible: bar.timeline.replaying
            Layout.preferredWidth: Math.ceil(widestPlay.advanceWidth) + leftPadding + rightPadding
            text: bar.timeline.playing ? "Pause" : "Lecture"
            ToolTip.text: "Espace"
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
        TimelineButton {
            objectName: "stepBack10"
            text: "−10 s"
            enabled: bar.timeline.count > 1
            ToolTip.text: "Dix secondes en arrière (< ou Ctrl+,)"
            onClicked: bar.timeline.stepSeconds(-10)
        }
        TimelineButton {
            objectName: "stepBack"
            text: "‹"
            enabled: bar.timeline.count > 1
            ToolTip.text: "Une capture en arrière (,)"
            onClicked: bar.timeline.step(-1)
        }
        TimelineButton {
            objectName: "stepOn"
            text: "›"
            enabled: bar.past
            ToolTip.text: "Une capture en avant (.)"
            onClicked: bar.timeline.step(1)
        }
        TimelineButton {
            objectName: "stepOn10"
            text: "+10 s"
            enabled: bar.past
            ToolTip.text: "Dix secondes en avant (> ou Ctrl+.)"
            onClicked: bar.timeline.stepSeconds(10)
        }
        Label {
            objectName: "timelineStart"
            visible: !bar.narrow
            text: bar.timeline.startText
            color: Theme.footerText
            font.pixelSize: Theme.sizeSmall
        }
        Slider {
            id: slider
            objectName: "timelineSlider"
            palette.midlight: Theme.timelineGroove
            palette.dark: Theme.sliderFill
            Layout.fillWidth: true
            Layout.minimumWidth: 80
            from: 0
            to: Math.max(bar.timeline.count - 1, 1)
            stepSize: 1
            enabled: bar.timeline.count > 1
            value: bar.timeline.position
            // Only the player's moves: the binding above follows the timeline.
            onMoved: bar.timeline.seek(Math.round(slider.value))
            focusPolicy: Qt.NoFocus

            // Under the handle, over the groove: where the handle's centre stands at that moment.
            Repeater {
                model: bar.alertMarks ? bar.alertMarks.fractions : []
                delegate: Rectangle {
                    id: mark
                    required property int index
                    required property real modelData
                    objectName: "alertMark" + index
                    z: 0.5
                    width: 2
                    readonly property Slider track: parent as Slider
                    height: Math.max(8, mark.track.availableHeight - 4)
                    radius: 1
                    x: mark.track.leftPadding + mark.track.handle.width / 2 - mark.width / 2
                       + mark.modelData * (mark.track.availableWidth - mark.track.handle.width)
                    y: mark.track.topPadding + (mark.track.availableHeight - mark.height) / 2
                    color: Theme.timelineAlertMark
                }
            }
        }
        Label {
            objectName: "timelineEnd"
            visible: !bar.narrow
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
        // In its place while live too (disabled), so that nothing moves when the past is shown.
        TimelineButton {
            objectName: "liveButton"
            visible: !bar.timeline.replaying
            enabled: bar.past
            text: bar.narrow ? "Direct" : "Retour au direct"
            ToolTip.text: "Retour au direct (Fin)"
            onClicked: bar.timeline.goLive()
        }
        TimelineButton {
            objectName: "recordButton"
            visible: !bar.timeline.replaying
            Layout.preferredWidth: Math.ceil(widestRecording.advanceWidth) + leftPadding + rightPadding
            text: bar.timeline.recording ? bar.timeline.recordingText : "Enregistrer"
            palette.buttonText: bar.timeline.recording ? Theme.recordingText : Theme.controlText
            ToolTip.text: bar.timeline.recording ? "Arrêter l’enregistrement dans " + bar.timeline.recordingPath
                                                 : "Enregistrer les captures dans un fichier"
            onClicked: bar.timeline.toggleRecording()
        }
    }
}
