#include "ImageLoader.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThreadPool>

namespace tarvo {

// Held by the loader and by every queued decode, so that a decode finishing after the loader
// is gone still has somewhere to write.
struct ImageLoader::Shared
{
    const QSize fit;
    const Decode decode;
    mutable QMutex mutex;
    QHash<QString, Result> entries;
    qint64 cacheBytes = 0;
    int queued = 0;
    qint64 decodes = 0;
    // Cleared by the destructor; read under `mutex` before posting `ready`.
    ImageLoader *owner = nullptr;

    Shared(QSize fit, Decode decode) : fit(fit), decode(std::move(decode)) {}

    // Called with `mutex` held.
    void dropFinished()
    {
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->status == Status::Pending)
                ++it;
            else
                it = entries.erase(it);
        }
        cacheBytes = 0;
    }
};

ImageLoader::ImageLoader(QSize fit, QObject *parent) : ImageLoader(fit, &ImageFileReader::read, parent) {}

ImageLoader::ImageLoader(QSize fit, Decode decode, QObject *parent)
    : QObject(parent), shared(std::make_shared<Shared>(fit, std::move(decode))), pool(new QThreadPool)
{
    shared->owner = this;
    // Two readers: one file stuck in a slow file system does not hold up the others.
    pool->setMaxThreadCount(2);
    pool->setObjectName(QStringLiteral("ImageLoader"));
}

ImageLoader::~ImageLoader()
{
    {
        QMutexLocker lock(&shared->mutex);
        shared->owner = nullptr;
    }
    pool->clear();
    if (pool->waitForDone(kStopWaitMs))
        delete pool;
    // Otherwise a read is stuck in the file system: the pool, whose destructor would wait for
    // it, is left to the end of the process.
}

QSize ImageLoader::fit() const
{
    return shared->fit;
}

ImageLoader::Result ImageLoader::cached(const QString &path) const
{
    QMutexLocker lock(&shared->mutex);
    return shared->entries.value(path);
}

void ImageLoader::clear()
{
    QMutexLocker lock(&shared->mutex);
    shared->dropFinished();
}

qint64 ImageLoader::decodeCount() const
{
    QMutexLocker lock(&shared->mutex);
    return shared->decodes;
}

ImageLoader::Result ImageLoader::request(const QString &path)
{
    QMutexLocker lock(&shared->mutex);
    if (const auto known = shared->entries.constFind(path); known != shared->entries.constEnd())
        return *known;
    if (path.isEmpty())
        return {Status::Failed, {}, QStringLiteral("empty path")};
    if (shared->queued >= kMaxQueued)
        return {Status::Deferred, {}, {}};
    if (shared->entries.size() >= kMaxEntries)
        shared->dropFinished();

    shared->entries.insert(path, Result{});
    ++shared->queued;
    lock.unlock();

    pool->start([state = shared, path] {
        ImageFileReader::Result read = state->decode(path, state->fit);
        if (read.image.isNull())
            qWarning("Texture decode failed: \"%s\" (%s)", qUtf8Printable(path), qUtf8Printable(read.error));

        QMutexLocker lock(&state->mutex);
        --state->queued;
        ++state->decodes;
        const qint64 bytes = read.image.sizeInBytes();
        if (state->cacheBytes + bytes > kMaxCacheBytes)
            state->dropFinished();
        // Absent when the cache was cleared meanwhile: the path is asked for again from scratch.
        if (auto entry = state->entries.find(path); entry != state->entries.end()) {
            if (read.image.isNull()) {
                *entry = {Status::Failed, {}, read.error};
            } else {
                *entry = {Status::Ready, std::move(read.image), {}};
                state->cacheBytes += bytes;
            }
        }
        if (ImageLoader *owner = state->owner)
            QMetaObject::invokeMethod(owner, [owner, path] { emit owner->ready(path); }, Qt::QueuedConnection);
    });
    return {Status::Pending, {}, {}};
}

} // namespace tarvo
