import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// The bottom row: the connection's state, the updater's, and the time of the last update.
RowLayout {
    id: bar

    property string status: ""
    // The error's own text, when the reader gives one: shown when the pointer rests on the status.
    property string statusDetail: ""
    property bool live: false
    // Live, but the picture is the last one kept: the status says why.
    property bool frozen: false
    // Why the last PID typed was refused; the connection was kept.
    property string connectProblem: ""
    // The last recording written, once it is stopped: a click opens its folder.
    property string savedRecording: ""
    property string updaterStatus: ""
    // An installer is downloaded and checked: the button restarts into it.
    property bool updateReady: false
    // Time of the last live update, as the reader wrote it.
    property string updated: ""

    signal checkRequested()
    signal restartRequested()

    Label {
        id: connectionStatus
        objectName: "connectionStatus"
        // The detail, or the status itself, which a narrow window may elide.
        readonly property string hoverText: bar.statusDetail !== "" ? bar.statusDetail : text
        Layout.fillWidth: true
        text: bar.status !== "" ? bar.status : "Déconnecté"
        color: bar.live && !bar.frozen ? Theme.liveText : Theme.waitingText
        font.pixelSize: Theme.sizeBody
        elide: Text.ElideRight

        MouseArea {
            id: statusHover
            objectName: "statusHover"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
            ToolTip.visible: containsMouse
            ToolTip.delay: 350
            ToolTip.text: connectionStatus.hoverText
        }
    }

    WebViewBadge {}

    Label {
        id: saved
        objectName: "savedRecording"
        readonly property string folder: bar.savedRecording.slice(0, Math.max(0, bar.savedRecording.lastIndexOf("/")))
        visible: bar.savedRecording !== ""
        Layout.maximumWidth: bar.width / 3
        elide: Text.ElideMiddle
        text: "Enregistré : " + bar.savedRecording.slice(bar.savedRecording.lastIndexOf("/") + 1) + " · ouvrir le dossier"
        color: Theme.speedText
        font.pixelSize: Theme.sizeCaption
        font.underline: savedMouse.containsMouse
        MouseArea {
            id: savedMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: Qt.openUrlExternally("file://" + saved.folder)
            ToolTip.visible: containsMouse
            ToolTip.delay: 350
            ToolTip.text: bar.savedRecording
        }
    }

    Label {
        objectName: "connectProblem"
        visible: text !== ""
        Layout.maximumWidth: bar.width / 3
        elide: Text.ElideRight
        text: bar.connectProblem
        color: Theme.timelineProblem
        font.pixelSize: Theme.sizeCaption
    }

    Label {
        objectName: "updaterStatus"
        text: bar.updaterStatus
        color: Theme.updaterText
        font.pixelSize: Theme.sizeCaption
    }

    ActionButton {
        objectName: "updaterButton"
        text: bar.updateReady ? "Redémarrer et mettre à jour" : "Vérifier les mises à jour"
        onClicked: bar.updateReady ? bar.restartRequested() : bar.checkRequested()
    }

    Label {
        objectName: "libraryLabel"
        text: "KorvelSDK 0.7 · observation expérimentale · " + (bar.updated !== "" ? bar.updated : "--:--:--")
        color: Theme.libraryText
        font.pixelSize: Theme.sizeCaption
    }
}
