import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// The web view in the status row: its switch, its address and how many pages read it; the
// address with its QR code, the network choice and the token's renewal in a popup.
RowLayout {
    id: badge
    objectName: "webViewBadge"
    spacing: 6
    visible: WebViewStatus.available

    // The page follows the window's palette.
    Component.onCompleted: WebViewStatus.setPaletteKind(MapPalette.kind)
    Connections {
        target: MapPalette
        function onKindChanged() { WebViewStatus.setPaletteKind(MapPalette.kind) }
    }

    Switch {
        id: toggle
        objectName: "webViewSwitch"
        text: "Vue web"
        checked: WebViewStatus.running
        font.pixelSize: Theme.sizeCaption
        onToggled: WebViewStatus.setRunning(checked)
    }

    Label {
        objectName: "webViewAddress"
        visible: WebViewStatus.running || WebViewStatus.problem !== ""
        text: WebViewStatus.problem !== "" ? WebViewStatus.problem
              : WebViewStatus.address + " · " + (WebViewStatus.clients === 1 ? "1 client" : WebViewStatus.clients + " clients")
        color: WebViewStatus.problem !== "" ? Theme.waitingText : Theme.libraryText
        font.pixelSize: Theme.sizeCaption
        MouseArea {
            anchors.fill: parent
            onClicked: details.open()
        }
    }

    Popup {
        id: details
        objectName: "webViewDetails"
        y: -implicitHeight - 8
        padding: 12
        ColumnLayout {
            spacing: 8
            Label {
                text: WebViewStatus.networkOpen ? "Ouverte au réseau local : l’adresse porte un jeton secret"
                                                : "Sur cet ordinateur seulement (127.0.0.1)"
                font.pixelSize: Theme.sizeCaption
            }
            EntryField {
                objectName: "webViewAddressField"
                readOnly: true
                selectByMouse: true
                text: WebViewStatus.address
                Layout.preferredWidth: 420
            }
            Image {
                objectName: "webViewQr"
                visible: WebViewStatus.qrCode !== ""
                source: WebViewStatus.qrCode
                Layout.preferredWidth: 200
                Layout.preferredHeight: 200
                fillMode: Image.PreserveAspectFit
                smooth: false
            }
            CheckBox {
                objectName: "webViewNetwork"
                text: "Ouvrir au réseau local (avec jeton)"
                checked: WebViewStatus.networkOpen
                onToggled: WebViewStatus.setNetworkOpen(checked)
            }
            Button {
                objectName: "webViewRenew"
                visible: WebViewStatus.networkOpen
                text: "Nouveau jeton"
                onClicked: WebViewStatus.renewToken()
            }
        }
    }
}
