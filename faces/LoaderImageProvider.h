// Serves "image://<id>/<file URL or path>" to the documents' Image items from an ImageLoader,
// so that the list's signal images are read like every other game image: bounded, off the
// window's thread, a failed file remembered. The loader outlives the engine the provider is
// added to. Its `loader` property lets the map item of the same engine read through it too.
#pragma once

#include "images/ImageLoader.h"

#include <QQuickAsyncImageProvider>

namespace tarvo {

class LoaderImageProvider : public QQuickAsyncImageProvider
{
    Q_OBJECT
    Q_PROPERTY(tarvo::ImageLoader *loader READ imageLoader CONSTANT FINAL)

public:
    explicit LoaderImageProvider(ImageLoader &loader);

    ImageLoader *imageLoader() const { return &loader; }

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The local path an image id names: a file URL is turned into its path, anything else is
    // taken as a path already.
    static QString pathOf(const QString &id);

private:
    ImageLoader &loader;
};

} // namespace tarvo
