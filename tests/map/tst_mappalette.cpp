// The map's palettes: every mark stands out from its ground, the colour-blind palette keeps the
// usage colours apart under simulated protanopia, deuteranopia and tritanopia, and the map is
// drawn in the palette chosen.
#include "BaseLayer.h"
#include "LiveLayers.h"
#include "MapItem.h"
#include "MapItemInspector.h"
#include "MapPalette.h"
#include "MapTestData.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <array>
#include <cmath>

using tarvo::MapPalette;

Q_DECLARE_METATYPE(MapPalette::Kind)

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

double linear(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double luminance(const QColor &colour)
{
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) + 0.0722 * linear(colour.blue());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Full-severity dichromacy in linear RGB (Machado, Oliveira and Fernandes, 2009).
const Matrix kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
const Matrix kProtanopia{{{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}};
const Matrix kDeuteranopia{{{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}};
const Matrix kTritanopia{{{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}};

// CIELAB (D65) of a colour as seen through `deficiency`.
std::array<double, 3> seenAs(const QColor &colour, const Matrix &deficiency)
{
    const std::array<double, 3> rgb{linear(colour.red()), linear(colour.green()), linear(colour.blue())};
    std::array<double, 3> l{};
    for (int i = 0; i < 3; ++i)
        l[i] = std::clamp(deficiency[i][0] * rgb[0] + deficiency[i][1] * rgb[1] + deficiency[i][2] * rgb[2], 0.0, 1.0);
    const double x = (0.4124 * l[0] + 0.3576 * l[1] + 0.1805 * l[2]) / 0.95047;
    const double y = 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
    const double z = (0.0193 * l[0] + 0.1192 * l[1] + 0.9505 * l[2]) / 1.08883;
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// CIE76 colour difference.
double deltaE(const QColor &a, const QColor &b, const Matrix &deficiency)
{
    const auto p = seenAs(a, deficiency), q = seenAs(b, deficiency);
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

} // namespace

class TestMapPalette : public QObject
{
    Q_OBJECT

private slots:
    void everyMarkStandsOut_data()
    {
        QTest::addColumn<MapPalette::Kind>("kind");
        for (int kind = 0; kind < MapPalette::kKindCount; ++kind)
            QTest::newRow(qPrintable(MapPalette::label(MapPalette::Kind(kind)))) << MapPalette::Kind(kind);
    }
    // Each mark the map draws reads at 3:1 or more against the ground.
    void everyMarkStandsOut()
    {
        QFETCH(MapPalette::Kind, kind);
        const MapPalette &palette = MapPalette::of(kind);
        const std::pair<const char *, QColor> marks[] = {
            {"track", palette.track},         {"junction", palette.junctionRing},   {"path", palette.path},
            {"reservation", palette.reservation}, {"occupation", palette.occupation}, {"train", palette.train},
            {"selected train", palette.selectedTrain}, {"train label", palette.trainLabel},
            {"blocker", palette.blocker},     {"station name", palette.stationName},
            {"signal outline", palette.signalOutline}};
        for (const auto &[name, colour] : marks)
            QVERIFY2(contrast(colour, palette.background) >= 3,
                     qPrintable(QStringLiteral("%1: %2").arg(name).arg(contrast(colour, palette.background))));
        // The outline around train marks is the ground's, so that a mark stands out of a lit section.
        QVERIFY(contrast(palette.train, palette.trainOutline) >= 3);
        QVERIFY(contrast(palette.selectedTrain, palette.trainOutline) >= 3);
        QVERIFY(!palette.reservationWord.isEmpty() && !palette.occupationWord.isEmpty() && !palette.pathWord.isEmpty());
    }

    void colourBlindPaletteKeepsTheUsageApart_data()
    {
        QTest::addColumn<Matrix>("deficiency");
        QTest::newRow("normal vision") << kIdentity;
        QTest::newRow("protanopia") << kProtanopia;
        QTest::newRow("deuteranopia") << kDeuteranopia;
        QTest::newRow("tritanopia") << kTritanopia;
    }
    void colourBlindPaletteKeepsTheUsageApart()
    {
        QFETCH(Matrix, deficiency);
        const MapPalette &palette = MapPalette::of(MapPalette::Kind::ColourBlind);
        const std::pair<const char *, QColor> marks[] = {{"occupied", palette.occupation},
                                                         {"reserved", palette.reservation},
                                                         {"path", palette.path},
                                                         {"selected", palette.selectedTrain}};
        for (std::size_t i = 0; i < std::size(marks); ++i)
            for (std::size_t j = i + 1; j < std::size(marks); ++j) {
                const double distance = deltaE(marks[i].second, marks[j].second, deficiency);
                QVERIFY2(distance >= 20, qPrintable(QStringLiteral("%1 / %2: %3")
                                                        .arg(marks[i].first, marks[j].first)
                                                        .arg(distance)));
            }
    }

    // The simulation sees what it should: the dark palette's red and green merge for a
    // deuteranope, which is why the colour-blind palette exists.
    void theSimulationMergesRedAndGreen()
    {
        const MapPalette &dark = MapPalette::standard();
        QVERIFY(deltaE(dark.occupation, dark.reservation, kIdentity) > 80);
        QVERIFY(deltaE(dark.occupation, dark.reservation, kDeuteranopia) < 20);
        // Blue and yellow stay apart for red-green deficiencies, and white stays white.
        QVERIFY(deltaE(QColor(0x4a, 0xa3, 0xff), QColor(0xf2, 0xe6, 0x40), kProtanopia) > 60);
        QVERIFY(deltaE(Qt::white, Qt::white, kTritanopia) < 1e-6);
    }

    void unknownNumbersAreTheDarkPalette()
    {
        QCOMPARE(MapPalette::kindOf(1), MapPalette::Kind::ColourBlind);
        QCOMPARE(MapPalette::kindOf(2), MapPalette::Kind::Light);
        QCOMPARE(MapPalette::kindOf(-1), MapPalette::Kind::Standard);
        QCOMPARE(MapPalette::kindOf(MapPalette::kKindCount), MapPalette::Kind::Standard);
    }

    void theMapIsDrawnInThePaletteChosen_data()
    {
        QTest::addColumn<MapPalette::Kind>("kind");
        for (int kind = 0; kind < MapPalette::kKindCount; ++kind)
            QTest::newRow(qPrintable(MapPalette::label(MapPalette::Kind(kind)))) << MapPalette::Kind(kind);
    }
    void theMapIsDrawnInThePaletteChosen()
    {
        QFETCH(MapPalette::Kind, kind);
        const MapPalette &palette = MapPalette::of(kind);
        QVariantMap map = maptest::liveMap({maptest::node(1, -50, 0, 2), maptest::node(2, 50, 0, 1)});
        map.insert(QStringLiteral("occupationsAvailable"), true);
        map.insert(QStringLiteral("mapOccupations"), QVariantList{maptest::usage(5, 2)});
        map.insert(QStringLiteral("trains"), QVariantList{maptest::train(5, 1, true, QStringLiteral("A"), 0.0)});
        tarvo::MapItem item;
        item.setSize(QSizeF(201, 101));
        item.setSnapshotData(map);
        item.setCamera(maptest::cameraAt(1));
        QSignalSpy changed(&item, &tarvo::MapItem::mapPaletteChanged);
        item.setMapPalette(int(kind));
        QCOMPARE(changed.size(), kind == MapPalette::Kind::Standard ? 0 : 1);
        QCOMPARE(item.mapPalette(), int(kind));
        QImage image(item.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        item.paint(&painter);
        painter.end();
        QCOMPARE(QColor(image.pixel(100, 20)), palette.background);
        // Track 2 is occupied from the middle (x 100) to its node (x 150); the train stands at
        // fraction 0 of track 1, the middle too, over it: the occupation shows on its far side.
        QCOMPARE(QColor(image.pixel(135, 50)), palette.occupation);
        QCOMPARE(QColor(image.pixel(100, 50)), palette.train);
        // Back to dark: the base layer is drawn again.
        item.setMapPalette(0);
        QImage dark(item.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        QPainter again(&dark);
        item.paint(&again);
        again.end();
        QCOMPARE(QColor(dark.pixel(100, 20)), MapPalette::standard().background);
    }
};

QTEST_MAIN(TestMapPalette)
#include "tst_mappalette.moc"
