// Signal images from real files: decoded off the asking thread, once per path, at most 192 px on a
// side, failures kept, the whole cache dropped when a new path arrives past 255 entries, and a
// file that would block its reader (a named pipe) never holding up the one that asks.
#include "map/TextureCache.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using tarvo::TextureCache;

namespace {

QString writeImage(const QString &path, QSize size, QColor colour, const char *format = "PNG")
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    if (!image.save(path, format))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QString writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The image once its decode has ended: the first ask starts it and answers a null image.
QImage decoded(TextureCache &cache, const QString &path)
{
    const QImage first = cache.image(path);
    if (!first.isNull())
        return first;
    if (!QTest::qWaitFor([&] { return !cache.isPending(path); }, 20000))
        qFatal("no decode of %s", qPrintable(path));
    return cache.image(path);
}

} // namespace

class TestTextureCache : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void decodedOncePerPath();
    void decodesToFit_data();
    void decodesToFit();
    void formatFromContent();
    void failuresAreCachedAsNull_data();
    void failuresAreCachedAsNull();
    void emptiedPastTheLimit();
    void firstAskDoesNotWait();
    void namedPipeDoesNotBlock();
    void sharedLoaderKeepsItsImages();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void TestTextureCache::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestTextureCache::decodedOncePerPath()
{
    const QString first = writeImage(dir->filePath("first.png"), QSize(16, 16), Qt::red);
    const QString second = writeImage(dir->filePath("second.png"), QSize(16, 16), Qt::green);
    TextureCache cache;
    QVERIFY(!cache.contains(first));
    const QImage image = decoded(cache, first);
    QVERIFY(!image.isNull());
    QCOMPARE(image.pixel(0, 0), QColor(Qt::red).rgb());
    QVERIFY(cache.contains(first));
    QCOMPARE(cache.size(), 1);

    // The file changes on disk and the cached picture is still served: no second decoding.
    writeImage(first, QSize(16, 16), Qt::blue);
    const QImage again = decoded(cache, first);
    QCOMPARE(again.cacheKey(), image.cacheKey());
    QCOMPARE(again.pixel(0, 0), QColor(Qt::red).rgb());

    QCOMPARE(decoded(cache, second).pixel(0, 0), QColor(Qt::green).rgb());
    QCOMPARE(cache.size(), 2);

    // A new decode happens only once the path is gone from the cache.
    cache.clear();
    QCOMPARE(decoded(cache, first).pixel(0, 0), QColor(Qt::blue).rgb());
}

void TestTextureCache::decodesToFit_data()
{
    QTest::addColumn<QSize>("fileSize");
    QTest::addColumn<QSize>("decodedSize");
    QTest::newRow("tall") << QSize(40, 80) << QSize(96, 192);
    QTest::newRow("wide") << QSize(400, 100) << QSize(192, 48);
    QTest::newRow("exact") << QSize(192, 192) << QSize(192, 192);
    QTest::newRow("large square") << QSize(1000, 1000) << QSize(192, 192);
    QTest::newRow("small square enlarged") << QSize(10, 10) << QSize(192, 192);
    QTest::newRow("one pixel high") << QSize(300, 1) << QSize(192, 1);
}

void TestTextureCache::decodesToFit()
{
    QFETCH(QSize, fileSize);
    QFETCH(QSize, decodedSize);
    const QString path = writeImage(dir->filePath("image.png"), fileSize, QColor(0x40, 0x80, 0xc0));
    TextureCache cache;
    const QImage image = decoded(cache, path);
    QCOMPARE(image.size(), decodedSize);
    // Scaling keeps a flat colour flat.
    QCOMPARE(image.pixel(decodedSize.width() / 2, decodedSize.height() / 2), QColor(0x40, 0x80, 0xc0).rgb());
}

void TestTextureCache::formatFromContent()
{
    // Game files do not always carry the usual suffix.
    const QString bmp = dir->filePath("state-3");
    writeImage(bmp, QSize(30, 60), Qt::yellow, "BMP");
    const QString png = dir->filePath("state-4.dat");
    writeImage(png, QSize(60, 30), Qt::cyan, "PNG");
    TextureCache cache;
    const QImage fromBmp = decoded(cache, bmp);
    QCOMPARE(fromBmp.size(), QSize(96, 192));
    QCOMPARE(fromBmp.pixel(48, 96), QColor(Qt::yellow).rgb());
    const QImage fromPng = decoded(cache, png);
    QCOMPARE(fromPng.size(), QSize(192, 96));
    QCOMPARE(fromPng.pixel(96, 48), QColor(Qt::cyan).rgb());
}

void TestTextureCache::failuresAreCachedAsNull_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::newRow("missing file") << QStringLiteral("missing.png") << QByteArray();
    QTest::newRow("not an image") << QStringLiteral("text.png") << QByteArray("just some text\n");
    QTest::newRow("empty file") << QStringLiteral("empty.png") << QByteArray("");
    QTest::newRow("truncated PNG") << QStringLiteral("cut.png") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
}

void TestTextureCache::failuresAreCachedAsNull()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString path = dir->filePath(name);
    if (!content.isNull())
        writeBytes(path, content);
    TextureCache cache;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Texture decode failed: \"?" + QRegularExpression::escape(path)));
    QVERIFY(decoded(cache, path).isNull());
    QVERIFY(cache.contains(path));
    QCOMPARE(cache.size(), 1);

    // A good file appears under the same path: the failure is still what the cache holds.
    writeImage(path, QSize(8, 8), Qt::red);
    QTest::failOnWarning(QRegularExpression("Texture decode failed"));
    QVERIFY(decoded(cache, path).isNull());
    QCOMPARE(cache.size(), 1);
}

void TestTextureCache::emptiedPastTheLimit()
{
    const QString source = writeImage(dir->filePath("source.png"), QSize(4, 4), Qt::magenta);
    QStringList paths;
    for (int i = 0; i < 258; ++i) {
        const QString path = dir->filePath(QStringLiteral("t%1.png").arg(i));
        QVERIFY(QFile::copy(source, path));
        paths << path;
    }
    TextureCache cache;
    for (int i = 0; i < 256; ++i)
        QVERIFY(!decoded(cache, paths[i]).isNull());
    QCOMPARE(cache.size(), 256);

    // A path already held is served without emptying anything.
    QVERIFY(!decoded(cache, paths[0]).isNull());
    QCOMPARE(cache.size(), 256);

    // The 257th path empties the cache first, then lands in it alone.
    QVERIFY(!decoded(cache, paths[256]).isNull());
    QCOMPARE(cache.size(), 1);
    QVERIFY(cache.contains(paths[256]));
    QVERIFY(!cache.contains(paths[0]));
    QVERIFY(!decoded(cache, paths[257]).isNull());
    QCOMPARE(cache.size(), 2);
}

// The asking thread gets the "?" answer at once and `ready` once the image is there.
void TestTextureCache::firstAskDoesNotWait()
{
    const QString path = writeImage(dir->filePath("late.png"), QSize(40, 80), Qt::green);
    TextureCache cache;
    QSignalSpy ready(&cache.loader(), &tarvo::ImageLoader::ready);
    QVERIFY(cache.image(path).isNull());
    QVERIFY(cache.isPending(path) || ready.count() == 0);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 20000);
    QCOMPARE(ready.first().first().toString(), path);
    QVERIFY(!cache.isPending(path));
    const QImage image = cache.image(path);
    QCOMPARE(image.size(), QSize(96, 192));
    QCOMPARE(image.pixel(48, 96), QColor(Qt::green).rgb());
}

// A named pipe whose writer never comes would block a plain open for good: the ask returns at
// once, the path ends as a failure, and the images asked for after it still arrive.
void TestTextureCache::namedPipeDoesNotBlock()
{
    const QString pipe = dir->filePath("pipe.png");
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    const QString good = writeImage(dir->filePath("good.png"), QSize(16, 16), Qt::red);
    TextureCache cache;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Texture decode failed: .*pipe.png"));
    QVERIFY(cache.image(pipe).isNull());
    QVERIFY(decoded(cache, pipe).isNull());
    QCOMPARE(decoded(cache, good).pixel(0, 0), QColor(Qt::red).rgb());
}

// Read through the program's loader: what the map asks for is decoded once for both, and the
// map forgetting its paths does not empty the loader the documents read from.
void TestTextureCache::sharedLoaderKeepsItsImages()
{
    const QString path = writeImage(dir->filePath("shared.png"), QSize(16, 16), Qt::red);
    tarvo::ImageLoader program(QSize(TextureCache::kDecodeLimit, TextureCache::kDecodeLimit));
    TextureCache cache;
    cache.share(program);
    QVERIFY(cache.isShared());
    QCOMPARE(decoded(cache, path).pixel(0, 0), QColor(Qt::red).rgb());
    QCOMPARE(program.cached(path).status, tarvo::ImageLoader::Status::Ready);
    QCOMPARE(program.decodeCount(), 1);

    cache.clear();
    QVERIFY(!cache.contains(path));
    QCOMPARE(program.cached(path).status, tarvo::ImageLoader::Status::Ready);
    QCOMPARE(decoded(cache, path).pixel(0, 0), QColor(Qt::red).rgb());
    QCOMPARE(program.decodeCount(), 1);
}

QTEST_MAIN(TestTextureCache)
#include "tst_texturecache.moc"
