import QtQuick

// The window's own keys; a text field keeps the keys it types or edits with. Each reports what the
// player asked for; the window acts.
Item {
    id: keys

    // The map's keys work in panel mode, the pager's in list mode.
    property bool panelMode: true
    property bool canTurnBack: false
    property bool canTurnOn: false

    signal findRequested()
    signal followToggled()
    signal zoomRequested(real factor)
    signal fitRequested()
    signal pageTurned(int step)
    signal helpRequested()
    signal legendToggled()
    signal tableToggled()
    signal modeToggled()
    signal boardScrolled(int pages)

    Shortcut {
        sequence: "Ctrl+F"
        onActivated: keys.findRequested()
    }
    Shortcut {
        sequence: "F"
        onActivated: keys.followToggled()
    }
    Shortcut {
        sequences: ["+", "="]
        enabled: keys.panelMode
        onActivated: keys.zoomRequested(1.3)
    }
    Shortcut {
        sequence: "-"
        enabled: keys.panelMode
        onActivated: keys.zoomRequested(1 / 1.3)
    }
    Shortcut {
        sequence: "Home"
        enabled: keys.panelMode
        onActivated: keys.fitRequested()
    }
    // Page keys scroll the board (it has them while it has the focus); with Ctrl they turn pages.
    Shortcut {
        sequence: "Ctrl+PgUp"
        enabled: !keys.panelMode && keys.canTurnBack
        onActivated: keys.pageTurned(-1)
    }
    Shortcut {
        sequence: "Ctrl+PgDown"
        enabled: !keys.panelMode && keys.canTurnOn
        onActivated: keys.pageTurned(1)
    }
    Shortcut {
        sequence: "PgUp"
        enabled: !keys.panelMode
        onActivated: keys.boardScrolled(-1)
    }
    Shortcut {
        sequence: "PgDown"
        enabled: !keys.panelMode
        onActivated: keys.boardScrolled(1)
    }
    // "?" comes with Shift on most layouts.
    Shortcut {
        sequences: ["F1", "?", "Shift+?"]
        onActivated: keys.helpRequested()
    }
    Shortcut {
        sequence: "L"
        enabled: keys.panelMode
        onActivated: keys.legendToggled()
    }
    Shortcut {
        sequence: "T"
        onActivated: keys.tableToggled()
    }
    Shortcut {
        sequence: "M"
        onActivated: keys.modeToggled()
    }
}
