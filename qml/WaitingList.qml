import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// "Trains en attente": the stopped trains, longest wait first, under the train column's filters.
ColumnLayout {
    id: page

    required property WaitingListModel waiting
    property bool live: false
    // Whether the column's filters leave trains out.
    property bool filtered: false

    spacing: 8

    Label {
        objectName: "waitingCountLabel"
        Layout.fillWidth: true
        text: page.waiting.count + " / " + page.waiting.totalCount + " trains en attente"
        color: Theme.mutedText
    }
    ListView {
        id: list
        objectName: "waitingList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 6
        clip: true
        model: page.waiting
        ScrollBar.vertical: ScrollBar {}
        delegate: WaitingCard {}
        activeFocusOnTab: true
        currentIndex: -1
        Keys.onReturnPressed: page.waiting.choose(list.currentIndex)
        Keys.onEnterPressed: page.waiting.choose(list.currentIndex)

        Label {
            objectName: "waitingListEmpty"
            parent: list
            visible: list.count === 0
            anchors.centerIn: parent
            width: list.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: Theme.mutedText
            text: !page.live ? "En attente des trains"
                  : page.filtered && page.waiting.totalCount > 0 ? "Aucun train en attente pour ces filtres"
                  : "Aucun train en attente"
        }
    }
}
