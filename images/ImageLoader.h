// The game's image files, decoded in the background through ImageFileReader and kept by path.
//
// Use: ask `request(path)` whenever the image is wanted (every paint or every update is fine:
// a path is decoded at most once while it stays cached). The answer is
//   Ready    – `image` holds the decoded image;
//   Failed   – the file cannot be read or decoded; remembered, not tried again while cached;
//   Pending  – a decode is under way; `ready(path)` follows, on this object's thread;
//   Deferred – too many decodes are queued; nothing was started, ask again later.
// `request`, `cached` and `clear` are thread-safe. `ready` is emitted on the thread this
// object lives in (it needs a running event loop there); connect with the default connection
// type, which queues it into the receiver's own thread.
//
// Bounds: at most kMaxQueued decodes wait at a time; the cache holds at most kMaxEntries
// paths and kMaxCacheBytes of pixels, and is emptied of finished entries when it would pass
// either. The destructor drops queued decodes and waits at most kStopWaitMs for those
// running; a read stuck in the file system is left to finish on its own.
#pragma once

#include "ImageFileReader.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QThreadPool;

namespace tarvo {

class ImageLoader : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxQueued = 512;
    static constexpr qsizetype kMaxEntries = 4096;
    static constexpr qint64 kMaxCacheBytes = 96LL * 1024 * 1024;
    static constexpr int kStopWaitMs = 500;

    enum class Status { Ready, Failed, Pending, Deferred };

    struct Result
    {
        Status status = Status::Pending;
        QImage image; // set when Ready
        QString error; // set when Failed: the reader's reason, in English
    };

    // Reads and decodes one file on a reader thread; ImageFileReader::read unless a test
    // needs to hold or script the reads.
    using Decode = std::function<ImageFileReader::Result(const QString &path, QSize fit)>;

    // Every image is decoded to fit `fit` (see ImageFileReader::read); an invalid size keeps
    // the images' own sizes.
    explicit ImageLoader(QSize fit, QObject *parent = nullptr);
    ImageLoader(QSize fit, Decode decode, QObject *parent = nullptr);
    ~ImageLoader() override;

    QSize fit() const;

    // The image at `path`, starting its decode on the first ask.
    Result request(const QString &path);
    // The cached answer for `path`, starting nothing: Pending when it was never asked for.
    Result cached(const QString &path) const;
    // Forgets every finished entry (decodes under way still report through `ready`).
    void clear();

    // How many decodes have run to the end since construction (for the tests and benchmarks).
    qint64 decodeCount() const;

signals:
    // A decode of `path` has ended, well or not: `request(path)` now answers Ready or Failed
    // (unless the cache was emptied meanwhile).
    void ready(const QString &path);

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
    QThreadPool *pool;
};

} // namespace tarvo
