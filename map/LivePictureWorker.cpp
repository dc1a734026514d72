/*
 * Turns view requests into finished pictures on the job thread while reusing image buffers. A
 * request enters with an empty picture, prepare gives it a spare buffer of its kind, draw paints
 * the scene into it and take hands out the result. Buffers return through discard or recycle.
 */
#include "LivePictureWorker.h"

#include <QPainter>

#include <utility>

namespace tarvo {

LivePictureWorker::LivePictureWorker(ImageLoader &images, QObject *parent)
    : QObject(parent), textures(images),
      jobs({.prepare =
                [this](Job &job, std::uint64_t) {
                    // Leaves an empty picture in the slot, so two jobs never share a buffer; a job
                    // finding it empty has its image allocated when drawn.
                    job.picture = std::exchange(spareFor(job.request.view.base != 0), LivePicture());
                },
            .work = [this](Job &job, const std::atomic<bool> &cancel,
                           bool &complete) { return draw(job, cancel, complete); },
            .discard =
                [this](Result &&result) {
                    const bool overBase = result.picture.view() && result.picture.view()->base;
                    LivePicture &spare = spareFor(overBase);
                    if (spare.image().isNull())
                        spare = std::move(result.picture);
                },
            .ready = [this] { emit finished(); }},
           "Carte direct")
{
}

LivePictureWorker::~LivePictureWorker() = default;

std::uint64_t LivePictureWorker::request(Request request)
{
    return jobs.request(Job{std::move(request), LivePicture()});
}

std::optional<LivePictureWorker::Result> LivePictureWorker::take()
{
    return jobs.take();
}

void LivePictureWorker::recycle(LivePicture picture)
{
    jobs.locked([&] {
        // A cleared picture has no view and lands in the margin slot; redraw replaces its image if
        // the size differs.
        LivePicture &spare = spareFor(picture.view() && picture.view()->base);
        if (spare.image().isNull())
            spare = std::move(picture);
    });
}

bool LivePictureWorker::busy() const
{
    return jobs.busy();
}

std::uint64_t LivePictureWorker::droppedCount() const
{
    return jobs.droppedCount();
}

LivePictureWorker::Result LivePictureWorker::draw(Job &job, const std::atomic<bool> &cancel, bool &complete)
{
    const Request &request = job.request;
    const LivePicture::Draw paint = [&](QPainter &painter, QSizeF size, std::vector<HitRegion> &regions,
                                        std::vector<QRectF> &labels) {
        // With base 0, size includes the margins: an 800 by 600 item is painted as 1056 by 856. A
        // cancelled paint returns false, marking the picture incomplete.
        complete = scene.paint(painter, request.inputs, request.view.camera, size, request.view.devicePixelRatio,
                               textures, regions, labels, &cancel);
    };
    if (request.view.base)
        job.picture.redrawOver(request.view, request.base, paint);
    else
        job.picture.redraw(request.view, paint);
    return Result{std::move(job.picture), textures.askedPaths(), textures.takeWaiting(), scene.signalsLeftOut()};
}

} // namespace tarvo
