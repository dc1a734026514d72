pragma Singleton
import QtQuick
import TarvoTco

// The window's colours and fonts. Every document takes its colours from here, so that a change
// of palette is one file; names say where a colour is used, not what it looks like. What the
// window shares with the painted map (its ground, the reservation green, the outline of a signal
// without an image, the font) is the map's own palette (MapPalette), not a copy.
// Each colour has two values: the daylight one, for the light palette chosen for a bright room,
// and the dark one, which the dark and the colour-blind palettes share. Both sets follow the same
// rules of contrast.
QtObject {
    id: theme

    // The window's panes are light with the light palette of the map, dark with the others.
    readonly property bool daylight: MapPalette.daylight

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
    readonly property color windowBackground: theme.daylight ? "#e3e8ed" : "#0b1117"
    readonly property color controlText: theme.daylight ? "#17222d" : "#d6e1eb"
    readonly property color buttonFace: theme.daylight ? "#d3dde6" : "#243443"
    readonly property color buttonPressed: theme.daylight ? "#bfcdd9" : "#2f4457"
    readonly property color fieldBase: theme.daylight ? "#ffffff" : "#14202b"
    readonly property color highlight: theme.daylight ? "#5cc2c5" : "#58c4c7"
    readonly property color textOnHighlight: theme.daylight ? "#0b1117" : "#0b1117"
    readonly property color focusOutline: theme.daylight ? "#0d7377" : "#58c4c7"
    readonly property color controlOutline: theme.daylight ? "#677b8c" : "#6f8799"
    readonly property color controlMark: theme.daylight ? "#42535f" : "#b4c6d4"
    readonly property color placeholderText: theme.daylight ? "#56687a" : "#8fa2b3"
    readonly property color popupBackground: theme.daylight ? "#f7f9fb" : "#0f1922"
    // Rows of a drop-down list under the pointer or the keys, and pressed.
    readonly property color rowHighlight: theme.daylight ? "#a8dcde" : "#9fd9db"
    readonly property color rowPressed: theme.daylight ? "#86cfd2" : "#7fcfd1"
    readonly property color sliderTrack: theme.daylight ? "#6f8292" : "#5f7689"
    // A slider's part left of its handle, and the timeline's groove.
    readonly property color sliderFill: theme.daylight ? "#0d6b6f" : "#b4c6d4"
    readonly property color timelineGroove: theme.daylight ? "#6f8292" : "#7fcfd1"
    readonly property color toolTipBackground: theme.daylight ? "#ffffff" : "#243443"
    readonly property color toolTipText: theme.daylight ? "#17222d" : "#e7edf3"
    // A disabled control: no face, its outline and text dimmed but readable.
    readonly property color disabledText: theme.daylight ? "#4f5f6e" : "#8796a4"
    readonly property color disabledOutline: theme.daylight ? "#74879a" : "#62798b"

    // Panes and cards.
    readonly property color paneBorder: theme.daylight ? "#bcc7d1" : "#26333f"
    readonly property color counterBackground: theme.daylight ? "#f4f7f9" : "#141e28"
    readonly property color counterLabel: theme.daylight ? "#4f6171" : "#8fa2b3"
    readonly property color trainColumnBackground: theme.daylight ? "#eef2f5" : "#111b24"
    readonly property color synopticBackground: theme.daylight ? "#f4f7f9" : "#0f1922"
    readonly property color noticeBackground: theme.daylight ? "#dbe9ee" : "#182a32"
    readonly property color noticeText: theme.daylight ? "#2a5160" : "#9fb9c7"

    // Header.
    readonly property color logoBackground: theme.daylight ? "#cde7e6" : "#143d41"
    readonly property color logoText: theme.daylight ? "#0a5a5c" : "#75e3df"
    readonly property color titleText: theme.daylight ? "#0f1922" : "#edf5fa"
    readonly property color subtitleText: theme.daylight ? "#4d5e6c" : "#8a9ba9"
    readonly property color liveBackground: theme.daylight ? "#d2eee0" : "#173c33"
    readonly property color waitingBackground: theme.daylight ? "#f5e5c9" : "#3e3121"
    readonly property color liveText: theme.daylight ? "#11653f" : "#7bdbae"
    readonly property color waitingText: theme.daylight ? "#7f4c00" : "#efbe72"

    // Counters' figures.
    readonly property color trainsAccent: theme.daylight ? "#875300" : "#f1bf70"
    readonly property color tracksAccent: theme.daylight ? "#00696c" : "#68d2d0"
    readonly property color stationsAccent: theme.daylight ? "#45548c" : "#a6b3d6"

    // Train column and train cards.
    readonly property color columnTitle: theme.daylight ? "#3a4d5e" : "#a6b7c7"
    readonly property color hintText: theme.daylight ? "#516476" : "#8095a8"
    readonly property color mutedText: theme.daylight ? "#4f6171" : "#8fa2b3"
    readonly property color trainCardBackground: theme.daylight ? "#ffffff" : "#1a2733"
    readonly property color trainCardSelected: theme.daylight ? "#d9eeee" : "#233a43"
    readonly property color trainCardBorder: theme.daylight ? "#c3ced8" : "#263c4c"
    readonly property color trainCardSelectedBorder: theme.daylight ? "#17868a" : "#68d2d0"
    readonly property color trainNameText: theme.daylight ? "#0f1922" : "#e7edf3"
    readonly property color speedText: theme.daylight ? "#7f4c00" : "#efbe72"
    readonly property color trainTrackText: theme.daylight ? "#4c5e6c" : "#92a5b2"

    // Synoptic pane.
    readonly property color synopticTitle: theme.daylight ? "#131e28" : "#dce5ec"
    readonly property color captionText: theme.daylight ? "#4a5e70" : "#91a6b9"
    readonly property color legendText: theme.daylight ? "#384955" : "#b8c7d2"
    readonly property color legendSignal: theme.daylight ? "#1b6690" : "#74c4e8"
    readonly property color legendBalise: theme.daylight ? "#5b479f" : "#c5b8ef"
    readonly property color boardEmptyText: theme.daylight ? "#4a5e70" : "#8fa4b7"
    readonly property color footerText: theme.daylight ? "#4e6171" : "#869dad"

    // Segment cards of the list mode, their rail and marks.
    readonly property color segmentBackground: theme.daylight ? "#ffffff" : "#14212c"
    readonly property color segmentBorder: theme.daylight ? "#c3ced8" : "#263746"
    readonly property color segmentSelectedBorder: theme.daylight ? "#17868a" : "#4c9296"
    readonly property color trackIdText: theme.daylight ? "#475d6d" : "#93abbc"
    readonly property color stationText: theme.daylight ? "#202f3a" : "#c3d2dd"
    readonly property color limitText: theme.daylight ? "#516476" : "#8095a8"
    readonly property color rail: theme.daylight ? "#596975" : "#b9c8d3"
    readonly property color railEnd: theme.daylight ? "#32404a" : "#dce7ec"
    readonly property color signalPost: theme.daylight ? "#6a7e8d" : "#758ea1"
    readonly property color signalHeadBorder: MapPalette.signalOutline
    readonly property color markerLetter: theme.daylight ? "#7a5600" : "#e6c789"
    readonly property color aspectText: theme.daylight ? "#32424e" : "#b9c8d3"
    readonly property color trainBody: theme.daylight ? "#e7a74a" : "#efbe72"
    readonly property color trainBodyBorder: theme.daylight ? "#7f4c00" : "#ffe4ae"
    readonly property color trainLabel: theme.daylight ? "#6b4000" : "#f4cc8b"

    // Timeline under the synoptic: live, in the past, replaying.
    readonly property color timelineLive: theme.daylight ? "#e0f0e8" : "#13211c"
    readonly property color timelineLiveBorder: theme.daylight ? "#86b9a1" : "#24453a"
    readonly property color timelinePast: theme.daylight ? "#f5e9d2" : "#2c2417"
    readonly property color timelinePastBorder: theme.daylight ? "#b48841" : "#6b5430"
    readonly property color timelineReplay: theme.daylight ? "#e7e3f5" : "#1d1a2e"
    readonly property color timelineReplayBorder: theme.daylight ? "#8a7dbd" : "#4a4270"
    readonly property color timelineReplayText: theme.daylight ? "#4c3a94" : "#c5b8ef"
    readonly property color timelineProblem: theme.daylight ? "#9c3219" : "#f0a08a"
    readonly property color recordingText: theme.daylight ? "#a3201a" : "#f07f7f"
    // Status row.
    readonly property color updaterText: theme.daylight ? "#4a5e70" : "#91a6b9"
    readonly property color libraryText: theme.daylight ? "#516475" : "#758b9c"

    // Network panel: the map's frame and the bars over it.
    readonly property color panelBackground: MapPalette.background
    readonly property color panelBorder: theme.daylight ? "#a7b1a6" : "#38493f"
    readonly property color panelTopBar: theme.daylight ? "#eef2efe6" : "#dd101b16"
    readonly property color panelBottomBar: theme.daylight ? "#eef2efe6" : "#df101b16"
    readonly property color panelTitle: theme.daylight ? "#18201b" : "#edf1df"
    readonly property color panelSelection: MapPalette.reservation
    readonly property color panelLegend: theme.daylight ? "#3b473d" : "#a8b9a8"
    readonly property color panelStaleBanner: theme.daylight ? "#f0f5e5c9" : "#e63e3121"
    readonly property color panelStaleText: theme.daylight ? "#704300" : "#efbe72"
    // What is left of the last picture kept once the game stopped answering.
    readonly property real frozenOpacity: 0.55
    // The train table's columns' shares of its width: name, line, speed, state, station.
    readonly property var trainTableShares: [0.27, 0.17, 0.15, 0.2, 0.21]
    // The place the find field chose.
    readonly property color foundMark: theme.daylight ? "#0b4fd0" : "#ffe066"

    // Waiting trains and alerts.
    readonly property color waitReasonText: theme.daylight ? "#7f4c00" : "#efbe72"
    readonly property color waitDetailText: theme.daylight ? "#384955" : "#b8c7d2"
    readonly property color alertText: theme.daylight ? "#8a2815" : "#f5b5a3"
    readonly property color alertTime: theme.daylight ? "#9c3219" : "#f0a08a"
    readonly property color alertBadge: theme.daylight ? "#b8322a" : "#c8473a"
    readonly property color alertBadgeText: theme.daylight ? "#ffffff" : "#ffffff"
    readonly property color alertCardBackground: theme.daylight ? "#fbeae6" : "#2a1c1c"
    readonly property color alertCardBorder: theme.daylight ? "#d9a197" : "#6b3a33"
    readonly property color timelineAlertMark: theme.daylight ? "#c0402a" : "#f07f5f"
}
