// Draws the live layers' picture on a thread of its own, so that no frame waits for it. Each
// request is one view (camera, size, pixel ratio, data generation, and the base layer to draw over
// or none for a picture with a margin) with its inputs, under a new request number; the item
// keeps showing its last finished picture, moved to the current camera, until the picture of its
// newest request is ready.
//
// A newer request supersedes the one not yet started and stops the one being drawn; a picture
// that is not of the newest request is dropped, never shown. A request owns its input (the
// snapshot with its geometry and the base layer are shared read-only), so nothing is written by two
// threads; the worker draws with a scene and a texture cache of its own.
#pragma once

#include "LivePicture.h"
#include "LiveScene.h"
#include "base/NewestJobThread.h"

#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <optional>

namespace tarvo {

class ImageLoader;

class LivePictureWorker : public QObject
{
    Q_OBJECT

public:
    struct Request {
        LivePicture::View view; // view.base names `base`; 0: a transparent picture with the margin
        LiveInputs inputs;
        QImage base; // the base layer drawn over, of the item's size and ratio
    };
    struct Result {
        LivePicture picture;
        // The signal images the picture asked for, and those of them it showed as "?" boxes.
        QSet<QString> imagesAsked;
        QStringList imagesWaiting;
        bool signalsLeftOut = false; // the picture left signals in view undrawn
    };

    // Signal images are read through `images` (thread-safe; it must outlive the worker).
    explicit LivePictureWorker(ImageLoader &images, QObject *parent = nullptr);
    // Stops the drawing under way and waits for the thread: `finished` is not emitted afterwards.
    ~LivePictureWorker() override;
    LivePictureWorker(const LivePictureWorker &) = delete;
    LivePictureWorker &operator=(const LivePictureWorker &) = delete;

    // Asks for the picture of `request`; returns its number.
    std::uint64_t request(Request request);
    // The finished picture of the newest request, once; nothing while it is not ready.
    std::optional<Result> take();
    // A picture no longer shown: its buffer is drawn into next (fresh pages are slow).
    void recycle(LivePicture picture);

    // A request is waiting or being drawn, or its picture is not taken yet.
    bool busy() const;
    // Drawings stopped or thrown away because a newer request came (for tests and tools).
    std::uint64_t droppedCount() const;

signals:
    // Emitted on the worker's thread, outside any lock, each time a picture of the newest request
    // is ready to be taken: connect it queued to the thread that shows it.
    void finished();

private:
    struct Job {
        Request request;
        LivePicture picture; // the buffer drawn into
    };

    Result draw(Job &job, const std::atomic<bool> &cancel, bool &complete);
    LivePicture &spareFor(bool overBase) { return overBase ? spareOverBase : spareWithMargin; }

    // Buffers to draw into next, one of each kind, guarded by the jobs' lock.
    LivePicture spareWithMargin;
    LivePicture spareOverBase;
    // Used on the worker's thread only.
    LiveScene scene;
    TextureCache textures;
    NewestJobThread<Job, Result> jobs;
};

} // namespace tarvo
