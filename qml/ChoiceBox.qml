import QtQuick
import QtQuick.Controls.Basic
import TarvoTco

// A drop-down box of the window: as wide as its widest entry in the font actually used (its
// layout may give it more), with an outline and an arrow that stay visible on every pane.
ComboBox {
    id: control

    implicitContentWidthPolicy: ComboBox.WidestText

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 36
        radius: 4
        color: control.down ? Theme.buttonPressed : Theme.buttonFace
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.focusOutline : Theme.controlOutline
    }
}
