// Signal images by file path for the map, read through an image loader: decoded off the window's
// thread at no more than 192 px on a side, kept across paints and data updates, failures
// remembered. A paint never waits: an image still being decoded is null (the signal shows its "?"
// box) and `loader().ready` follows when it is done, so the item can paint again.
// The cache has a loader of its own until `share` hands it the program's, so that a file the
// documents or the checks read too is read once.
#pragma once

#include "images/ImageLoader.h"

#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace tarvo {

class TextureCache
{
public:
    static constexpr int kDecodeLimit = 192;
    // Past this many paths the cache is emptied before the next new one is asked for.
    static constexpr qsizetype kMaxEntries = 255;

    TextureCache();
    // Reads through `loader` (it must outlive the cache), as after `share`.
    explicit TextureCache(ImageLoader &loader);
    ~TextureCache();

    // Reads through `loader` from now on (it must outlive the cache); its own loader is dropped.
    void share(ImageLoader &loader);
    bool isShared() const { return !ownLoader; }

    // The image of `path` when it is decoded; a null image while its decode runs (started on the
    // first ask) or when the file cannot be read.
    QImage image(const QString &path);
    // True while the image of `path` was asked for and its decode has not ended.
    bool isPending(const QString &path) const;

    // How many paths were asked for since the cache was last emptied.
    qsizetype size() const { return paths.size(); }
    bool contains(const QString &path) const { return paths.contains(path); }
    const QSet<QString> &askedPaths() const { return paths; }
    // The paths answered with a null image because their decode had not ended, since the last
    // call; that decode's `ready` may already have been sent.
    QStringList takeWaiting();
    // Forgets the paths; the images too when the loader is the cache's own (a shared loader
    // bounds itself).
    void clear();

    // Emits `ready(path)` on its thread when a decode has ended.
    ImageLoader &loader() { return *images; }

private:
    std::unique_ptr<ImageLoader> ownLoader;
    ImageLoader *images;
    QSet<QString> paths;
    QStringList waiting;
};

} // namespace tarvo
