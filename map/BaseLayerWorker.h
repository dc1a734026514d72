// Draws the base layer on a thread of its own, so that no frame waits for it. Each request is
// the view of one moment (geometry, camera, size, pixel ratio) under a new generation number; the
// item keeps showing its last finished picture, moved and scaled to the current camera, until the
// picture of the newest view is ready.
//
// A newer request supersedes the one not yet started and stops the one being drawn; a picture
// whose generation is no longer the newest is dropped, never shown. A request owns its input
// (the geometry is shared read-only), so nothing is written by two threads.
#pragma once

#include "BaseLayer.h"
#include "MapCamera.h"
#include "live/NetworkGeometry.h"
#include "base/NewestJobThread.h"

#include <QImage>
#include <QObject>
#include <QSize>

#include <cstdint>
#include <memory>
#include <optional>

namespace tarvo {

// What a base-layer picture depends on.
struct BaseLayerView {
    std::shared_ptr<const NetworkGeometry> geometry;
    MapCamera camera;
    QSize itemSize;
    qreal devicePixelRatio = 1;
    MapPalette::Kind palette = MapPalette::Kind::Standard;

    // Same geometry revision, camera, size, ratio and palette: the same pixels.
    bool sameAs(const BaseLayerView &other) const;
};

class BaseLayerWorker : public QObject
{
    Q_OBJECT

public:
    struct Picture {
        QImage image;
        BaseLayerView view;
        std::uint64_t generation = 0;
    };

    explicit BaseLayerWorker(QObject *parent = nullptr);
    // Stops the drawing under way and waits for the thread: `finished` is not emitted afterwards.
    ~BaseLayerWorker() override;
    BaseLayerWorker(const BaseLayerWorker &) = delete;
    BaseLayerWorker &operator=(const BaseLayerWorker &) = delete;

    // Asks for the picture of `view`; returns its generation.
    std::uint64_t request(BaseLayerView view);
    // The finished picture of the newest generation, once; nothing while it is not ready.
    std::optional<Picture> take();
    // A picture no longer shown: its buffer is drawn into next (fresh pages are slow).
    void recycle(QImage image);

    // A request is waiting or being drawn, or its picture is not taken yet.
    bool busy() const;
    // Drawings stopped or thrown away because a newer request came (for tests and tools).
    std::uint64_t droppedCount() const;

signals:
    // Emitted on the worker's thread, outside any lock, each time a picture of the newest
    // generation is ready to be taken: connect it queued to the thread that shows it.
    void finished();

private:
    QImage spare; // a buffer to draw into next, guarded by the jobs' lock
    BaseLayer layer; // used by the worker's thread only
    NewestJobThread<Picture, Picture> jobs;
};

} // namespace tarvo
