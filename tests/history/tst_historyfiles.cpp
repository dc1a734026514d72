// The files the history writes and reads on its own: a recording is always a new file and never
// replaces anything, a disk that fails or stalls stops it without losing what was written or
// holding the program, and the history's budget is read within its range from a settings file
// that is a regular one.
#include "MovingNetwork.h"
#include "RecordingSeeds.h"
#include "history/Compression.h"
#include "history/FileChecks.h"
#include "history/HistoryStore.h"
#include "history/RecordingImages.h"
#include "history/RecordingReader.h"
#include "history/RecordingWriter.h"
#include "history/Timeline.h"

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using tarvo::HistoryFramePtr;
using tarvo::HistoryStore;
using tarvo::RecordingWriter;

namespace {

constexpr qint64 kStart = 1765000000000;

// Records captures `from` to `from + count` of the moving network through `writer`; with
// `images`, every signal names its image there.
void record(HistoryStore &store, RecordingWriter &writer, int from, int count, const QString &images = QString())
{
    store.setListener([&writer](const HistoryFramePtr &frame) { writer.enqueue(frame); });
    for (int step = from; step < from + count; ++step)
        store.append(movingNetworkAt(step, true, QFile::encodeName(images).toStdString()), kStart + step * 250, 5,
                     4242, QStringLiteral("12:00:00.000"));
    store.setListener(nullptr);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A write the test holds: calls before `blockAt` go to the system, that one waits until released.
struct HeldWrite {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    int blockAt = 0;
    bool held = false;
    bool released = false;

    static RecordingWriter::SystemWrite of(const std::shared_ptr<HeldWrite> &gate)
    {
        return [gate](std::intptr_t handle, const char *data, std::size_t size) -> std::int64_t {
            std::unique_lock lock(gate->mutex);
            if (++gate->calls == gate->blockAt) {
                gate->held = true;
                gate->changed.notify_all();
                gate->changed.wait(lock, [&] { return gate->released; });
            }
            return ::write(int(handle), data, size);
        };
    }
    void waitHeld()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return held; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// The types of a recording's chunks, in order.
QList<std::uint32_t> chunkTypes(const QByteArray &recording)
{
    QList<std::uint32_t> types;
    qsizetype at = qsizetype(tarvo::recording::kHeaderSize);
    while (at + qsizetype(tarvo::recording::kChunkHeaderSize) <= recording.size()) {
        types << recordingseeds::u32At(recording, at);
        at += qsizetype(tarvo::recording::kChunkHeaderSize) + qsizetype(recordingseeds::u32At(recording, at + 4));
    }
    return types;
}

QByteArray header(std::uint32_t version)
{
    QByteArray bytes(tarvo::recording::kMagic, sizeof tarvo::recording::kMagic);
    const std::uint32_t fields[] = {qToLittleEndian(version), 0};
    bytes.append(reinterpret_cast<const char *>(fields), sizeof fields);
    return bytes;
}

QByteArray chunk(std::uint32_t type, const QByteArray &payload)
{
    const std::uint32_t fields[] = {qToLittleEndian(type), qToLittleEndian(std::uint32_t(payload.size())),
                                    qToLittleEndian(tarvo::crc32(payload.constData(), std::size_t(payload.size())))};
    return QByteArray(reinterpret_cast<const char *>(fields), sizeof fields) + payload;
}

QByteArray imageChunk(const QByteArray &path, const QByteArray &bytes)
{
    const std::uint32_t length = qToLittleEndian(std::uint32_t(path.size()));
    return chunk(tarvo::recording::kImageChunk,
                 QByteArray(reinterpret_cast<const char *>(&length), sizeof length) + path + bytes);
}

} // namespace

class HistoryFilesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    QString mountRefusal; // why file systems cannot be mounted here; empty when they can

    // A small file system of its own at `where` (in this process's own mount namespace).
    bool mountTmpfs(const QString &where, const char *options, unsigned long flags = 0)
    {
        return QDir().mkpath(where)
            && ::mount("tarvo-test", QFile::encodeName(where).constData(), "tmpfs", flags, options) == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("TarvoTools"));
        QCoreApplication::setApplicationName(QStringLiteral("Tarvo TCO"));
        // Mounts made by this test are seen by this process alone and go with it.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            mountRefusal = QStringLiteral("no mount namespace of its own here: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    }

    // Whatever has the name already stays as it is, and the French reason names it.
    void anExistingNameIsRefusedAndLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a recording") << "file" << "Enregistrement impossible : le fichier existe déjà";
        QTest::newRow("a link to a file elsewhere") << "link" << "Enregistrement impossible : c’est un lien symbolique";
        QTest::newRow("a link to nothing") << "dangling" << "Enregistrement impossible : c’est un lien symbolique";
        QTest::newRow("a named pipe without reader") << "pipe"
                                                     << "Enregistrement impossible : c’est un tube nommé, pas un fichier";
        QTest::newRow("a folder") << "folder" << "Enregistrement impossible : c’est un dossier";
        QTest::newRow("a device") << "device" << "Enregistrement impossible : c’est un périphérique, pas un fichier";
        QTest::newRow("a missing folder") << "missing" << "Enregistrement impossible : le dossier n’existe pas";
    }

    void anExistingNameIsRefusedAndLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString place = folder.filePath(QStringLiteral("taken-") + QTest::currentDataTag());
        QVERIFY(QDir().mkpath(place));
        QString path = place + QStringLiteral("/session.tvrec");
        const QString elsewhere = place + QStringLiteral("/elsewhere.txt");
        const QByteArray kept("what was there before");
        if (kind == QLatin1String("file") || kind == QLatin1String("link")) {
            QFile file(kind == QLatin1String("file") ? path : elsewhere);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kept);
        }
        if (kind == QLatin1String("link") || kind == QLatin1String("dangling"))
            QVERIFY(QFile::link(elsewhere, path));
        if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        if (kind == QLatin1String("device"))
            path = QStringLiteral("/dev/null");
        if (kind == QLatin1String("missing"))
            path = place + QStringLiteral("/absent/session.tvrec");

        HistoryStore store;
        RecordingWriter writer;
        QString error;
        QVERIFY(!writer.start(path, error));
        QCOMPARE(error, reason);
        QVERIFY(!writer.isRecording());
        record(store, writer, 0, 3); // nothing goes anywhere
        if (kind == QLatin1String("file"))
            QCOMPARE(contentOf(path), kept);
        if (kind == QLatin1String("link")) {
            QCOMPARE(contentOf(elsewhere), kept);
            QVERIFY(QFileInfo(path).isSymLink());
        }
        if (kind == QLatin1String("dangling"))
            QVERIFY(!QFileInfo::exists(elsewhere));
        if (kind == QLatin1String("pipe"))
            QCOMPARE(tarvo::pathKind(path, false), tarvo::PathKind::NamedPipe);
        if (kind == QLatin1String("missing"))
            QVERIFY(!QFileInfo::exists(place + QStringLiteral("/absent")));
    }

    // A second program recording into the first one's file is refused; the first goes on.
    void twoRecordingsOfOneFile()
    {
        const QString path = folder.filePath(QStringLiteral("shared.tvrec"));
        HistoryStore store;
        RecordingWriter first, second;
        QString error;
        QVERIFY2(first.start(path, error), qPrintable(error));
        record(store, first, 0, 4);
        QVERIFY(!second.start(path, error));
        QCOMPARE(error, QStringLiteral("Enregistrement impossible : le fichier existe déjà"));
        record(store, first, 4, 4);
        first.stop();
        const tarvo::RecordingContents contents = tarvo::readRecording(path);
        QCOMPARE(contents.problem, QString());
        QCOMPARE(contents.frames.size(), std::size_t(8));
    }

    // New names in one folder never meet an existing file, whoever made it.
    void newNamesNeverCollide()
    {
        const QString place = folder.filePath(QStringLiteral("names"));
        QVERIFY(QDir().mkpath(place));
        const QString stem = QStringLiteral("enregistrement-20251206-120000");
        {
            QFile foreign(place + QLatin1Char('/') + stem + QStringLiteral("-3.tvrec"));
            QVERIFY(foreign.open(QIODevice::WriteOnly));
            foreign.write("someone else's");
        }
        HistoryStore store;
        RecordingWriter writer;
        QString error;
        const QList<int> lengths{2, 3, 5};
        for (int i = 0; i < lengths.size(); ++i) {
            QVERIFY2(writer.startNew(place, stem, error), qPrintable(error));
            record(store, writer, i * 10, lengths[i]);
            writer.stop();
        }
        QCOMPARE(QDir(place).entryList(QDir::Files, QDir::Name),
                 QStringList({stem + "-2.tvrec", stem + "-3.tvrec", stem + "-4.tvrec", stem + ".tvrec"}));
        QCOMPARE(contentOf(place + QLatin1Char('/') + stem + QStringLiteral("-3.tvrec")), QByteArray("someone else's"));
        const QStringList mine{stem + ".tvrec", stem + "-2.tvrec", stem + "-4.tvrec"};
        for (int i = 0; i < mine.size(); ++i) {
            const tarvo::RecordingContents contents = tarvo::readRecording(place + QLatin1Char('/') + mine[i]);
            QCOMPARE(contents.problem, QString());
            QCOMPARE(contents.frames.size(), std::size_t(lengths[i]));
        }
    }

    // "Enregistrer" twice within a second: two files, the first one whole.
    void theButtonTwiceInOneSecondMakesTwoFiles()
    {
        const QString home = folder.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home));
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY2(documents.startsWith(home), qPrintable(documents));
        HistoryStore store;
        {
            tarvo::Timeline timeline(store);
            for (int i = 0; i < 2; ++i) {
                timeline.toggleRecording();
                QVERIFY2(timeline.isRecording(), qPrintable(timeline.problem()));
                for (int step = i * 10; step < i * 10 + 3 + i; ++step)
                    store.append(movingNetworkAt(step), kStart + step * 250, 5, 4242, QStringLiteral("12:00:00.000"));
                timeline.toggleRecording();
                QVERIFY(!timeline.isRecording());
            }
        }
        qputenv("HOME", oldHome);
        const QDir made(documents + QStringLiteral("/Tarvo TCO"));
        const QStringList files = made.entryList({QStringLiteral("*.tvrec")}, QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 2);
        std::size_t frames = 0;
        for (const QString &name : files) {
            const tarvo::RecordingContents contents = tarvo::readRecording(made.filePath(name));
            QCOMPARE(contents.problem, QString());
            frames += contents.frames.size();
        }
        QCOMPARE(frames, std::size_t(3 + 4));
    }

    // A disk that refuses a write: the recording stops, says why in French, and the file ends at
    // its last whole chunk, so that every moment written replays.
    void aFailedWriteStopsAtTheLastWholeChunk_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full") << ENOSPC << "Enregistrement interrompu : disque plein";
        QTest::newRow("over quota") << EDQUOT << "Enregistrement interrompu : disque plein";
        QTest::newRow("nothing taken") << 0 << "Enregistrement interrompu : disque plein";
        QTest::newRow("made read-only") << EROFS << "Enregistrement interrompu : dossier en lecture seule";
        QTest::newRow("hardware") << EIO << "Enregistrement interrompu : erreur matérielle du disque";
        QTest::newRow("too large") << EFBIG << "Enregistrement interrompu : fichier trop grand";
        QTest::newRow("unheard of") << EXDEV << QStringLiteral("Enregistrement interrompu : erreur du système (code %1)").arg(EXDEV);
    }

    void aFailedWriteStopsAtTheLastWholeChunk()
    {
        QFETCH(int, error);
        QFETCH(QString, reason);
        const QString path = folder.filePath(QStringLiteral("failing-%1.tvrec").arg(QTest::currentDataTag()));
        // The disk takes 6000 bytes, the last write in part, then refuses.
        auto room = std::make_shared<std::int64_t>(6000);
        RecordingWriter writer;
        writer.setSystemWrite([room, error](std::intptr_t handle, const char *data, std::size_t size) -> std::int64_t {
            if (*room <= 0) {
                errno = error;
                return error == 0 ? 0 : -1;
            }
            const std::int64_t done = ::write(int(handle), data, std::size_t(std::min<std::int64_t>(*room, std::int64_t(size))));
            *room -= done;
            return done;
        });
        QSignalSpy failed(&writer, &RecordingWriter::failed);
        HistoryStore store;
        QString why;
        QVERIFY2(writer.start(path, why), qPrintable(why));
        record(store, writer, 0, 20);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), reason);
        QVERIFY(!writer.isRecording());
        writer.stop();
        QVERIFY(writer.framesWritten() >= 1);
        QCOMPARE(QFileInfo(path).size(), qint64(writer.bytesWritten()));
        const tarvo::RecordingContents contents = tarvo::readRecording(path);
        QCOMPARE(contents.problem, QString());
        QCOMPARE(contents.frames.size(), std::size_t(writer.framesWritten()));
    }

    // The same with a real full disk: a file system of 128 KiB.
    void aRealFullDisk()
    {
        if (!mountRefusal.isEmpty())
            QSKIP(qPrintable(mountRefusal));
        const QString place = folder.filePath(QStringLiteral("small-disk"));
        QVERIFY2(mountTmpfs(place, "size=128k"), strerror(errno));
        const QString path = place + QStringLiteral("/full.tvrec");
        RecordingWriter writer;
        QSignalSpy failed(&writer, &RecordingWriter::failed);
        HistoryStore store;
        QString why;
        QVERIFY2(writer.start(path, why), qPrintable(why));
        // A batch at a time, each written before the next: the disk fills, it does not lag.
        for (int step = 0; step < 400 && failed.isEmpty(); step += 20) {
            record(store, writer, step, 20);
            QTRY_VERIFY(!failed.isEmpty() || writer.framesWritten() == std::uint64_t(step + 20));
        }
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Enregistrement interrompu : disque plein"));
        writer.stop();
        const tarvo::RecordingContents contents = tarvo::readRecording(path);
        QCOMPARE(contents.problem, QString());
        QVERIFY(!contents.frames.empty());
        QCOMPARE(contents.frames.size(), std::size_t(writer.framesWritten()));
        QCOMPARE(::umount(QFile::encodeName(place).constData()), 0);
    }

    // A folder on a read-only file system (root writes anywhere else).
    void aReadOnlyFolder()
    {
        if (!mountRefusal.isEmpty())
            QSKIP(qPrintable(mountRefusal));
        const QString place = folder.filePath(QStringLiteral("read-only"));
        QVERIFY2(mountTmpfs(place, "size=64k", MS_RDONLY), strerror(errno));
        RecordingWriter writer;
        QString why;
        QVERIFY(!writer.start(place + QStringLiteral("/r.tvrec"), why));
        QCOMPARE(why, QStringLiteral("Enregistrement impossible : dossier en lecture seule"));
        QCOMPARE(::umount(QFile::encodeName(place).constData()), 0);
    }

    // A write the system never ends holds neither the stop nor the program: the stop returns,
    // and the thread ends by itself once the write does.
    void aStalledWriteNeverHoldsTheStop()
    {
        const QString path = folder.filePath(QStringLiteral("stalled.tvrec"));
        auto gate = std::make_shared<HeldWrite>();
        gate->blockAt = 3;
        {
            RecordingWriter writer;
            writer.setSystemWrite(HeldWrite::of(gate));
            HistoryStore store;
            QString why;
            QVERIFY2(writer.start(path, why), qPrintable(why));
            record(store, writer, 0, 10);
            gate->waitHeld();
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Recording .* left to the system")));
            writer.stop(50);
            QVERIFY(!writer.isRecording());
        } // and the writer is gone
        gate->release();
        // The thread lets go of the write once it has closed the file.
        QTRY_COMPARE(gate.use_count(), 1L);
        const tarvo::RecordingContents contents = tarvo::readRecording(path);
        QVERIFY(contents.isRecording);
    }

    // Frames that wait for a disk that does not take them are bounded: the recording stops.
    void aDiskThatDoesNotKeepUpStopsTheRecording()
    {
        const QString path = folder.filePath(QStringLiteral("slow.tvrec"));
        auto gate = std::make_shared<HeldWrite>();
        gate->blockAt = 2; // the first chunk after the header
        RecordingWriter writer;
        writer.setSystemWrite(HeldWrite::of(gate));
        QSignalSpy failed(&writer, &RecordingWriter::failed);
        HistoryStore store;
        QString why;
        QVERIFY2(writer.start(path, why), qPrintable(why));
        store.append(movingNetworkAt(0), kStart, 5, 4242, QStringLiteral("12:00:00.000"));
        const HistoryFramePtr frame = store.latest();
        writer.enqueue(frame);
        gate->waitHeld();
        for (std::size_t i = 0; i <= RecordingWriter::kQueueLimit; ++i)
            writer.enqueue(frame);
        QVERIFY(!writer.isRecording());
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(),
                 QStringLiteral("Enregistrement interrompu : le disque n’écrit pas assez vite"));
        gate->release();
        writer.stop();
        // The moment being written when the recording stopped is whole.
        const tarvo::RecordingContents contents = tarvo::readRecording(path);
        QCOMPARE(contents.problem, QString());
        QCOMPARE(contents.frames.size(), std::size_t(1));
    }

    // A recording carries each image its signals name once, and only files that are images; a
    // replay shows those, from the recording, whatever is at their paths by then.
    void aRecordingCarriesItsImagesOnce()
    {
        const QString images = folder.filePath(QStringLiteral("images"));
        QVERIFY(QDir().mkpath(images));
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
        for (int aspect = 0; aspect < 3; ++aspect) {
            QImage image(6, 4, QImage::Format_RGB32);
            image.fill(colours[aspect]);
            QVERIFY(image.save(images + QStringLiteral("/signal-%1.png").arg(aspect)));
        }
        {
            // Named like an image, holds the player's secrets: never carried.
            QFile secret(images + QStringLiteral("/signal-3.png"));
            QVERIFY(secret.open(QIODevice::WriteOnly));
            secret.write("password=hunter2\n");
        }
        const QString path = folder.filePath(QStringLiteral("with-images.tvrec"));
        HistoryStore store;
        RecordingWriter writer;
        QString why;
        QVERIFY2(writer.start(path, why), qPrintable(why));
        record(store, writer, 0, 12, images);
        writer.stop();

        const QByteArray bytes = contentOf(path);
        QCOMPARE(chunkTypes(bytes).count(tarvo::recording::kImageChunk), 3);
        tarvo::RecordingContents contents = tarvo::readRecording(path);
        QCOMPARE(contents.problem, QString());
        QCOMPARE(contents.frames.size(), std::size_t(12));
        QStringList carried = contents.images.keys();
        carried.sort();
        QCOMPARE(carried, QStringList({images + "/signal-0.png", images + "/signal-1.png", images + "/signal-2.png"}));
        for (const QString &name : carried)
            QCOMPARE(contents.images.value(name), contentOf(name));

        // The files change or go: the replay shows what was recorded.
        QVERIFY(QDir(images).removeRecursively());
        tarvo::RecordingImages replayed;
        replayed.replace(std::move(contents.images));
        for (int aspect = 0; aspect < 3; ++aspect) {
            const auto read = replayed.read(images + QStringLiteral("/signal-%1.png").arg(aspect), QSize(12, 12));
            QVERIFY2(!read.image.isNull(), qPrintable(read.error));
            QCOMPARE(read.image.pixelColor(0, 0), colours[aspect]);
        }
        // Nothing else is read, though it is there: the recording names no file to open.
        for (const QString &other : {images + QStringLiteral("/signal-3.png"), path, QStringLiteral("/etc/passwd")}) {
            const auto read = replayed.read(other, QSize());
            QVERIFY(read.image.isNull());
            QCOMPARE(read.error, QStringLiteral("not in the recording"));
        }
    }

    // A recording of the format before replays as it did (its images are not in it), and an image
    // chunk in a file of that format is damage.
    void anOlderRecordingReplaysWithoutImages()
    {
        const tarvo::RecordingContents older =
            tarvo::readRecording(QStringLiteral(TARVO_SOURCE_DIR "/fuzz/corpus/recording_reader/v2_valid"));
        QCOMPARE(older.problem, QString());
        QCOMPARE(older.frames.size(), std::size_t(recordingseeds::kSteps));
        QVERIFY(older.images.isEmpty());

        QByteArray bytes = header(2) + imageChunk("/textures/signal-0.png", "\x89PNG");
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const tarvo::RecordingContents refused = tarvo::readRecording(buffer);
        QCOMPARE(refused.problem, QStringLiteral("Enregistrement endommagé à l’octet 16 : 0 moments lisibles avant"));
        QVERIFY(refused.images.isEmpty());
    }

    // Image chunks a file makes up are bounded, and a path is carried once.
    void hostileImageChunksAreRefused_data()
    {
        QTest::addColumn<QByteArray>("chunks");
        QTest::addColumn<int>("kept");
        const QByteArray image("\x89PNG\r\n\x1a\n", 8);
        QTest::newRow("sound") << imageChunk("/a.png", image) + imageChunk("/b.png", image) << 2;
        QTest::newRow("no path") << imageChunk("", image) << 0;
        QTest::newRow("a path longer than a record's")
            << imageChunk(QByteArray(int(tarvo::recording::kLongestImagePath) + 1, 'a'), image) << 0;
        QTest::newRow("a path twice") << imageChunk("/a.png", image) + imageChunk("/a.png", image) << 1;
        QTest::newRow("a file larger than the loader reads")
            << imageChunk("/a.png", image) + imageChunk("/big.png", QByteArray(int(tarvo::recording::kLargestImage) + 1, 'x'))
            << 1;
        QTest::newRow("a path cut short") << chunk(tarvo::recording::kImageChunk, QByteArray("\x10\0\0\0/a", 6)) << 0;
    }

    void hostileImageChunksAreRefused()
    {
        QFETCH(QByteArray, chunks);
        QFETCH(int, kept);
        QByteArray bytes = header(tarvo::recording::kFormatVersion) + chunks;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const tarvo::RecordingContents contents = tarvo::readRecording(buffer);
        QCOMPARE(contents.images.size(), qsizetype(kept));
        if (QByteArray(QTest::currentDataTag()) == "sound")
            QCOMPARE(contents.problem, QStringLiteral("L’enregistrement ne contient aucun moment"));
        else
            QVERIFY2(contents.problem.startsWith(QStringLiteral("Enregistrement endommagé à l’octet ")),
                     qPrintable(contents.problem));
    }

    // Where the settings are looked for is where QSettings would look.
    void theSettingsFileIsQSettingsOwn()
    {
        for (const QSettings::Format format : {QSettings::IniFormat, QSettings::NativeFormat})
            QCOMPARE(tarvo::userSettingsFile(format),
                     QSettings(format, QSettings::UserScope, QCoreApplication::organizationName(),
                               QCoreApplication::applicationName())
                         .fileName());
    }

    // The history's budget as read is within its range, whatever the file says.
    void theBudgetReadIsWithinItsRange_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("megabytes");
        QTest::newRow("kept") << QByteArray("[history]\nbudgetMB=512\n") << 512;
        QTest::newRow("absent") << QByteArray("[history]\n") << 256;
        QTest::newRow("the largest int") << QByteArray("[history]\nbudgetMB=2147483647\n") << 16384;
        QTest::newRow("beyond int") << QByteArray("[history]\nbudgetMB=99999999999999\n") << 16384;
        QTest::newRow("too small") << QByteArray("[history]\nbudgetMB=1\n") << 16;
        QTest::newRow("negative") << QByteArray("[history]\nbudgetMB=-5\n") << 16;
        QTest::newRow("no number") << QByteArray("[history]\nbudgetMB=beaucoup\n") << 256;
    }

    void theBudgetReadIsWithinItsRange()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, megabytes);
        // A file of its own per row: QSettings keeps what it read of a file.
        QCoreApplication::setApplicationName(QStringLiteral("Tarvo TCO budget %1").arg(QTest::currentDataTag()));
        const QString path = tarvo::userSettingsFile(QSettings::NativeFormat);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        HistoryStore store;
        tarvo::Timeline timeline(store);
        QCOMPARE(timeline.budgetMegabytes(), megabytes);
        QFile::remove(path);
    }

    // A named pipe in the settings file's place: the default budget at once, the pipe left alone.
    void aSettingsPipeGivesTheDefaultBudget()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Tarvo TCO pipe"));
        const QString path = tarvo::userSettingsFile(QSettings::NativeFormat);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile::remove(path);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        HistoryStore store;
        tarvo::Timeline timeline(store);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Settings file .* is a named pipe")));
        QCOMPARE(timeline.budgetMegabytes(), tarvo::Timeline::kDefaultBudgetMegabytes);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Settings file .* is a named pipe")));
        timeline.setBudgetMegabytes(64);
        QCOMPARE(tarvo::pathKind(path, false), tarvo::PathKind::NamedPipe);
        QFile::remove(path);
    }
};

QTEST_GUILESS_MAIN(HistoryFilesTest)
#include "tst_historyfiles.moc"
