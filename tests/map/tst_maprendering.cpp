// What the item paints: the base layer (segments, culling, junction rings, pixel ratio) and the
// live layers (path, usage markers, trains and labels), checked on the pixels of known images.
#include "BaseLayer.h"
#include "LabelGrid.h"
#include "LiveLayers.h"
#include "MapHitTest.h"
#include "MapItem.h"
#include "MapItemInspector.h"
#include "MapTestData.h"
#include "UsageMarkerIndex.h"

#include <QHash>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <limits>

using tarvo::MapItem;
using tarvo::MapItemInspector;
using tarvo::inspect;

using maptest::cameraAt;
using maptest::generatedNetwork;
using maptest::geometryBytes;
using maptest::idText;
using maptest::liveMap;
using maptest::node;
using maptest::train;
using tarvo::BaseLayer;
using tarvo::LiveLayers;
using tarvo::MapCamera;
using tarvo::NetworkGeometry;

namespace {

// In a 201 x 201 item with centre (0, 0), world (x, y) is drawn at (100.5 + x s, 100.5 - y s):
// the world origin falls on the centre of pixel (100, 100).
const QSize kItemSize(201, 201);


// Painting goes straight to a QImage, with no window or scene, so a test can read single pixels.
// The item works in its own units while the image holds size times `ratio` device pixels, and
// pixel coordinates in the checks are therefore device pixels: item x 75 is column 150 at ratio 2.
QImage paintItem(MapItem &item, qreal ratio = 1)
{
    // QSize times a factor rounds to whole pixels: 201 x 201 at ratio 1.5 (301.5) becomes 302 x
    // 302. An expected image has to be sized by the same expression, or the comparison fails on
    // size alone.
    QImage image(item.size().toSize() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // QImage leaves its memory uninitialised. Starting from transparent makes a spot the item
    // failed to paint show up as a pixel that is not background, instead of random content.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.paint(&painter);
    return image;
}

// Train `trainId` standing since `sinceMs` because train `blocker` holds the track it needs.
tarvo::TrainWait occupiedBy(std::uint64_t trainId, std::uint64_t blocker, qint64 sinceMs)
{
    tarvo::TrainWait wait;
    wait.train = trainId;
    wait.cause = tarvo::WaitCause::TrackOccupied;
    wait.blockerTrain = blocker;
    // On the same clock as the snapshot's `header.momentMs`; the waiting time in a label is the
    // difference of the two, so 815,000 against a moment of 1,000,000 reads as 185 seconds.
    wait.stoppedSinceMs = sinceMs;
    return wait;
}

// Compares red, green and blue one by one and ignores alpha. A small tolerance asks for a fully
// covered pixel; the larger ones used below (30 to 60) also accept antialiased pixels that the
// stroke covers only in part.
bool isColour(QRgb pixel, const QColor &colour, int tolerance = 6)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance
        && qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Tolerance 0 on purpose: a faint antialiased edge that shifts one channel by a single level
// already counts as something drawn.
bool isBackground(QRgb pixel) { return isColour(pixel, BaseLayer::kBackground, 0); }

// Counts the pixels of `area` that satisfy the predicate, which receives a QRgb. QRect's right and
// bottom are inclusive, hence `<=`: QRect(107, 101, 94, 32) covers columns 107 to 200 and rows 101
// to 132.
template <typename Predicate>
int countPixels(const QImage &image, const QRect &area, Predicate predicate)
{
    int count = 0;
    // Clipping keeps `pixel()` within valid coordinates. An area wholly outside gives an empty
    // rectangle, whose bottom lies above its top, so the loops do not run and the count is 0.
    const QRect clipped = area & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            count += predicate(image.pixel(x, y)) ? 1 : 0;
    return count;
}

// Looks for exceptions rather than sampling, so one stray pixel anywhere in the image makes it
// false.
bool allBackground(const QImage &image)
{
    return countPixels(image, image.rect(), [](QRgb p) { return !isBackground(p); }) == 0;
}

// Ring colour: clearly redder than green, unlike the grey-green tracks.
bool isRingLike(QRgb p) { return qRed(p) > 120 && qRed(p) > qGreen(p) + 20 && qGreen(p) > qBlue(p) + 20; }

// The label's colour: bright, unlike every other colour of the live layers.
bool isLabelLike(QRgb p) { return qRed(p) > 180 && qGreen(p) > 180 && qBlue(p) > 150; }

// The rule the base layer follows, written the plain way: every node, both links looked up by id,
// the connection rule, the grown bounding box, one line per connection; then the junction rings.
QImage plainBaseLayer(const std::vector<tarvo::GeometryNode> &nodes, const MapCamera &camera, QSize size)
{
    // Maps an id to its position in `nodes`. When an id occurs twice the first node keeps it, so
    // links to that id lead to the first one.
    QHash<std::uint64_t, int> index;
    for (int i = 0; i < int(nodes.size()); ++i)
        if (!index.contains(nodes[i].id))
            index.insert(nodes[i].id, i);
    std::vector<int> degrees(nodes.size(), 0);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Colours and pen widths are written out here instead of taken from BaseLayer's constants. The
    // reference thus stays independent: changing a constant there makes the comparison with this
    // picture fail until both are changed.
    image.fill(QColor("#070b0a"));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor("#a6b8ad"), 1.3));
    for (int j = 0; j < int(nodes.size()); ++j) {
        for (const std::uint64_t link : {nodes[j].linkA, nodes[j].linkB}) {
            // A link whose id belongs to no node is skipped before anything is counted or drawn,
            // so it adds neither a line nor a degree.
            const auto found = index.constFind(link);
            if (found == index.cend())
                continue;
            const tarvo::GeometryNode &other = nodes[*found];
            // Keeps one of the two sides of a mutual link. With 1 and 2 linked to each other, node
            // 1 draws (2 >= 1) and node 2 does not, since 1 < 2 and node 1 links back. If only
            // node 2 links to 1, the second half of the condition lets it draw, because nobody
            // else would.
            if (!(link >= nodes[j].id || (other.linkA != nodes[j].id && other.linkB != nodes[j].id)))
                continue;
            // Counted before the visibility test below, for both ends. A junction in view
            // therefore keeps its full degree, and its ring, even when its branches end far
            // outside the item.
            ++degrees[j];
            ++degrees[*found];
            const QPointF a = camera.worldToScreen(nodes[j], size);
            const QPointF b = camera.worldToScreen(other, size);
            // The ends come in any order, so the rectangle is normalized first. Growing it by 2 px
            // leaves room for the pen's width and gives a level or upright line some area:
            // QRectF::intersects is false for a rectangle of zero width or height.
            if (QRectF(a, b).normalized().adjusted(-2, -2, 2, 2).intersects(QRectF(0, 0, size.width(), size.height())))
                painter.drawLine(a, b);
        }
    }
    // Rings come after all the lines, in a second pass, because their filled inside has to cover
    // the track ends that meet at the node. The limit is strict: at exactly 0.05 there are none.
    if (camera.viewScale > 0.05) {
        painter.setPen(QPen(QColor("#d3a873"), 1.4));
        painter.setBrush(QColor("#070b0a"));
        for (int i = 0; i < int(nodes.size()); ++i) {
            // The node's centre decides, edges included, not the ring's extent: a centre just
            // outside gets no ring even though part of it would fall inside the image.
            const QPointF p = camera.worldToScreen(nodes[i], size);
            if (degrees[i] > 2 && p.x() >= 0 && p.x() <= size.width() && p.y() >= 0 && p.y() <= size.height())
                painter.drawEllipse(p, 3.0, 3.0);
        }
    }
    return image;
}


} // namespace

// Qt Test runs the private slots in order of declaration and calls a slot once for each row of the
// `_data` slot that shares its name. Each test builds its own geometry, item and images, and the
// class has no data members, so tests can be added or moved freely. What they do share is the
// default locale set in initTestCase.
class TestMapRendering : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots. Labels are compared with fixed French texts, so
    // any number formatted through the default locale must not depend on the machine that runs the
    // tests.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }

    // Geometry without a single node still has to give a full-size, filled image in the
    // premultiplied format that the reference pictures here use; QImage comparisons would
    // otherwise fail for reasons unrelated to the drawing.
    void emptyGeometryIsBackgroundOnly()
    {
        const NetworkGeometry &geometry = *NetworkGeometry::empty();
        const QImage image = BaseLayer::render(geometry, cameraAt(1), kItemSize);
        QCOMPARE(image.size(), kItemSize);
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
        QVERIFY(allBackground(image));
    }

    void connectionDrawnOnce_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The four rows describe the same single line from (-40, -30) to (40, 25), differing in
        // which node holds the link and in the order of the nodes. All must give the same picture.
        QTest::newRow("mutual links") << geometryBytes({node(1, -40, -30, 2), node(2, 40, 25, 0, 1)});
        QTest::newRow("mutual links, larger id first") << geometryBytes({node(2, 40, 25, 0, 1), node(1, -40, -30, 2)});
        QTest::newRow("one-sided link") << geometryBytes({node(1, -40, -30), node(2, 40, 25, 1)});
        // Id 77 belongs to no node. It occupies node 1's second link and must not disturb the real
        // one beside it.
        QTest::newRow("plus an unknown link") << geometryBytes({node(1, -40, -30, 2, 77), node(2, 40, 25, 1)});
    }
    void connectionDrawnOnce()
    {
        QFETCH(QByteArray, bytes);
        const tarvo::NetworkGeometry geometry = *tarvo::NetworkGeometry::fromBytes(bytes);
        const MapCamera camera = cameraAt(1);
        const QImage image = BaseLayer::render(geometry, camera, kItemSize);

        const QPointF a = camera.worldToScreen(-40, -30, kItemSize);
        const QPointF b = camera.worldToScreen(40, 25, kItemSize);
        // Two references are drawn with the layer's own pen: one stroke, and the same stroke with
        // a second one back over it. On an edge pixel covered by half, one stroke blends 50 % of
        // the track colour and two blend 75 %, which is how a doubled connection gives itself
        // away.
        QImage once(kItemSize, QImage::Format_ARGB32_Premultiplied);
        once.fill(BaseLayer::kBackground);
        QImage twice = once;
        for (QImage *target : {&once, &twice}) {
            // Created inside the loop so that it is destroyed, and its painting finished, before
            // the next image's turn and before the images are compared.
            QPainter painter(target);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(BaseLayer::kTrack, BaseLayer::kTrackPenWidth));
            painter.drawLine(a, b);
            if (target == &twice)
                painter.drawLine(b, a);
        }
        QVERIFY(once != twice); // a second stroke shows on the antialiased edges
        QCOMPARE(image, once);
    }

    // Both links dangle, so neither node has a connection. A node by itself leaves no trace in the
    // base layer: no dot, no stub of track, no ring.
    void unknownLinkDrawsNothing()
    {
        const tarvo::NetworkGeometry geometry = *tarvo::NetworkGeometry::fromBytes(geometryBytes({node(1, -40, -30, 5), node(2, 40, 25, 6)}));
        QVERIFY(allBackground(BaseLayer::render(geometry, cameraAt(1), kItemSize)));
    }

    void culling_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<bool>("visible");
        // Looking only at whether an end lies in the item would lose this track: at scale 1 its
        // ends are drawn at x -399.5 and 600.5, yet it crosses the whole width at y 100.5.
        QTest::newRow("crosses with both ends outside") << QPointF(-500, 0) << QPointF(500, 0) << true;
        QTest::newRow("diagonal through with both ends outside") << QPointF(-300, -300) << QPointF(300, 300) << true;
        // World y points up, so y 300 is drawn at 100.5 - 300 = -199.5, above the item.
        QTest::newRow("entirely above") << QPointF(-500, 300) << QPointF(500, 300) << false;
        QTest::newRow("entirely left") << QPointF(-500, -50) << QPointF(-200, 50) << false;
        QTest::newRow("inside") << QPointF(-10, 0) << QPointF(10, 0) << true;
    }
    void culling()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(bool, visible);
        const tarvo::NetworkGeometry geometry = *tarvo::NetworkGeometry::fromBytes(geometryBytes({node(1, from.x(), from.y(), 2), node(2, to.x(), to.y())}));
        const QImage image = BaseLayer::render(geometry, cameraAt(1), kItemSize);
        QCOMPARE(!allBackground(image), visible);
        // The tracks of the visible rows all pass through the world origin, hence the centre
        // pixel. The tolerance of 40 allows for the antialiasing of the diagonal one.
        if (visible)
            QVERIFY(isColour(image.pixel(100, 100), BaseLayer::kTrack, 40));
    }

    void junctionRings_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("neighbours");
        QTest::addColumn<bool>("ring");
        // Just above, on and below the strict limit of 0.05. The neighbours are 1500 units away:
        // 76.5 px at 0.051, well in view, but 1500 px at scale 1, where the ring must appear
        // although no neighbour is visible.
        QTest::newRow("three connections at 0.051") << 0.051 << 3 << true;
        QTest::newRow("three connections at 0.05") << 0.05 << 3 << false;
        QTest::newRow("three connections at 0.02") << 0.02 << 3 << false;
        QTest::newRow("two connections at 1") << 1.0 << 2 << false;
        QTest::newRow("three connections at 1") << 1.0 << 3 << true;
    }
    void junctionRings()
    {
        QFETCH(double, scale);
        QFETCH(int, neighbours);
        QFETCH(bool, ring);
        // Node 10 at the centre; its neighbours lie left, right and up, so nothing runs downwards.
        std::vector<tarvo::GeometryNode> nodes{node(10, 0, 0, 11, 12), node(11, -1500, 0), node(12, 1500, 0)};
        // A node has two links only, both taken in node 10, so the third connection has to come
        // from the neighbour's side. The degree must count connections that other nodes declare.
        if (neighbours == 3)
            nodes.push_back(node(13, 0, 1500, 10));
        const tarvo::NetworkGeometry geometry = *tarvo::NetworkGeometry::fromBytes(geometryBytes(nodes));
        // Checks the counted degree first; node 10 is the first in the list. If this fails, the
        // ring checks below fail for that reason and not because of the drawing.
        QCOMPARE(geometry.degrees()[0], std::uint32_t(neighbours));
        const QImage image = BaseLayer::render(geometry, cameraAt(scale), kItemSize);
        // The ring's lower part, 3 px below the node.
        QCOMPARE(countPixels(image, QRect(98, 102, 5, 3), isRingLike) > 0, ring);
        // Its inside is filled with the background.
        QVERIFY(!isRingLike(image.pixel(100, 101)));
        // In the rows without a ring, no pixel of the whole image may have the ring colour. This
        // also guards the check above against a ring drawn in the wrong place.
        QVERIFY(countPixels(image, image.rect(), isRingLike) == 0 || ring);
    }

    void junctionOutsideTheItemHasNoRing()
    {
        // Node 10 has three connections and the scale is 1, so its position alone can keep the
        // ring away.
        std::vector<tarvo::GeometryNode> nodes{node(10, 0, 103, 11, 12), node(11, -50, 103), node(12, 50, 103),
                                           node(13, 0, 150, 10)};
        const tarvo::NetworkGeometry geometry = *tarvo::NetworkGeometry::fromBytes(geometryBytes(nodes));
        // The node is drawn 2.5 px above the item: its ring would reach into it.
        QCOMPARE(cameraAt(1).worldToScreen(nodes[0], kItemSize).y(), -2.5);
        // With a radius of 3 and a pen of 1.4, a ring centred at -2.5 would reach down to y 1.2,
        // into the first two rows; the area checked spans three.
        QCOMPARE(countPixels(BaseLayer::render(geometry, cameraAt(1), kItemSize), QRect(0, 0, 201, 3), isRingLike), 0);
    }

    void sameAsThePlainRule_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("centreNode"); // -1: the world origin
        QTest::addColumn<QSize>("size");
        // The first two scales lie under the ring limit and the last two above it, so both
        // branches of the rule are compared on a large network.
        QTest::newRow("overview") << 0.02 << -1 << QSize(640, 400);
        QTest::newRow("tiny scale") << 0.004 << -1 << QSize(300, 200);
        QTest::newRow("zoomed with rings") << 0.4 << 1500 << QSize(640, 400);
        QTest::newRow("close") << 3.0 << 2200 << QSize(320, 240);
    }
    void sameAsThePlainRule()
    {
        QFETCH(double, scale);
        QFETCH(int, centreNode);
        QFETCH(QSize, size);
        // The second argument is fixed along with the size, so each run compares the same network.
        // Rows choose their centre by index, and the list must therefore hold more than 2200
        // nodes.
        const std::vector<tarvo::GeometryNode> nodes = generatedNetwork(3000, 7);
        const tarvo::NetworkGeometry geometry = *tarvo::NetworkGeometry::fromBytes(geometryBytes(nodes));
        // The camera's centre has y pointing down while nodes have y pointing up, hence the minus
        // sign. Without it the view would be centred on the mirror image of the chosen node.
        const MapCamera camera = centreNode < 0 ? cameraAt(scale)
                                                : cameraAt(scale, nodes[centreNode].x, -nodes[centreNode].y);
        const QImage expected = plainBaseLayer(nodes, camera, size);
        // Two blank pictures would also be equal. This makes sure the view holds something to
        // compare.
        QVERIFY(!allBackground(expected));
        // Equality is exact, pixel by pixel: culling, degrees, pens and the number of strokes must
        // all agree with the plain rule, however the layer finds its nodes.
        QCOMPARE(BaseLayer::render(geometry, camera, size), expected);
    }

    // Positions that are no number, infinite, or finite but far beyond any screen: nothing of them
    // reaches the painter (which warns for each invalid point), the rest is drawn as usual.
    void positionsBeyondNumbersNeverReachThePainter_data()
    {
        QTest::addColumn<double>("far");
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
        // Finite, so a test for finiteness lets it through, but a line that long cannot go to the
        // painter as it is and has to be cut near the item first.
        QTest::newRow("1e308") << 1e308;
        QTest::newRow("largest") << std::numeric_limits<double>::max();
    }
    void positionsBeyondNumbersNeverReachThePainter()
    {
        QFETCH(double, far);
        // Must come before the first drawing. QPainter reports invalid points as warnings only,
        // which would otherwise leave the test passing.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        // A junction (node 2) whose third branch leads to the far node, and the far node as a
        // junction of its own.
        std::vector<tarvo::GeometryNode> nodes = {node(1, -50, 0, 2), node(2, 0, 0, 3, 4), node(3, 50, 0),
                                              node(4, far, -far, 5, 6), node(5, 20, 40), node(6, -20, 40)};
        const tarvo::NetworkGeometry geometry = *tarvo::NetworkGeometry::fromBytes(geometryBytes(nodes));
        // The far node has world y -far, so on the screen it lies down and to the right at 45
        // degrees. The finite rows look for the branch from node 2 in the 20 px square around
        // (150, 150), straight on its way from (100.5, 100.5).
        const QImage image = BaseLayer::render(geometry, cameraAt(1), kItemSize);
        // The finite track is there, with its junction ring.
        QVERIFY(isColour(image.pixel(60, 100), BaseLayer::kTrack, 60));
        // The ring needs three connections and the third leads to the far node. It therefore
        // counts even when its line cannot be drawn, as with NaN.
        QVERIFY(countPixels(image, QRect(95, 95, 11, 11), isRingLike) > 0);
        // Cut lines towards a finite far node still leave the item where they should.
        if (std::isfinite(far))
            QVERIFY(countPixels(image, QRect(140, 140, 20, 20), [](QRgb p) { return !isBackground(p); }) > 0);

        // Through the item too, fitted to all of it.
        MapItem item;
        item.setSize(QSizeF(kItemSize));
        QVariantMap map = liveMap(nodes);
        // One train stands on the far node itself and one on the junction, so that positions of
        // train marks, not only of tracks, go through the same test.
        map.insert(QStringLiteral("trains"), QVariantList{maptest::train(1, 4), maptest::train(2, 2)});
        item.setSnapshotData(map);
        item.fit();
        paintItem(item);
        // Fitting to such extents and then zooming by 40 gives the camera two unusual states. The
        // two images are not examined; the check is that painting them raises no warning.
        item.zoomAt(40, 100, 100);
        paintItem(item);
    }

    void bufferReusedUnlessShared()
    {
        const std::vector<tarvo::GeometryNode> nodes = generatedNetwork(500, 5);
        const tarvo::NetworkGeometry geometry = *tarvo::NetworkGeometry::fromBytes(geometryBytes(nodes));
        const QSize size(300, 200);
        MapCamera camera = cameraAt(0.4, nodes[250].x, -nodes[250].y);
        BaseLayer layer;
        QImage image;
        layer.update(image, geometry, camera, size);
        // `constBits()` does not detach, whereas `bits()` could allocate a new buffer and change
        // the very address being watched.
        const uchar *buffer = image.constBits();
        camera.moveView(7, 3);
        layer.update(image, geometry, camera, size);
        QCOMPARE(image.constBits(), buffer);
        // A reused buffer still holds the picture from before the move. Equality with a fresh
        // render shows that nothing of it remains.
        QCOMPARE(image, BaseLayer::render(geometry, camera, size));

        // A copy held elsewhere keeps its picture.
        const QImage held = image;
        // `held` shares its pixels with `image`, so a deep copy is needed as the record: comparing
        // with another shared copy would prove nothing, since both would change together.
        const QImage heldPicture = held.copy();
        camera.moveView(-40, 12);
        layer.update(image, geometry, camera, size);
        // Drawing into the shared buffer would alter the held picture, so this update has to leave
        // that buffer alone and draw into one of its own.
        QVERIFY(image.constBits() != held.constBits());
        QCOMPARE(held, heldPicture);
        QCOMPARE(image, BaseLayer::render(geometry, camera, size));

        // Another geometry in the same layer is indexed anew.
        std::vector<tarvo::GeometryNode> moved = nodes;
        // Ids and links stay the same and only x shifts by 35. Anything the layer remembers by id
        // or by node count would look valid while giving the old places.
        for (tarvo::GeometryNode &n : moved)
            n.x += 35;
        const NetworkGeometry movedGeometry = *NetworkGeometry::fromBytes(geometryBytes(moved));
        layer.update(image, movedGeometry, camera, size);
        QCOMPARE(image, plainBaseLayer(moved, camera, size));
    }

    void shortSectionsAsStamped_data()
    {
        QTest::addColumn<bool>("occupations");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("occupations") << true << qreal(1);
        QTest::newRow("occupations, pixel ratio 2") << true << qreal(2);
        QTest::newRow("reservations") << false << qreal(1);
        QTest::newRow("reservations, pixel ratio 1.5") << false << qreal(1.5);
    }

    void shortSectionsAsStamped()
    {
        // Tracks without connections light no more than their node: a round dot of the section's
        // width, at many sub-pixel positions, compared with filling each one at its place to the
        // quarter of a device pixel.
        QFETCH(bool, occupations);
        QFETCH(qreal, ratio);
        QVariantList usages;
        std::vector<tarvo::GeometryNode> nodes;
        QRandomGenerator random(3);
        // The fixed seed repeats the same 200 places. Coordinates from -90 up to 90 are drawn
        // between 10.5 and 190.5, which keeps the dots clear of the edges of the 201 px item.
        for (int i = 0; i < 200; ++i) {
            nodes.push_back(node(100 + i, random.bounded(180.0) - 90, random.bounded(180.0) - 90));
            usages.append(maptest::usage(1, 100 + i));
        }
        QVariantMap map = liveMap(nodes);
        map.insert(occupations ? QStringLiteral("occupationsAvailable") : QStringLiteral("reservationsAvailable"), true);
        map.insert(occupations ? QStringLiteral("mapOccupations") : QStringLiteral("mapReservations"), usages);
        MapItem item;
        item.setSize(QSizeF(kItemSize));
        item.setSnapshotData(map);
        item.setCamera(cameraAt(1));
        const QImage drawn = paintItem(item, ratio);

        QImage expected(kItemSize * ratio, QImage::Format_ARGB32_Premultiplied);
        expected.setDevicePixelRatio(ratio);
        expected.fill(Qt::transparent);
        QPainter painter(&expected);
        // Starts from the base layer the item has just cached, so that the comparison is about the
        // dots alone. This works only after paintItem, which fills that cache for the current
        // ratio.
        painter.drawImage(QPointF(0, 0), inspect(item).cachedBaseLayer());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(occupations ? LiveLayers::kOccupation : LiveLayers::kReservation);
        const double radius = (occupations ? LiveLayers::kOccupationWidth : LiveLayers::kReservationWidth) / 2;
        // Steps per item unit. With four phases and ratio 2 there are 8: an exact x of 100.30
        // gives 802.4, rounds to 802 and is drawn at 100.25, a quarter of a device pixel being
        // 0.125 units.
        const double phases = LiveLayers::kMarkerPhases * ratio;
        for (const tarvo::GeometryNode &n : nodes) {
            const QPointF exact = cameraAt(1).worldToScreen(n, kItemSize);
            const QPointF p(std::round(exact.x() * phases) / phases, std::round(exact.y() * phases) / phases);
            painter.drawEllipse(p, radius, radius);
        }
        painter.end();
        QCOMPARE(drawn, expected);
    }

    void followsThePixelRatio()
    {
        MapItem item;
        item.setSize(QSizeF(kItemSize));
        // The track runs along y = 100 in item pixels, on the boundary between two rows.
        item.setSnapshotData(liveMap({node(1, -50, 0.5, 2), node(2, 50, 0.5)}));
        item.setCamera(cameraAt(1));
        // At ratio 2 the track's centre lies on the boundary between device rows 199 and 200, and
        // its stroke covers 198.7 to 201.3, so both rows are full and match the track colour
        // closely.
        const QImage doubled = paintItem(item, 2);
        QCOMPARE(inspect(item).cachedBaseLayer().size(), kItemSize * 2);
        QCOMPARE(inspect(item).cachedBaseLayer().devicePixelRatio(), 2.0);
        // 2.6 device pixels wide: two full rows, where ratio 1 has two partly covered ones.
        QVERIFY(isColour(doubled.pixel(150, 199), BaseLayer::kTrack, 2));
        QVERIFY(isColour(doubled.pixel(150, 200), BaseLayer::kTrack, 2));
        // The same item painted again at another ratio: the layer cached at 402 x 402 must be
        // replaced, not scaled down. The stroke now covers 99.35 to 100.65, about two thirds of
        // rows 99 and 100, so both are tinted and neither is full.
        const QImage single = paintItem(item, 1);
        QCOMPARE(inspect(item).cachedBaseLayer().size(), kItemSize);
        QVERIFY(!isColour(single.pixel(75, 100), BaseLayer::kTrack, 2));
        QVERIFY(!isColour(single.pixel(75, 99), BaseLayer::kTrack, 2));
        QVERIFY(!isBackground(single.pixel(75, 100)) && !isBackground(single.pixel(75, 99)));
    }

    void cachedUntilSomethingChanges()
    {
        MapItem item;
        item.setSize(QSizeF(kItemSize));
        item.setSnapshotData(liveMap({node(1, -50, 0, 2), node(2, 50, 0)}));
        item.setCamera(cameraAt(1));
        paintItem(item);
        // A QImage's cache key changes when its pixels are modified or replaced. The same key
        // after a second paint means that the base layer was not drawn again.
        const qint64 key = inspect(item).cachedBaseLayer().cacheKey();
        paintItem(item);
        QCOMPARE(inspect(item).cachedBaseLayer().cacheKey(), key);
        // One pixel is enough to make the layer outdated. The track's square end moves from about
        // 151.15 to 152.15, so column 151 is filled only if the picture really followed the
        // camera.
        item.moveView(1, 0);
        const QImage moved = paintItem(item);
        QVERIFY(inspect(item).cachedBaseLayer().cacheKey() != key);
        QVERIFY(isColour(moved.pixel(151, 100), BaseLayer::kTrack, 60));
    }

    void itemBelowOnePixelDrawsNothing()
    {
        MapItem item;
        // Half a pixel wide: no whole pixel to draw on. The image below is wider than the item, so
        // that anything painted past it would be seen as well.
        item.setSize(QSizeF(0.5, 50));
        item.setSnapshotData(liveMap({node(1, 0, 0)}));
        QImage image(10, 50, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        item.paint(&painter);
        painter.end();
        QCOMPARE(countPixels(image, image.rect(), [](QRgb p) { return p != 0; }), 0);
        QVERIFY(inspect(item).cachedBaseLayer().isNull());
    }

    void calculatedPath_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<bool>("drawn");
        // This row meets all four conditions; each row after it breaks a single one, which shows
        // that every condition alone is enough to hide the path.
        QTest::newRow("shown, live, current") << true << true << true << false << true;
        QTest::newRow("toggle off") << false << true << true << false << false;
        QTest::newRow("not live") << true << false << true << false << false;
        QTest::newRow("not available") << true << true << false << false << false;
        QTest::newRow("stale") << true << true << true << true << false;
    }
    void calculatedPath()
    {
        QFETCH(bool, shown);
        QFETCH(bool, live);
        QFETCH(bool, available);
        QFETCH(bool, stale);
        QFETCH(bool, drawn);
        QVariantMap map = liveMap({node(1, 0, 0, 2), node(2, 40, 0, 1)});
        map.insert(QStringLiteral("live"), live);
        map.insert(QStringLiteral("pathAvailable"), available);
        map.insert(QStringLiteral("pathStale"), stale);
        // Id 77 has no node and "?" is not an id. Both are passed over without splitting the path,
        // so the stroke runs on from track 1 to track 2.
        map.insert(QStringLiteral("mapPath"), QVariantList{idText(1), idText(77), QStringLiteral("?"), idText(2)});
        MapItem item;
        item.setSize(QSizeF(kItemSize));
        item.setSnapshotData(map);
        item.setCamera(cameraAt(1));
        item.setShowCalculatedPath(shown);
        const QImage image = paintItem(item);
        // A gold stroke along both tracks, each lit from its node to halfway to the other: one
        // line from node to node, through the unknown ids, kPathWidth wide.
        for (const int x : {100, 110, 120, 130, 140})
            QCOMPARE(isColour(image.pixel(x, 100), LiveLayers::kPath, 2), drawn);
        // The centre line is at y 100.5. Row 103 ends 3.5 px below it and must be fully gold,
        // while row 106 begins 5.5 px below and must not be: together they bound half the stroke's
        // width.
        QCOMPARE(isColour(image.pixel(120, 103), LiveLayers::kPath, 2), drawn);
        QVERIFY(!isColour(image.pixel(120, 106), LiveLayers::kPath, 60));
        // Round ends: nothing gold beyond the nodes but the cap.
        QVERIFY(!isColour(image.pixel(90, 100), LiveLayers::kPath, 60));
        // Nodes are drawn at x 100.5 and 140.5. Column 90 ends 9.5 px before the first and column
        // 150 begins 9.5 px after the second, beyond the reach of a round cap.
        QVERIFY(!isColour(image.pixel(150, 100), LiveLayers::kPath, 60));
    }

    void usageMarkers_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("usageStale");
        QTest::addColumn<bool>("reservations");
        QTest::addColumn<bool>("occupations");
        QTest::addColumn<bool>("rings");
        QTest::addColumn<bool>("squares");
        QTest::newRow("both available") << true << false << true << true << true << true;
        QTest::newRow("reservations only") << true << false << true << false << true << false;
        QTest::newRow("occupations only") << true << false << false << true << false << true;
        // Stale usage hides both kinds although both are available, as does a map that is not
        // live: outdated usage is not shown at all, unlike the trains of a stale map, which stay.
        QTest::newRow("usage stale") << true << true << true << true << false << false;
        QTest::newRow("not live") << false << false << true << true << false << false;
    }
    void usageMarkers()
    {
        QFETCH(bool, live);
        QFETCH(bool, usageStale);
        QFETCH(bool, reservations);
        QFETCH(bool, occupations);
        QFETCH(bool, rings);
        QFETCH(bool, squares);
        // Track 1 lights from its node to halfway to track 2, track 2 from there to its node.
        QVariantMap map = liveMap({node(1, 0, 0, 2), node(2, 40, 0, 1)});
        map.insert(QStringLiteral("live"), live);
        map.insert(QStringLiteral("usageStale"), usageStale);
        map.insert(QStringLiteral("reservationsAvailable"), reservations);
        map.insert(QStringLiteral("occupationsAvailable"), occupations);
        // Track 66 has no node. It is listed in both tables, last in one and first in the other,
        // and must not keep the entry beside it from being drawn.
        map.insert(QStringLiteral("mapReservations"), QVariantList{maptest::usage(5, 1), maptest::usage(5, 66)});
        map.insert(QStringLiteral("mapOccupations"), QVariantList{maptest::usage(5, 66), maptest::usage(6, 2)});
        MapItem item;
        item.setSize(QSizeF(kItemSize));
        item.setSnapshotData(map);
        item.setCamera(cameraAt(1));
        const QImage image = paintItem(item);
        // The tracks meet at x 120.5, halfway between 100.5 and 140.5. Column 110 thus belongs to
        // the reserved track 1 and column 130 to the occupied track 2.
        QCOMPARE(isColour(image.pixel(110, 100), LiveLayers::kReservation, 30), rings);
        QCOMPARE(isColour(image.pixel(110, 102), LiveLayers::kReservation, 30), rings);
        QCOMPARE(isColour(image.pixel(130, 100), LiveLayers::kOccupation, 30), squares);
        // Row 101 ends 1.5 px below the centre line and row 102 ends 2.5 px below. The occupation
        // must fill the first and be gone by row 103; the reservation fills the second and is gone
        // by row 104.
        QCOMPARE(isColour(image.pixel(130, 101), LiveLayers::kOccupation, 30), squares);
        // Each as wide as its stroke: the occupation narrower than the reservation.
        QVERIFY(isBackground(image.pixel(130, 103)));
        QVERIFY(isBackground(image.pixel(110, 104)));
        QVERIFY(isBackground(image.pixel(100, 110)));
    }

    void trains_data()
    {
        QTest::addColumn<bool>("positioned");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("dot");
        QTest::addColumn<bool>("label");
        QTest::newRow("unpositioned") << false << false << 1.0 << false << false;
        QTest::newRow("unpositioned selected") << false << true << 1.0 << false << false;
        QTest::newRow("other at 0.03") << true << false << 0.03 << true << true;
        // Between 0.025 and 0.03 the labels of the other trains come in, while their marks remain
        // at smaller scales. The selected train keeps its label at 0.02, where another train has
        // none.
        QTest::newRow("other at 0.025") << true << false << 0.025 << true << false;
        QTest::newRow("other at 0.02") << true << false << 0.02 << true << false;
        QTest::newRow("selected at 0.02") << true << true << 0.02 << true << true;
    }
    void trains()
    {
        QFETCH(bool, positioned);
        QFETCH(bool, selected);
        QFETCH(double, scale);
        QFETCH(bool, dot);
        QFETCH(bool, label);
        QVariantMap map = liveMap({node(1, 0, 0)});
        map.insert(QStringLiteral("trains"), QVariantList{train(42, 1, positioned, QStringLiteral("TER 8650"))});
        if (selected)
            map.insert(QStringLiteral("selectedTrainId"), idText(42));
        MapItem item;
        item.setSize(QSizeF(kItemSize));
        item.setSnapshotData(map);
        item.setCamera(cameraAt(scale));
        const QImage image = paintItem(item);
        const QColor colour = selected ? LiveLayers::kSelectedTrain : LiveLayers::kTrain;
        QCOMPARE(isColour(image.pixel(100, 100), colour, 2), dot);
        // A body 13 px long (18 for the selected train) laid along the track; the selected train
        // is ringed 14 px out.
        QCOMPARE(isColour(image.pixel(104, 100), colour, 2), dot);
        // Centred at 100.5, a 13 px body ends at 107 and an 18 px body at 109.5. Column 104 is
        // inside both, and column 107 only inside the selected train's.
        QCOMPARE(isColour(image.pixel(107, 100), colour, 2), dot && selected);
        QCOMPARE(isColour(image.pixel(114, 100), LiveLayers::kSelectedTrain, 40), dot && selected);
        if (dot && !selected)
            QVERIFY(isBackground(image.pixel(114, 100)));
        // The label belongs to the right of the mark and below it: bright pixels are expected in
        // that area and, by the next check, nowhere in the rows down to 100.
        QCOMPARE(countPixels(image, QRect(107, 101, 94, 32), isLabelLike) > 10, label);
        QCOMPARE(countPixels(image, QRect(0, 0, 201, 101), isLabelLike), 0);
    }

    void hoverTextEdges_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QString>("text");
        // Two areas: (10, 10)-(30, 30) and (25, 10)-(45, 30); the first one listed wins.
        QTest::newRow("left edge") << QPointF(10, 20) << QStringLiteral("un");
        QTest::newRow("just left of it") << QPointF(9.99, 20) << QString();
        QTest::newRow("top left corner") << QPointF(10, 10) << QStringLiteral("un");
        QTest::newRow("bottom edge") << QPointF(15, 30) << QStringLiteral("un");
        QTest::newRow("just below it") << QPointF(15, 30.01) << QString();
        QTest::newRow("overlap") << QPointF(27, 20) << QStringLiteral("un");
        QTest::newRow("right edge of the first") << QPointF(30, 20) << QStringLiteral("un");
        QTest::newRow("second only") << QPointF(30.01, 20) << QStringLiteral("deux");
        QTest::newRow("right edge of the second") << QPointF(45, 30) << QStringLiteral("deux");
        QTest::newRow("just right of it") << QPointF(45.01, 20) << QString();
    }
    void hoverTextEdges()
    {
        QFETCH(QPointF, point);
        QFETCH(QString, text);
        // Both areas are 20 px wide and overlap from x 25 to 30. At x 27 both contain the point
        // and the first in the list answers; at 30.01 only the second does. Edges belong to the
        // area on all four sides, and a point outside both gives an empty text.
        const std::vector<tarvo::HitRegion> regions{{QRectF(10, 10, 20, 20), QStringLiteral("un")},
                                                    {QRectF(25, 10, 20, 20), QStringLiteral("deux")}};
        QCOMPARE(tarvo::MapHitTest::signalTextAt(regions, point.x(), point.y()), text);
    }

    void hoverAreaOfADrawnSymbol_data()
    {
        QTest::addColumn<double>("dx"); // from the symbol's left edge, at mid-height
        QTest::addColumn<bool>("found");
        QTest::newRow("on the left edge") << 0.0 << true;
        // The area reaches 3 px past the symbol on each side, the limit included. The symbol spans
        // x 95.5 to 105.5, so 92.5 and 108.5 still find it, while 92.49 and 109.5 do not.
        QTest::newRow("3 px left") << -3.0 << true;
        QTest::newRow("3.01 px left") << -3.01 << false;
        QTest::newRow("4 px left") << -4.0 << false;
        QTest::newRow("3 px right of the right edge") << 13.0 << true;
        QTest::newRow("4 px right of the right edge") << 14.0 << false;
    }
    void hoverAreaOfADrawnSymbol()
    {
        QFETCH(double, dx);
        QFETCH(bool, found);
        QVariantMap map = liveMap({node(1, 0, 0)});
        map.insert(QStringLiteral("mapSignals"), QVariantList{maptest::signalEntry(0x51, 1)});
        MapItem item;
        item.setSize(QSizeF(kItemSize));
        item.setSnapshotData(map);
        item.setCamera(cameraAt(1));
        paintItem(item);
        // The "?" box is 10 x 12, centred over the node at (100.5, 100.5), 3 px above it.
        const double left = 100.5 - 5;
        const double middle = 100.5 - 3 - 6;
        const QString text = item.signalTextAt(left + dx, middle);
        QCOMPARE(!text.isEmpty(), found);
        if (found)
            QCOMPARE(text, QStringLiteral("Sens unique %1 | État indisponible").arg(idText(0x51)));
    }

    void trainLabel_data()
    {
        QTest::addColumn<QVariantMap>("train");
        QTest::addColumn<QString>("label");
        QVariantMap measured = train(1, 1, true, QStringLiteral("TER 880243"), 0.375);
        // The fraction is there to show rounding: 64.2 is written as 64.
        measured.insert(QStringLiteral("speed"), 64.2);
        measured.insert(QStringLiteral("speedAvailable"), true);
        QTest::newRow("measured speed") << measured << QStringLiteral("TER 880243 · 64 km/h");
        QVariantMap standing = measured;
        // Zero with `speedAvailable` still set means a train measured as standing, which reads
        // differently from a train without a measurement, as in the row after the next lines.
        standing.insert(QStringLiteral("speed"), 0.0);
        QTest::newRow("standing") << standing << QStringLiteral("TER 880243 · à l’arrêt");
        QVariantMap unmeasured = train(1, 1, true, QStringLiteral("Fret"), 1.0);
        QTest::newRow("not measured") << unmeasured << QStringLiteral("Fret · Vitesse non mesurée");
        QVariantMap byLine = measured;
        // Name, then line, then id: the first that is not empty opens the label. These rows empty
        // them one after another and keep the measured speed, so only the first half of the text
        // changes.
        byLine.insert(QStringLiteral("name"), QString());
        byLine.insert(QStringLiteral("line"), QStringLiteral("Ligne 4"));
        QTest::newRow("no name: its line") << byLine << QStringLiteral("Ligne 4 · 64 km/h");
        QVariantMap byId = byLine;
        byId.insert(QStringLiteral("line"), QString());
        QTest::newRow("no name, no line: its id") << byId << idText(1) + QStringLiteral(" · 64 km/h");
    }
    void trainLabel()
    {
        QFETCH(QVariantMap, train);
        QFETCH(QString, label);
        // Only a train table is given, without geometry: the text depends on the tables and not on
        // where the train is drawn. Note that the fetched `train` hides the helper of that name
        // within this function.
        const tarvo::LiveSnapshotPtr snapshot = tarvo::liveSnapshotFromMap({{QStringLiteral("trains"), QVariantList{train}}});
        QCOMPARE(LiveLayers::trainLabel(*snapshot, snapshot->trains->front()), label);
    }

    // A waiting train's label says why and how long, never a bare fraction.
    void waitingTrainLabel()
    {
        // Copied into a snapshot of its own that can be modified, because the moment and the waits
        // are set by hand here instead of coming through the map.
        auto snapshot = std::make_shared<tarvo::LiveSnapshot>(*tarvo::liveSnapshotFromMap(
            {{QStringLiteral("trains"),
              QVariantList{train(1, 1, true, QStringLiteral("TER 880243")), train(2, 1, true, QStringLiteral("IC 12"))}}}));
        snapshot->header.momentMs = 1'000'000;
        // 185 seconds before the moment: 3 x 60 + 5, with the seconds padded to two digits, "3 min
        // 05 s". The blocker is given by id and named in the text through the train table.
        const tarvo::TrainWait wait = occupiedBy(1, 2, 1'000'000 - 185'000);
        snapshot->waits = std::make_shared<const std::vector<tarvo::TrainWait>>(std::vector<tarvo::TrainWait>{wait});
        QCOMPARE(LiveLayers::trainLabel(*snapshot, (*snapshot->trains)[0]),
                 QStringLiteral("TER 880243 · Voie occupée par IC 12 · 3 min 05 s"));
        // Without a moment, no duration.
        snapshot->header.momentMs = 0;
        // A moment of 0 stands for none. Subtracting the start of the wait from it would give a
        // negative time, so the duration is left out and the reason stays.
        QCOMPARE(LiveLayers::trainLabel(*snapshot, (*snapshot->trains)[0]),
                 QStringLiteral("TER 880243 · Voie occupée par IC 12"));
        // Train 2 blocks but does not wait itself; its label must not take over the reason from
        // the entry that mentions it as the blocker.
        QVERIFY(!LiveLayers::trainLabel(*snapshot, (*snapshot->trains)[1]).contains(QStringLiteral("Voie")));
    }

    // The map keeps its trains and waits by id from one paint to the next: what a new snapshot
    // changes (the wait, the blocker's name, the moment, the train table) shows at the next paint,
    // and a table kept from the snapshot before keeps its text.
    void aTrainLabelFollowsEachNewSnapshot()
    {
        // At scale 0.02 the 3000 units are 60 px, which puts train 2 at x 160.5, away from the
        // point (100.5, 100.5) where train 1's text is asked for.
        QVariantMap map = liveMap({node(1, 0, 0), node(2, 3000, 0)});
        map.insert(QStringLiteral("trains"), QVariantList{train(1, 1, true, QStringLiteral("TER 880243")),
                                                          train(2, 2, true, QStringLiteral("IC 12"))});
        auto snapshot = std::make_shared<tarvo::LiveSnapshot>(*tarvo::liveSnapshotFromMap(map));
        snapshot->header.momentMs = 1'000'000;
        const tarvo::TrainWait wait = occupiedBy(1, 2, 1'000'000 - 185'000);
        snapshot->waits = std::make_shared<const std::vector<tarvo::TrainWait>>(std::vector<tarvo::TrainWait>{wait});

        // Below the scale of the other trains' labels, each train's label is its mark's hover text.
        MapItem item;
        item.setSize(QSizeF(kItemSize));
        item.setSnapshot(snapshot);
        item.setCamera(cameraAt(0.02));
        // Goes through the one long-lived `item`, so whatever it remembers from earlier snapshots
        // is in play. The paint between setting the snapshot and asking belongs to the sequence
        // under test.
        const auto shown = [&](const std::shared_ptr<tarvo::LiveSnapshot> &next) {
            item.setSnapshot(next);
            paintItem(item);
            return item.signalTextAt(100.5, 100.5);
        };
        QCOMPARE(shown(snapshot), QStringLiteral("TER 880243 · Voie occupée par IC 12 · 3 min 05 s"));

        // Ten seconds later, the same tables.
        auto later = std::make_shared<tarvo::LiveSnapshot>(*snapshot);
        // The copied snapshot shares its tables with the one before and differs only in the
        // moment. A text remembered per table would still say 05 instead of 15 seconds (195 s in
        // all).
        later->header.momentMs += 10'000;
        QCOMPARE(shown(later), QStringLiteral("TER 880243 · Voie occupée par IC 12 · 3 min 15 s"));

        // The blocker renamed in a new train table, the wait table kept.
        auto renamed = std::make_shared<tarvo::LiveSnapshot>(*later);
        // The tables are const and shared with the earlier snapshots, so a change is made in a
        // copy that becomes a new table. Editing in place would also alter `snapshot`, which is
        // shown again at the end.
        std::vector<tarvo::TrainEntry> trains = *later->trains;
        trains[1].name = QStringLiteral("IC 14");
        renamed->trains = std::make_shared<const std::vector<tarvo::TrainEntry>>(trains);
        // Train 1's own entry and its wait are both unchanged; its text still has to follow the
        // other train's new name.
        QCOMPARE(shown(renamed), QStringLiteral("TER 880243 · Voie occupée par IC 14 · 3 min 15 s"));

        // Another wait in a new wait table, the train table kept.
        auto atSignal = std::make_shared<tarvo::LiveSnapshot>(*renamed);
        tarvo::TrainWait signalWait = wait;
        signalWait.cause = tarvo::WaitCause::AtSignal;
        // This cause involves no other train, so the id is cleared. The start of the wait is kept,
        // and with it the 3 min 15 s.
        signalWait.blockerTrain = 0;
        atSignal->waits = std::make_shared<const std::vector<tarvo::TrainWait>>(std::vector<tarvo::TrainWait>{signalWait});
        QCOMPARE(shown(atSignal), QStringLiteral("TER 880243 · Arrêt au signal · 3 min 15 s"));

        // Running again: no wait left.
        auto running = std::make_shared<tarvo::LiveSnapshot>(*atSignal);
        running->waits = tarvo::emptyLiveTable<tarvo::TrainWait>();
        // Without a wait the label returns to the speed, and these trains were given no
        // measurement.
        QCOMPARE(shown(running), QStringLiteral("TER 880243 · Vitesse non mesurée"));

        // Back to the first snapshot, its tables still held by it: its own words again.
        QCOMPARE(shown(snapshot), QStringLiteral("TER 880243 · Voie occupée par IC 12 · 3 min 05 s"));
    }

    // A placed label's box is as wide as its text, in the snapshot painted: the layers' memory,
    // kept across paints, measures a label again when its words change.
    void aLabelBoxFollowsItsText()
    {
        QVariantMap map = liveMap({node(1, 0, 0)});
        map.insert(QStringLiteral("trains"), QVariantList{train(1, 1, true, QStringLiteral("TER 880243"))});
        auto running = std::make_shared<tarvo::LiveSnapshot>(*tarvo::liveSnapshotFromMap(map));
        auto waiting = std::make_shared<tarvo::LiveSnapshot>(*running);
        waiting->header.momentMs = 1'000'000;
        const tarvo::TrainWait wait = occupiedBy(1, 77, 1'000'000 - 185'000);
        waiting->waits = std::make_shared<const std::vector<tarvo::TrainWait>>(std::vector<tarvo::TrainWait>{wait});
        // Must be the same family and point size as the layers use for labels, otherwise the
        // widths compared below come from different fonts.
        QFont font(tarvo::MapPalette::standard().fontFamily);
        font.setPointSize(LiveLayers::kLabelPointSize);
        const QFontMetricsF metrics(font);

        // Lives outside the loop while each pass builds a new LiveLayers around it, which is what
        // happens from one paint to the next.
        LiveLayers::Memory memory;
        QImage image(kItemSize, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        const MapCamera camera = cameraAt(1);
        // The third pass returns to the first snapshot's words after longer ones, so a width kept
        // from the waiting label would show here.
        for (const auto &snapshot : {running, waiting, running}) {
            LiveLayers live(painter, *snapshot, camera, QSizeF(kItemSize), tarvo::MapPalette::standard(), &memory);
            // A new grid each time: a label placed in an earlier pass must not take the room of
            // this one.
            tarvo::LabelGrid grid{QSizeF(kItemSize)};
            live.placeTrainLabels(grid, false);
            const LiveLayers::PlacedLabel label = live.trainLabelsPlaced().value(0);
            QVERIFY(label.shown);
            QCOMPARE(label.text, LiveLayers::trainLabel(*snapshot, snapshot->trains->front()));
            QCOMPARE(label.rect.width(), metrics.horizontalAdvance(label.text));
        }
    }

    // Trains of a stale map stay at their places, dimmed, labels included; the item says so.
    void trainsOfAStaleMapAreDimmed()
    {
        QVariantMap map = liveMap({node(1, 0, 0)});
        map.insert(QStringLiteral("trains"), QVariantList{train(42, 1, true, QStringLiteral("TER 8650"))});
        MapItem item;
        item.setSize(QSizeF(kItemSize));
        item.setSnapshotData(map);
        item.setCamera(cameraAt(1));
        QVERIFY(!item.isStale());
        const QImage live = paintItem(item);
        QVERIFY(isColour(live.pixel(100, 100), LiveLayers::kTrain, 2));
        const int bright = countPixels(live, QRect(107, 101, 94, 32), isLabelLike);
        QVERIFY(bright > 10);

        // Created after the first snapshot was set, so the count covers only the changes from here
        // on. Usage and path turn stale together and must give one signal, not two.
        QSignalSpy staleChanged(&item, &MapItem::staleChanged);
        map.insert(QStringLiteral("usageStale"), true);
        map.insert(QStringLiteral("pathStale"), true);
        item.setSnapshotData(map);
        QVERIFY(item.isStale());
        QCOMPARE(staleChanged.size(), 1);
        const QImage stale = paintItem(item);
        const QColor bg = BaseLayer::kBackground;
        // A mark drawn at opacity k over the background gives k x mark + (1 - k) x background in
        // each channel. If k were 0.4, a channel of 200 over 10 would become 86. The tolerance of
        // 3 below absorbs rounding.
        const double k = LiveLayers::kStaleOpacity;
        const QColor dimmed(qRound(k * LiveLayers::kTrain.red() + (1 - k) * bg.red()),
                            qRound(k * LiveLayers::kTrain.green() + (1 - k) * bg.green()),
                            qRound(k * LiveLayers::kTrain.blue() + (1 - k) * bg.blue()));
        QVERIFY(isColour(stale.pixel(100, 100), dimmed, 3));
        // Dimmed text falls under the brightness isLabelLike asks for, so this count drops to 0;
        // the next check makes sure the label is still there, only darker.
        QCOMPARE(countPixels(stale, QRect(107, 101, 94, 32), isLabelLike), 0);
        QVERIFY(countPixels(stale, QRect(107, 101, 94, 32), [](QRgb p) { return !isBackground(p); }) > 10);

        // The next live map is drawn bright again.
        map.insert(QStringLiteral("usageStale"), false);
        map.insert(QStringLiteral("pathStale"), false);
        item.setSnapshotData(map);
        QVERIFY(!item.isStale());
        QCOMPARE(staleChanged.size(), 2);
        QVERIFY(isColour(paintItem(item).pixel(100, 100), LiveLayers::kTrain, 2));
    }

    // Markers are drawn from the nodes in view only, each node once, however many entries name it.
    void usageMarkersVisitOnlyTheNodesInView()
    {
        // A grid of 10 x 10 nodes, 100 units apart, with ids 1 to 100 row by row; `i / 10` is an
        // integer division giving the row.
        std::vector<tarvo::GeometryNode> nodes;
        for (int i = 0; i < 100; ++i)
            nodes.push_back(node(1 + i, (i % 10) * 100.0, (i / 10) * 100.0));
        QVariantList entries;
        // Every seventh node from 0 to 98 makes 15 nodes, each named 2000 times: 30,000 entries
        // that the index has to reduce to 15.
        for (int round = 0; round < 2000; ++round)
            for (int i = 0; i < 100; i += 7)
                entries.append(maptest::usage(5, 1 + i));
        entries.append(maptest::usage(5, 999)); // no such node
        const tarvo::LiveSnapshotPtr snapshot = tarvo::liveSnapshotFromMap(
            {{QStringLiteral("mapGeometry"), geometryBytes(nodes)}, {QStringLiteral("mapOccupations"), entries}});
        const tarvo::NetworkGeometry &geometry = *snapshot->geometry;
        tarvo::UsageMarkerIndex index;
        index.update(snapshot->occupations, snapshot->geometry);
        QCOMPARE(index.size(), std::size_t(15));

        // Scale 1 around world (0..200, 0..200): nodes 1, 2, 11, 12... within 20 px of the item.
        const MapCamera camera = cameraAt(1, 100, -100);
        std::vector<QPointF> drawn;
        // Two of the marked nodes qualify: i = 0, drawn at (0.5, 200.5), and i = 21 at world (100,
        // 200), drawn at (100.5, 0.5). The margin of 20 px extends the 201 px item to the range
        // -20 to 221.
        index.forEachInView(geometry, camera, kItemSize, 20, [&](QPointF p) { drawn.push_back(p); });
        std::vector<QPointF> expected;
        for (int i = 0; i < 100; i += 7) {
            const QPointF p = camera.worldToScreen(nodes[std::size_t(i)], kItemSize);
            if (p.x() > -20 && p.x() < 221 && p.y() > -20 && p.y() < 221)
                expected.push_back(p);
        }
        QVERIFY(!expected.empty());
        // Orders by x, then by y, so that the comparison does not depend on the order in which the
        // index visits its nodes.
        const auto byPlace = [](QPointF a, QPointF b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); };
        std::sort(drawn.begin(), drawn.end(), byPlace);
        std::sort(expected.begin(), expected.end(), byPlace);
        QCOMPARE(drawn, expected);

        // Far away: nothing is visited.
        int far = 0;
        index.forEachInView(geometry, cameraAt(1, 50000, 50000), kItemSize, 20, [&](QPointF) { ++far; });
        QCOMPARE(far, 0);
        // Overview: all fifteen nodes on one pixel, each drawn while they are few.
        int overview = 0;
        // The grid is 900 units wide, 0.9 px at this scale, so the nodes fall between 100.05 and
        // 100.95. Fifteen is too few for merging by pixel to set in.
        index.forEachInView(geometry, cameraAt(0.001, 450, -450), kItemSize, 20, [&](QPointF) { ++overview; });
        QCOMPARE(overview, 15);
    }

    // Beyond the exact count, one marker per pixel: what a repaint draws is bounded by the item.
    void manyMarkersDrawOncePerPixel()
    {
        const int side = 200; // 40,000 nodes, 1 world unit apart
        std::vector<tarvo::GeometryNode> nodes;
        QVariantList entries;
        for (int i = 0; i < side * side; ++i) {
            nodes.push_back(node(1 + i, i % side, i / side));
            entries.append(maptest::usage(5, 1 + i));
        }
        // A precondition of the test: with no more nodes than this limit the index would visit
        // each one exactly, and the merging would go untested.
        QVERIFY(std::size_t(nodes.size()) > tarvo::UsageMarkerIndex::kExactUpTo);
        const tarvo::LiveSnapshotPtr snapshot = tarvo::liveSnapshotFromMap(
            {{QStringLiteral("mapGeometry"), geometryBytes(nodes)}, {QStringLiteral("mapOccupations"), entries}});
        const tarvo::NetworkGeometry &geometry = *snapshot->geometry;
        tarvo::UsageMarkerIndex index;
        index.update(snapshot->occupations, snapshot->geometry);
        // Merging belongs to the visit, not to the index, which still holds every node: at a
        // closer scale each may need its own marker.
        QCOMPARE(index.size(), nodes.size());
        // Scale 0.1: ten nodes per pixel each way, 20 x 20 pixels.
        QSet<QPair<int, int>> pixels;
        int calls = 0;
        // Adding the margin makes the coordinates positive before the cast. `int()` cuts towards
        // zero, so without it -0.5 and 0.5 would both count as pixel 0.
        index.forEachInView(geometry, cameraAt(0.1, 100, -100), kItemSize, 20, [&](QPointF p) {
            ++calls;
            pixels.insert({int(p.x() + 20), int(p.y() + 20)});
        });
        QCOMPARE(calls, int(pixels.size()));
        // 199 units at 0.1 span 19.9 px, which touch 20 or 21 pixels each way depending on where
        // they start: 400 to 441 markers in place of 40,000.
        QVERIFY(calls >= 400 && calls <= 441);
    }
};

// Creates the application object that fonts and text drawing rely on, then runs the slots. The moc
// output is included after it because the Q_OBJECT class is declared in a source file, not in a
// header.
QTEST_MAIN(TestMapRendering)
#include "tst_maprendering.moc"
