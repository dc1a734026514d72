#include "BaseLayerWorker.h"

namespace tarvo {

bool BaseLayerView::sameAs(const BaseLayerView &other) const
{
    const auto revision = [](const BaseLayerView &view) { return view.geometry ? view.geometry->revision() : 0; };
    return revision(*this) == revision(other) && camera.centerX == other.camera.centerX
        && camera.centerY == other.camera.centerY && camera.viewScale == other.camera.viewScale
        && itemSize == other.itemSize && devicePixelRatio == other.devicePixelRatio;
}

BaseLayerWorker::BaseLayerWorker(QObject *parent) : QObject(parent), thread([this] { run(); })
{
}

BaseLayerWorker::~BaseLayerWorker()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
        cancel.store(true, std::memory_order_relaxed);
    }
    wake.notify_all();
    thread.join();
}

std::uint64_t BaseLayerWorker::request(BaseLayerView view)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex);
        generation = ++newest;
        if (pending)
            ++dropped;
        pending = Picture{QImage(), std::move(view), generation};
        if (drawing)
            cancel.store(true, std::memory_order_relaxed);
        if (done) { // an older picture not taken yet is of no use now
            spare = std::move(done->image);
            done.reset();
            ++dropped;
        }
    }
    wake.notify_all();
    return generation;
}

std::optional<BaseLayerWorker::Picture> BaseLayerWorker::take()
{
    std::lock_guard lock(mutex);
    std::optional<Picture> picture = std::move(done);
    done.reset();
    return picture;
}

void BaseLayerWorker::recycle(QImage image)
{
    std::lock_guard lock(mutex);
    if (spare.isNull())
        spare = std::move(image);
}

bool BaseLayerWorker::busy() const
{
    std::lock_guard lock(mutex);
    return pending || drawing || done;
}

std::uint64_t BaseLayerWorker::droppedCount() const
{
    std::lock_guard lock(mutex);
    return dropped;
}

void BaseLayerWorker::run()
{
    for (;;) {
        Picture job;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || pending; });
            if (stopping)
                return;
            job = std::move(*pending);
            pending.reset();
            job.image = std::move(spare);
            spare = QImage();
            cancel.store(false, std::memory_order_relaxed);
            drawing = true;
        }
        const BaseLayerView &view = job.view;
        const bool complete = view.geometry
            && layer.update(job.image, *view.geometry, view.camera, view.itemSize, view.devicePixelRatio, &cancel);
        bool ready = false;
        {
            std::lock_guard lock(mutex);
            drawing = false;
            if (complete && !stopping && job.generation == newest) {
                done = std::move(job);
                ready = true;
            } else {
                ++dropped;
                if (spare.isNull())
                    spare = std::move(job.image);
            }
        }
        if (ready)
            emit finished();
    }
}

} // namespace tarvo
