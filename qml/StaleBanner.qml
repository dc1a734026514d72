import QtQuick
import QtQuick.Controls.Basic
import TarvoTco

// Over the map while its data is stale, with the seconds since the last live map; gone with the
// next live map.
Rectangle {
    id: banner
    objectName: "staleBanner"

    property int staleSeconds: 0

    width: staleText.implicitWidth + 24
    height: staleText.implicitHeight + 12
    radius: 4
    color: Theme.panelStaleBanner
    border.color: Theme.panelStaleText

    Label {
        id: staleText
        objectName: "staleBannerText"
        anchors.centerIn: parent
        color: Theme.panelStaleText
        font.bold: true
        text: "Données figées depuis %1 s".arg(banner.staleSeconds)
    }
}
