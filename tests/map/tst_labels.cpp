// Labels on the synoptic: station names and train labels share one collision grid, so that no
// label is drawn over another; what finds no room is left out and shown on hover.
#include "LabelGrid.h"
#include "LiveLayers.h"
#include "MapItem.h"
#include "MapItemInspector.h"
#include "MapTestData.h"
#include "StationNames.h"
#include "live/LiveDataMap.h"
#include "tests/support/NationalNetwork.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

using tarvo::MapItem;
using tarvo::MapItemInspector;
using tarvo::inspect;

using maptest::idText;
using maptest::liveMap;
using maptest::node;
using maptest::train;
using tarvo::LabelGrid;
using tarvo::LiveLayers;
using tarvo::MapCamera;
using tarvo::StationNames;

namespace {

const QSizeF kSize(400, 300);

MapCamera cameraAt(double scale, double centerX = 0, double centerY = 0)
{
    MapCamera camera;
    camera.centerX = centerX;
    camera.centerY = centerY;
    camera.viewScale = scale;
    camera.fitted = true;
    return camera;
}

QVariantMap station(const QString &name, double x, double y, int tracks, double width = 0, double height = 0)
{
    return QVariantMap{{QStringLiteral("id"), idText(quint64(qHash(name)))},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("x"), x},
                       {QStringLiteral("y"), y},
                       {QStringLiteral("width"), width},
                       {QStringLiteral("height"), height},
                       {QStringLiteral("tracks"), tracks}};
}

void paint(MapItem &item)
{
    QImage image(item.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    item.paint(&painter);
}

// The hover areas of signal symbols and badges, as opposed to those of left-out labels.
bool isSignalArea(const tarvo::HitRegion &region)
{
    return region.text.startsWith(QStringLiteral("Sens unique ")) || region.text.contains(QStringLiteral("signaux regroupés"));
}

} // namespace

class TestLabels : public QObject
{
    Q_OBJECT

private slots:
    void theGridRefusesOverlapsOnly_data()
    {
        QTest::addColumn<QRectF>("candidate");
        QTest::addColumn<bool>("free");
        // Placed: (100, 100) 80 x 20.
        QTest::newRow("inside") << QRectF(110, 105, 10, 5) << false;
        QTest::newRow("overlapping a corner") << QRectF(170, 110, 40, 20) << false;
        QTest::newRow("touching the right edge") << QRectF(180, 100, 30, 20) << true;
        QTest::newRow("touching the bottom edge") << QRectF(100, 120, 30, 20) << true;
        QTest::newRow("far") << QRectF(300, 250, 30, 20) << true;
        QTest::newRow("covering it, over many cells") << QRectF(0, 0, 400, 300) << false;
        QTest::newRow("outside the item, left") << QRectF(-90, 100, 30, 20) << true;
    }
    void theGridRefusesOverlapsOnly()
    {
        QFETCH(QRectF, candidate);
        QFETCH(bool, free);
        LabelGrid grid(kSize);
        QVERIFY(grid.place(QRectF(100, 100, 80, 20)));
        QCOMPARE(grid.isFree(candidate), free);
        QCOMPARE(grid.place(candidate), free);
        QCOMPARE(grid.size(), std::size_t(free ? 2 : 1));
        // Rectangles outside the item still collide with each other.
        QVERIFY(grid.place(QRectF(-500, -500, 40, 20)));
        QVERIFY(!grid.place(QRectF(-480, -495, 40, 20)));
    }

    // A crowded network, seen at several scales: no two labels drawn overlap, some are left out,
    // and each one left out can be read on hover.
    void placementNeverOverlaps_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("0.05") << 0.05;
        QTest::newRow("0.3") << 0.3;
        QTest::newRow("1") << 1.0;
    }
    void placementNeverOverlaps()
    {
        QFETCH(double, scale);
        QRandomGenerator random(17);
        std::vector<tarvo::GeometryNode> nodes;
        QVariantList trains, stations;
        for (int i = 0; i < 400; ++i)
            nodes.push_back(node(1 + i, random.bounded(2000.0) - 1000, random.bounded(1500.0) - 750));
        nodes.push_back(node(1000, 0, 0)); // the selected train's, in view
        for (int i = 0; i < 300; ++i)
            trains.append(train(0x1000 + i, i == 250 ? 1000 : 1 + random.bounded(400), true, QStringLiteral("TER %1").arg(i),
                                random.bounded(1.0)));
        for (int i = 0; i < 120; ++i)
            stations.append(station(QStringLiteral("Gare numéro %1").arg(i), random.bounded(2000.0) - 1000,
                                    random.bounded(1500.0) - 750, 120 - i, random.bounded(200.0),
                                    random.bounded(100.0)));
        QVariantMap map = liveMap(nodes);
        map.insert(QStringLiteral("trains"), trains);
        map.insert(QStringLiteral("mapStations"), stations);
        map.insert(QStringLiteral("selectedTrainId"), idText(0x1000 + 250));
        QVariantList signalList;
        for (int i = 0; i < 60; ++i)
            signalList.append(maptest::signalEntry(0x5000 + i, 1 + random.bounded(400)));
        map.insert(QStringLiteral("mapSignals"), signalList);

        MapItem item;
        item.setSize(kSize);
        item.setSnapshotData(map);
        item.setCamera(cameraAt(scale));
        paint(item);

        // The same placement as the paint, to see the trains in view and what was left out.
        QImage scratch(kSize.toSize(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&scratch);
        LiveLayers live(painter, *inspect(item).snapshot(), item.camera(), kSize);
        LabelGrid grid(kSize);
        StationNames names;
        names.update(inspect(item).snapshot()->stationPlaces);
        std::vector<tarvo::HitRegion> leftOutNames;
        live.placeTrainLabels(grid, true);
        names.place(item.camera(), kSize, grid, leftOutNames);
        for (const tarvo::HitRegion &region : inspect(item).hoverRegions())
            if (isSignalArea(region))
                grid.block(region.rect);
        live.placeTrainLabels(grid, false);
        int trainsLeftOut = 0;
        for (const LiveLayers::PlacedLabel &label : live.trainLabelsPlaced())
            trainsLeftOut += label.shown ? 0 : 1;

        // What the item drew: names and train labels, none over another nor over a signal.
        const std::vector<QRectF> &drawn = inspect(item).labelBoxes();
        QCOMPARE(drawn.size(), names.placedNames().size() + live.trainLabelsPlaced().size() - trainsLeftOut);
        QVERIFY(!names.placedNames().empty());
        QVERIFY(drawn.size() > names.placedNames().size());
        QVERIFY(!leftOutNames.empty() || trainsLeftOut > 0); // crowded enough to leave some out
        for (std::size_t a = 0; a < drawn.size(); ++a)
            for (std::size_t b = a + 1; b < drawn.size(); ++b)
                QVERIFY2(!drawn[a].intersects(drawn[b]), qPrintable(QStringLiteral("labels %1 and %2").arg(a).arg(b)));
        // Only the selected train's label and station names (which outrank them) may cover a signal.
        const LiveLayers::ShownTrain &first = live.trainsInView().front();
        QVERIFY(first.selected);
        const QRectF selectedBox = live.trainLabelsPlaced().value(first.node).rect;
        int symbols = 0;
        for (const tarvo::HitRegion &region : inspect(item).hoverRegions()) {
            if (!isSignalArea(region))
                continue;
            ++symbols;
            for (const LiveLayers::PlacedLabel &label : live.trainLabelsPlaced())
                QVERIFY(!label.shown || label.rect == selectedBox || !label.rect.intersects(region.rect));
        }
        QVERIFY(symbols > 0);

        // The selected train's label is always drawn.
        QVERIFY(live.trainLabelsPlaced().value(first.node).shown);

        // Every name left out reads on hover over its station (unless a signal or train is there).
        for (const tarvo::HitRegion &region : leftOutNames) {
            const QString text = item.signalTextAt(region.rect.center().x(), region.rect.center().y());
            QVERIFY(!text.isEmpty());
        }
    }

    // Two stations at one place: the larger one is named; the other is left out and named on hover.
    void aNameThatDoesNotFitIsLeftOut()
    {
        QVariantMap map = liveMap({node(1, 0, 0)});
        map.insert(QStringLiteral("mapStations"),
                   QVariantList{station(QStringLiteral("Grande Ville"), 0, 0, 40, 100, 20),
                                station(QStringLiteral("Petit Bourg"), 5, 0, 3, 0, 0),
                                station(QStringLiteral("Lointaine"), 700, 0, 2, 0, 0)});
        MapItem item;
        item.setSize(kSize);
        item.setSnapshotData(map);
        item.setCamera(cameraAt(1));
        paint(item);
        const auto &placed = inspect(item).stationNames().placedNames();
        QCOMPARE(placed.size(), std::size_t(2));
        QCOMPARE(inspect(item).stationNames().stations()[placed[0].station].name, QStringLiteral("Grande Ville"));
        // Above its tracks (100 x 20 around the item's centre), centred on it.
        QCOMPARE(placed[0].rect.bottom(), 150 - 10 - StationNames::kGap);
        QCOMPARE(placed[0].rect.center().x(), 200.0);
        // The small one, within the large one's tracks, is named clear of them: further below.
        QCOMPARE(inspect(item).stationNames().stations()[placed[1].station].name, QStringLiteral("Petit Bourg"));
        QCOMPARE(placed[1].rect.top(), 150 + StationNames::kGap + StationNames::kFurther);
        QVERIFY(!placed[1].rect.intersects(QRectF(150, 140, 100, 20)));

        // A third one at the same place finds neither place: left out, named on hover.
        map.insert(QStringLiteral("mapStations"),
                   QVariantList{station(QStringLiteral("Grande Ville"), 0, 0, 40, 100, 20),
                                station(QStringLiteral("Petit Bourg"), 5, 0, 3, 0, 0),
                                station(QStringLiteral("Hameau"), -5, 0, 1, 0, 0)});
        item.setSnapshotData(map);
        paint(item);
        QCOMPARE(inspect(item).stationNames().placedNames().size(), std::size_t(2));
        QCOMPARE(item.signalTextAt(195, 150), QStringLiteral("Hameau"));
        QCOMPARE(item.signalTextAt(150, 150), QString()); // beside it, nothing

        // Far out, where the stations lie on one point, the largest is still named, and only it.
        item.setCamera(cameraAt(0.009));
        paint(item);
        QCOMPARE(inspect(item).stationNames().placedNames().size(), std::size_t(1));
        QCOMPARE(inspect(item).stationNames().stations()[inspect(item).stationNames().placedNames()[0].station].name,
                 QStringLiteral("Grande Ville"));
    }

    // A station the game left unnamed carries "Gare " and its id: that reads on hover only, and a
    // name cut by the item's edge is not drawn.
    void madeUpAndCutNamesAreNotDrawn()
    {
        QVariantMap unnamed = station(QString(), 0, 0, 9);
        unnamed.insert(QStringLiteral("name"), QStringLiteral("Gare ") + unnamed.value(QStringLiteral("id")).toString());
        QVariantMap map = liveMap({node(1, 0, 0)});
        map.insert(QStringLiteral("mapStations"),
                   QVariantList{unnamed, station(QStringLiteral("Au Bord Avec Un Nom Long"), -199, 148, 3)});
        MapItem item;
        item.setSize(kSize);
        item.setSnapshotData(map);
        item.setCamera(cameraAt(1));
        paint(item);
        QVERIFY(inspect(item).stationNames().placedNames().empty());
        QCOMPARE(item.signalTextAt(200, 150), unnamed.value(QStringLiteral("name")).toString());
        QCOMPARE(item.signalTextAt(1, 2), QStringLiteral("Au Bord Avec Un Nom Long"));
    }

    // Trains sharing a node get one label naming the others' count; a train whose label finds no
    // room reads on hover over its dot. The selected train's label goes first.
    void trainLabelsShareAndYield()
    {
        QVariantMap map = liveMap({node(1, 0, 0), node(2, 4, 0)});
        map.insert(QStringLiteral("trains"),
                   QVariantList{train(0xA1, 1, true, QStringLiteral("TER 1"), 0.375),
                                train(0xA2, 1, true, QStringLiteral("IC 2"), 0.5),
                                train(0xA3, 2, true, QStringLiteral("RE 3"), 0.25)});
        map.insert(QStringLiteral("selectedTrainId"), idText(0xA3));
        QImage scratch(kSize.toSize(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&scratch);
        MapItem item;
        item.setSize(kSize);
        item.setSnapshotData(map);
        item.setCamera(cameraAt(1));
        LiveLayers live(painter, *inspect(item).snapshot(), item.camera(), kSize);
        LabelGrid grid(kSize);
        live.placeTrainLabels(grid, true);
        live.placeTrainLabels(grid, false);
        const auto labels = live.trainLabelsPlaced();
        QCOMPARE(labels.size(), 2);
        // The selected train (node 2) is labelled first, below right of its ring.
        QVERIFY(labels.value(1).shown);
        QCOMPARE(labels.value(1).text, QStringLiteral("RE 3 · Vitesse non mesurée"));
        QCOMPARE(labels.value(1).baseline.x(), 200 + 4 + tarvo::TrainMarks::kRingRadius);
        QVERIFY(labels.value(1).baseline.y() > 150 + tarvo::TrainMarks::kRingRadius);
        // Node 1's label, 4 px to the left, cannot go below; it goes above right of its mark.
        QVERIFY(labels.value(0).shown);
        QCOMPARE(labels.value(0).text, QStringLiteral("TER 1 · Vitesse non mesurée +1"));
        const double offset = tarvo::TrainMarks::kLength / 2 + 2;
        QCOMPARE(labels.value(0).baseline, QPointF(200 + offset, 150 - offset));

        // With both places taken (by a name, say), the labels are left out; a dot names its
        // trains on hover.
        LiveLayers crowded(painter, *inspect(item).snapshot(), item.camera(), kSize);
        LabelGrid taken(kSize);
        QVERIFY(taken.place(QRectF(0, 120, 400, 60)));
        crowded.placeTrainLabels(taken, true);
        crowded.placeTrainLabels(taken, false);
        QVERIFY(crowded.trainLabelsPlaced().value(1).shown == false);
        QVERIFY(crowded.trainLabelsPlaced().value(0).shown == false);
        std::vector<tarvo::HitRegion> leftOut;
        crowded.drawTrains(leftOut);
        QCOMPARE(leftOut.size(), std::size_t(2));
        QCOMPARE(leftOut[1].text, QStringLiteral("TER 1 · Vitesse non mesurée\nIC 2 · Vitesse non mesurée"));
        QVERIFY(leftOut[1].rect.contains(QPointF(200, 150)));
        QCOMPARE(leftOut[0].text, QStringLiteral("RE 3 · Vitesse non mesurée"));

        // Near the view's right edge a label goes left of its mark, whole; so does one whose
        // places on the right are taken.
        QVariantMap edge = liveMap({node(1, 0, 0), node(2, 190, -100), node(3, -20, 50)});
        edge.insert(QStringLiteral("trains"),
                    QVariantList{train(0xB1, 2, true, QStringLiteral("TER 880243"), 0.5),
                                 train(0xB2, 3, true, QStringLiteral("IC 4"), 0.5)});
        item.setSnapshotData(edge);
        const QPointF nearEdge = item.camera().worldToScreen(190, -100, kSize);
        const QPointF hemmed = item.camera().worldToScreen(-20, 50, kSize);
        QVERIFY(nearEdge.x() > kSize.width() - 20);
        LiveLayers atEdge(painter, *inspect(item).snapshot(), item.camera(), kSize);
        LabelGrid edgeGrid(kSize);
        QVERIFY(edgeGrid.place(QRectF(hemmed.x() + 5, hemmed.y() - 40, kSize.width(), 80)));
        atEdge.placeTrainLabels(edgeGrid, false);
        const auto edgeLabels = atEdge.trainLabelsPlaced();
        QCOMPARE(edgeLabels.size(), 2);
        for (const LiveLayers::PlacedLabel &label : edgeLabels) {
            QVERIFY2(label.shown, qPrintable(label.text));
            QVERIFY2(label.rect.left() >= 0 && label.rect.right() <= kSize.width(), qPrintable(label.text));
        }
        QVERIFY(edgeLabels.value(1).rect.right() < nearEdge.x());
        QVERIFY(edgeLabels.value(2).rect.right() < hemmed.x());
    }

    // A national network of 5,000 stations fitted to the default window: its major stations are
    // named, most tracks first, none over another name nor over a larger station's place, each
    // against its own station.
    void aNationalNetworkShowsItsMajorStations()
    {
        const tarvo::LiveSnapshotPtr network = tarvo::fixtures::nationalNetwork(5000, 1500, 11);
        MapItem item;
        item.setSize(QSizeF(1440, 900));
        item.setSnapshot(network);
        QVERIFY(item.camera().fitted);
        QVERIFY(item.camera().viewScale < 0.01);
        paint(item);
        const StationNames &names = inspect(item).stationNames();
        const auto &placed = names.placedNames();
        QVERIFY2(placed.size() >= 20, qPrintable(QString::number(placed.size())));
        const auto &stations = names.stations();
        for (std::size_t a = 0; a < placed.size(); ++a) {
            const StationNames::Station &station = stations[placed[a].station];
            const QPointF centre = item.camera().worldToScreen(station.x, station.y, item.size());
            // Against its own station: the name's box lies within a line or two of it.
            QVERIFY(QLineF(placed[a].rect.center(), centre).length()
                    < placed[a].rect.width() / 2 + placed[a].rect.height() + StationNames::kFurther + 2 * StationNames::kGap);
            for (std::size_t b = a + 1; b < placed.size(); ++b)
                QVERIFY(!placed[a].rect.intersects(placed[b].rect));
            // Over no larger station's place.
            for (const StationNames::Station &other : stations) {
                if (other.tracks <= station.tracks)
                    break;
                const QPointF at = item.camera().worldToScreen(other.x, other.y, item.size());
                QVERIFY(!placed[a].rect.contains(at));
            }
        }
        // The ten largest stations are named: the cities' main stations, far apart.
        std::vector<std::uint32_t> namedStations;
        for (const StationNames::Placed &name : placed)
            namedStations.push_back(name.station);
        for (std::uint32_t i = 0; i < 10; ++i)
            QVERIFY2(std::find(namedStations.begin(), namedStations.end(), i) != namedStations.end(),
                     qPrintable(stations[i].name));
        // A small station the find field chose is named as well, first.
        const std::uint32_t small = std::uint32_t(stations.size() - 1);
        QVERIFY(std::find(namedStations.begin(), namedStations.end(), small) == namedStations.end());
        item.setFoundStation(tarvo::formatId(stations[small].id));
        paint(item);
        QCOMPARE(names.placedNames().front().station, small);
    }

    // Names go by tracks, not by the table's order, and outrank the signals there.
    void namesByImportanceOverSignals()
    {
        QVariantMap map = liveMap({node(1, 0, 0), node(2, 30, 0)});
        QVariantList signalList;
        for (int i = 0; i < 6; ++i)
            signalList.append(maptest::signalEntry(0x5000 + i, 1));
        map.insert(QStringLiteral("mapSignals"), signalList);
        // Listed small first: the larger one must still win the shared room.
        map.insert(QStringLiteral("mapStations"),
                   QVariantList{station(QStringLiteral("Halte"), 10, 0, 1), station(QStringLiteral("Grand Centre"), 0, 0, 17)});
        MapItem item;
        item.setSize(kSize);
        item.setSnapshotData(map);
        item.setCamera(cameraAt(1));
        paint(item);
        const auto &placed = inspect(item).stationNames().placedNames();
        QVERIFY(!placed.empty());
        QCOMPARE(inspect(item).stationNames().stations()[placed.front().station].name, QStringLiteral("Grand Centre"));
        // Above its track, where the signals stand too.
        QCOMPARE(placed.front().rect.bottom(), 150 - StationNames::kGap);
    }

    // In a crowd, where the marks shrink and would still cover the names, a name goes over them and
    // reads whole; a few trains' marks stay over it.
    void namesOverACrowdOfMarks_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("nameWhole");
        QTest::newRow("2,000 trains over the whole map") << 50 << 40 << true;
        QTest::newRow("40 trains on the name") << 10 << 4 << false;
    }
    void namesOverACrowdOfMarks()
    {
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(bool, nameWhole);
        const bool crowd = columns * rows > 1000;
        const QVariantList stations{station(QStringLiteral("Grande Ville"), 0, 0, 40)};
        const auto picture = [](const QVariantMap &map, QRectF *nameRect) {
            MapItem item;
            item.setSize(kSize);
            item.setSnapshotData(map);
            item.setCamera(cameraAt(1));
            QImage image(kSize.toSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            QPainter painter(&image);
            item.paint(&painter);
            const auto &placed = inspect(item).stationNames().placedNames();
            if (nameRect && placed.size() == 1)
                *nameRect = placed.front().rect;
            return image;
        };
        QVariantMap bare = liveMap({node(1, 0, 0)});
        bare.insert(QStringLiteral("mapStations"), stations);
        QRectF name;
        const QImage alone = picture(bare, &name);
        QVERIFY(!name.isEmpty());

        // Trains on a grid of nodes over the whole map, or over the name only.
        const QRectF area = crowd ? QRectF(QPointF(0, 0), kSize) : name;
        std::vector<tarvo::GeometryNode> nodes{node(1, 0, 0)};
        QVariantList trains;
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                const std::uint64_t id = 10 + std::uint64_t(row * columns + column);
                const double x = area.left() + (column + 0.5) * area.width() / columns;
                const double y = area.top() + (row + 0.5) * area.height() / rows;
                nodes.push_back(node(id, x - kSize.width() / 2, kSize.height() / 2 - y));
                trains.append(train(0x10000 + id, id));
            }
        }
        QVariantMap busy = liveMap(nodes);
        busy.insert(QStringLiteral("mapStations"), stations);
        busy.insert(QStringLiteral("trains"), trains);
        QRectF busyName;
        const QImage withTrains = picture(busy, &busyName);
        QCOMPARE(busyName, name);

        const QColor letters = tarvo::MapPalette::standard().stationName;
        const auto letterPixels = [&](const QImage &image) {
            int count = 0;
            for (int y = int(name.top()); y < int(std::ceil(name.bottom())); ++y)
                for (int x = int(name.left()); x < int(std::ceil(name.right())); ++x) {
                    const QRgb p = image.pixel(x, y);
                    count += qAbs(qRed(p) - letters.red()) <= 24 && qAbs(qGreen(p) - letters.green()) <= 24
                             && qAbs(qBlue(p) - letters.blue()) <= 24;
                }
            return count;
        };
        const int whole = letterPixels(alone);
        QVERIFY(whole > 50);
        const int shown = letterPixels(withTrains);
        if (nameWhole)
            QVERIFY2(shown >= whole * 0.97, qPrintable(QStringLiteral("%1 of %2").arg(shown).arg(whole)));
        else
            QVERIFY2(shown < whole * 0.85, qPrintable(QStringLiteral("%1 of %2").arg(shown).arg(whole)));
    }
};

QTEST_MAIN(TestLabels)
#include "tst_labels.moc"
