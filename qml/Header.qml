import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// The window's title row: the product's name, the network's figures, the find field, whether data
// is live, and the game to connect to.
RowLayout {
    id: header

    property bool live: false
    // Live, but the picture is the last one kept.
    property bool frozen: false
    // Shown instead of live while the window shows the past ("HISTORIQUE", "RELECTURE").
    property string pastLabel: ""
    // False while a recording is replayed: there is no game to connect to.
    property bool connectable: true
    required property LiveDataView liveData
    // In a narrow window the title gives its width to the find field and the figures; the
    // subtitle shows only in a wide one.
    property bool narrow: false
    property bool wide: false

    // A PID as typed (empty: the game is looked for by name).
    signal connectRequested(string pid)
    signal disconnectRequested()
    // A hit of the find field, as FindModel.entry gives it.
    signal found(var entry)
    // Escape in the find field: the keys go back to the map.
    signal findLeft()

    function startFind() {
        findField.start()
    }

    spacing: 8

    Rectangle {
        Layout.preferredWidth: 32
        Layout.preferredHeight: 32
        radius: 6
        color: Theme.logoBackground
        Label {
            anchors.centerIn: parent
            text: "TR"
            color: Theme.logoText
            font.bold: true
            font.pixelSize: Theme.sizeLogo
        }
    }

    ColumnLayout {
        visible: !header.narrow
        spacing: 0
        Label {
            text: "TARVO / TCO v" + Qt.application.version
            font.pixelSize: Theme.sizeLogo
            font.weight: Font.DemiBold
            color: Theme.titleText
        }
        Label {
            visible: header.wide
            text: "TABLEAU DE CONTRÔLE OPTIQUE · LABORATOIRE SDK"
            font.pixelSize: Theme.sizeSmall
            font.letterSpacing: 1.5
            color: Theme.subtitleText
        }
    }

    FindField {
        id: findField
        objectName: "findField"
        Layout.fillWidth: true
        Layout.minimumWidth: 150
        Layout.preferredWidth: 320
        Layout.maximumWidth: 420
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        liveData: header.liveData
        onChosen: entry => header.found(entry)
        onKeysReturned: header.findLeft()
    }

    CounterRow {
        labelsShown: !header.narrow
        trainCount: header.liveData.trainCount
        trackCount: header.liveData.trackCount
        stationCount: header.liveData.stationCount
        signalCount: header.liveData.signalCount
        baliseCount: header.liveData.baliseCount
    }

    Rectangle {
        objectName: "liveBadge"
        Layout.preferredWidth: Math.max(100, badgeLabel.implicitWidth + 20)
        Layout.preferredHeight: 28
        radius: 15
        readonly property bool current: header.live && !header.frozen && header.pastLabel === ""
        color: current ? Theme.liveBackground : Theme.waitingBackground
        Label {
            id: badgeLabel
            objectName: "liveBadgeLabel"
            anchors.centerIn: parent
            text: header.pastLabel !== "" ? "●  " + header.pastLabel
                  : header.frozen ? "●  FIGÉ" : header.live ? "●  EN DIRECT" : "●  EN ATTENTE"
            color: parent.current ? Theme.liveText : Theme.waitingText
            font.pixelSize: Theme.sizeCaption
            font.bold: true
        }
    }

    EntryField {
        id: pid
        objectName: "pid"
        Layout.preferredWidth: 128
        placeholderText: "PID · auto si vide"
        enabled: header.connectable
        selectByMouse: true
        onAccepted: header.connectRequested(text)
    }

    ActionButton {
        objectName: "connectButton"
        text: "Connecter"
        enabled: header.connectable
        onClicked: header.connectRequested(pid.text)
    }

    ActionButton {
        objectName: "disconnectButton"
        text: "Déconnecter"
        enabled: header.connectable
        onClicked: header.disconnectRequested()
    }
}
