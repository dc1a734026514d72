import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// The pages of the train column: "Trains · En attente · Alertes". The waiting page names how many
// trains wait; a badge counts the alerts that hold.
RowLayout {
    id: bar

    // 0 the trains, 1 the waiting trains, 2 the alerts.
    property int current: 0
    property int waitingCount: 0
    property int alertCount: 0
    signal chosen(int page)
    // Where its whole name does not fit, the waiting page's name shortens rather than be cut. The
    // two pages after "Trains" share the rest equally, whatever their texts.
    readonly property bool compact: wholeWaiting.advanceWidth
        > (bar.width - trainsButton.width - 2 * bar.spacing) / 2 - waitingButton.leftPadding - waitingButton.rightPadding

    TextMetrics {
        id: wholeWaiting
        font: waitingButton.font
        text: "En attente" + (bar.waitingCount > 0 ? " (" + bar.waitingCount + ")" : "")
    }

    spacing: 4

    component PageButton: ActionButton {
        Layout.fillWidth: true
        // Lower than the window's buttons: the train list keeps the room.
        implicitHeight: 28
        checkable: true
        leftPadding: 6
        rightPadding: 6
        font.pixelSize: Theme.sizeCaption
    }

    PageButton {
        id: trainsButton
        objectName: "pageTrains"
        // Its short name leaves the room to the others.
        Layout.fillWidth: false
        checked: bar.current === 0
        onClicked: bar.chosen(0)
        text: "Trains"
    }
    PageButton {
        id: waitingButton
        objectName: "pageWaiting"
        Layout.preferredWidth: 1
        checked: bar.current === 1
        onClicked: bar.chosen(1)
        text: (bar.compact ? "Attente" : "En attente") + (bar.waitingCount > 0 ? " (" + bar.waitingCount + ")" : "")
    }
    PageButton {
        id: alertsButton
        objectName: "pageAlerts"
        Layout.preferredWidth: 1
        checked: bar.current === 2
        onClicked: bar.chosen(2)
        text: "Alertes"
        rightPadding: badge.visible ? badge.width + 10 : 6

        Rectangle {
            id: badge
            objectName: "alertBadge"
            visible: bar.alertCount > 0
            anchors.right: parent.right
            anchors.rightMargin: 5
            anchors.verticalCenter: parent.verticalCenter
            height: 18
            width: Math.max(height, badgeText.implicitWidth + 8)
            radius: height / 2
            color: Theme.alertBadge
            Label {
                id: badgeText
                objectName: "alertBadgeText"
                anchors.centerIn: parent
                text: bar.alertCount > 999 ? "999+" : String(bar.alertCount)
                color: Theme.alertBadgeText
                font.pixelSize: Theme.sizeSmall
                font.bold: true
            }
        }
    }
}
