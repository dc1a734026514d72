// The map item fed arbitrary `mapGeometry` bytes (any length, any ids and links, NaN and infinite
// coordinates), with trains, a path, usage and signals naming its nodes: ingestion, fit, focus,
// hit tests, zoom and pan, and a paint into a small image.
// Geometry bytes that begin with kShapeTag are not records but the recipe of a large degenerate
// network (zigzag, star, one id on every node, coordinates at the ends of the range, positions
// that are no number), so that a small input reaches the scales a real game can send.
#include "FuzzCheck.h"
#include "map/MapItem.h"
#include "map/MapItemInspector.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QVariantList>
#include <QVariantMap>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

using tarvo::MapItem;
using tarvo::MapItemInspector;
using tarvo::inspect;


namespace {

QString idText(std::uint64_t id)
{
    return QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0')).toUpper();
}

// Ordinary numbers mostly, now and then the ones that break arithmetic.
double anyNumber(FuzzedDataProvider &input, double low, double high)
{
    switch (input.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return -std::numeric_limits<double>::infinity();
    case 3: return input.ConsumeFloatingPoint<double>();
    default: return input.ConsumeFloatingPointInRange<double>(low, high);
    }
}

// What a pointer or a wheel can give: finite, though possibly far outside the item.
double gestureNumber(FuzzedDataProvider &input, double low, double high)
{
    return input.ConsumeBool() ? input.ConsumeFloatingPointInRange<double>(low, high)
                               : input.ConsumeFloatingPointInRange<double>(-1e9, 1e9);
}

constexpr char kShapeTag[] = "TARVOGEN";
constexpr std::size_t kShapeTagSize = sizeof(kShapeTag) - 1;
constexpr std::uint32_t kMaxShapeNodes = 50000;

// Recipe after the tag, read from the front: shape (1 byte), node count (4 bytes, little-endian,
// up to kMaxShapeNodes), extent (8 bytes, any double), then bytes that vary the positions.
QByteArray shapedGeometry(const QByteArray &recipe)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(recipe.constData());
    const std::size_t size = std::size_t(recipe.size());
    std::size_t at = kShapeTagSize;
    const int shape = at < size ? bytes[at++] % 5 : 0;
    std::uint32_t count = 0;
    for (int i = 0; i < 4 && at < size; ++i)
        count |= std::uint32_t(bytes[at++]) << (8 * i);
    count %= kMaxShapeNodes + 1;
    double extent = 1000;
    if (at + sizeof(double) <= size) {
        std::memcpy(&extent, bytes + at, sizeof(double));
        at += sizeof(double);
    }
    const std::vector<std::uint8_t> jitter(bytes + std::min(at, size), bytes + size);
    const auto vary = [&jitter](std::uint32_t i) {
        return jitter.empty() ? 0.0 : double(jitter[i % jitter.size()]) / 255.0;
    };
    std::vector<tarvo::GeometryNode> nodes(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        tarvo::GeometryNode &node = nodes[i];
        node.id = i + 1;
        node.linkA = i + 2;
        node.linkB = 0;
        switch (shape) {
        case 0: // zigzag: every connection crosses the whole network
            node.x = (i % 2) * extent;
            node.y = i * (extent / double(std::max<std::uint32_t>(count, 1))) + vary(i);
            break;
        case 1: // star: a dense patch whose every node also links to one far node
            node.x = i == 0 ? extent : vary(i) * 1000;
            node.y = i == 0 ? -extent : vary(i + 7) * 1000;
            node.linkB = 1;
            break;
        case 2: // one id on every node, each linked to it
            node.id = 7;
            node.linkA = 7;
            node.x = vary(i) * extent;
            node.y = vary(i + 3) * extent;
            break;
        case 3: // the ends of the range, in turn
            node.x = (i % 2 ? 1 : -1) * std::numeric_limits<double>::max() * (0.5 + vary(i) / 2);
            node.y = (i % 3 ? 1 : -1) * extent;
            break;
        default: // every third position no number or infinite
            node.x = i % 3 == 0 ? std::numeric_limits<double>::quiet_NaN() : i * 10.0;
            node.y = i % 5 == 0 ? std::numeric_limits<double>::infinity() : vary(i) * extent;
            break;
        }
    }
    QByteArray geometry(qsizetype(nodes.size() * sizeof(tarvo::GeometryNode)), Qt::Uninitialized);
    if (!nodes.empty())
        std::memcpy(geometry.data(), nodes.data(), std::size_t(geometry.size()));
    return geometry;
}

bool finiteCoordinates(const std::vector<tarvo::GeometryNode> &nodes)
{
    return std::all_of(nodes.begin(), nodes.end(),
                       [](const tarvo::GeometryNode &node) { return std::isfinite(node.x) && std::isfinite(node.y); });
}

bool finite(const tarvo::MapCamera &camera)
{
    return std::isfinite(camera.centerX) && std::isfinite(camera.centerY) && std::isfinite(camera.viewScale);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication *application = new QGuiApplication(*argc, *argv); // lives to the end
    Q_UNUSED(application);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const int width = input.ConsumeIntegralInRange<int>(0, 320);
    const int height = input.ConsumeIntegralInRange<int>(0, 240);
    const bool showPath = input.ConsumeBool();
    const double signalSize = anyNumber(input, 0, 64);
    const double pointX = gestureNumber(input, -10, 330);
    const double pointY = gestureNumber(input, -10, 250);
    const double zoomFactor = anyNumber(input, 0, 8);
    const double panX = gestureNumber(input, -500, 500);
    const double panY = gestureNumber(input, -500, 500);
    const std::uint8_t liveFlags = input.ConsumeIntegral<std::uint8_t>();
    const std::vector<std::uint8_t> rest = input.ConsumeRemainingBytes<std::uint8_t>();
    QByteArray geometry(reinterpret_cast<const char *>(rest.data()), qsizetype(rest.size()));
    if (geometry.startsWith(QByteArray::fromRawData(kShapeTag, kShapeTagSize)))
        geometry = shapedGeometry(geometry);

    // Everything live names the first nodes of the geometry, plus ids that name nothing.
    QStringList named{QString(), QStringLiteral("ZZ"), idText(0)};
    for (qsizetype offset = 0; offset + qsizetype(sizeof(tarvo::GeometryNode)) <= geometry.size() && named.size() < 12;
         offset += qsizetype(sizeof(tarvo::GeometryNode))) {
        tarvo::GeometryNode node;
        std::memcpy(&node, geometry.constData() + offset, sizeof(node));
        named.append(idText(node.id));
        named.append(idText(node.linkA));
    }
    QVariantList trains, path, usage, signalEntries;
    for (qsizetype i = 0; i < named.size(); ++i) {
        trains.append(QVariantMap{{QStringLiteral("id"), QStringLiteral("T%1").arg(i)},
                                  {QStringLiteral("track"), named[i]},
                                  {QStringLiteral("positioned"), (liveFlags >> (i % 8)) & 1},
                                  {QStringLiteral("name"), QStringLiteral("Train %1").arg(i)},
                                  {QStringLiteral("fraction"), double(i) / 7},
                                  {QStringLiteral("direction"), (i % 2) ? 1 : -1}});
        path.append(named[i]);
        usage.append(QVariantMap{{QStringLiteral("track"), named[i]}, {QStringLiteral("train"), QStringLiteral("T1")}});
        signalEntries.append(QVariantMap{{QStringLiteral("track"), named[i]},
                                         {QStringLiteral("id"), idText(std::uint64_t(i) + 1)},
                                         {QStringLiteral("kind"), int(i % 8) - 1},
                                         {QStringLiteral("direction"), (i % 3) - 1},
                                         {QStringLiteral("balise"), i % 4 == 0},
                                         {QStringLiteral("stateAvailable"), (liveFlags & 0x40) != 0},
                                         {QStringLiteral("textureState"), int(i)},
                                         {QStringLiteral("specificState"), QStringLiteral("VL")},
                                         {QStringLiteral("texturePath"), QString()}});
    }
    const bool live = (liveFlags & 0x80) == 0;
    QVariantMap snapshot{
        {QStringLiteral("live"), live},
        {QStringLiteral("mapGeometry"), geometry},
        {QStringLiteral("trains"), trains},
        {QStringLiteral("selectedTrainId"), QStringLiteral("T3")},
        {QStringLiteral("selectedTrackId"), named.value(3)},
        {QStringLiteral("mapPath"), path},
        {QStringLiteral("pathAvailable"), true},
        {QStringLiteral("pathStale"), (liveFlags & 0x20) != 0},
        {QStringLiteral("mapReservations"), usage},
        {QStringLiteral("mapOccupations"), usage},
        {QStringLiteral("reservationsAvailable"), true},
        {QStringLiteral("occupationsAvailable"), true},
        {QStringLiteral("usageStale"), false},
        {QStringLiteral("mapSignals"), signalEntries},
    };

    MapItem item;
    item.setSize(QSizeF(width, height));
    item.setShowCalculatedPath(showPath);
    item.setSignalSize(signalSize);
    item.setSnapshotData(snapshot);

    // The node table is every whole record of the bytes; every connection joins two of them.
    const std::size_t nodeCount = std::size_t(geometry.size() / qsizetype(sizeof(tarvo::GeometryNode)));
    FUZZ_CHECK(inspect(item).geometry().nodes().size() == nodeCount);
    FUZZ_CHECK(inspect(item).geometry().degrees().size() == nodeCount);
    for (const auto &connection : inspect(item).geometry().connections())
        FUZZ_CHECK(connection.from < nodeCount && connection.to < nodeCount);
    FUZZ_CHECK(item.signalSize() >= MapItem::kMinSignalSize && item.signalSize() <= MapItem::kMaxSignalSize);

    item.fit();
    item.trainsAt(pointX, pointY);
    item.signalTextAt(pointX, pointY);
    item.focusTrain();
    item.zoomAt(zoomFactor, pointX, pointY);
    item.moveView(panX, panY);
    // Whatever the gestures, the camera of a network with finite coordinates keeps numbers the
    // next paint can use. (A NaN or infinite node coordinate still reaches the camera through
    // fit and focusTrain; the paint and hit tests below must survive that too.)
    if (finiteCoordinates(inspect(item).geometry().nodes()))
        FUZZ_CHECK(finite(item.camera()));

    QImage image(QSize(qMax(width, 1), qMax(height, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        item.paint(&painter);
    }
    item.trainsAt(pointX, pointY);
    item.signalTextAt(pointX, pointY);

    // The same bytes again are no new geometry.
    const tarvo::NetworkGeometry *shown = &inspect(item).geometry();
    const std::vector<tarvo::NetworkGeometry::Connection> before = shown->connections();
    item.setSnapshotData(snapshot);
    FUZZ_CHECK(&inspect(item).geometry() == shown);
    FUZZ_CHECK(inspect(item).geometry().connections().size() == before.size());
    return 0;
}
