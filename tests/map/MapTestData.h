// Builders for the live data maps, snapshots and geometries that the map tests feed to the item.
#pragma once

#include "MapCamera.h"
#include "live/LiveSnapshotMap.h"
#include "live/NetworkGeometry.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <cstring>
#include <vector>

namespace maptest {

// The arguments put the position before the links, while the record itself stores id, linkA,
// linkB, x, y. A link of 0 is what the builders here pass where there is no neighbour.
inline tarvo::GeometryNode node(std::uint64_t id, double x, double y, std::uint64_t linkA = 0, std::uint64_t linkB = 0)
{
    return tarvo::GeometryNode{id, linkA, linkB, x, y};
}

// The nodes as `mapGeometry` carries them: 40-byte records back to back.
inline QByteArray geometryBytes(const std::vector<tarvo::GeometryNode> &nodes)
{
    // Left uninitialised because the copy below overwrites every byte: three nodes give 120 bytes.
    QByteArray bytes(qsizetype(nodes.size() * sizeof(tarvo::GeometryNode)), Qt::Uninitialized);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes; no nodes give an empty array.
    if (!nodes.empty())
        std::memcpy(bytes.data(), nodes.data(), nodes.size() * sizeof(tarvo::GeometryNode));
    return bytes;
}

// 16 upper-case hexadecimal digits, as the live data map writes ids.
inline QString idText(std::uint64_t id)
{
    // Padded with zeros to full width and then upper-cased, since arg() writes a to f in lower
    // case: 0x50A becomes 000000000000050A.
    return QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0')).toUpper();
}

// The default name shows the id in decimal while the id field is hexadecimal: train 100 is named
// T100 and carries the id 0000000000000064.
inline QVariantMap train(std::uint64_t id, std::uint64_t track, bool positioned = true, const QString &name = {},
                         double fraction = 0.5)
{
    return QVariantMap{{QStringLiteral("id"), idText(id)},
                       {QStringLiteral("name"), name.isEmpty() ? QStringLiteral("T%1").arg(id) : name},
                       {QStringLiteral("positioned"), positioned},
                       {QStringLiteral("track"), idText(track)},
                       {QStringLiteral("fraction"), fraction},
                       {QStringLiteral("speed"), 42.0}};
}

inline QVariantMap usage(std::uint64_t trainId, std::uint64_t track)
{
    return QVariantMap{{QStringLiteral("train"), idText(trainId)},
                       {QStringLiteral("track"), idText(track)},
                       {QStringLiteral("begin"), 0.0},
                       {QStringLiteral("end"), 1.0}};
}

// A signal without a state: drawn as the "?" box above its track's node.
inline QVariantMap signalEntry(std::uint64_t id, std::uint64_t track)
{
    return QVariantMap{{QStringLiteral("id"), idText(id)},
                       {QStringLiteral("track"), idText(track)},
                       {QStringLiteral("kind"), QStringLiteral("Sens unique")},
                       {QStringLiteral("balise"), false},
                       {QStringLiteral("marker"), false},
                       {QStringLiteral("fraction"), 0.5},
                       {QStringLiteral("direction"), 1},
                       {QStringLiteral("specificState"), QString()},
                       {QStringLiteral("stateAvailable"), false},
                       {QStringLiteral("texturePath"), QString()},
                       {QStringLiteral("textureState"), 0}};
}

// A live, current map with every layer available and nothing in it but the geometry.
inline QVariantMap liveMap(const std::vector<tarvo::GeometryNode> &nodes)
{
    // The availability flags start false and the lists empty. QVariantMap::insert replaces the
    // value of an existing key, so a test fills a layer by inserting over it, as busyMap does.
    return QVariantMap{{QStringLiteral("live"), true},
                       {QStringLiteral("status"), QStringLiteral("Connecté")},
                       {QStringLiteral("mapGeometry"), geometryBytes(nodes)},
                       {QStringLiteral("trains"), QVariantList{}},
                       {QStringLiteral("mapSignals"), QVariantList{}},
                       {QStringLiteral("mapPath"), QVariantList{}},
                       {QStringLiteral("pathAvailable"), false},
                       {QStringLiteral("pathStale"), false},
                       {QStringLiteral("mapReservations"), QVariantList{}},
                       {QStringLiteral("mapOccupations"), QVariantList{}},
                       {QStringLiteral("reservationsAvailable"), false},
                       {QStringLiteral("occupationsAvailable"), false},
                       {QStringLiteral("usageStale"), false},
                       {QStringLiteral("selectedTrainId"), QString()},
                       {QStringLiteral("selectedTrackId"), QString()}};
}

// A camera placed directly (centre in camera coordinates: y negated).
inline tarvo::MapCamera cameraAt(double scale, double centerX = 0, double centerY = 0)
{
    // To centre on a node at (500, 1000), pass 500 and -1000.
    tarvo::MapCamera camera;
    camera.centerX = centerX;
    camera.centerY = centerY;
    camera.viewScale = scale;
    camera.fitted = true;
    return camera;
}

// A network with lines, junctions, duplicate ids, one-sided and unknown links.
inline std::vector<tarvo::GeometryNode> generatedNetwork(int count, quint32 seed)
{
    // The same count and seed give the same network on every run. Adding, removing or reordering a
    // draw below changes all the nodes after it, for every seed.
    QRandomGenerator random(seed);
    std::vector<tarvo::GeometryNode> nodes;
    double x = 0, y = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint64_t id = 1000 + std::uint64_t(i);
        // About one node in 40 jumps to a random place. Its linkA still names the node before it,
        // so the jump leaves a long link across the map.
        if (random.bounded(40) == 0) {
            x = random.bounded(20000.0) - 10000;
            y = random.bounded(12000.0) - 6000;
        }
        // The step in x lies between -60 and 140, 40 on average, so a line drifts to the right
        // while y wanders evenly up and down.
        x += random.bounded(200.0) - 60;
        y += random.bounded(160.0) - 80;
        std::uint64_t linkA = i > 0 ? id - 1 : 0;
        // About one node in six links to a random id of the range, possibly its own. The target is
        // not told, so the link is one-sided unless it happens to be named back.
        std::uint64_t linkB = random.bounded(6) == 0 ? 1000 + random.bounded(count) : 0;
        if (random.bounded(50) == 0)
            linkA = 999999; // names nothing
        // About one node in 300 takes the first node's id, 1000. Its own number is then carried by
        // no node, so the next node's linkA can name nothing as well.
        nodes.push_back(node(random.bounded(300) == 0 ? 1000 : id, x, y, linkA, linkB));
        // Overwrites whatever linkB the previous node had drawn.
        if (i > 0 && random.bounded(3) == 0)
            nodes[i - 1].linkB = id; // named back
    }
    return nodes;
}

// A grid of 20 x 15 nodes 500 apart, linked in rows, with every live layer: trains, reservations,
// occupations, the selected train's path and signals (some crowded into a badge).
inline QVariantMap busyMap(int trainShift = 0)
{
    std::vector<tarvo::GeometryNode> nodes;
    for (int row = 0; row < 15; ++row)
        for (int column = 0; column < 20; ++column) {
            // Ids run from 1 to 300 row by row: row 2 starts at 41 and the last node is 300.
            const std::uint64_t id = 1 + std::uint64_t(row * 20 + column);
            // Each node names only its right-hand neighbour; the last of a row names none, so rows
            // stay separate.
            nodes.push_back(node(id, column * 500.0, row * 500.0, column < 19 ? id + 1 : 0));
        }
    QVariantMap map = liveMap(nodes);
    QVariantList trains, reservations, occupations, path, signalList;
    // 37 shares no factor with 300, so the 30 trains stand on 30 different nodes: 1, 38, 75 and so
    // on. A trainShift of 1 moves them to 2, 39, 76. Keep it non-negative: it is converted to
    // unsigned, and -1 would put the first train on node 16, not 300.
    for (std::uint64_t t = 0; t < 30; ++t)
        trains << train(100 + t, 1 + (t * 37 + std::uint64_t(trainShift)) % 300);
    for (std::uint64_t r = 0; r < 12; ++r)
        reservations << usage(100, 41 + r);
    for (std::uint64_t o = 0; o < 60; ++o)
        occupations << usage(101, 1 + (o * 53) % 300);
    // The path runs over nodes 41 to 55 and the reservations above over 41 to 52, so its last
    // three nodes are unreserved.
    for (std::uint64_t p = 0; p < 15; ++p)
        path << idText(41 + p);
    // The first ten signals crowd onto node 150, and s = 19 lands there too (19 * 71 % 300 = 149).
    // The others are spread out.
    for (std::uint64_t s = 0; s < 40; ++s)
        signalList << signalEntry(0x500 + s, s < 10 ? 150 : 1 + (s * 71) % 300);
    map.insert(QStringLiteral("trains"), trains);
    map.insert(QStringLiteral("mapReservations"), reservations);
    map.insert(QStringLiteral("reservationsAvailable"), true);
    map.insert(QStringLiteral("mapOccupations"), occupations);
    map.insert(QStringLiteral("occupationsAvailable"), true);
    map.insert(QStringLiteral("mapPath"), path);
    map.insert(QStringLiteral("pathAvailable"), true);
    map.insert(QStringLiteral("mapSignals"), signalList);
    map.insert(QStringLiteral("selectedTrainId"), idText(100));
    return map;
}

} // namespace maptest
