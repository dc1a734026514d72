// A small network whose captures change as a game's do: trains move, signals change aspect and
// image, reservations come and go, a track is added, the path of a train changes.
#pragma once

#include "tests/reader/SnapshotFactory.h"

#include <QString>

#include <memory>
#include <string>

// `texturePaths` false: no signal has an image file (for windows, which would try to load them).
// `imageFolder` given: every signal's image is there, "signal-<aspect>.png".
inline std::shared_ptr<const tarvo::Snapshot> movingNetworkAt(int step, bool texturePaths = true,
                                                              const std::string &imageFolder = {})
{
    SnapshotFactory factory;
    factory.station(0x100, "Aubrac").station(0x101, "Bellegarde").station(0x102, "");
    const int tracks = step >= 10 ? 41 : 40;
    for (int t = 0; t < tracks; ++t)
        factory.track(0x1000 + t, t % 3 == 2 ? 0 : 0x100 + t % 3, 60 + t);
    for (int n = 0; n < 30; ++n)
        factory.node(0x5000 + n, n ? 0x5000 + n - 1 : 0, n < 29 ? 0x5000 + n + 1 : 0, n * 100.0, (n % 5) * 40.0);
    for (int s = 0; s < 12; ++s) {
        const std::uint64_t id = 0x2000 + s;
        factory.signal(id, 0x1000 + s * 3, s % 7, 0.5, s % 2);
        const int aspect = (s + step / 3) % 4;
        if (s != 5)
            factory.state(id, 0x6, aspect, "Voie libre", s % 2 ? "détail" : "");
        const std::string path =
            (imageFolder.empty() ? std::string("/textures") : imageFolder) + "/signal-" + std::to_string(aspect) + ".png";
        const bool hasPath = texturePaths && (s != 7 || !imageFolder.empty());
        factory.texture(id, hasPath ? 0x2 : 0, hasPath ? path : "");
    }
    for (int k = 0; k < 5; ++k) {
        const std::uint64_t id = 0x3000 + k;
        const double fraction = ((step + 3 * k) % 20) / 20.0;
        const std::uint64_t track = 0x1000 + (k * 7 + (step + 3 * k) / 20) % tracks;
        factory.train(id, k == 4 ? 0 : 0x6, track, fraction, k % 2, 10.0 + step + k, "Train " + std::to_string(k));
        factory.service(id, 0x100, "Ligne " + std::to_string(k % 2));
        if (k != 3)
            factory.path(id, {track, track + 1, std::uint64_t(0x1000 + (step / 4 + k) % tracks)});
        factory.occupation(id, track, fraction, std::min(1.0, fraction + 0.1));
        if (step % 7 != 6)
            factory.reservation(id, track + 1, 0.0, 0.5 + (step % 5) / 10.0);
    }
    // Bytes the conversion never reads change at every capture.
    for (SignalTextureRecord &texture : factory.textures)
        texture.opaque1[0] = std::uint8_t(step);
    auto snapshot = std::make_shared<tarvo::Snapshot>(factory.make());
    snapshot->info.opaque[0] = std::uint8_t(step);
    PlatformRecord platform{};
    for (int p = 0; p < 4; ++p) {
        platform.groupKey = 0x100 + p % 2;
        platform.opaque[0] = std::uint8_t(p);
        snapshot->platformsByKey[platform.groupKey].push_back(platform);
    }
    TrainLineStopRecord stop{};
    stop.station = 0x101;
    snapshot->lineStopsByTrain[0x3000] = {stop, stop};
    snapshot->lineStopsByTrain[0x3001] = {};
    return snapshot;
}
