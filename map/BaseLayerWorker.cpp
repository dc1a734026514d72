/*
 * Runs base layer drawings as jobs of one thread and passes a single spare image buffer round
 * between them. request() wraps a view in a Picture without pixels; the job callbacks give it its
 * number and the spare buffer, draw into it and announce it through finished(), after which take()
 * hands it out. The buffer comes back through recycle() or from a discarded picture.
 */
#include "BaseLayerWorker.h"

#include <utility>

namespace tarvo {

bool BaseLayerView::sameAs(const BaseLayerView &other) const
{
    // A view without a geometry counts as revision 0, so two such views can still be equal.
    const auto revision = [](const BaseLayerView &view) { return view.geometry ? view.geometry->revision() : 0; };
    return revision(*this) == revision(other) && camera.centerX == other.camera.centerX
        && camera.centerY == other.camera.centerY && camera.viewScale == other.camera.viewScale
        && itemSize == other.itemSize && devicePixelRatio == other.devicePixelRatio && palette == other.palette;
}

BaseLayerWorker::BaseLayerWorker(QObject *parent)
    : QObject(parent),
      jobs({.prepare =
                [this](Picture &job, std::uint64_t number) {
                    job.generation = number;
                    job.image = std::exchange(spare, QImage());
                },
            .work =
                [this](Picture &job, const std::atomic<bool> &cancel, bool &complete) {
                    const BaseLayerView &view = job.view;
                    // Without a geometry nothing is drawn and the job is reported incomplete, as
                    // when update() stops on `cancel`.
                    complete = view.geometry
                        && layer.update(job.image, *view.geometry, view.camera, view.itemSize,
                                        view.devicePixelRatio, &cancel, MapPalette::of(view.palette));
                    return std::move(job);
                },
            .discard =
                [this](Picture &&picture) {
                    if (spare.isNull())
                        spare = std::move(picture.image);
                },
            .ready = [this] { emit finished(); }},
           "Carte fond")
{
}

BaseLayerWorker::~BaseLayerWorker() = default;

std::uint64_t BaseLayerWorker::request(BaseLayerView view)
{
    return jobs.request(Picture{QImage(), std::move(view), 0});
}

std::optional<BaseLayerWorker::Picture> BaseLayerWorker::take()
{
    return jobs.take();
}

void BaseLayerWorker::recycle(QImage image)
{
    // The job callbacks exchange `spare` too, hence the lock.
    jobs.locked([&] {
        if (spare.isNull())
            spare = std::move(image);
    });
}

bool BaseLayerWorker::busy() const
{
    return jobs.busy();
}

std::uint64_t BaseLayerWorker::droppedCount() const
{
    return jobs.droppedCount();
}

} // namespace tarvo
