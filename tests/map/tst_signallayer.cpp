// The signal layer painted into an image with anchors from a plain table: symbol sizes and
// placement, grouping into badges (and its order), the anchor margin, hover texts and areas, and
// what ends up in the pixels.
#include "MapTestData.h"
#include "live/LiveDataMap.h"
#include "live/NetworkGeometry.h"
#include "map/SignalEntryCache.h"
#include "map/SignalGrouping.h"
#include "map/SignalLayer.h"
#include "map/SignalStackIndex.h"
#include "map/SignalStacks.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include <sys/stat.h>

using tarvo::HitRegion;
using tarvo::SignalGrouping;
using tarvo::SignalLayer;
using tarvo::TextureCache;

namespace {

// Tests compare pixels with these for exact equality, so both are opaque and the second must equal
// the fill SignalLayer paints inside "?" boxes and badges. A pixel that differs from kBackground
// has been touched by the layer.
constexpr QRgb kBackground = 0xff000000;
constexpr QRgb kBoxFill = 0xff242a28;

// Signal S<n> has the id kFirstSignal + n; the n-th signal added without a track has the track
// kFirstTrack + n.
constexpr std::uint64_t kFirstSignal = 0x5000;
constexpr std::uint64_t kFirstTrack = 0x7000;
constexpr auto kPath = std::int32_t(tarvo::SignalKind::Path); // "Chemin": a one-word kind

struct Signal {
    std::uint64_t id = 0; // 0: S<n>
    std::uint64_t track = 0; // 0: a track of its own
    std::int32_t kind = kPath;
    bool stateAvailable = true;
    QString texturePath = {};
    bool balise = false;
    int direction = 1;
    QString specificState = {};
    int textureState = 0;
    double fraction = 0.5;
};

tarvo::LiveSignal liveSignalOf(const Signal &signal)
{
    tarvo::LiveSignal live;
    live.id = signal.id;
    live.track = signal.track;
    live.kind = signal.balise ? std::int32_t(tarvo::SignalKind::Balise) : signal.kind;
    live.fraction = signal.fraction;
    live.direction = signal.direction;
    live.stateAvailable = signal.stateAvailable;
    live.nativeState = signal.textureState;
    live.specificState = signal.specificState;
    live.texturePath = signal.texturePath;
    return live;
}

// "S<n>" for the id text of signal S<n>, the text itself otherwise.
QString shortId(const QString &idText)
{
    bool ok = false;
    const std::uint64_t id = idText.toULongLong(&ok, 16);
    return ok && id >= kFirstSignal && id < kFirstSignal + 100000 ? QStringLiteral("S%1").arg(id - kFirstSignal)
                                                                  : idText;
}

// Signals and where their tracks' nodes are drawn.
struct Scene {
    QHash<std::uint64_t, QPointF> anchors;
    std::vector<tarvo::LiveSignal> signalList;
    bool statesForgotten = false;

    // Signal S<n> on a track of its own (unless it names one) anchored at `anchor`.
    void add(Signal signal, QPointF anchor)
    {
        if (signal.track == 0)
            signal.track = kFirstTrack + signalList.size();
        if (signal.id == 0)
            signal.id = kFirstSignal + signalList.size();
        anchors.insert(signal.track, anchor);
        signalList.push_back(liveSignalOf(signal));
    }
    void addUnknown(QPointF anchor) { add(Signal{.stateAvailable = false}, anchor); }
    // The signals of a live data map's `mapSignals`, as the map's face reads them.
    void addFromMap(const QVariantList &mapSignals)
    {
        const tarvo::LiveSnapshotPtr read = tarvo::liveSnapshotFromMap({{QStringLiteral("mapSignals"), mapSignals}});
        signalList.insert(signalList.end(), read->signalTable->begin(), read->signalTable->end());
    }
    tarvo::LiveSnapshot snapshot() const
    {
        tarvo::LiveSnapshot snapshot;
        snapshot.signalTable = std::make_shared<const std::vector<tarvo::LiveSignal>>(signalList);
        snapshot.header.signalStatesForgotten = statesForgotten;
        return snapshot;
    }
    tarvo::SignalLayer::AnchorLookup lookup() const
    {
        return [anchors = anchors](const tarvo::LiveSignal &signal) -> std::optional<QPointF> {
            const auto found = anchors.constFind(signal.track);
            if (found == anchors.constEnd())
                return std::nullopt;
            return *found;
        };
    }
};

// The result of one paint: the pixels, and the hover areas in the order the layer reported them,
// which several tests check by index.
struct Painted {
    QImage image;
    std::vector<HitRegion> regions;
};

// Waits until the images of `paths` that were asked for are decoded (or failed).
void waitForImages(const TextureCache &textures, const QStringList &paths)
{
    // qWaitFor goes on processing events while it polls, so work that needs the event loop can
    // finish. A failed decode also ends the wait, since only the pending state is tested. After 20
    // s the whole run is aborted instead of letting later checks fail for an unclear reason.
    if (!QTest::qWaitFor([&] { return std::none_of(paths.begin(), paths.end(), [&](const QString &path) { return textures.isPending(path); }); },
                         20000))
        qFatal("images not decoded");
}

QStringList texturePaths(const std::vector<tarvo::LiveSignal> &signalList)
{
    QStringList paths;
    for (const tarvo::LiveSignal &signal : signalList)
        paths << signal.texturePath;
    return paths;
}

// Declared ahead because paintScene() below calls it before its definition.
Painted paintSceneOnce(const Scene &scene, TextureCache &textures, double viewScale, double signalSize, QSize size);

// The scene as it shows once the images it asks for are decoded: painted, and painted again when
// it names images, which the first paint may have had to show as "?" boxes while they were read.
Painted paintScene(const Scene &scene, TextureCache &textures, double viewScale = 0.2, double signalSize = 20,
                   QSize size = QSize(400, 300))
{
    Painted painted = paintSceneOnce(scene, textures, viewScale, signalSize, size);
    const QStringList paths = texturePaths(scene.signalList);
    if (std::all_of(paths.begin(), paths.end(), [](const QString &path) { return path.isEmpty(); }))
        return painted;
    waitForImages(textures, paths);
    return paintSceneOnce(scene, textures, viewScale, signalSize, size);
}

Painted paintSceneOnce(const Scene &scene, TextureCache &textures, double viewScale, double signalSize, QSize size)
{
    Painted painted;
    painted.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    painted.image.fill(kBackground);
    // Stale areas from an earlier paint must go.
    painted.regions.push_back({QRectF(0, 0, 5000, 5000), QStringLiteral("stale")});
    QPainter painter(&painted.image);
    painter.setRenderHint(QPainter::Antialiasing);
    SignalLayer::paint(painter, scene.snapshot(), scene.lookup(), QSizeF(size), viewScale, signalSize, textures,
                       painted.regions);
    return painted;
}

// For tests that do not look at the cache. Each call starts with an empty one, so images are
// decoded anew, and the image keeps the default 400 x 300.
Painted paintScene(const Scene &scene, double viewScale = 0.2, double signalSize = 20)
{
    TextureCache textures;
    return paintScene(scene, textures, viewScale, signalSize);
}

// The symbol's own rectangle behind a single signal's hover area.
QRectF symbolOf(const HitRegion &region) { return region.rect.adjusted(3, 3, -3, -3); }

// Writes a single-colour image and returns the path, so that the call can sit inside an
// initialiser. PNG is lossless, which lets tests compare the painted colour exactly. An existing
// file is overwritten; imageComesFromCacheOncePerPath uses this to change a file behind the cache.
QString writeImage(const QString &path, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    if (!image.save(path, "PNG"))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Keeps the order of the areas, so comparing two such lists checks the order of groups and singles
// as well as their texts.
QStringList regionTexts(const std::vector<HitRegion> &regions)
{
    QStringList texts;
    for (const HitRegion &region : regions)
        texts << region.text;
    return texts;
}

// The grouping exactly as the map draws it, written the plain way: a hash map of cells, each with
// the sprites listed in it so far.
std::vector<std::vector<quint32>> referenceGroups(const std::vector<QRectF> &rects)
{
    const auto count = quint32(rects.size());
    std::vector<quint32> parent(count);
    // Union-find: each sprite begins as its own group, and a root is the index that is its own
    // parent.
    for (quint32 i = 0; i < count; ++i)
        parent[i] = i;
    // Follows parents to the root and halves the path on the way. The shortening changes no root,
    // so it cannot affect which representative a group ends up with.
    auto find = [&](quint32 x) {
        while (parent[x] != x) {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    };
    // Growing each rectangle by 1 px per side makes sprites less than 2 px apart overlap. Boxes at
    // x 95..105 and 106..116 grow to 94..106 and 105..117 and overlap; with the second at 107..117
    // the grown edges only touch at 106.
    auto grown = [&](quint32 i) { return rects[i].adjusted(-1, -1, 1, 1); };
    // Keyed by row, then column, of 64 px cells. A sprite is listed in each cell that its grown
    // rectangle reaches.
    QHash<QPair<qint64, qint64>, std::vector<quint32>> cells;
    for (quint32 i = 0; i < count; ++i) {
        const QRectF a = grown(i);
        // Floor, not a cast, because coordinates may be negative: -10 / 64 belongs to cell -1,
        // while truncation would put it in cell 0 with the positive ones. The last cell is
        // inclusive, so a rectangle ending exactly at 64 is listed in cell 1 as well.
        const auto firstRow = qint64(std::floor(a.top() / 64)), lastRow = qint64(std::floor((a.top() + a.height()) / 64));
        const auto firstColumn = qint64(std::floor(a.left() / 64)),
                   lastColumn = qint64(std::floor((a.left() + a.width()) / 64));
        // The visiting order is part of the expected result: rows outside, columns inside, then
        // listing order within a cell. It decides which neighbour a sprite joins last, hence the
        // representative and the place of the group in the output.
        for (qint64 row = firstRow; row <= lastRow; ++row) {
            for (qint64 column = firstColumn; column <= lastColumn; ++column) {
                std::vector<quint32> &listed = cells[{row, column}];
                // Only earlier sprites are in the list, so j < i here. A pair sharing several
                // cells is met again in each, but joining two sprites that already have the same
                // root changes nothing.
                for (const quint32 j : listed) {
                    const QRectF b = grown(j);
                    // Strict comparisons: grown rectangles that merely share an edge do not count
                    // as overlapping, so a gap of exactly 2 px keeps two sprites apart.
                    if (a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom()) {
                        // The root of the later sprite is hung under the root of the earlier one,
                        // never the other way round. When i then meets another group, its whole
                        // group moves under that one's root, so the group met last provides the
                        // representative. Joining by size or by smallest index would give the same
                        // members but another order.
                        const quint32 representativeOfJ = find(j);
                        parent[find(i)] = representativeOfJ;
                    }
                }
                // Listed only after the comparisons, so that a sprite is not compared with itself.
                listed.push_back(i);
            }
        }
    }
    // An ordered map, so the groups come out by ascending index of their representative. Members
    // are added by ascending index, so the first member need not be the representative.
    std::map<quint32, std::vector<quint32>> byRepresentative;
    for (quint32 i = 0; i < count; ++i)
        byRepresentative[find(i)].push_back(i);
    std::vector<std::vector<quint32>> groups;
    for (auto &[representative, members] : byRepresentative)
        groups.push_back(members);
    return groups;
}

// Copies the members out of the grouping, so the result can be compared with referenceGroups() as
// a whole: membership, order inside each group, and order of the groups.
std::vector<std::vector<quint32>> groupsOf(SignalGrouping &grouping)
{
    std::vector<std::vector<quint32>> groups;
    for (qsizetype g = 0; g < grouping.groupCount(); ++g) {
        const auto members = grouping.members(g);
        groups.emplace_back(members.begin(), members.end());
    }
    return groups;
}

} // namespace

Q_DECLARE_METATYPE(tarvo::LiveSignal)

class TestSignalLayer : public QObject
{
    Q_OBJECT

private slots:
    void effectiveSize_data();
    void effectiveSize();
    void imageSymbolSizeAndPlacement_data();
    void imageSymbolSizeAndPlacement();
    void unknownBoxIgnoresZoom_data();
    void unknownBoxIgnoresZoom();
    void grouping_data();
    void grouping();
    void groupOrderFollowsRepresentatives_data();
    void groupOrderFollowsRepresentatives();
    void groupingMatchesPlainGrid_data();
    void groupingMatchesPlainGrid();
    void badgeHoverText_data();
    void badgeHoverText();
    void badgeSummaryByKindName_data();
    void badgeSummaryByKindName();
    void anchorMargin_data();
    void anchorMargin();
    void hoverText_data();
    void hoverText();
    void hoverAreaReachesThreePixels_data();
    void hoverAreaReachesThreePixels();
    void imageComesFromCacheOncePerPath();
    void stateUnavailableShowsBoxWithoutDecoding();
    void failedDecodeDrawsUnknownBox();
    void imagePixels();
    void imagesAreFilteredWhenScaled();
    void unknownBoxPixels();
    void badgePixelsHideMembers();
    void nonMapEntriesAndMissingKeys();
    void keysBeyondTheUsualSet();
    void pathsWithTheSameTextButNotShared();
    void sharedAnchorSideBySide_data();
    void sharedAnchorSideBySide();
    void sharedAnchorLeaderLinesEndAtTheNode();
    void stacksNearAViewAsAPassOverAll_data();
    void stacksNearAViewAsAPassOverAll();
    void stackedSignalsOnlyOnScreenAreCollected_data();
    void stackedSignalsOnlyOnScreenAreCollected();
    void badgeWideEnoughForItsNumber_data();
    void badgeWideEnoughForItsNumber();
    void panKeepsGroups_data();
    void panKeepsGroups();
    void imagesShownOnceDecoded();
    void groupsStayNearTheirSignals_data();
    void groupsStayNearTheirSignals();
    void crowdedViewsLeaveSignalsOut();
};

// The rows fit s = sqrt(20 * viewScale), limited to 0.4..1 and multiplied by the signal size. For
// 0.0125 that is sqrt(0.25) = 0.5, so 20 becomes 10; for 0.002 it is 0.2, raised to 0.4, so 20
// becomes 8. The names give s before the limits apply.
void TestSignalLayer::effectiveSize_data()
{
    QTest::addColumn<double>("signalSize");
    QTest::addColumn<double>("viewScale");
    QTest::addColumn<double>("expected");
    QTest::newRow("s=2: full size") << 20.0 << 0.2 << 20.0;
    QTest::newRow("s=1 exactly: full size") << 20.0 << 0.05 << 20.0;
    QTest::newRow("s=0.5: half") << 20.0 << 0.0125 << 10.0;
    QTest::newRow("s=0.2: 40 %") << 20.0 << 0.002 << 8.0;
    QTest::newRow("s=0.4 exactly: 40 %") << 20.0 << 0.008 << 8.0;
    QTest::newRow("size 8 at 0.002") << 8.0 << 0.002 << 3.2;
    QTest::newRow("size 48 at 0.0125") << 48.0 << 0.0125 << 24.0;
    QTest::newRow("tiny scale") << 20.0 << 1e-7 << 8.0;
}

void TestSignalLayer::effectiveSize()
{
    QFETCH(double, signalSize);
    QFETCH(double, viewScale);
    QFETCH(double, expected);
    // A tolerance instead of equality, because values such as 0.008 and 0.4 have no exact binary
    // form.
    QVERIFY2(qAbs(SignalLayer::effectiveSize(signalSize, viewScale) - expected) < 1e-9,
             qPrintable(QString::number(SignalLayer::effectiveSize(signalSize, viewScale))));
}

// An image keeps its proportions and is fitted into a square box whose side is the effective size
// cut to whole pixels, centred on the node with a 3 px gap. 40 x 80 in a box of 20 gives 10 x 20:
// x = 200 - 5 = 195, bottom edge 150 - 3 = 147, so top = 127.
void TestSignalLayer::imageSymbolSizeAndPlacement_data()
{
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<double>("signalSize");
    QTest::addColumn<double>("viewScale");
    QTest::addColumn<bool>("balise");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QRectF>("expected"); // anchor at (200, 150)

    QTest::newRow("40x80 at 20: above") << QSize(40, 80) << 20.0 << 0.2 << false << 1 << QRectF(195, 127, 10, 20);
    QTest::newRow("direction 0 stands above") << QSize(40, 80) << 20.0 << 0.2 << false << 0 << QRectF(195, 127, 10, 20);
    // Below the node the gap counts from the top edge: 150 + 3 = 153. Either a balise or a
    // negative direction leads here.
    QTest::newRow("balise hangs below") << QSize(40, 80) << 20.0 << 0.2 << true << 1 << QRectF(195, 153, 10, 20);
    QTest::newRow("negative direction hangs below") << QSize(40, 80) << 20.0 << 0.2 << false << -1
                                                    << QRectF(195, 153, 10, 20);
    // The width fills the box: 80 x 20 becomes 20 x 5, and the bottom edge stays at 147, so the
    // top is 142.
    QTest::newRow("wide image") << QSize(80, 20) << 20.0 << 0.2 << false << 1 << QRectF(190, 142, 20, 5);
    QTest::newRow("square at s=0.5") << QSize(50, 50) << 20.0 << 0.0125 << false << 1 << QRectF(195, 137, 10, 10);
    QTest::newRow("square at s=0.2") << QSize(50, 50) << 20.0 << 0.002 << false << 1 << QRectF(196, 139, 8, 8);
    // 21 at s = 0.5 is 10.5. Rounding up would give an 11 px box, so this row tells truncation
    // from rounding.
    QTest::newRow("box truncated: 10.5 gives 10") << QSize(50, 50) << 21.0 << 0.0125 << false << 1
                                                   << QRectF(195, 137, 10, 10);
    // 8 * 0.4 = 3.2, which is under the least box of 4 px; the minimum replaces it rather than the
    // truncated 3.
    QTest::newRow("size 8 at 0.002: 4 px box") << QSize(50, 50) << 8.0 << 0.002 << false << 1
                                               << QRectF(198, 143, 4, 4);
    QTest::newRow("largest size") << QSize(30, 30) << 48.0 << 1.0 << false << 1 << QRectF(176, 99, 48, 48);
    // The item never passes these; the layer still draws something sane.
    QTest::newRow("absurd size capped") << QSize(30, 30) << 1e6 << 1.0 << false << 1 << QRectF(72, -109, 256, 256);
    // A size that is not a number ends up at the same 4 px minimum, while the huge size in the row
    // above stops at 256 px.
    QTest::newRow("size not a number") << QSize(30, 30) << qQNaN() << 1.0 << false << 1 << QRectF(198, 143, 4, 4);
}

void TestSignalLayer::imageSymbolSizeAndPlacement()
{
    QFETCH(QSize, imageSize);
    QFETCH(double, signalSize);
    QFETCH(double, viewScale);
    QFETCH(bool, balise);
    QFETCH(int, direction);
    QFETCH(QRectF, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Scene scene;
    scene.add(Signal{.texturePath = writeImage(dir.filePath("a.png"), imageSize, Qt::red),
                     .balise = balise,
                     .direction = direction},
              QPointF(200, 150));
    const Painted painted = paintScene(scene, viewScale, signalSize);
    QCOMPARE(painted.regions.size(), 1u);
    QCOMPARE(symbolOf(painted.regions[0]), expected);
}

// The image rows shrink with the view scale; these do not. Size 20 at 0.002 would give an 8 px
// image box, yet the "?" box stays 10 x 12.
void TestSignalLayer::unknownBoxIgnoresZoom_data()
{
    QTest::addColumn<double>("signalSize");
    QTest::addColumn<double>("viewScale");
    QTest::addColumn<bool>("balise");
    QTest::newRow("full size") << 20.0 << 0.2 << false;
    QTest::newRow("overview") << 20.0 << 0.002 << false;
    QTest::newRow("largest size") << 48.0 << 1.0 << false;
    QTest::newRow("balise at overview") << 8.0 << 0.002 << true;
}

void TestSignalLayer::unknownBoxIgnoresZoom()
{
    QFETCH(double, signalSize);
    QFETCH(double, viewScale);
    QFETCH(bool, balise);
    Scene scene;
    scene.add(Signal{.stateAvailable = false, .balise = balise}, QPointF(100, 100));
    const Painted painted = paintScene(scene, viewScale, signalSize);
    QCOMPARE(painted.regions.size(), 1u);
    // Same 3 px gap as for images: standing above it ends at y = 97, hanging below it starts at
    // 103.
    QCOMPARE(symbolOf(painted.regions[0]), balise ? QRectF(95, 103, 10, 12) : QRectF(95, 85, 10, 12));
}

// Boxes are 10 wide and 12 high, so anchors 11 apart in x or 13 apart in y leave a gap of 1 px,
// which still groups; one pixel more separates them. Each anchor is a track of its own, which is
// why even identical points form a badge here instead of a row side by side.
void TestSignalLayer::grouping_data()
{
    QTest::addColumn<QList<QPointF>>("anchors"); // of "?" boxes, 10 x 12 standing above
    QTest::addColumn<QStringList>("expected");   // per hit region: the badge number or the single's id

    QTest::newRow("1 px apart: badge") << QList<QPointF>{{100, 100}, {111, 100}} << QStringList{"2"};
    QTest::newRow("2 px apart: separate") << QList<QPointF>{{100, 100}, {112, 100}} << QStringList{"S0", "S1"};
    QTest::newRow("1 px apart vertically") << QList<QPointF>{{100, 100}, {100, 113}} << QStringList{"2"};
    QTest::newRow("2 px apart vertically") << QList<QPointF>{{100, 100}, {100, 114}} << QStringList{"S0", "S1"};
    QTest::newRow("diagonal, 1 px apart both ways") << QList<QPointF>{{100, 100}, {111, 113}} << QStringList{"2"};
    // The grown boxes overlap in y but only touch in x. Both axes must overlap for a pair to join.
    QTest::newRow("diagonal, 2 px apart one way") << QList<QPointF>{{100, 100}, {112, 113}}
                                                  << QStringList{"S0", "S1"};
    // The first and third boxes, 95..105 and 113..123, do not meet. They share a badge only
    // through the middle one, so grouping is transitive.
    QTest::newRow("chain of three") << QList<QPointF>{{100, 100}, {109, 100}, {118, 100}} << QStringList{"3"};
    // The boxes cover 50..60, 59..69 and 68..78, on both sides of the cell border at x = 64. The
    // middle one is listed in both cells and links the outer two.
    QTest::newRow("chain across a cell edge") << QList<QPointF>{{55, 100}, {64, 100}, {73, 100}}
                                              << QStringList{"3"};
    // S2 joins S0, whose index 0 represents the pair, so the badge comes before S1 although its
    // last member has a higher index.
    QTest::newRow("pair and single") << QList<QPointF>{{100, 100}, {300, 100}, {105, 100}}
                                     << QStringList{"2", "S1"};
    QTest::newRow("same spot") << QList<QPointF>{{100, 100}, {100, 100}, {100, 100}, {100, 100}}
                               << QStringList{"4"};
}

void TestSignalLayer::grouping()
{
    QFETCH(QList<QPointF>, anchors);
    QFETCH(QStringList, expected);
    Scene scene;
    for (const QPointF &anchor : anchors)
        scene.addUnknown(anchor);
    const Painted painted = paintScene(scene);
    QStringList found;
    for (const HitRegion &region : painted.regions) {
        if (region.text.contains(QStringLiteral("signaux regroupés")))
            found << region.text.section(u' ', 0, 0);
        else
            found << shortId(region.text.section(u' ', 1, 1));
    }
    QCOMPARE(found, expected);
}

// Grouped areas are ordered by the representative's index, and the representative is that of the
// neighbour joined last. S1 stands alone in each row as the fixed point: the badge comes before it
// when S0 represents the group and after it when S2 does.
void TestSignalLayer::groupOrderFollowsRepresentatives_data()
{
    QTest::addColumn<QList<QPointF>>("anchors");
    QTest::addColumn<QStringList>("expected");

    // S3 bridges S0 (its left cell) and S2 (its right cell). It joins S0 first, then S2, whose
    // representative becomes the group's: the badge comes after the single S1.
    QTest::newRow("bridge joins the later sprite last")
        << QList<QPointF>{{55, 100}, {300, 100}, {71, 100}, {63, 100}} << QStringList{"S1", "3"};
    // Mirrored: the cell on the left now holds S2 and is visited first, so S0's representative wins
    // and the badge comes first, although S2 is the nearer index in listing order.
    QTest::newRow("left cell visited first")
        << QList<QPointF>{{71, 100}, {300, 100}, {55, 100}, {63, 100}} << QStringList{"3", "S1"};
    // The same across a row edge: rows are visited before columns.
    QTest::newRow("upper cell visited first")
        << QList<QPointF>{{100, 90}, {300, 100}, {100, 65}, {100, 77}} << QStringList{"3", "S1"};
    // S0's grown box spans y 49..63, row 0, and S2's 74..88, row 1; S3 at 61..75 reaches both. It
    // joins S0 in row 0 first, then all move under S2 in row 1, so the representative is index 2
    // and the badge follows S1.
    QTest::newRow("lower cell visited last")
        << QList<QPointF>{{100, 65}, {300, 100}, {100, 90}, {100, 77}} << QStringList{"S1", "3"};
    // S3 covers four cells around (64, 64): S2 (upper right) is met before S0 (lower left), so S0's
    // representative wins.
    QTest::newRow("rows before columns")
        << QList<QPointF>{{55, 83}, {300, 100}, {73, 63}, {64, 73}} << QStringList{"3", "S1"};
    // In one cell the listing order decides: S3 meets S0 first, then S2.
    QTest::newRow("one cell") << QList<QPointF>{{100, 100}, {300, 100}, {116, 100}, {108, 100}}
                              << QStringList{"S1", "3"};
}

void TestSignalLayer::groupOrderFollowsRepresentatives()
{
    QFETCH(QList<QPointF>, anchors);
    QFETCH(QStringList, expected);
    Scene scene;
    for (const QPointF &anchor : anchors)
        scene.addUnknown(anchor);
    const Painted painted = paintScene(scene);
    QStringList found;
    for (const HitRegion &region : painted.regions) {
        if (region.text.contains(QStringLiteral("signaux regroupés")))
            found << region.text.section(u' ', 0, 0);
        else
            found << shortId(region.text.section(u' ', 1, 1));
    }
    QCOMPARE(found, expected);
}

// Each row fixes a seed, so a failing set of rectangles can be produced again. `largest` bounds
// the square sides, and `spread` the range of positions. At 1e7 px there are about 156,250 cells
// of 64 px each way, far too many to hold one slot per cell, so these rows exercise grouping over
// widely scattered positions.
void TestSignalLayer::groupingMatchesPlainGrid_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("spread");
    QTest::addColumn<double>("largest");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("crowded view") << 3000 << 600.0 << 24.0 << 1u;
    QTest::newRow("sparse view") << 300 << 1400.0 << 12.0 << 2u;
    QTest::newRow("large symbols") << 500 << 800.0 << 48.0 << 3u;
    QTest::newRow("far apart (no dense grid)") << 400 << 1e7 << 30.0 << 4u;
    QTest::newRow("clusters far apart") << 2000 << 4e6 << 48.0 << 5u;
    QTest::newRow("small symbols, dense") << 4000 << 450.0 << 8.0 << 6u;
}

void TestSignalLayer::groupingMatchesPlainGrid()
{
    QFETCH(int, count);
    QFETCH(double, spread);
    QFETCH(double, largest);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    std::vector<QRectF> rects;
    for (int i = 0; i < count; ++i) {
        // Some symbols snap to whole pixels so that shared edges and cell edges occur.
        double x = random.bounded(spread) - 64;
        // Starting at -64 gives rectangles with negative coordinates, where cell numbers have to
        // be floored.
        double y = random.bounded(spread) - 64;
        if (spread > 1e5 && i % 3 != 0) {
            // Random places over millions of pixels would hardly ever meet, so two of three
            // rectangles go within 30 px of an earlier one. The conditional yields a copy whose
            // lifetime the reference extends, so the later growth of `rects` does not leave it
            // dangling.
            const QRectF &near = rects.empty() ? QRectF() : rects[random.bounded(quint32(rects.size()))];
            x = near.left() + random.bounded(60.0) - 30;
            y = near.top() + random.bounded(60.0) - 30;
        }
        if (i % 2 == 0) {
            x = std::round(x);
            y = std::round(y);
        }
        // Every fifth rectangle has the size of a "?" box. The others are squares with a whole
        // side from 4 up to `largest`.
        const double width = i % 5 == 0 ? 10 : std::round(4 + random.bounded(largest - 4));
        const double height = i % 5 == 0 ? 12 : width;
        rects.emplace_back(x, y, width, height);
    }
    SignalGrouping grouping;
    grouping.build(rects);
    const auto expected = referenceGroups(rects);
    // Compares order too: a grouping with the right members but other representatives fails here.
    QCOMPARE(groupsOf(grouping), expected);
    // Guards the data itself. More than one group means that not everything merged, and fewer
    // groups than rectangles means that at least one pair joined; otherwise the comparison above
    // would prove little.
    QVERIFY2(expected.size() > 1 && expected.size() < rects.size(), "the case must have both singles and groups");

    // The buffers kept from the first run do not leak into the next.
    std::vector<QRectF> fewer(rects.begin(), rects.begin() + count / 2);
    grouping.build(fewer);
    QVERIFY(!grouping.reusedGroups());
    QCOMPARE(groupsOf(grouping), referenceGroups(fewer));

    // The same rectangles again keep the groups; one moved groups anew.
    grouping.build(rects);
    // `rects` was built before, but `fewer` came in between. Only the input of the latest build
    // counts for reuse.
    QVERIFY(!grouping.reusedGroups());
    // A copy with its own buffer, so reuse has to follow from equal values and not from seeing the
    // same storage again.
    grouping.build(std::vector<QRectF>(rects));
    QVERIFY(grouping.reusedGroups());
    QCOMPARE(groupsOf(grouping), expected);
    std::vector<QRectF> moved = rects;
    // Puts one rectangle almost on top of the first. The count stays the same, so a check on the
    // number of rectangles alone would wrongly keep the old groups.
    moved[std::size_t(count / 3)].moveTopLeft(rects.front().topLeft() + QPointF(0.25, 0.5));
    grouping.build(moved);
    QVERIFY(!grouping.reusedGroups());
    QCOMPARE(groupsOf(grouping), referenceGroups(moved));
    // An empty input must drop the previous groups rather than leave them in place.
    grouping.build({});
    QCOMPARE(grouping.groupCount(), 0);
}

// A badge lists at most 20 members, so 20 and 21 are the two sides of the limit: at 21 a closing
// line counts the one left out.
void TestSignalLayer::badgeHoverText_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("2") << 2;
    QTest::newRow("20: all listed") << 20;
    QTest::newRow("21") << 21;
    QTest::newRow("25") << 25;
}

void TestSignalLayer::badgeHoverText()
{
    QFETCH(int, count);
    Scene scene;
    for (int i = 0; i < count; ++i)
        scene.add(Signal{.id = std::uint64_t(0x100 + i), .textureState = i},
                  QPointF(150 + (i % 3), 150));
    const Painted painted = paintScene(scene);
    QCOMPARE(painted.regions.size(), 1u);
    // Centred on the mean of the anchors.
    double meanX = 0;
    for (int i = 0; i < count; ++i)
        meanX += 150 + (i % 3);
    meanX /= count;
    QCOMPARE(painted.regions[0].rect, QRectF(meanX - 14, 150 - 8, 28, 16));

    // A summary on one line, whatever the count: how many of each kind, on how many tracks (one
    // each here).
    QCOMPARE(painted.regions[0].text,
             QStringLiteral("%1 signaux regroupés : %1 Chemin · sur %1 voies · zoomer pour les séparer").arg(count));
}

void TestSignalLayer::badgeSummaryByKindName_data()
{
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<QList<int>>("tracks"); // 0: a track of its own
    QTest::addColumn<QString>("summary");
    const int path = int(tarvo::SignalKind::Path), oneWay = int(tarvo::SignalKind::OneWay);
    const int noEntry = int(tarvo::SignalKind::NoEntry);
    QTest::newRow("kinds in the order of their names")
        << QList<int>{path, oneWay, path, noEntry, oneWay} << QList<int>{0, 0, 0, 0, 0}
        << QStringLiteral("5 signaux regroupés : 2 Chemin, 1 Interdiction, 2 Sens unique · sur 5 voies");
    QTest::newRow("unknown kinds counted under one name")
        << QList<int>{40, path, 41, 40} << QList<int>{0, 0, 0, 0}
        << QStringLiteral("4 signaux regroupés : 1 Chemin, 3 Inconnu · sur 4 voies");
    QTest::newRow("tracks shared")
        << QList<int>{path, path, oneWay, path} << QList<int>{0x9001, 0x9002, 0x9001, 0x9001}
        << QStringLiteral("4 signaux regroupés : 3 Chemin, 1 Sens unique · sur 2 voies");
    QTest::newRow("one track")
        << QList<int>{path, path, path} << QList<int>{0x9001, 0x9001, 0x9001}
        << QStringLiteral("3 signaux regroupés : 3 Chemin · sur 1 voie");
}

// A badge tells how many signals of each kind, named as their hover texts name them, in the order
// of the names, and on how many tracks; repainted, it says the same.
void TestSignalLayer::badgeSummaryByKindName()
{
    QFETCH(QList<int>, kinds);
    QFETCH(QList<int>, tracks);
    QFETCH(QString, summary);
    tarvo::LiveSnapshot snapshot;
    std::vector<tarvo::LiveSignal> signalList;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        tarvo::LiveSignal signal = liveSignalOf(Signal{.id = kFirstSignal + std::uint64_t(i),
                                                       .track = tracks[i] ? std::uint64_t(tracks[i]) : kFirstTrack + i,
                                                       .kind = kinds[i],
                                                       .stateAvailable = false});
        signal.node = std::uint32_t(i); // anchors one pixel apart: one badge
        signalList.push_back(signal);
    }
    snapshot.signalTable = std::make_shared<const std::vector<tarvo::LiveSignal>>(std::move(signalList));
    std::vector<tarvo::GeometryNode> nodes;
    for (qsizetype i = 0; i < kinds.size(); ++i)
        nodes.push_back(maptest::node(quint64(i + 1), 150 + double(i), 150));
    snapshot.geometry = tarvo::NetworkGeometry::fromBytes(maptest::geometryBytes(nodes));
    tarvo::SignalEntryCache cache;
    const std::span<tarvo::DecodedSignal> records = cache.update(snapshot);
    const tarvo::NetworkGeometry &geometry = *snapshot.geometry;
    const auto anchorOf = [&geometry](std::uint32_t key) {
        return QPointF(geometry.nodes()[key].x, geometry.nodes()[key].y);
    };
    TextureCache textures;
    SignalLayer layer;
    for (int paint = 0; paint < 2; ++paint) {
        QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(kBackground);
        QPainter painter(&image);
        std::vector<HitRegion> regions;
        layer.paint(painter, records, cache.stacks(), anchorOf, {QSizeF(300, 300), QPointF(0, 0), 0.2, 20}, textures,
                    regions);
        QCOMPARE(regions.size(), 1u);
        QCOMPARE(regions[0].text, summary + QStringLiteral(" · zoomer pour les séparer"));
    }
}

// The anchor decides, not the symbol: with the node at y = -64 the box lies at -79..-67, outside
// the margin, and is still kept. The limits are 64 px beyond each side and inclusive, hence 400 +
// 64 = 464 and 300 + 64 = 364.
void TestSignalLayer::anchorMargin_data()
{
    QTest::addColumn<QPointF>("anchor");
    QTest::addColumn<bool>("drawn");
    // The item is 400 x 300.
    QTest::newRow("left edge") << QPointF(-64, 100) << true;
    QTest::newRow("past the left edge") << QPointF(-64.01, 100) << false;
    QTest::newRow("top edge") << QPointF(100, -64) << true;
    QTest::newRow("past the top edge") << QPointF(100, -64.01) << false;
    QTest::newRow("right edge") << QPointF(464, 100) << true;
    QTest::newRow("past the right edge") << QPointF(464.01, 100) << false;
    QTest::newRow("bottom edge") << QPointF(100, 364) << true;
    QTest::newRow("past the bottom edge") << QPointF(100, 364.01) << false;
    QTest::newRow("corner") << QPointF(464, -64) << true;
    QTest::newRow("far away") << QPointF(1e9, -1e9) << false;
    // Comparisons with NaN are false, so a range test written as "skip if outside" would let this
    // anchor through. It has to be rejected like the infinite one.
    QTest::newRow("not a number") << QPointF(qQNaN(), 100) << false;
    QTest::newRow("infinite") << QPointF(100, qInf()) << false;
}

void TestSignalLayer::anchorMargin()
{
    QFETCH(QPointF, anchor);
    QFETCH(bool, drawn);
    Scene scene;
    scene.addUnknown(anchor);
    const Painted painted = paintScene(scene);
    QCOMPARE(painted.regions.size(), drawn ? 1u : 0u);
}

void TestSignalLayer::hoverText_data()
{
    QTest::addColumn<tarvo::LiveSignal>("signal");
    QTest::addColumn<bool>("forgotten"); // the snapshot forgot every signal's state
    QTest::addColumn<QString>("expected");
    const std::uint64_t id = 0xAB;
    QTest::newRow("native state") << liveSignalOf({.id = id, .textureState = 9}) << false
                                  << QStringLiteral("Chemin 00000000000000AB | État natif 9");
    QTest::newRow("native state 0, a kind without a name") << liveSignalOf({.id = id, .kind = 2}) << false
                                                           << QStringLiteral("Inconnu 00000000000000AB | État natif 0");
    QTest::newRow("specific state")
        << liveSignalOf({.id = id, .specificState = QStringLiteral("Voie libre:60"), .textureState = 9}) << false
        << QStringLiteral("Chemin 00000000000000AB | Voie libre:60");
    QTest::newRow("unavailable")
        << liveSignalOf({.id = id, .stateAvailable = false, .specificState = QStringLiteral("Voie libre"), .textureState = 9})
        << false << QStringLiteral("Chemin 00000000000000AB | État indisponible");
    QTest::newRow("forgotten")
        << liveSignalOf({.id = id, .specificState = QStringLiteral("Voie libre"), .textureState = 9}) << true
        << QStringLiteral("Chemin 00000000000000AB | État indisponible");
    QTest::newRow("every field at its default") << tarvo::LiveSignal() << false
                                                << QStringLiteral("Sens unique 0000000000000000 | État indisponible");
    QTest::newRow("a balise") << liveSignalOf({.id = 1, .balise = true, .textureState = 12}) << false
                              << QStringLiteral("Balise 0000000000000001 | État natif 12");
}

void TestSignalLayer::hoverText()
{
    QFETCH(tarvo::LiveSignal, signal);
    QFETCH(bool, forgotten);
    QFETCH(QString, expected);
    Scene scene;
    scene.statesForgotten = forgotten;
    QCOMPARE(SignalLayer::hoverText(signal, scene.snapshot().stateShown(signal)), expected);

    // A single symbol's area carries the same text.
    scene.anchors.insert(signal.track, QPointF(100, 100));
    scene.signalList.push_back(signal);
    const Painted painted = paintScene(scene);
    QCOMPARE(painted.regions.size(), 1u);
    QCOMPARE(painted.regions[0].text, expected);
}

// The area is the box grown by 3 px: x 92..108, y 82..100. Its edges count as inside, and as the
// box stands 3 px above the node, the lower edge passes exactly through the node.
void TestSignalLayer::hoverAreaReachesThreePixels_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("inside");
    // The "?" box spans x 95..105, y 85..97.
    QTest::newRow("3 px left at mid-height") << QPointF(92, 91) << true;
    QTest::newRow("4 px left at mid-height") << QPointF(91, 91) << false;
    QTest::newRow("3 px right") << QPointF(108, 91) << true;
    QTest::newRow("4 px right") << QPointF(109, 91) << false;
    QTest::newRow("3 px above") << QPointF(100, 82) << true;
    QTest::newRow("3 px below (the node)") << QPointF(100, 100) << true;
    QTest::newRow("4 px below") << QPointF(100, 101) << false;
}

void TestSignalLayer::hoverAreaReachesThreePixels()
{
    QFETCH(QPointF, point);
    QFETCH(bool, inside);
    Scene scene;
    scene.addUnknown(QPointF(100, 100));
    const Painted painted = paintScene(scene);
    QCOMPARE(painted.regions.size(), 1u);
    QCOMPARE(painted.regions[0].rect.contains(point), inside);
}

void TestSignalLayer::imageComesFromCacheOncePerPath()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeImage(dir.filePath("green.png"), QSize(20, 20), Qt::green);
    Scene scene;
    scene.add(Signal{.texturePath = path}, QPointF(100, 100));
    scene.add(Signal{.texturePath = path}, QPointF(200, 100));
    TextureCache textures;
    paintScene(scene, textures);
    // Two signals name the file, but the cache holds one entry, because it is keyed by path.
    QCOMPARE(textures.size(), 1);
    // cacheKey() identifies the picture's data, so a second decode would show as another key even
    // if the pixels were the same.
    const qint64 key = textures.image(path).cacheKey();

    // The file changes on disk; the cached picture stays.
    writeImage(path, QSize(20, 20), Qt::blue);
    const Painted painted = paintScene(scene, textures);
    QCOMPARE(textures.image(path).cacheKey(), key);
    const QPointF centre = symbolOf(painted.regions[0]).center();
    // The file is blue by now. Green proves that the paint took the cached picture.
    QCOMPARE(painted.image.pixel(centre.toPoint()), QColor(Qt::green).rgb());
}

void TestSignalLayer::stateUnavailableShowsBoxWithoutDecoding()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeImage(dir.filePath("a.png"), QSize(20, 20), Qt::green);
    Scene scene;
    scene.add(Signal{.stateAvailable = false, .texturePath = path}, QPointF(100, 100));
    scene.add(Signal{.stateAvailable = true, .texturePath = QString()}, QPointF(200, 100));
    TextureCache textures;
    const Painted painted = paintScene(scene, textures);
    // Neither signal may reach the cache: the first has a valid path but no available state, the
    // second a state but no path. The file exists and would decode, so an unwanted request would
    // show up in this count.
    QCOMPARE(textures.size(), 0);
    QCOMPARE(painted.regions.size(), 2u);
    QCOMPARE(symbolOf(painted.regions[0]), QRectF(95, 85, 10, 12));
    QCOMPARE(symbolOf(painted.regions[1]), QRectF(195, 85, 10, 12));
}

void TestSignalLayer::failedDecodeDrawsUnknownBox()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString garbage = dir.filePath("garbage.png");
    QFile file(garbage);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not an image at all");
    file.close();
    Scene scene;
    scene.add(Signal{.texturePath = garbage}, QPointF(100, 100));
    scene.add(Signal{.texturePath = dir.filePath("missing.png")}, QPointF(200, 100));
    TextureCache textures;
    // Must be set before the paint that decodes. Qt Test also fails the test if an announced
    // message never arrives, so these two lines check that each file gives its warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Texture decode failed: .*garbage.png"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Texture decode failed: .*missing.png"));
    const Painted painted = paintScene(scene, textures);
    // Failures are stored as well, one entry per path. That is what keeps later paints from trying
    // the files again.
    QCOMPARE(textures.size(), 2);
    QVERIFY(textures.contains(garbage));
    QCOMPARE(painted.regions.size(), 2u);
    QCOMPARE(symbolOf(painted.regions[0]), QRectF(95, 85, 10, 12));
    QCOMPARE(symbolOf(painted.regions[1]), QRectF(195, 85, 10, 12));
    // The pixel lies left of the "?" and inside the outline of the box at (95, 85), so it shows
    // the plain fill.
    QCOMPARE(painted.image.pixel(96, 88), kBoxFill);
    // Served from the cache the second time: no second warning.
    QTest::failOnWarning(QRegularExpression("Texture decode failed"));
    const Painted again = paintScene(scene, textures);
    QCOMPARE(again.regions.size(), 2u);
}

void TestSignalLayer::imagePixels()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QColor colour(0x20, 0x90, 0xf0);
    Scene scene;
    scene.add(Signal{.texturePath = writeImage(dir.filePath("a.png"), QSize(40, 80), colour)}, QPointF(200, 150));
    const Painted painted = paintScene(scene);
    // 10 x 20 at (195, 127): every pixel inside carries the image's colour.
    for (int y = 128; y < 146; ++y)
        for (int x = 196; x < 204; ++x)
            QCOMPARE(painted.image.pixel(x, y), colour.rgb());
    // Just left of the symbol and just above it: nothing spills past the 10 x 20 rectangle.
    QCOMPARE(painted.image.pixel(190, 135), kBackground);
    QCOMPARE(painted.image.pixel(200, 125), kBackground);
    // The leader line from the node up to the symbol's bottom edge.
    QVERIFY(qGreen(painted.image.pixel(199, 148)) > 0x40 || qGreen(painted.image.pixel(200, 148)) > 0x40);
    // At the height of the leader line but 20 px to the side, where only background may be.
    QCOMPARE(painted.image.pixel(220, 148), kBackground);
}

// Scaled down from 40 x 80 to 10 x 20, one-pixel stripes blend into their mean instead of leaving
// every fourth column; the painter's own hints are left as they were.
void TestSignalLayer::imagesAreFilteredWhenScaled()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage stripes(40, 80, QImage::Format_ARGB32);
    for (int x = 0; x < stripes.width(); ++x)
        for (int y = 0; y < stripes.height(); ++y)
            stripes.setPixel(x, y, x % 2 ? 0xffffffff : 0xff0000ff);
    const QString path = dir.filePath(QStringLiteral("stripes.png"));
    QVERIFY(stripes.save(path));
    Scene scene;
    scene.add(Signal{.texturePath = path}, QPointF(200, 150));

    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBackground);
    std::vector<HitRegion> regions;
    TextureCache textures;
    textures.image(path);
    waitForImages(textures, {path});
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainter::RenderHints hints = painter.renderHints();
    QVERIFY(!hints.testFlag(QPainter::SmoothPixmapTransform));
    SignalLayer::paint(painter, scene.snapshot(), scene.lookup(), QSizeF(400, 300), 0.2, 20, textures, regions);
    QCOMPARE(painter.renderHints(), hints);
    painter.end();

    // 10 x 20 at (195, 127): inside, red and green rise from 0 to about half of white.
    for (int y = 129; y < 145; ++y) {
        for (int x = 197; x < 203; ++x) {
            const QRgb pixel = image.pixel(x, y);
            QVERIFY2(qRed(pixel) > 0x40 && qRed(pixel) < 0xc0, qPrintable(QString::number(pixel, 16)));
            QCOMPARE(qBlue(pixel), 0xff);
        }
    }
}

void TestSignalLayer::unknownBoxPixels()
{
    Scene scene;
    scene.addUnknown(QPointF(100, 100));
    scene.add(Signal{.stateAvailable = false, .balise = true}, QPointF(300, 100));
    const Painted painted = paintScene(scene);
    // Above: (95, 85) to (105, 97). Inside the outline, beside the "?".
    QCOMPARE(painted.image.pixel(96, 88), kBoxFill);
    QCOMPARE(painted.image.pixel(96, 94), kBoxFill);
    QCOMPARE(painted.image.pixel(103, 88), kBoxFill);
    // Below: (295, 103) to (305, 115).
    QCOMPARE(painted.image.pixel(296, 106), kBoxFill);
    // Above the second node, inside the place where the box would be if it stood there: a balise
    // hangs below only.
    QCOMPARE(painted.image.pixel(296, 90), kBackground);
    // The outline and the "?" are grey; the box holds some of it.
    int bright = 0;
    // Counts bright pixels instead of naming one, because the exact shape of the "?" depends on
    // the font. Three are enough to show that something is written.
    for (int y = 86; y < 96; ++y)
        for (int x = 97; x < 103; ++x)
            bright += qGray(painted.image.pixel(x, y)) > 0x80 ? 1 : 0;
    QVERIFY2(bright >= 3, qPrintable(QString::number(bright)));
    QVERIFY(qGray(painted.image.pixel(100, 85)) > qGray(kBoxFill));
}

void TestSignalLayer::badgePixelsHideMembers()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeImage(dir.filePath("red.png"), QSize(40, 80), Qt::red);
    Scene scene;
    scene.add(Signal{.texturePath = path}, QPointF(200, 150));
    // The symbols span x 195..205 and 199..209 and overlap, so they join. The mean anchor is 202,
    // which puts the badge at x 188..216, y 142..158.
    scene.add(Signal{.texturePath = path}, QPointF(204, 150));
    const Painted painted = paintScene(scene);
    QCOMPARE(painted.regions.size(), 1u);
    const QRectF badge(202 - 14, 150 - 8, 28, 16);
    QCOMPARE(painted.regions[0].rect, badge);
    // No images: the members' symbols (from y 127 up) are not drawn above the badge.
    for (int y = 127; y < 141; ++y)
        for (int x = 195; x < 209; ++x)
            QCOMPARE(painted.image.pixel(x, y), kBackground);
    // The badge's fill near its corners, and a bright number inside.
    QCOMPARE(painted.image.pixel(190, 144), kBoxFill);
    QCOMPARE(painted.image.pixel(213, 155), kBoxFill);
    // The number's shape depends on the font, so again only the amount of bright pixels in the
    // middle is checked.
    int bright = 0;
    for (int y = 144; y < 156; ++y)
        for (int x = 193; x < 211; ++x)
            bright += qGray(painted.image.pixel(x, y)) > 0x80 ? 1 : 0;
    QVERIFY2(bright >= 3, qPrintable(QString::number(bright)));
}

// Entries of a map written by hand, as the map's face reads them.
void TestSignalLayer::nonMapEntriesAndMissingKeys()
{
    Scene scene;
    scene.anchors.insert(0x71, QPointF(100, 100));
    QVariantHash asHash;
    asHash.insert(QStringLiteral("track"), maptest::idText(0x71));
    asHash.insert(QStringLiteral("id"), QStringLiteral("48"));
    QVariantList mapSignals{asHash, QStringLiteral("not a signal"),
                            QVariantMap{{QStringLiteral("track"), maptest::idText(0x99)}}};
    scene.addFromMap(mapSignals);
    const Painted painted = paintScene(scene);
    // The hash is read like a map, without a kind; the text reads as a signal without a track and,
    // like the unknown track, has no anchor.
    QCOMPARE(regionTexts(painted.regions), QStringList{QStringLiteral("Inconnu 0000000000000048 | État indisponible")});
}

void TestSignalLayer::keysBeyondTheUsualSet()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeImage(dir.filePath("a.png"), QSize(20, 20), Qt::green);
    Scene scene;
    scene.anchors.insert(0x71, QPointF(100, 100));
    scene.anchors.insert(0x72, QPointF(200, 100));
    const auto entryOf = [](const QString &id, const QString &track) {
        return QVariantMap{{QStringLiteral("id"), id},
                           {QStringLiteral("track"), track},
                           {QStringLiteral("kind"), QStringLiteral("Chemin")},
                           {QStringLiteral("fraction"), 0.5},
                           {QStringLiteral("direction"), 1},
                           {QStringLiteral("stateAvailable"), true}};
    };
    // A key that sorts after "track", so that "track" is not the entry's last key.
    QVariantMap withExtraKey = entryOf(QStringLiteral("A"), maptest::idText(0x71));
    withExtraKey.insert(QStringLiteral("texturePath"), path);
    withExtraKey.insert(QStringLiteral("zone"), 3);
    // Values of other types than the reader's: converted as a QVariant converts them.
    QVariantMap converted = entryOf(QStringLiteral("B"), maptest::idText(0x72));
    converted.insert(QStringLiteral("texturePath"), path.toUtf8());
    converted.insert(QStringLiteral("stateAvailable"), 1);
    converted.insert(QStringLiteral("direction"), QStringLiteral("-1"));
    converted.insert(QStringLiteral("textureState"), 4.0);
    scene.addFromMap({withExtraKey, converted});
    TextureCache textures;
    const Painted painted = paintScene(scene, textures);
    QCOMPARE(regionTexts(painted.regions), (QStringList{QStringLiteral("Chemin 000000000000000A | État natif 0"),
                                                        QStringLiteral("Chemin 000000000000000B | État natif 4")}));
    // Both images, 20 x 20 at full size; the second hangs below its node.
    QCOMPARE(symbolOf(painted.regions[0]), QRectF(90, 77, 20, 20));
    QCOMPARE(symbolOf(painted.regions[1]), QRectF(190, 103, 20, 20));
    QCOMPARE(painted.image.pixel(200, 113), QColor(Qt::green).rgb());
    QCOMPARE(textures.size(), 1);
}

// QString built from a pointer and a length copies the characters, so two paths can be equal
// without sharing a buffer. A shortcut that compares pointers may only skip work, never decide
// that two paths differ. The alternation of red, red, blue, blue, red also catches a remembered
// image being used for the wrong path.
void TestSignalLayer::pathsWithTheSameTextButNotShared()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString red = writeImage(dir.filePath("red.png"), QSize(20, 20), Qt::red);
    const QString blue = writeImage(dir.filePath("blue.png"), QSize(20, 20), Qt::blue);
    Scene scene;
    // Separate copies of the same text, and different texts in turn.
    const QString paths[] = {red, QString(red.constData(), red.size()), blue, QString(blue.constData(), blue.size()), red};
    // Anchors 60 px apart keep the 20 px images separate, so there is one area per signal in list
    // order.
    for (int i = 0; i < 5; ++i)
        scene.add(Signal{.texturePath = paths[i]}, QPointF(40 + 60 * i, 100));
    TextureCache textures;
    const Painted painted = paintScene(scene, textures);
    QCOMPARE(painted.regions.size(), 5u);
    const QRgb expected[] = {QColor(Qt::red).rgb(), QColor(Qt::red).rgb(), QColor(Qt::blue).rgb(),
                             QColor(Qt::blue).rgb(), QColor(Qt::red).rgb()};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(painted.image.pixel(symbolOf(painted.regions[std::size_t(i)]).center().toPoint()), expected[i]);
    // Five signals with four separate buffers, but only two different texts.
    QCOMPARE(textures.size(), 2);
}

// Signals of one node and side form a row sorted by fraction with 3 px gaps, centred on the node.
// Those gaps are over the grouping limit of 2 px, so a row never merges by itself. For two boxes
// the row is 10 + 3 + 10 = 23 px wide and starts at 200 - 11.5 = 188.5.
void TestSignalLayer::sharedAnchorSideBySide_data()
{
    // Signals on one track (one node at (200, 150)), in list order: fraction, hangs below, image
    // size (empty: the "?" box). Expected: per hover area, in order, the signal's id and rectangle.
    QTest::addColumn<QList<double>>("fractions");
    QTest::addColumn<QList<bool>>("below");
    QTest::addColumn<QList<QSize>>("imageSizes");
    QTest::addColumn<double>("viewScale");
    // The areas come in list order even though the places follow the fractions: in the first row
    // S0 is reported first but stands rightmost, having fraction 0.7.
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QList<QRectF>>("expected");

    // Three boxes, 36 px in all with two 3 px gaps, centred on the node, by fraction left to right.
    QTest::newRow("three above, by fraction")
        << QList<double>{0.7, 0.2, 0.5} << QList<bool>{false, false, false} << QList<QSize>{{}, {}, {}} << 0.2
        << QStringList{"S0", "S1", "S2"}
        << QList<QRectF>{{208, 135, 10, 12}, {182, 135, 10, 12}, {195, 135, 10, 12}};
    // Each side has its own row: the single one below stays centred.
    QTest::newRow("two above, one below")
        << QList<double>{0.9, 0.1, 0.5} << QList<bool>{false, true, false} << QList<QSize>{{}, {}, {}} << 0.2
        << QStringList{"S0", "S1", "S2"}
        << QList<QRectF>{{201.5, 135, 10, 12}, {195, 153, 10, 12}, {188.5, 135, 10, 12}};
    // Equal fractions keep the list's order.
    QTest::newRow("equal fractions")
        << QList<double>{0.5, 0.5} << QList<bool>{true, true} << QList<QSize>{{}, {}} << 0.2 << QStringList{"S0", "S1"}
        << QList<QRectF>{{188.5, 153, 10, 12}, {201.5, 153, 10, 12}};
    // Images of different widths, bottoms on one line: 10 + 3 + 20 + 3 + 10 = 46 px.
    QTest::newRow("images of different sizes")
        << QList<double>{0.3, 0.1, 0.2} << QList<bool>{false, false, false}
        << QList<QSize>{{40, 80}, {40, 80}, {80, 40}} << 0.2 << QStringList{"S0", "S1", "S2"}
        << QList<QRectF>{{213, 127, 10, 20}, {177, 127, 10, 20}, {190, 137, 20, 10}};
    // Zoomed far out the symbols shrink to 8 px, still 3 px apart: separate, no badge.
    QTest::newRow("overview scale")
        << QList<double>{0.2, 0.1} << QList<bool>{false, false} << QList<QSize>{{30, 30}, {30, 30}} << 1e-6
        << QStringList{"S0", "S1"} << QList<QRectF>{{201.5, 139, 8, 8}, {190.5, 139, 8, 8}};
}

void TestSignalLayer::sharedAnchorSideBySide()
{
    QFETCH(QList<double>, fractions);
    QFETCH(QList<bool>, below);
    QFETCH(QList<QSize>, imageSizes);
    QFETCH(double, viewScale);
    QFETCH(QStringList, ids);
    QFETCH(QList<QRectF>, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Scene scene;
    for (qsizetype i = 0; i < fractions.size(); ++i) {
        Signal signal{.track = 0x7F, .balise = below[i], .fraction = fractions[i]};
        if (imageSizes[i].isEmpty())
            signal.stateAvailable = false;
        else
            signal.texturePath = writeImage(dir.filePath(QStringLiteral("%1.png").arg(i)), imageSizes[i], Qt::green);
        scene.add(signal, QPointF(200, 150));
    }
    const Painted painted = paintScene(scene, viewScale);
    QCOMPARE(painted.regions.size(), std::size_t(ids.size()));
    for (qsizetype i = 0; i < ids.size(); ++i) {
        QCOMPARE(shortId(painted.regions[std::size_t(i)].text.section(u' ', 1, 1)), ids[i]);
        QCOMPARE(symbolOf(painted.regions[std::size_t(i)]), expected[i]);
    }
}

void TestSignalLayer::sharedAnchorLeaderLinesEndAtTheNode()
{
    Scene scene;
    for (const double fraction : {0.1, 0.2, 0.3})
        scene.add(Signal{.track = 0x7F, .stateAvailable = false, .fraction = fraction}, QPointF(200, 150));
    // Another node's signal overlapping the row joins it into a badge, as any overlap does.
    Scene crowded = scene;
    crowded.addUnknown(QPointF(210, 150));
    const Painted painted = paintScene(scene);
    QCOMPARE(painted.regions.size(), 3u);
    // The right box spans x 208..218, y 135..147: its leader runs from the node (200, 150) to its
    // corner (208, 147), the left one's mirrored; the middle one's goes straight up.
    const auto lit = [&painted](QPointF p) {
        for (int dy = -1; dy <= 1; ++dy)
            if (qGray(painted.image.pixel(p.toPoint() + QPoint(0, dy))) > 0x30)
                return true;
        return false;
    };
    QVERIFY(lit(QPointF(204, 148.5)));
    QVERIFY(lit(QPointF(196, 148.5)));
    QVERIFY(lit(QPointF(200, 148.5)));
    QVERIFY(!lit(QPointF(200, 156)));

    // The box at (210, 150) meets the middle and the right ones; the left one stays apart.
    const Painted together = paintScene(crowded);
    QCOMPARE(regionTexts(together.regions).join(u'\n').count(QStringLiteral("signaux regroupés")), 1);
    QCOMPARE(together.regions.size(), 2u);
    QVERIFY(regionTexts(together.regions).join(u'\n').contains(QStringLiteral("3 signaux regroupés")));
}

// Sizes at which building each symbol of the row, rather than only those near the view, would be
// costly. The second row adds several nodes with rows on both sides.
void TestSignalLayer::stackedSignalsOnlyOnScreenAreCollected_data()
{
    QTest::addColumn<int>("signalCount");
    QTest::addColumn<int>("trackCount");
    QTest::newRow("40,000 on one track") << 40000 << 1;
    QTest::newRow("60,000 on 9 tracks") << 60000 << 9;
}

// Thousands of signals on one node make a row far wider than the item: only the symbols within the
// margin are collected, each stays a single symbol, and the row is centred on its node.
void TestSignalLayer::stackedSignalsOnlyOnScreenAreCollected()
{
    QFETCH(int, signalCount);
    QFETCH(int, trackCount);
    Scene scene;
    for (int i = 0; i < signalCount; ++i) {
        const int track = i % trackCount;
        scene.add(Signal{.track = std::uint64_t(0x7100 + track),
                         .stateAvailable = false,
                         .balise = track % 2 == 1,
                         .fraction = double((i * 7919) % signalCount) / signalCount},
                  QPointF(200, 30 + 40 * (track / 2)));
    }
    const Painted painted = paintScene(scene);
    // Per row, the boxes 13 px apart that reach into 400 + 2 x 64 px: 41 or 42.
    const std::size_t rows = std::size_t(trackCount);
    QVERIFY2(painted.regions.size() >= rows * 40 && painted.regions.size() <= rows * 42,
             qPrintable(QString::number(painted.regions.size())));
    for (const HitRegion &region : painted.regions) {
        QVERIFY(!region.text.contains(QStringLiteral("regroupés")));
        QVERIFY(symbolOf(region).right() >= -64 && symbolOf(region).left() <= 464);
    }
    // A row of an even number of boxes leaves a gap at the node.
    if (trackCount == 1) {
        bool atNode = false;
        for (const HitRegion &region : painted.regions)
            atNode = atNode || (symbolOf(region).left() <= 200 && symbolOf(region).right() >= 200);
        QVERIFY(!atNode);
        QCOMPARE(painted.regions.size() % 2, 0u);
    }
}

void TestSignalLayer::badgeWideEnoughForItsNumber_data()
{
    QTest::addColumn<int>("side"); // side x side signals, each on its own track, in a square of 20 px
    QTest::addColumn<int>("dropped");
    QTest::newRow("2") << 2 << 2;
    QTest::newRow("144") << 12 << 0;
    QTest::newRow("39,963") << 200 << 37;
}

void TestSignalLayer::badgeWideEnoughForItsNumber()
{
    QFETCH(int, side);
    QFETCH(int, dropped);
    Scene scene;
    const int count = side * side - dropped;
    for (int i = 0; i < count; ++i)
        scene.addUnknown(QPointF(60 + 20.0 * (i % side) / side, 60 + 20.0 * (i / side) / side));
    TextureCache textures;
    const QSize size(1120, 1120);
    const Painted painted = paintScene(scene, textures, 0.2, 20, size);
    QCOMPARE(painted.regions.size(), 1u);
    QVERIFY(painted.regions[0].text.startsWith(QStringLiteral("%1 signaux regroupés").arg(count)));
    const QRectF badge = painted.regions[0].rect;
    QVERIFY(badge.width() >= 28);
    QCOMPARE(badge.height(), 16.0);
    // The number stays inside, clear of the outline: outside the badge every pixel of its rows is
    // background, and the columns next to the outline inside hold only the fill.
    const int top = int(std::ceil(badge.top())) + 2;
    const int bottom = int(std::floor(badge.bottom())) - 2;
    for (int y = top; y <= bottom; ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Beyond the outline's 1 px pen.
            const bool outside = x + 1 <= badge.left() - 0.5 || x >= badge.right() + 0.5;
            const bool besideOutline = (x >= badge.left() + 2 && x <= badge.left() + 3)
                                    || (x >= badge.right() - 4 && x <= badge.right() - 3);
            if (outside)
                QVERIFY2(painted.image.pixel(x, y) == kBackground,
                         qPrintable(QStringLiteral("%1,%2 outside %3..%4").arg(x).arg(y).arg(badge.left()).arg(badge.right())));
            else if (besideOutline)
                QVERIFY2(painted.image.pixel(x, y) == kBoxFill, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
}

void TestSignalLayer::panKeepsGroups_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::newRow("1") << 1u;
    QTest::newRow("2") << 2u;
    QTest::newRow("3") << 3u;
}

// Symbols crowded across the 64 px cells, some sharing nodes, painted from decoded records as the
// item paints them. A pan that keeps every symbol within the margin keeps the groups as they are
// (their order too: the grid moves with the map) and moves the hover areas with the view; a pan
// that drops symbols groups anew, as a first paint at that place would.
void TestSignalLayer::panKeepsGroups()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    std::vector<tarvo::GeometryNode> nodes;
    for (int n = 0; n < 150; ++n)
        nodes.push_back(maptest::node(quint64(n + 1), 100 + random.bounded(200.0), 90 + random.bounded(120.0)));
    tarvo::LiveSnapshot snapshot;
    snapshot.geometry = tarvo::NetworkGeometry::fromBytes(maptest::geometryBytes(nodes));
    const tarvo::NetworkGeometry &geometry = *snapshot.geometry;
    std::vector<tarvo::LiveSignal> signalList;
    for (int s = 0; s < 260; ++s) {
        const auto track = quint64(1 + random.bounded(150));
        tarvo::LiveSignal signal = liveSignalOf(Signal{.id = kFirstSignal + std::uint64_t(s),
                                                       .track = track,
                                                       .stateAvailable = false,
                                                       .balise = s % 3 == 0,
                                                       .fraction = random.bounded(1.0)});
        signal.node = geometry.nodeOf(track);
        signalList.push_back(signal);
    }
    snapshot.signalTable = std::make_shared<const std::vector<tarvo::LiveSignal>>(std::move(signalList));
    tarvo::SignalEntryCache cache;
    const std::span<tarvo::DecodedSignal> records = cache.update(snapshot);
    const auto anchorOf = [&geometry](std::uint32_t key) {
        return QPointF(geometry.nodes()[key].x, geometry.nodes()[key].y);
    };
    TextureCache textures;
    const auto paintAt = [&](SignalLayer &layer, QPointF origin) {
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(kBackground);
        QPainter painter(&image);
        std::vector<HitRegion> regions;
        layer.paint(painter, records, cache.stacks(), anchorOf, {QSizeF(400, 300), origin, 0.2, 20}, textures,
                    regions);
        return regions;
    };

    SignalLayer layer;
    const std::vector<HitRegion> first = paintAt(layer, QPointF(0, 0));
    QVERIFY(!layer.grouping().reusedGroups());
    QVERIFY(regionTexts(first).join(u'\n').contains(QStringLiteral("signaux regroupés")));
    for (const QPointF pan : {QPointF(17.25, -9.5), QPointF(-40, 33), QPointF(0.125, 0)}) {
        const std::vector<HitRegion> moved = paintAt(layer, pan);
        QVERIFY(layer.grouping().reusedGroups());
        QCOMPARE(regionTexts(moved), regionTexts(first));
        for (std::size_t i = 0; i < first.size(); ++i)
            QCOMPARE(moved[i].rect, first[i].rect.translated(-pan));
    }

    // Far enough that the right part leaves the margin.
    const auto shown = [](const std::vector<HitRegion> &regions) {
        int count = 0;
        for (const HitRegion &region : regions)
            count += region.text.contains(QStringLiteral("regroupés")) ? region.text.section(u' ', 0, 0).toInt() : 1;
        return count;
    };
    QCOMPARE(shown(first), 260);
    const QPointF far(-230, 0);
    const std::vector<HitRegion> cut = paintAt(layer, far);
    QVERIFY(!layer.grouping().reusedGroups());
    QVERIFY(shown(cut) < 260);
    SignalLayer fresh;
    const std::vector<HitRegion> direct = paintAt(fresh, far);
    QCOMPARE(regionTexts(cut), regionTexts(direct));
}

// A paint never waits for a file: the first shows "?" boxes at once (a named pipe among the paths
// included), and the images appear in a paint after their decode, the pipe staying a box.
void TestSignalLayer::imagesShownOnceDecoded()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pipe = dir.filePath(QStringLiteral("pipe.png"));
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    Scene scene;
    scene.add(Signal{.texturePath = pipe}, QPointF(100, 150));
    scene.add(Signal{.texturePath = writeImage(dir.filePath("a.png"), QSize(40, 80), Qt::green)}, QPointF(200, 150));
    TextureCache textures;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Texture decode failed: .*pipe.png"));
    const Painted first = paintSceneOnce(scene, textures, 0.2, 20, QSize(400, 300));
    QCOMPARE(first.regions.size(), 2u);
    QCOMPARE(symbolOf(first.regions[0]), QRectF(95, 135, 10, 12));
    QCOMPARE(symbolOf(first.regions[1]), QRectF(195, 135, 10, 12));
    QCOMPARE(first.image.pixel(196, 138), kBoxFill);

    waitForImages(textures, texturePaths(scene.signalList));
    const Painted later = paintSceneOnce(scene, textures, 0.2, 20, QSize(400, 300));
    QCOMPARE(symbolOf(later.regions[0]), QRectF(95, 135, 10, 12));
    QCOMPARE(symbolOf(later.regions[1]), QRectF(195, 127, 10, 20));
    QCOMPARE(later.image.pixel(200, 137), QColor(Qt::green).rgb());
}

// The class with Q_OBJECT is declared in a source file, so its generated moc code is included
// after it; without that the test would not link.
QTEST_MAIN(TestSignalLayer)
#include "tst_signallayer.moc"

void TestSignalLayer::groupsStayNearTheirSignals_data()
{
    QTest::addColumn<int>("count");   // "?" boxes in a row, each overlapping the next
    QTest::addColumn<double>("step"); // pixels between their anchors
    QTest::newRow("a short chain") << 4 << 9.0;
    QTest::newRow("a chain across the view") << 40 << 9.0;
    QTest::newRow("a diagonal chain") << 30 << 6.0;
}

// A chain of overlapping symbols is no longer one badge at its middle: each badge counts only the
// signals within the group radius of its first one, and stands where its signals stand.
void TestSignalLayer::groupsStayNearTheirSignals()
{
    QFETCH(int, count);
    QFETCH(double, step);
    Scene scene;
    std::vector<QPointF> anchors;
    const bool diagonal = QByteArray(QTest::currentDataTag()).contains("diagonal");
    for (int i = 0; i < count; ++i) {
        const QPointF anchor(30 + step * i, diagonal ? 30 + step * i : 150);
        anchors.push_back(anchor);
        scene.addUnknown(anchor);
    }
    TextureCache textures;
    const Painted painted = paintScene(scene, textures, 0.2, 20, QSize(800, 400));
    qsizetype counted = 0;
    for (const HitRegion &region : painted.regions) {
        const QString heading = region.text.section(QLatin1Char('\n'), 0, 0);
        const int members = heading.contains(QStringLiteral("regroupés")) ? heading.section(QLatin1Char(' '), 0, 0).toInt() : 1;
        counted += members;
        if (members == 1)
            continue;
        // At most the signals within the radius of one place: 2 r / step + 1 in a row.
        QVERIFY2(members <= int(2 * SignalLayer::kGroupRadius / (step * (diagonal ? std::sqrt(2.0) : 1.0))) + 1,
                 qPrintable(heading));
        // The badge covers a signal's anchor, and every member it lists lies within the radius.
        const QPointF centre = region.rect.center();
        QVERIFY(std::any_of(anchors.begin(), anchors.end(), [&](QPointF a) { return region.rect.contains(a); }));
        int within = 0;
        for (const QPointF &a : anchors)
            within += QLineF(a, centre).length() <= SignalLayer::kGroupRadius + SignalLayer::kBadgeHeight ? 1 : 0;
        QVERIFY2(members <= within, qPrintable(QStringLiteral("%1 > %2").arg(members).arg(within)));
    }
    // Every signal is counted once.
    QCOMPARE(counted, qsizetype(count));
    if (count > 10)
        QVERIFY(painted.regions.size() > 2);
}

// Where even the bounded badges would crowd, no signal is drawn and the layer says so.
void TestSignalLayer::crowdedViewsLeaveSignalsOut()
{
    Scene scene;
    // A grid of 400 x 220 signals 2 px apart: some thousand badges.
    for (int i = 0; i < 200 * 110; ++i)
        scene.addUnknown(QPointF(5 + 2 * (i % 200), 5 + 2 * (i / 200)));
    tarvo::LiveSnapshot snapshot = scene.snapshot();
    std::vector<tarvo::DecodedSignal> records;
    std::vector<QPointF> anchors;
    for (std::size_t i = 0; i < snapshot.signalTable->size(); ++i) {
        anchors.push_back(*scene.lookup()((*snapshot.signalTable)[i]));
        tarvo::SignalEntryCache::decode(records.emplace_back(), (*snapshot.signalTable)[i], false, std::uint32_t(i));
    }
    tarvo::SignalStacks stacks;
    stacks.build(records, std::uint32_t(anchors.size()));
    SignalLayer layer;
    QImage image(QSize(420, 240), QImage::Format_ARGB32_Premultiplied);
    image.fill(kBackground);
    QPainter painter(&image);
    std::vector<HitRegion> regions{{QRectF(0, 0, 10, 10), QStringLiteral("stale")}};
    TextureCache textures;
    layer.paint(painter, records, stacks, [&anchors](std::uint32_t key) { return anchors[key]; },
                {QSizeF(420, 240), QPointF(0, 0), 0.2, 20, nullptr}, textures, regions);
    painter.end();
    QVERIFY(layer.leftOut());
    QVERIFY(regions.empty());
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            QCOMPARE(image.pixel(x, y), kBackground);

    // A few signals apart draw as usual.
    Scene few;
    few.addUnknown(QPointF(100, 100));
    few.addUnknown(QPointF(300, 100));
    const Painted painted = paintScene(few);
    QCOMPARE(painted.regions.size(), std::size_t(2));
}

void TestSignalLayer::stacksNearAViewAsAPassOverAll_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("centre"); // world, y up
    QTest::addColumn<bool>("indexed");   // the index answers rather than sending to the pass over all
    QTest::newRow("close, middle") << 0.3 << QPointF(0, 0) << true;
    QTest::newRow("close, at the network's edge") << 0.3 << QPointF(9800, -5900) << true;
    QTest::newRow("close, beside the network") << 0.5 << QPointF(40000, 0) << true;
    QTest::newRow("a part of the network") << 0.1 << QPointF(-5000, 2000) << true;
    QTest::newRow("the whole network") << 0.02 << QPointF(0, 0) << false;
}

// The stacks the index finds near a view are drawn exactly as a pass over every stack draws them:
// same symbols, badges and hover areas, nodes just inside the margin (on its edge) included; when
// the geometry changes or the stacks are gathered again, the index follows.
void TestSignalLayer::stacksNearAViewAsAPassOverAll()
{
    QFETCH(double, scale);
    QFETCH(QPointF, centre);
    QFETCH(bool, indexed);
    const QSizeF size(400, 300);
    tarvo::MapCamera camera;
    camera.viewScale = scale;
    camera.centerX = centre.x();
    camera.centerY = -centre.y();
    std::vector<tarvo::GeometryNode> nodes = maptest::generatedNetwork(6000, 7);
    // Nodes on the margin's edges and just beyond them, at the view's middle height.
    const double edge = (size.width() / 2 + SignalLayer::kAnchorMargin) / scale;
    const std::size_t firstEdge = nodes.size();
    for (const double x : {centre.x() - edge, centre.x() + edge, centre.x() + edge + 2 / scale})
        nodes.push_back(maptest::node(900000 + nodes.size(), x, centre.y()));
    nodes.push_back(maptest::node(990000, std::numeric_limits<double>::quiet_NaN(), 0));

    tarvo::LiveSnapshot snapshot;
    const auto setGeometry = [&](const std::vector<tarvo::GeometryNode> &list, std::size_t every = 6) {
        snapshot.geometry = tarvo::NetworkGeometry::fromBytes(maptest::geometryBytes(list));
        std::vector<tarvo::LiveSignal> signalList;
        for (std::size_t n = 0; n < list.size(); ++n) {
            if (n % every != 0 && n < firstEdge)
                continue;
            tarvo::LiveSignal signal = liveSignalOf(Signal{.id = kFirstSignal + n, .track = list[n].id, .stateAvailable = false});
            signal.node = snapshot.geometry->nodeOf(list[n].id);
            signalList.push_back(signal);
        }
        snapshot.signalTable = std::make_shared<const std::vector<tarvo::LiveSignal>>(std::move(signalList));
    };
    setGeometry(nodes);

    tarvo::SignalEntryCache cache;
    tarvo::SignalStackIndex index;
    TextureCache textures;
    const auto paint = [&](bool useIndex, bool &answered) {
        const std::span<tarvo::DecodedSignal> records = cache.update(snapshot);
        const tarvo::NetworkGeometry &geometry = *snapshot.geometry;
        const auto anchorOf = [&geometry, scale](std::uint32_t key) {
            return QPointF(geometry.nodes()[key].x * scale, -geometry.nodes()[key].y * scale);
        };
        std::vector<quint32> near;
        index.update(cache.stacks(), snapshot.geometry);
        answered = index.queryView(camera, size, SignalLayer::kAnchorMargin, near);
        if (answered)
            for (std::size_t i = 1; i < near.size(); ++i)
                [&] { QVERIFY(near[i - 1] < near[i]); }();
        const QPointF origin(camera.centerX * scale - size.width() / 2, camera.centerY * scale - size.height() / 2);
        QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(kBackground);
        QPainter painter(&image);
        std::vector<HitRegion> regions;
        SignalLayer layer;
        layer.paint(painter, records, cache.stacks(), anchorOf,
                    {size, origin, scale, 20, nullptr, useIndex && answered ? &near : nullptr}, textures, regions);
        painter.end();
        return std::make_pair(image, regions);
    };
    const auto compare = [&] {
        bool answered = false, unused = false;
        const auto [allImage, all] = paint(false, unused);
        const auto [nearImage, found] = paint(true, answered);
        QCOMPARE(answered, indexed);
        QCOMPARE(regionTexts(found), regionTexts(all));
        for (std::size_t i = 0; i < all.size(); ++i)
            QCOMPARE(found[i].rect, all[i].rect);
        QVERIFY(nearImage == allImage);
        // A view of the whole network may be too crowded for signals.
        QVERIFY(!all.empty() || !indexed);
    };
    compare();
    if (QTest::currentTestFailed())
        return;
    if (indexed) {
        // The two nodes on the margin's edges are among those found; the one beyond is not.
        std::vector<quint32> near;
        QVERIFY(index.queryView(camera, size, SignalLayer::kAnchorMargin, near));
        std::set<std::uint32_t> nodesFound;
        for (const quint32 stack : near)
            nodesFound.insert(cache.stacks().all()[stack].anchorKey);
        QVERIFY(nodesFound.count(std::uint32_t(firstEdge)));
        QVERIFY(nodesFound.count(std::uint32_t(firstEdge + 1)));
        QVERIFY(!nodesFound.count(std::uint32_t(firstEdge + 2)));
    }

    // The network moved by half a view: a new geometry, its stacks gathered again.
    for (tarvo::GeometryNode &node : nodes)
        node.x += size.width() / 2 / scale;
    setGeometry(nodes);
    compare();
    if (QTest::currentTestFailed())
        return;
    // Signals on other nodes of the same geometry: the stacks are gathered again.
    const tarvo::NetworkGeometryPtr kept = snapshot.geometry;
    setGeometry(nodes, 5);
    snapshot.geometry = kept;
    compare();
}
