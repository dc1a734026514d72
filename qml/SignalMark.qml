import QtQuick
import QtQuick.Controls.Basic
import TarvoTco

// A signal of a segment card, placed on its card's rail: its game image, or a drawn symbol while
// there is none.
Item {
    id: sig

    required property string signalId
    required property string kind
    required property bool balise
    required property bool marker
    required property real fraction
    required property int direction
    required property string aspect
    required property string specificState
    required property string textureUrl
    // The rail the Repeater puts the mark on: its width, the symbol size and the contrast.
    readonly property Rail rail: parent as Rail
    readonly property real railWidth: rail?.width ?? 0
    readonly property real symbolSize: rail?.symbolSize ?? 20
    readonly property bool highContrast: rail?.highContrast ?? false

    objectName: "signal" + signalId
    x: fraction * railWidth
    y: -28
    width: 24
    height: 52

    Image {
        id: signalImage
        x: -sig.symbolSize / 2
        y: 24 - sig.symbolSize
        width: sig.symbolSize
        height: sig.symbolSize
        // Read through the program's image loader: bounded, off the window's thread.
        source: sig.textureUrl.length > 0 ? "image://texture/" + sig.textureUrl : ""
        sourceSize.width: 192
        sourceSize.height: 192
        fillMode: Image.PreserveAspectFit
        asynchronous: false
    }

    Item {
        visible: signalImage.status !== Image.Ready
        Rectangle {
            x: 0
            y: 15
            width: 2
            height: 17
            color: Theme.signalPost
        }
        Rectangle {
            x: -7
            y: 0
            width: 16
            height: 16
            color: Theme.segmentBackground
            border.color: Theme.signalHeadBorder
            border.width: sig.highContrast ? 3 : 2
            radius: sig.balise || sig.marker ? 0 : 8
            rotation: sig.balise ? 45 : 0
        }
        Label {
            visible: sig.marker
            x: -4
            y: 0
            text: "M"
            color: Theme.markerLetter
            font.pixelSize: Theme.sizeBody
        }
        Label {
            x: -18
            y: -18
            text: sig.aspect
            font.pixelSize: Theme.sizeTiny
            color: Theme.aspectText
        }
    }

    MouseArea {
        x: -sig.symbolSize / 2
        y: 24 - sig.symbolSize
        width: sig.symbolSize
        height: sig.symbolSize + 12
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: sig.rail?.signalChosen(sig.signalId)
        ToolTip.visible: containsMouse
        ToolTip.text: sig.kind + "\n" + sig.signalId + "\n" + sig.aspect + " · sens " + sig.direction + "\n"
                      + sig.specificState
    }
}
