import QtQuick
import QtQuick.Controls.Basic
import TarvoTco

// A text field of the window. With keyboard focus its outline thickens in the focus colour, which
// stands out from every pane; the highlight, which selected text takes, need not.
TextField {
    id: control

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        border.width: control.activeFocus ? 2 : 1
        color: control.palette.base
        border.color: control.activeFocus ? Theme.focusOutline : control.palette.mid
    }
}
