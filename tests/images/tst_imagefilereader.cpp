// Image files read as the game names them: good files decode, and nothing a path can point at
// blocks the reader or makes it allocate beyond its bounds.
#include "ImageFiles.h"
#include "images/ImageFileReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using tarvo::ImageFileReader;

// Writes image files into a shared temporary directory, reads them through ImageFileReader and
// checks the image or the error text that comes back. Each data function fills the table for the
// test of the same name, which runs once per row. The good rows fix the decoded size and pixel
// format; in the hostile ones a short kind string selects the file to build and the reason to
// expect. The last test calls the bounded byte reader directly, without decoding.
class ImageFileReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void goodFilesDecodeToFit_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("fit");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("square, reduced") << QSize(400, 400) << QSize(192, 192) << QSize(192, 192);
        // The height decides the scale: 192 / 400 = 0.48, so the width becomes 100 × 0.48 = 48.
        QTest::newRow("tall, aspect kept") << QSize(100, 400) << QSize(192, 192) << QSize(48, 192);
        // Scaling by 192 / 4000 = 0.048 would round the one-pixel width down to 0, an empty image;
        // the width must stay at 1.
        QTest::newRow("thin strip keeps a pixel across") << QSize(1, 4000) << QSize(192, 192) << QSize(1, 192);
        QTest::newRow("no fit: own size") << QSize(30, 20) << QSize() << QSize(30, 20);
    }

    // The file is rewritten for each row under the same name, so a result can't depend on an
    // earlier row's file being kept.
    void goodFilesDecodeToFit()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, fit);
        const QString path = dir.filePath(QStringLiteral("good.png"));
        QVERIFY(imagefiles::write(path, imagefiles::png(size)));
        const ImageFileReader::Result result = ImageFileReader::read(path, fit);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QTEST(result.image.size(), "decoded");
        // The file is written from plain ARGB32 with alpha 180, so premultiplied output has to
        // come from the reader.
        QCOMPARE(result.image.format(), QImage::Format_ARGB32_Premultiplied);
    }

    // PNG bytes under a .jpg name: the format has to be found from the content, not from the
    // suffix.
    void suffixThatLiesStillDecodes()
    {
        const QString path = dir.filePath(QStringLiteral("named.jpg"));
        QVERIFY(imagefiles::write(path, imagefiles::png(QSize(10, 10))));
        QCOMPARE(ImageFileReader::read(path, QSize()).image.size(), QSize(10, 10));
    }

    // Each must come back at once with an error: none may block, none may read or allocate
    // more than the bounds. Without the checks the named pipe blocks in open() for good.
    void hostileFilesAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error"); // a part of the reason
        QTest::newRow("named pipe") << "fifo" << "not a regular file";
        QTest::newRow("symbolic link to a named pipe") << "fifolink" << "not a regular file";
        QTest::newRow("directory") << "directory" << "not a regular file";
        QTest::newRow("character device") << "device" << "not a regular file";
        QTest::newRow("missing file") << "missing" << "No such file";
        QTest::newRow("empty path") << "empty" << "empty path";
        QTest::newRow("a gigabyte, sparse") << "huge" << "larger than";
        QTest::newRow("just over the limit") << "overlimit" << "larger than";
        QTest::newRow("declares 100000 × 100000 pixels") << "bigdimensions" << "refused";
        QTest::newRow("declares a gigabyte of text") << "textbomb" << "chunk longer than the file";
        QTest::newRow("truncated") << "truncated" << "";
        QTest::newRow("not an image") << "garbage" << "";
        QTest::newRow("empty file") << "emptyfile" << "";
    }

    // The kind is also the file name inside the directory. "missing" has no branch below, so
    // nothing is created for it.
    void hostileFilesAreRefused()
    {
        QFETCH(QString, kind);
        const QString path = kind == QLatin1String("empty") ? QString() : dir.filePath(kind);
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        // The directory outlives a row and mkfifo fails on an existing name, so the pipe is made
        // once and reused; the link row still works when run alone.
        if (kind == QLatin1String("fifo") || kind == QLatin1String("fifolink"))
            QVERIFY(QFile::exists(fifo) || imagefiles::makeFifo(fifo));
        if (kind == QLatin1String("fifolink"))
            QVERIFY(QFile::exists(path) || QFile::link(fifo, path));
        if (kind == QLatin1String("directory"))
            QVERIFY(QDir(dir.path()).mkpath(kind));
        if (kind == QLatin1String("huge"))
            QVERIFY(imagefiles::writeSparse(path, 1LL << 30));
        // One byte past the limit, to catch an off-by-one in the size check.
        if (kind == QLatin1String("overlimit"))
            QVERIFY(imagefiles::writeSparse(path, ImageFileReader::kMaxFileBytes + 1));
        // The file itself is only 65 bytes, but 10,000,000,000 pixels at 4 bytes each would need
        // about 40 GB if the header were believed.
        if (kind == QLatin1String("bigdimensions"))
            QVERIFY(imagefiles::write(path, imagefiles::pngDeclaring(100000, 100000)));
        // The chunk claims 1,000,000,000 bytes in a file of 117.
        if (kind == QLatin1String("textbomb"))
            QVERIFY(imagefiles::write(path, imagefiles::pngWithHugeTextChunk()));
        // Signature and IHDR take 33 bytes, so the header survives whole and the cut falls after
        // it.
        if (kind == QLatin1String("truncated"))
            QVERIFY(imagefiles::write(path, imagefiles::png(QSize(64, 64)).left(60)));
        if (kind == QLatin1String("garbage"))
            QVERIFY(imagefiles::write(path, QByteArray(5000, '\x5a')));
        if (kind == QLatin1String("emptyfile"))
            QVERIFY(imagefiles::write(path, QByteArray()));
        // /dev/zero never reaches an end and reports no useful size, so a size check alone would
        // not stop the read.
        const QString target = kind == QLatin1String("device") ? QStringLiteral("/dev/zero") : path;

        const ImageFileReader::Result result = ImageFileReader::read(target, QSize(192, 192));
        QVERIFY(result.image.isNull());
        QVERIFY(!result.error.isEmpty());
        QFETCH(QString, error);
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
    }

    // A file at the limit is read whole; the limit is on the bytes read, not only on what the
    // file system says, so that a file growing while it is read is cut off too.
    void readRegularFileKeepsToTheLimit()
    {
        const QString path = dir.filePath(QStringLiteral("limit.bin"));
        QVERIFY(imagefiles::write(path, QByteArray(1000, 'a')));
        QByteArray data;
        QString error;
        QVERIFY(ImageFileReader::readRegularFile(path, 1000, data, error));
        QCOMPARE(data.size(), 1000);
        // The same buffer still holds the 1000 bytes of the successful read, so the next check
        // shows that a refusal empties it.
        QVERIFY(!ImageFileReader::readRegularFile(path, 999, data, error));
        QVERIFY(data.isEmpty());
        QVERIFY(error.contains(QLatin1String("larger than")));
    }

private:
    // Shared by all tests and rows, and removed with its contents when the test object is
    // destroyed.
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(ImageFileReaderTest)
#include "tst_imagefilereader.moc"
