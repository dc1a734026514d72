import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// The column of trains: the filters the window's train model reads, the count, the cards or the
// table; and its other pages, the waiting trains (under the same filters) and the alerts. The hint
// and the notice show only where the column has room for them.
Rectangle {
    id: column

    required property TrainListModel trains
    required property WaitingListModel waiting
    required property AlertListModel alerts
    // 0 the trains, 1 the waiting trains, 2 the alerts.
    property int page: 0
    property bool live: false
    // In a short window the hint and the notice give their height to the list.
    property bool compact: false
    // The trains as a table instead of cards.
    property bool tableShown: false
    signal tableToggled(bool shown)
    // Escape in the search field: the keys go back to the map.
    signal searchLeft()
    readonly property bool roomy: column.height >= 1000
    // The map's selected train, chosen here or on the panel: its card is scrolled into view.
    property string selectedTrainId: ""
    // Once the train model has the new list: it is refreshed on the same signal.
    onSelectedTrainIdChanged: scrollToSelection.restart()

    Timer {
        id: scrollToSelection
        interval: 0
        onTriggered: {
            const row = column.trains.rowOf(column.selectedTrainId)
            if (row >= 0)
                (column.tableShown ? trainTable : trainList).positionViewAtIndex(row, ListView.Contain)
        }
    }
    // The filters as set, for the window's train model.
    readonly property string query: trainSearch.text
    readonly property int location: locationFilter.currentIndex
    readonly property int motion: motionFilter.currentIndex

    function setFilters(query: string, location: int, motion: int) {
        trainSearch.text = query
        locationFilter.currentIndex = location
        motionFilter.currentIndex = motion
    }

    function resetScroll() {
        trainList.positionViewAtBeginning()
        trainTable.positionViewAtBeginning()
    }

    function resetFilters() {
        trainSearch.text = ""
        locationFilter.currentIndex = LiveData.AnyLocation
        motionFilter.currentIndex = LiveData.AnyMotion
        trainList.positionViewAtBeginning()
        trainTable.positionViewAtBeginning()
    }

    color: Theme.trainColumnBackground
    radius: 8
    border.color: Theme.paneBorder

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        // The column's title: its pages.
        ColumnSwitch {
            objectName: "columnSwitch"
            Layout.fillWidth: true
            current: column.page
            waitingCount: column.waiting.totalCount
            alertCount: column.alerts.count
            onChosen: page => column.page = page
        }
        Label {
            visible: column.roomy && column.page === 0
            Layout.fillWidth: true
            text: "Choisir un train pour afficher ses réservations."
            wrapMode: Text.WordWrap
            color: Theme.hintText
            font.pixelSize: Theme.sizeCaption
        }
        EntryField {
            id: trainSearch
            objectName: "trainSearch"
            visible: column.page !== 2
            Layout.fillWidth: true
            placeholderText: "Nom, identifiant ou ligne…"
            selectByMouse: true
            onTextChanged: column.resetScroll()
            Keys.onEscapePressed: {
                trainSearch.text = ""
                column.searchLeft()
            }
        }
        ChoiceBox {
            id: locationFilter
            objectName: "locationFilter"
            visible: column.page !== 2
            Layout.fillWidth: true
            model: ["Toutes les localisations", "Trains localisés", "Trains non localisés"]
            onActivated: column.resetScroll()
        }
        ChoiceBox {
            id: motionFilter
            objectName: "motionFilter"
            visible: column.page !== 2
            Layout.fillWidth: true
            model: ["Toutes les vitesses", "En mouvement", "À l’arrêt (mesuré)", "Vitesse non mesurée"]
            onActivated: column.resetScroll()
        }
        RowLayout {
            visible: column.page === 0
            Layout.fillWidth: true
            Label {
                objectName: "trainCountLabel"
                Layout.fillWidth: true
                text: column.trains.count + " / " + column.trains.totalCount + " trains"
                color: Theme.mutedText
            }
            ActionButton {
                objectName: "tableToggle"
                text: "Tableau"
                checkable: true
                checked: column.tableShown
                onClicked: column.tableToggled(!column.tableShown)
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: column.tableShown ? "Revenir aux cartes des trains" : "Les trains en tableau triable"
            }
            ActionButton {
                objectName: "clearFilters"
                text: "Effacer"
                enabled: trainSearch.text !== "" || locationFilter.currentIndex !== LiveData.AnyLocation
                         || motionFilter.currentIndex !== LiveData.AnyMotion
                onClicked: column.resetFilters()
            }
        }
        TrainTable {
            id: trainTable
            visible: column.page === 0 && column.tableShown
            Layout.fillWidth: true
            Layout.fillHeight: true
            trains: column.trains
            selectedTrainId: column.selectedTrainId
        }
        ListView {
            id: trainList
            objectName: "trainList"
            visible: column.page === 0 && !column.tableShown
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8
            clip: true
            // Hidden, it holds no cards: the table shows the trains then.
            model: column.tableShown ? null : column.trains
            ScrollBar.vertical: ScrollBar {}
            delegate: TrainCard {}
            // Tab reaches the list; Up and Down move the outlined card, Enter chooses it.
            activeFocusOnTab: true
            currentIndex: -1
            onActiveFocusChanged: {
                if (trainList.activeFocus && trainList.currentIndex < 0 && trainList.count > 0)
                    trainList.currentIndex = Math.max(0, column.trains.rowOf(column.selectedTrainId))
            }
            Keys.onReturnPressed: column.trains.choose(trainList.currentIndex)
            Keys.onEnterPressed: column.trains.choose(trainList.currentIndex)

            Label {
                objectName: "trainListEmpty"
                parent: trainList
                visible: trainList.count === 0
                anchors.centerIn: parent
                width: trainList.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: Theme.mutedText
                text: column.live ? "Aucun train pour ces filtres" : "En attente des trains"
            }
        }
        WaitingList {
            objectName: "waitingPage"
            visible: column.page === 1
            Layout.fillWidth: true
            Layout.fillHeight: true
            waiting: column.waiting
            live: column.live
            filtered: trainSearch.text !== "" || locationFilter.currentIndex !== LiveData.AnyLocation
                      || motionFilter.currentIndex !== LiveData.AnyMotion
        }
        AlertList {
            objectName: "alertPage"
            visible: column.page === 2
            Layout.fillWidth: true
            Layout.fillHeight: true
            alerts: column.alerts
            live: column.live
        }
        Rectangle {
            visible: column.roomy && column.page === 0
            Layout.fillWidth: true
            Layout.preferredHeight: 104
            color: Theme.noticeBackground
            radius: 6
            Label {
                anchors.fill: parent
                anchors.margins: 12
                wrapMode: Text.WordWrap
                color: Theme.noticeText
                font.pixelSize: Theme.sizeCaption
                text: "LECTURE SEULE\n\nLe panneau associe les symboles à leur voie. L’occupation des cantons reste inconnue."
            }
        }
    }
}
