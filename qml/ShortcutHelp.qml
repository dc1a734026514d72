import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvoTco

// "Raccourcis": every key of the window, opened by F1 or "?", closed by Escape or a click beside.
Popup {
    id: help
    objectName: "shortcutHelp"

    // Each key, then what it does.
    readonly property var keys: [
        "Ctrl+F", "Chercher une gare, un train, un signal, une voie",
        "Échap", "Effacer la recherche et rendre les touches à la carte",
        "Tab / Maj+Tab", "Passer d’une commande à l’autre",
        "Flèches", "Déplacer la carte (ou choisir dans une liste)",
        "+ / −", "Zoomer, dézoomer",
        "Début", "Voir tout le réseau",
        "F", "Suivre le train choisi ; suivi déjà : le recentrer",
        "Entrée", "Choisir le train ou le résultat marqué",
        "L", "Montrer ou replier la légende",
        "T", "Trains en cartes ou en tableau",
        "M", "Panneau TCO ou liste des voies",
        ", / .", "Une capture en arrière, en avant",
        "< / > ou Ctrl+, / Ctrl+.", "Dix secondes en arrière, en avant",
        "Fin", "Retour au direct",
        "Espace", "Relecture : lecture ou pause",
        "Pg. préc. / Pg. suiv.", "Faire défiler la liste des voies",
        "Ctrl+Pg. préc. / Ctrl+Pg. suiv.", "Page de voies précédente, suivante",
        "F1 ou ?", "Cette aide"
    ]

    modal: true
    focus: true
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(0, (parent.height - height) / 2) : 0
    padding: 16
    width: Math.min(560, (parent ? parent.width : 560) - 40)

    background: Rectangle {
        radius: 8
        color: Theme.trainColumnBackground
        border.color: Theme.focusOutline
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6
        Label {
            text: "Raccourcis"
            font.bold: true
            font.pixelSize: Theme.sizePaneTitle
            color: Theme.columnTitle
        }
        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 16
            rowSpacing: 3
            Repeater {
                // Key and meaning, one after the other.
                model: help.keys
                delegate: Label {
                    required property int index
                    required property string modelData
                    Layout.fillWidth: index % 2 === 1
                    wrapMode: Text.WordWrap
                    text: modelData
                    font.bold: index % 2 === 0
                    font.pixelSize: Theme.sizeCaption
                    color: index % 2 === 0 ? Theme.speedText : Theme.legendText
                }
            }
        }
    }
}
