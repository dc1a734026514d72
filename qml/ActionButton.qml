import QtQuick
import QtQuick.Controls.Basic
import TarvoTco

// A push button of the window. Its outline stays visible on every pane; disabled, it loses its
// face and its text dims while staying readable; with keyboard focus its outline thickens in the
// highlight colour; checked (a toggle), it takes the highlight colour.
Button {
    id: control

    palette.buttonText: !control.enabled ? Theme.disabledText
                        : control.checked ? Theme.textOnHighlight : Theme.controlText
    palette.brightText: Theme.textOnHighlight

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 36
        radius: 4
        color: !control.enabled ? "transparent"
               : control.checked ? Theme.highlight
               : control.down ? Theme.buttonPressed : Theme.buttonFace
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.focusOutline
                      : control.enabled ? Theme.controlOutline : Theme.disabledOutline
    }
}
