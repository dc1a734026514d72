/*
 * Answers requests for images by path: each ask goes to the loader, since this class stores no
 * pixels, while the paths asked for and those answered null because their decode had not ended are
 * recorded here. takeWaiting() hands that second list over and empties it.
 */
#include "TextureCache.h"

#include <utility>

namespace tarvo {

TextureCache::TextureCache()
    : ownLoader(std::make_unique<ImageLoader>(QSize(kDecodeLimit, kDecodeLimit))), images(ownLoader.get())
{
}

TextureCache::TextureCache(ImageLoader &loader) : images(&loader)
{
}

TextureCache::~TextureCache() = default;

void TextureCache::share(ImageLoader &loader)
{
    paths.clear();
    // The pointer moves to the new loader before the old one is destroyed, so images never
    // dangles.
    images = &loader;
    ownLoader.reset();
}

QImage TextureCache::image(const QString &path)
{
    if (!paths.contains(path)) {
        // With 256 paths recorded, the next new one empties the cache first and becomes its sole
        // entry.
        if (paths.size() > kMaxEntries)
            clear();
        paths.insert(path);
    }
    const ImageLoader::Result result = images->request(path);
    // Deferred: too many decodes are queued; a later paint, after one of them is ready, asks again.
    if (result.status == ImageLoader::Status::Pending || result.status == ImageLoader::Status::Deferred) {
        if (!waiting.contains(path))
            waiting << path;
    }
    return result.status == ImageLoader::Status::Ready ? result.image : QImage();
}

QStringList TextureCache::takeWaiting()
{
    return std::exchange(waiting, QStringList());
}

bool TextureCache::isPending(const QString &path) const
{
    if (!paths.contains(path))
        return false;
    const ImageLoader::Status status = images->cached(path).status;
    return status == ImageLoader::Status::Pending || status == ImageLoader::Status::Deferred;
}

void TextureCache::clear()
{
    paths.clear();
    waiting.clear();
    if (ownLoader)
        ownLoader->clear();
}

} // namespace tarvo
