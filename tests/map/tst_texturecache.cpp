// Signal images from real files: decoded once per path, at most 192 px on a side, failures kept,
// and the whole cache dropped when a new path arrives past 255 entries.
#include "map/TextureCache.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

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
    const QImage image = cache.image(first);
    QVERIFY(!image.isNull());
    QCOMPARE(image.pixel(0, 0), QColor(Qt::red).rgb());
    QVERIFY(cache.contains(first));
    QCOMPARE(cache.size(), 1);

    // The file changes on disk and the cached picture is still served: no second decoding.
    writeImage(first, QSize(16, 16), Qt::blue);
    const QImage again = cache.image(first);
    QCOMPARE(again.cacheKey(), image.cacheKey());
    QCOMPARE(again.pixel(0, 0), QColor(Qt::red).rgb());

    QCOMPARE(cache.image(second).pixel(0, 0), QColor(Qt::green).rgb());
    QCOMPARE(cache.size(), 2);

    // A new decode happens only once the path is gone from the cache.
    cache.clear();
    QCOMPARE(cache.image(first).pixel(0, 0), QColor(Qt::blue).rgb());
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
    const QImage image = cache.image(path);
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
    const QImage fromBmp = cache.image(bmp);
    QCOMPARE(fromBmp.size(), QSize(96, 192));
    QCOMPARE(fromBmp.pixel(48, 96), QColor(Qt::yellow).rgb());
    const QImage fromPng = cache.image(png);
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
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Texture decode failed: " + QRegularExpression::escape(path)));
    QVERIFY(cache.image(path).isNull());
    QVERIFY(cache.contains(path));
    QCOMPARE(cache.size(), 1);

    // A good file appears under the same path: the failure is still what the cache holds.
    writeImage(path, QSize(8, 8), Qt::red);
    QTest::failOnWarning(QRegularExpression("Texture decode failed"));
    QVERIFY(cache.image(path).isNull());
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
        QVERIFY(!cache.image(paths[i]).isNull());
    QCOMPARE(cache.size(), 256);

    // A path already held is served without emptying anything.
    QVERIFY(!cache.image(paths[0]).isNull());
    QCOMPARE(cache.size(), 256);

    // The 257th path empties the cache first, then lands in it alone.
    QVERIFY(!cache.image(paths[256]).isNull());
    QCOMPARE(cache.size(), 1);
    QVERIFY(cache.contains(paths[256]));
    QVERIFY(!cache.contains(paths[0]));
    QVERIFY(!cache.image(paths[257]).isNull());
    QCOMPARE(cache.size(), 2);
}

QTEST_MAIN(TestTextureCache)
#include "tst_texturecache.moc"
