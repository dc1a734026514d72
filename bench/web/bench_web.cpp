// The web view's figures against the real TCO and the stand-in game: the TCO's processor share with
// 0, 1 and 10 pages reading the stream, the bytes of each update (median and 95th percentile) and
// the stream's rate per page; with --browser, the page in Chromium (first picture, render time per
// update, delay from the window taking a snapshot to the page having applied it), through
// tests/web/browser_check.mjs, which drives Debian's Chromium itself.
//   bench_web [--presets demo,huge] [--seconds 20] [--clients 0,1,10] [--browser]
// The TCO finds the game by its name: run it where no other TarvoRails.exe runs (unshare -p -f
// --mount-proc beside other games).
#include "BenchGame.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// Processor time (user and system) in seconds from a /proc stat file, 0 when unreadable.
double statSeconds(const QString &path)
{
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Processor time of a process so far, in seconds.
double processSeconds(qint64 pid)
{
    return statSeconds(QStringLiteral("/proc/%1/stat").arg(pid));
}

// Processor time of the process's thread named `name` (the web view's server), in seconds.
double threadSeconds(qint64 pid, const QByteArray &name)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return statSeconds(tasks.filePath(task) + QStringLiteral("/stat"));
    }
    return 0;
}

// One page reading the stream as fast as it comes, counting each state message's bytes.
class StreamReader : public QObject
{
public:
    explicit StreamReader(quint16 port)
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { read(); });
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        socket.write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    }
    std::vector<qint64> sizes; // per state message (the whole frame)
    qint64 alive = 0;

private:
    void read()
    {
        buffer += socket.readAll();
        if (!upgraded) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            buffer.remove(0, end + 4);
            upgraded = true;
        }
        for (;;) {
            if (buffer.size() < 2)
                return;
            quint64 length = quint8(buffer[1]) & 0x7f;
            int header = 2;
            if (length == 126) {
                if (buffer.size() < 4)
                    return;
                length = (quint64(quint8(buffer[2])) << 8) | quint8(buffer[3]);
                header = 4;
            } else if (length == 127) {
                if (buffer.size() < 10)
                    return;
                length = 0;
                for (int i = 0; i < 8; ++i)
                    length = (length << 8) | quint8(buffer[2 + i]);
                header = 10;
            }
            if (quint64(buffer.size()) < header + length)
                return;
            // An "alive" message is a few bytes sent as they are.
            if (length < 64 && buffer.mid(header, qsizetype(length)).contains("alive"))
                ++alive;
            else
                sizes.push_back(qint64(header + length));
            buffer.remove(0, header + qsizetype(length));
        }
    }
    QTcpSocket socket;
    QByteArray buffer;
    bool upgraded = false;
};

qint64 percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

void waitEvents(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
}

QStringList listOption(const QStringList &arguments, const QString &name, const QStringList &fallback)
{
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).split(QLatin1Char(',')) : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QStringList presets = listOption(arguments, QStringLiteral("--presets"), {QStringLiteral("demo"), QStringLiteral("huge")});
    const int seconds = listOption(arguments, QStringLiteral("--seconds"), {QStringLiteral("20")}).first().toInt();
    const QStringList clientCounts = listOption(arguments, QStringLiteral("--clients"), {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("10")});
    const bool browser = arguments.contains(QStringLiteral("--browser"));
    const QString bin = QCoreApplication::applicationDirPath();

    // tco_cpu_%: the whole process, per cent of one core; web_thread_%: the web view's own thread.
    std::printf("%-6s %7s %10s %13s %12s %12s %10s %10s\n", "preset", "clients", "tco_cpu_%", "web_thread_%", "bytes_p50",
                "bytes_p95", "updates/s", "KB/s/page");
    for (const QString &preset : presets) {
        tarvo::bench::BenchGame game;
        if (!game.start(preset))
            return 1;
        QTemporaryDir config;
        QProcess tco;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        tco.setProcessEnvironment(environment);
        tco.start(bin + QStringLiteral("/TarvoTco"), {QStringLiteral("--web-view"), QStringLiteral("--web-port"), QStringLiteral("0")});
        if (!tco.waitForStarted(10000))
            return 1;
        QString address;
        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        while (address.isEmpty() && clock.elapsed() < 30000) {
            tco.waitForReadyRead(200);
            output += tco.readAllStandardOutput();
            const auto match = QRegularExpression(QStringLiteral("WEB (http://127\\.0\\.0\\.1:(\\d+)/)")).match(QString::fromUtf8(output));
            if (match.hasMatch())
                address = match.captured(1);
        }
        if (address.isEmpty()) {
            std::fprintf(stderr, "the TCO did not say where it listens\n");
            return 1;
        }
        const quint16 port = quint16(QRegularExpression(QStringLiteral(":(\\d+)/")).match(address).captured(1).toUInt());
        waitEvents(6000); // live, and past the first captures

        for (const QString &count : clientCounts) {
            std::vector<std::unique_ptr<StreamReader>> pages;
            for (int i = 0; i < count.toInt(); ++i)
                pages.push_back(std::make_unique<StreamReader>(port));
            waitEvents(3000); // whole states taken
            for (auto &page : pages)
                page->sizes.clear();
            const double before = processSeconds(tco.processId());
            const double threadBefore = threadSeconds(tco.processId(), "web view");
            QElapsedTimer window;
            window.start();
            waitEvents(seconds * 1000);
            const double cpu = (processSeconds(tco.processId()) - before) / (double(window.elapsed()) / 1000) * 100;
            const double threadCpu = (threadSeconds(tco.processId(), "web view") - threadBefore) / (double(window.elapsed()) / 1000) * 100;
            std::vector<qint64> sizes;
            qint64 bytes = 0;
            for (auto &page : pages) {
                sizes.insert(sizes.end(), page->sizes.begin(), page->sizes.end());
                for (qint64 size : page->sizes)
                    bytes += size;
            }
            const double elapsed = double(window.elapsed()) / 1000;
            const double updates = pages.empty() ? 0 : double(sizes.size()) / double(pages.size()) / elapsed;
            const double rate = pages.empty() ? 0 : double(bytes) / double(pages.size()) / elapsed / 1024;
            std::printf("%-6s %7d %10.2f %13.2f %12lld %12lld %10.2f %10.1f\n", qPrintable(preset), count.toInt(), cpu, threadCpu,
                        (long long)percentile(sizes, 0.5), (long long)percentile(sizes, 0.95), updates, rate);
            std::fflush(stdout);
        }

        if (browser) {
            const QString script = QStringLiteral(TARVO_WEB_BROWSER_SCRIPT);
            const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
            if (node.isEmpty()) {
                std::printf("%s browser: node missing (scripts/web-browser.sh)\n", qPrintable(preset));
            } else {
                QTemporaryDir shots;
                const QString keep = qEnvironmentVariable("TARVO_WEB_SHOTS");
                QProcess run;
                run.setProcessChannelMode(QProcess::MergedChannels);
                run.start(node, {script, address, keep.isEmpty() ? shots.path() : keep,
                                 QString::number(game.pid()), QString::number(tco.processId()), QStringLiteral("--figures")});
                run.waitForFinished(300000);
                if (run.exitStatus() == QProcess::NormalExit && run.exitCode() == 3)
                    std::printf("%s browser: chromium missing (scripts/web-browser.sh)\n", qPrintable(preset));
                for (const QString &line : QString::fromUtf8(run.readAll()).split(QLatin1Char('\n'))) {
                    if (line.startsWith(QStringLiteral("FIGURE ")) || line.contains(QStringLiteral(" error ")))
                        std::printf("%s browser %s\n", qPrintable(preset), qPrintable(line.mid(7)));
                }
            }
        }
        tco.terminate();
        if (!tco.waitForFinished(10000))
            tco.kill();
    }
    return 0;
}
