pragma Singleton
import QtQuick
import TarvoTco

// The window's colours and fonts. Every document takes its colours from here, so that a change
// of palette is one file; names say where a colour is used, not what it looks like. What the
// window shares with the painted map (its ground, the reservation green, the outline of a signal
// without an image, the font) is the map's own palette (MapPalette), not a copy.
QtObject {
    id: theme

    // Fonts: the families of the target platform (a fallback is used elsewhere), and the sizes
    // in pixels, smallest first.
    readonly property string fontFamily: MapPalette.fontFamily
    readonly property string monoFamily: "Consolas"
    readonly property int sizeTiny: 9
    readonly property int sizeSmall: 10
    readonly property int sizeCaption: 11
    readonly property int sizeBody: 12
    readonly property int sizeName: 14
    readonly property int sizePaneTitle: 15
    readonly property int sizeSpeed: 16
    readonly property int sizeNotice: 17
    readonly property int sizeLogo: 20
    readonly property int sizeTitle: 24
    readonly property int sizeFigure: 26

    // The window and the controls' palette. Text on any face or pane reads at 4.5:1 or more;
    // outlines, arrows and the slider's track stand out from the panes at 3:1 or more.
    readonly property color windowBackground: "#0b1117"
    readonly property color controlText: "#d6e1eb"
    readonly property color buttonFace: "#243443"
    readonly property color buttonPressed: "#2f4457"
    readonly property color fieldBase: "#14202b"
    readonly property color highlight: "#58c4c7"
    readonly property color textOnHighlight: "#0b1117"
    readonly property color focusOutline: "#58c4c7"
    readonly property color controlOutline: "#6f8799"
    readonly property color controlMark: "#b4c6d4"
    readonly property color placeholderText: "#8fa2b3"
    readonly property color popupBackground: "#0f1922"
    // Rows of a drop-down list under the pointer or the keys, and pressed.
    readonly property color rowHighlight: "#9fd9db"
    readonly property color rowPressed: "#7fcfd1"
    readonly property color sliderTrack: "#5f7689"
    readonly property color toolTipBackground: "#243443"
    readonly property color toolTipText: "#e7edf3"
    // A disabled control: no face, its outline and text dimmed but readable.
    readonly property color disabledText: "#8796a4"
    readonly property color disabledOutline: "#62798b"
    // Every role the Basic style reads, for a dark window: the defaults are a light palette's.
    readonly property Palette controlPalette: Palette {
        window: theme.popupBackground
        windowText: theme.controlText
        text: theme.controlText
        buttonText: theme.controlText
        button: theme.buttonFace
        base: theme.fieldBase
        alternateBase: theme.trainColumnBackground
        light: theme.rowHighlight
        midlight: theme.rowPressed
        mid: theme.controlOutline
        dark: theme.controlMark
        highlight: theme.highlight
        highlightedText: theme.textOnHighlight
        brightText: theme.textOnHighlight
        placeholderText: theme.placeholderText
        toolTipBase: theme.toolTipBackground
        toolTipText: theme.toolTipText
        disabled.windowText: theme.disabledText
        disabled.text: theme.disabledText
        disabled.buttonText: theme.disabledText
    }

    // Panes and cards.
    readonly property color paneBorder: "#26333f"
    readonly property color counterBackground: "#141e28"
    readonly property color counterLabel: "#8fa2b3"
    readonly property color trainColumnBackground: "#111b24"
    readonly property color synopticBackground: "#0f1922"
    readonly property color noticeBackground: "#182a32"
    readonly property color noticeText: "#9fb9c7"

    // Header.
    readonly property color logoBackground: "#143d41"
    readonly property color logoText: "#75e3df"
    readonly property color titleText: "#edf5fa"
    readonly property color subtitleText: "#8a9ba9"
    readonly property color liveBackground: "#173c33"
    readonly property color waitingBackground: "#3e3121"
    readonly property color liveText: "#7bdbae"
    readonly property color waitingText: "#efbe72"

    // Counters' figures.
    readonly property color trainsAccent: "#f1bf70"
    readonly property color tracksAccent: "#68d2d0"
    readonly property color stationsAccent: "#a6b3d6"

    // Train column and train cards.
    readonly property color columnTitle: "#a6b7c7"
    readonly property color hintText: "#8095a8"
    readonly property color mutedText: "#8fa2b3"
    readonly property color trainCardBackground: "#1a2733"
    readonly property color trainCardSelected: "#233a43"
    readonly property color trainCardBorder: "#263c4c"
    readonly property color trainCardSelectedBorder: "#68d2d0"
    readonly property color trainNameText: "#e7edf3"
    readonly property color speedText: "#efbe72"
    readonly property color trainTrackText: "#8c9fac"

    // Synoptic pane.
    readonly property color synopticTitle: "#dce5ec"
    readonly property color captionText: "#91a6b9"
    readonly property color legendText: "#b8c7d2"
    readonly property color legendSignal: "#74c4e8"
    readonly property color legendBalise: "#c5b8ef"
    readonly property color boardEmptyText: "#8fa4b7"
    readonly property color footerText: "#869dad"

    // Segment cards of the list mode, their rail and marks.
    readonly property color segmentBackground: "#14212c"
    readonly property color segmentBorder: "#263746"
    readonly property color segmentSelectedBorder: "#4c9296"
    readonly property color trackIdText: "#93abbc"
    readonly property color stationText: "#c3d2dd"
    readonly property color limitText: "#8095a8"
    readonly property color rail: "#b9c8d3"
    readonly property color railEnd: "#dce7ec"
    readonly property color signalPost: "#758ea1"
    readonly property color signalHeadBorder: MapPalette.signalOutline
    readonly property color markerLetter: "#e6c789"
    readonly property color aspectText: "#b9c8d3"
    readonly property color trainBody: "#efbe72"
    readonly property color trainBodyBorder: "#ffe4ae"
    readonly property color trainLabel: "#f4cc8b"

    // Timeline under the synoptic: live, in the past, replaying.
    readonly property color timelineLive: "#13211c"
    readonly property color timelineLiveBorder: "#24453a"
    readonly property color timelinePast: "#2c2417"
    readonly property color timelinePastBorder: "#6b5430"
    readonly property color timelineReplay: "#1d1a2e"
    readonly property color timelineReplayBorder: "#4a4270"
    readonly property color timelineReplayText: "#c5b8ef"
    readonly property color timelineProblem: "#f0a08a"
    readonly property color recordingText: "#f07f7f"
    // Status row.
    readonly property color updaterText: "#91a6b9"
    readonly property color libraryText: "#758b9c"

    // Network panel: the map's frame and the bars over it.
    readonly property color panelBackground: MapPalette.background
    readonly property color panelBorder: "#38493f"
    readonly property color panelTopBar: "#dd101b16"
    readonly property color panelBottomBar: "#df101b16"
    readonly property color panelTitle: "#edf1df"
    readonly property color panelSelection: MapPalette.reservation
    readonly property color panelLegend: "#a8b9a8"
    readonly property color panelStaleBanner: "#e63e3121"
    readonly property color panelStaleText: "#efbe72"
    // What is left of the last picture kept once the game stopped answering.
    readonly property real frozenOpacity: 0.55
    // The train table's columns' shares of its width: name, line, speed, state, station.
    readonly property var trainTableShares: [0.27, 0.17, 0.15, 0.2, 0.21]
    // The place the find field chose.
    readonly property color foundMark: "#ffe066"

    // Waiting trains and alerts.
    readonly property color waitReasonText: "#efbe72"
    readonly property color waitDetailText: "#b8c7d2"
    readonly property color alertText: "#f5b5a3"
    readonly property color alertTime: "#f0a08a"
    readonly property color alertBadge: "#c8473a"
    readonly property color alertBadgeText: "#ffffff"
    readonly property color alertCardBackground: "#2a1c1c"
    readonly property color alertCardBorder: "#6b3a33"
    readonly property color timelineAlertMark: "#f07f5f"
}
