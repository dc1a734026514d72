#include "LivePictureWorker.h"

#include <QPainter>

#include <utility>

namespace tarvo {

LivePictureWorker::LivePictureWorker(ImageLoader &images, QObject *parent)
    : QObject(parent), imageLoader(images), thread([this] { run(); })
{
}

LivePictureWorker::~LivePictureWorker()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
        cancel.store(true, std::memory_order_relaxed);
    }
    wake.notify_all();
    thread.join();
}

std::uint64_t LivePictureWorker::request(Request request)
{
    std::uint64_t number = 0;
    {
        std::lock_guard lock(mutex);
        number = ++newest;
        if (pending)
            ++dropped;
        pending = Job{std::move(request), number};
        if (drawing)
            cancel.store(true, std::memory_order_relaxed);
        if (done) { // an older picture not taken yet is of no use now
            const bool overBase = done->picture.view() && done->picture.view()->base;
            (overBase ? spareOverBase : spareWithMargin) = std::move(done->picture);
            done.reset();
            ++dropped;
        }
    }
    wake.notify_all();
    return number;
}

std::optional<LivePictureWorker::Result> LivePictureWorker::take()
{
    std::lock_guard lock(mutex);
    std::optional<Result> result = std::move(done);
    done.reset();
    return result;
}

void LivePictureWorker::recycle(LivePicture picture)
{
    std::lock_guard lock(mutex);
    const bool overBase = picture.view() && picture.view()->base;
    LivePicture &spare = overBase ? spareOverBase : spareWithMargin;
    if (spare.image().isNull())
        spare = std::move(picture);
}

bool LivePictureWorker::busy() const
{
    std::lock_guard lock(mutex);
    return pending || drawing || done;
}

std::uint64_t LivePictureWorker::droppedCount() const
{
    std::lock_guard lock(mutex);
    return dropped;
}

LivePicture LivePictureWorker::spareFor(bool overBase)
{
    LivePicture &spare = overBase ? spareOverBase : spareWithMargin;
    LivePicture picture = std::move(spare);
    spare = LivePicture();
    return picture;
}

void LivePictureWorker::run()
{
    // Made and used on this thread only.
    LiveScene scene;
    TextureCache textures(imageLoader);
    for (;;) {
        Job job;
        LivePicture picture;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || pending; });
            if (stopping)
                return;
            job = std::move(*pending);
            pending.reset();
            picture = spareFor(job.request.view.base != 0);
            cancel.store(false, std::memory_order_relaxed);
            drawing = true;
        }
        const Request &request = job.request;
        bool complete = true;
        const LivePicture::Draw draw = [&](QPainter &painter, QSizeF size, std::vector<HitRegion> &regions,
                                           std::vector<QRectF> &labels) {
            complete = scene.paint(painter, request.inputs, request.view.camera, size, request.view.devicePixelRatio,
                                   textures, regions, labels, &cancel);
        };
        if (request.view.base)
            picture.redrawOver(request.view, request.base, draw);
        else
            picture.redraw(request.view, draw);
        Result result{std::move(picture), textures.askedPaths(), textures.takeWaiting()};
        bool ready = false;
        {
            std::lock_guard lock(mutex);
            drawing = false;
            if (complete && !stopping && job.number == newest) {
                done = std::move(result);
                ready = true;
            } else {
                ++dropped;
                LivePicture &spare = request.view.base ? spareOverBase : spareWithMargin;
                if (spare.image().isNull())
                    spare = std::move(result.picture);
            }
        }
        if (ready)
            emit finished();
    }
}

} // namespace tarvo
