#include "LoaderImageProvider.h"

#include "images/ImageLoader.h"

#include <QUrl>

namespace tarvo {

namespace {

// Lives in the engine's image reading thread, which runs an event loop: the loader's `ready`,
// emitted on the window's thread, is queued into it, and is dropped if the response is gone.
class LoaderImageResponse : public QQuickImageResponse
{
public:
    LoaderImageResponse(ImageLoader &loader, const QString &path) : path(path)
    {
        // Connected before asking, so that a decode ending in between is not missed.
        connect(&loader, &ImageLoader::ready, this, [this, &loader](const QString &done) {
            if (done == this->path)
                take(loader.cached(this->path));
        });
        take(loader.request(path));
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return image.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(image);
    }

    QString errorString() const override { return error; }

    // The engine cancels what it no longer needs, the last requests when it is destroyed among
    // them. It frees a response only once `finished` is emitted, so a cancelled response that
    // would wait for a decode ending after the event loops have stopped must say it now.
    void cancel() override
    {
        if (!finished) {
            finished = true;
            error = QStringLiteral("image request cancelled");
        }
        announce();
    }

private:
    void take(const ImageLoader::Result &result)
    {
        if (finished || result.status == ImageLoader::Status::Pending)
            return;
        finished = true;
        if (result.status == ImageLoader::Status::Ready)
            image = result.image;
        else
            error = result.status == ImageLoader::Status::Deferred ? QStringLiteral("image reader busy") : result.error;
        // Queued: the engine connects to `finished` only after this response is returned.
        QMetaObject::invokeMethod(this, &LoaderImageResponse::announce, Qt::QueuedConnection);
    }

    void announce()
    {
        if (announced)
            return;
        announced = true;
        emit QQuickImageResponse::finished();
    }

    const QString path;
    QImage image;
    QString error;
    bool finished = false;
    bool announced = false;
};

} // namespace

LoaderImageProvider::LoaderImageProvider(ImageLoader &loader) : loader(loader) {}

QString LoaderImageProvider::pathOf(const QString &id)
{
    if (id.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(id).toLocalFile();
    return id;
}

QQuickImageResponse *LoaderImageProvider::requestImageResponse(const QString &id, const QSize &)
{
    return new LoaderImageResponse(loader, pathOf(id));
}

} // namespace tarvo
