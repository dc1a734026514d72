import QtQuick
import QtQuick.Controls.Basic

// The list mode's view of track segments. Its cards and their marks read the symbol size and the
// contrast from here, and report a chosen signal through it. The page keys scroll it by most of
// its height.
ListView {
    id: board

    // Largest edge of a signal's image, in pixels.
    property real symbolSize: 20
    property bool highContrast: false

    signal signalChosen(string signalId)

    // The player reads the board (the pointer rests over it): its rows hold their order until
    // the player scrolls.
    readonly property bool holding: boardHover.hovered && !board.moving && !board.settling
    property bool settling: false
    function settle() {
        board.settling = true
        settled.restart()
    }
    Timer {
        id: settled
        interval: 0
        onTriggered: board.settling = false
    }
    HoverHandler {
        id: boardHover
    }

    // Scrolls by `pages` of its height (less an overlap that keeps a line to read on).
    function scrollPages(pages: real) {
        const top = board.originY
        const bottom = Math.max(top, board.originY + board.contentHeight - board.height)
        board.settle()
        board.contentY = Math.max(top, Math.min(bottom, board.contentY + pages * board.height * 0.9))
    }

    clip: true
    spacing: 10
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    ScrollBar.vertical: ScrollBar {}
    Keys.onPressed: event => {
        if (event.key === Qt.Key_PageDown && !(event.modifiers & Qt.ControlModifier))
            board.scrollPages(1)
        else if (event.key === Qt.Key_PageUp && !(event.modifiers & Qt.ControlModifier))
            board.scrollPages(-1)
        else if (event.key === Qt.Key_Down)
            board.scrollPages(0.15)
        else if (event.key === Qt.Key_Up)
            board.scrollPages(-0.15)
        else
            return
        event.accepted = true
    }
}
