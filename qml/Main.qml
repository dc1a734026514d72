import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

ApplicationWindow {
    id: root

    required property QtObject backend
    required property QtObject updater

    // The live data map, read through a C++ view so that only what is shown crosses into QML.
    readonly property LiveDataView live: LiveDataView { source: root.backend }
    property bool panelMode: true

    width: 1440
    height: 900
    minimumWidth: 1060
    minimumHeight: 650
    visible: true
    title: "Tarvo TCO v" + Qt.application.version + " — observation du réseau"
    color: "#0b1117"
    font.family: "Segoe UI"
    palette.windowText: "#d6e1eb"
    palette.text: "#d6e1eb"
    palette.buttonText: "#d6e1eb"
    palette.button: "#243443"
    palette.base: "#14202b"
    palette.highlight: "#58c4c7"

    component CounterCard: Rectangle {
        id: card
        property string label
        property string value
        property color accent
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.preferredHeight: 80
        radius: 8
        color: "#141e28"
        border.color: "#26333f"

        Column {
            anchors.left: parent.left
            anchors.leftMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            Label {
                text: card.label
                font.pixelSize: 10
                font.letterSpacing: 1
                color: "#8fa2b3"
            }
            Label {
                objectName: card.objectName + "Value"
                text: card.value
                font.pixelSize: 26
                font.weight: Font.DemiBold
                color: card.accent
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 18

        RowLayout {
            id: header
            Layout.fillWidth: true
            spacing: 14

            Rectangle {
                Layout.preferredWidth: 42
                Layout.preferredHeight: 42
                radius: 7
                color: "#143d41"
                Label {
                    anchors.centerIn: parent
                    text: "TR"
                    color: "#75e3df"
                    font.bold: true
                    font.pixelSize: 20
                }
            }

            ColumnLayout {
                spacing: 0
                Label {
                    text: "TARVO / TCO v" + Qt.application.version
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                    color: "#edf5fa"
                }
                Label {
                    text: "TABLEAU DE CONTRÔLE OPTIQUE · LABORATOIRE SDK"
                    font.pixelSize: 10
                    font.letterSpacing: 1.5
                    color: "#8a9ba9"
                }
            }

            Item {
                Layout.fillWidth: true
            }

            Rectangle {
                objectName: "liveBadge"
                Layout.preferredWidth: 116
                Layout.preferredHeight: 30
                radius: 15
                color: root.live.live ? "#173c33" : "#3e3121"
                Label {
                    objectName: "liveBadgeLabel"
                    anchors.centerIn: parent
                    text: root.live.live ? "●  EN DIRECT" : "●  EN ATTENTE"
                    color: root.live.live ? "#7bdbae" : "#efbe72"
                    font.pixelSize: 11
                    font.bold: true
                }
            }

            TextField {
                id: pid
                objectName: "pid"
                Layout.preferredWidth: 142
                placeholderText: "PID · auto si vide"
                selectByMouse: true
                onAccepted: root.backend.connectGame(text)
            }

            Button {
                objectName: "connectButton"
                text: "Connecter"
                onClicked: root.backend.connectGame(pid.text)
            }

            Button {
                objectName: "disconnectButton"
                text: "Déconnecter"
                onClicked: root.backend.disconnectGame()
            }
        }

        RowLayout {
            id: counters
            Layout.fillWidth: true
            spacing: 14

            CounterCard {
                objectName: "trainCounter"
                label: "CIRCULATIONS"
                value: root.live.trainCount
                accent: "#f1bf70"
            }
            CounterCard {
                objectName: "trackCounter"
                label: "SEGMENTS DE VOIE"
                value: root.live.trackCount
                accent: "#68d2d0"
            }
            CounterCard {
                objectName: "stationCounter"
                label: "GARES"
                value: root.live.stationCount
                accent: "#a6b3d6"
            }
            CounterCard {
                objectName: "signalCounter"
                label: "SIGNAUX / BALISES"
                value: root.live.signalCount + " / " + root.live.baliseCount
                accent: "#68d2d0"
            }
        }

        Item {
            id: mainRow
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        RowLayout {
            id: statusRow
            Layout.fillWidth: true

            Label {
                objectName: "connectionStatus"
                Layout.fillWidth: true
                text: root.live.status !== "" ? root.live.status : "Déconnecté"
                color: root.live.live ? "#7bdbae" : "#efbe72"
                font.pixelSize: 12
                elide: Text.ElideRight
            }

            Label {
                objectName: "updaterStatus"
                text: root.updater.status
                color: "#91a6b9"
                font.pixelSize: 11
            }

            Button {
                objectName: "updaterButton"
                text: root.updater.ready ? "Redémarrer et mettre à jour" : "Vérifier les mises à jour"
                onClicked: root.updater.ready ? root.updater.restart() : root.updater.check()
            }

            Label {
                objectName: "libraryLabel"
                text: "KorvelSDK 0.7 · observation expérimentale · "
                      + (root.live.updated !== "" ? root.live.updated : "--:--:--")
                color: "#758b9c"
                font.pixelSize: 11
            }
        }
    }
}
