// The background image loader: answers without blocking its caller, remembers what failed,
// stays within its bounds; and the documents' image provider built on it.
#include "ImageFiles.h"
#include "images/ImageLoader.h"
#include "faces/LoaderImageProvider.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <atomic>

using tarvo::ImageLoader;
using Status = ImageLoader::Status;

namespace {

// Asks until the answer is no longer Pending, waiting for `ready` in between.
ImageLoader::Result settled(ImageLoader &loader, const QString &path)
{
    QSignalSpy ready(&loader, &ImageLoader::ready);
    ImageLoader::Result result = loader.request(path);
    for (int round = 0; result.status == Status::Pending && round < 100; ++round) {
        ready.wait(200);
        result = loader.request(path);
    }
    return result;
}

// A loader whose reads wait until the test lets them go; it lets every read go before the
// loader is destroyed, even when a check fails.
struct HeldLoader {
    QSemaphore gate;
    std::atomic<int> reads = 0;
    ImageLoader loader{QSize(64, 64), [this](const QString &, QSize) {
                           ++reads;
                           gate.acquire();
                           return tarvo::ImageFileReader::Result{QImage(4, 4, QImage::Format_ARGB32_Premultiplied), {}};
                       }};
    ~HeldLoader() { gate.release(1 << 20); }
};

} // namespace

class ImageLoaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void decodesInTheBackgroundThenAnswersFromTheCache()
    {
        ImageLoader loader(QSize(64, 64));
        const QString path = dir.filePath(QStringLiteral("a.png"));
        QVERIFY(imagefiles::write(path, imagefiles::png(QSize(128, 32))));
        QSignalSpy ready(&loader, &ImageLoader::ready);

        QCOMPARE(loader.request(path).status, Status::Pending);
        QVERIFY(ready.wait(10000));
        QCOMPARE(ready.first().first().toString(), path);
        const ImageLoader::Result result = loader.request(path);
        QCOMPARE(result.status, Status::Ready);
        QCOMPARE(result.image.size(), QSize(64, 16));
        QCOMPARE(loader.cached(path).status, Status::Ready);

        for (int i = 0; i < 5; ++i)
            QCOMPARE(loader.request(path).status, Status::Ready);
        QCOMPARE(loader.decodeCount(), 1);
    }

    // A failure is kept: asking again on every frame costs nothing, even once the file is
    // mended (it is read again only after the cache is emptied).
    void failureIsRememberedNotRetried()
    {
        ImageLoader loader(QSize(64, 64));
        const QString path = dir.filePath(QStringLiteral("bad.png"));
        QVERIFY(imagefiles::write(path, QByteArray(100, 'x')));
        const ImageLoader::Result failed = settled(loader, path);
        QCOMPARE(failed.status, Status::Failed);
        QVERIFY(!failed.error.isEmpty());

        QVERIFY(imagefiles::write(path, imagefiles::png(QSize(8, 8))));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(loader.request(path).status, Status::Failed);
        QCOMPARE(loader.decodeCount(), 1);

        loader.clear();
        QCOMPARE(settled(loader, path).status, Status::Ready);
        QCOMPARE(loader.decodeCount(), 2);
    }

    // The caller is never held: a named pipe fails like any other unreadable file.
    void namedPipeFailsWithoutBlocking()
    {
        ImageLoader loader(QSize(64, 64));
        const QString path = dir.filePath(QStringLiteral("pipe.png"));
        QVERIFY(imagefiles::makeFifo(path));
        QCOMPARE(settled(loader, path).status, Status::Failed);
    }

    // Reads held until the test lets them go: exactly kMaxQueued wait and the rest are
    // deferred without being started; once the reads end, deferred paths are taken again.
    void queueIsBounded()
    {
        HeldLoader held;
        ImageLoader &loader = held.loader;
        auto pathOf = [this](int i) { return dir.filePath(QStringLiteral("held%1.png").arg(i)); };
        QList<Status> answers;
        for (int i = 0; i < ImageLoader::kMaxQueued * 2; ++i)
            answers << loader.request(pathOf(i)).status;
        QCOMPARE(answers.count(Status::Pending), ImageLoader::kMaxQueued);
        QCOMPARE(answers.count(Status::Deferred), ImageLoader::kMaxQueued);
        QCOMPARE(answers.indexOf(Status::Deferred), ImageLoader::kMaxQueued);
        // A deferred path was not remembered: asking again is still deferred, not pending.
        QCOMPARE(loader.request(pathOf(ImageLoader::kMaxQueued)).status, Status::Deferred);
        QVERIFY(held.reads.load() <= 2);

        held.gate.release(ImageLoader::kMaxQueued);
        QCOMPARE(settled(loader, pathOf(ImageLoader::kMaxQueued - 1)).status, Status::Ready);
        QTRY_COMPARE(loader.decodeCount(), ImageLoader::kMaxQueued);
        held.gate.release(1);
        QCOMPARE(settled(loader, pathOf(ImageLoader::kMaxQueued)).status, Status::Ready);
        QCOMPARE(held.reads.load(), ImageLoader::kMaxQueued + 1);
    }

    void emptyPathFailsAtOnce()
    {
        ImageLoader loader(QSize(64, 64));
        QCOMPARE(loader.request(QString()).status, Status::Failed);
        QCOMPARE(loader.decodeCount(), 0);
    }

    // Asked from several threads at once (the thread sanitizer build watches this one).
    void requestsFromOtherThreads()
    {
        ImageLoader loader(QSize(32, 32));
        QStringList paths;
        for (int i = 0; i < 8; ++i) {
            paths << dir.filePath(QStringLiteral("t%1.png").arg(i));
            QVERIFY(imagefiles::write(paths.last(), imagefiles::png(QSize(40, 40))));
        }
        std::atomic<int> readyAnswers = 0;
        QList<QThread *> threads;
        for (int t = 0; t < 3; ++t) {
            threads << QThread::create([&] {
                for (int round = 0; round < 200; ++round)
                    for (const QString &path : paths)
                        readyAnswers += loader.request(path).status == Status::Ready;
            });
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(30000));
            delete thread;
        }
        for (const QString &path : paths)
            QCOMPARE(settled(loader, path).status, Status::Ready);
        QCOMPARE(loader.decodeCount(), paths.size());
    }

    void destroyedWithDecodesUnderWay()
    {
        auto loader = std::make_unique<ImageLoader>(QSize(64, 64));
        const QString path = dir.filePath(QStringLiteral("many.png"));
        QVERIFY(imagefiles::write(path, imagefiles::png(QSize(600, 600))));
        for (int i = 0; i < 50; ++i)
            loader->request(path + QStringLiteral("?%1").arg(i));
        loader->request(path);
        loader.reset();
        QCoreApplication::processEvents();
    }

    // The list's Image items: a good file shows, a named pipe ends in an error, and neither
    // holds the window's thread.
    void providerServesTheDocuments_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("image") << "good" << int(1); // Image.Ready
        QTest::newRow("named pipe") << "pipe" << int(3); // Image.Error
        QTest::newRow("spaces, # and % in the name") << "odd" << int(1);
    }

    void providerServesTheDocuments()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QString path = dir.filePath(QStringLiteral("provided-%1.png").arg(kind));
        if (kind == QLatin1String("pipe"))
            QVERIFY(imagefiles::makeFifo(path));
        else {
            if (kind == QLatin1String("odd"))
                path = dir.filePath(QStringLiteral("a b#c%d é.png"));
            QVERIFY(imagefiles::write(path, imagefiles::png(QSize(300, 300))));
        }
        ImageLoader loader(QSize(192, 192));
        QQmlEngine engine;
        engine.addImageProvider(QStringLiteral("texture"), new tarvo::LoaderImageProvider(loader));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nImage { property string textureUrl; "
                          "source: textureUrl.length > 0 ? \"image://texture/\" + textureUrl : \"\" }",
                          QUrl());
        std::unique_ptr<QObject> image(component.createWithInitialProperties(
            {{QStringLiteral("textureUrl"), QUrl::fromLocalFile(path).toString()}}));
        QVERIFY2(image, qPrintable(component.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), status, 10000);
        if (kind != QLatin1String("pipe"))
            QCOMPARE(image->property("sourceSize").toSize(), QSize(192, 192));
    }

    // The engine frees a response only once it has finished: a cancelled one must finish at
    // once, even while its decode is still held, and only once when the decode ends after all.
    void aCancelledResponseFinishesOnce()
    {
        HeldLoader held;
        ImageLoader &loader = held.loader;
        tarvo::LoaderImageProvider provider(loader);
        const std::unique_ptr<QQuickImageResponse> response(
            provider.requestImageResponse(dir.filePath(QStringLiteral("held.png")), QSize()));
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 0);

        response->cancel();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!response->errorString().isEmpty());
        QCOMPARE(response->textureFactory(), nullptr);

        held.gate.release(1);
        QTRY_COMPARE(loader.decodeCount(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 1);
        response->cancel();
        QCOMPARE(finished.count(), 1);
    }

    // An engine destroyed while an Image waits for a decode that has not ended: nothing of the
    // request is left behind (the address sanitizer build checks for leaks at exit).
    void engineDestroyedWithARequestUnderWay()
    {
        HeldLoader held;
        ImageLoader &loader = held.loader;
        {
            QQmlEngine engine;
            engine.addImageProvider(QStringLiteral("texture"), new tarvo::LoaderImageProvider(loader));
            QQmlComponent component(&engine);
            component.setData("import QtQuick\nImage { source: \"image://texture/held.png\" }", QUrl());
            std::unique_ptr<QObject> image(component.create());
            QVERIFY2(image, qPrintable(component.errorString()));
            QTRY_COMPARE(image->property("status").toInt(), 2); // Image.Loading
            QTest::qWait(50);
            QCOMPARE(image->property("status").toInt(), 2);
        }
        held.gate.release(1);
        QTRY_COMPARE(loader.decodeCount(), 1);
        QCoreApplication::processEvents();
    }

    void providerPathOfId()
    {
        QCOMPARE(tarvo::LoaderImageProvider::pathOf(QStringLiteral("file:///tmp/a%20b%23c.png")),
                 QStringLiteral("/tmp/a b#c.png"));
        QCOMPARE(tarvo::LoaderImageProvider::pathOf(QStringLiteral("/tmp/x.png")), QStringLiteral("/tmp/x.png"));
    }

private:
    QTemporaryDir dir;
};

QTEST_MAIN(ImageLoaderTest)
#include "tst_imageloader.moc"
