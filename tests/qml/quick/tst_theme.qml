import QtQuick
import QtTest
import TarvoTco

TestCase {
    name: "Theme"

    // What the window shares with the painted map is the map's palette itself: a palette chosen
    // for the map changes the window's frame, summary, fallback signals and font with it.
    function test_sharedEntriesAreTheMapPalettes() {
        compare(Theme.panelBackground, MapPalette.background)
        compare(Theme.panelSelection, MapPalette.reservation)
        compare(Theme.signalHeadBorder, MapPalette.signalOutline)
        compare(Theme.fontFamily, MapPalette.fontFamily)
    }

    // The standard palette's values, as the window has always shown them.
    function test_standardPaletteValues() {
        compare(String(MapPalette.background), "#070b0a")
        compare(String(MapPalette.reservation), "#65db87")
        compare(String(MapPalette.signalOutline), "#b9b9b9")
        compare(MapPalette.fontFamily, "Segoe UI")
    }
}
