import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// The bottom row: the connection's state, the updater's, and the time of the last update.
RowLayout {
    id: bar

    property string status: ""
    property bool live: false
    property string updaterStatus: ""
    // An installer is downloaded and checked: the button restarts into it.
    property bool updateReady: false
    // Time of the last live update, as the reader wrote it.
    property string updated: ""

    signal checkRequested()
    signal restartRequested()

    Label {
        objectName: "connectionStatus"
        Layout.fillWidth: true
        text: bar.status !== "" ? bar.status : "Déconnecté"
        color: bar.live ? Theme.liveText : Theme.waitingText
        font.pixelSize: Theme.sizeBody
        elide: Text.ElideRight
    }

    Label {
        objectName: "updaterStatus"
        text: bar.updaterStatus
        color: Theme.updaterText
        font.pixelSize: Theme.sizeCaption
    }

    Button {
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
