/*
 * Runs one game process as a child and follows it through a pipe on its standard output. start()
 * forks, then collects output until the ready line appears; the other methods rely on `child`,
 * `reaped` and `waitStatus`, which reap() keeps up to date. Output is only collected while one of
 * these methods calls readAvailable(), as no thread reads in the background.
 */
#include "StandinGameProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace standin {

StandinGameProcess::~StandinGameProcess()
{
    // A game that does not end within 5 seconds of SIGTERM is killed, so that no child is left
    // behind.
    if (isRunning() && !terminate(5000))
        kill();
    closeOutput();
}

bool StandinGameProcess::start(const QString &executable, const QStringList &arguments, int timeoutMs, QString &error)
{
    if (child > 0) {
        error = QStringLiteral("already started");
        return false;
    }
    // Everything the child needs is prepared before fork: after it, only exec-safe calls.
    const QByteArray path = QFile::encodeName(executable);
    QList<QByteArray> storage{path};
    for (const QString &argument : arguments)
        storage << argument.toLocal8Bit();
    storage << QByteArrayLiteral("--exit-with-parent");
    std::vector<char *> argv;
    // argv points into the arrays in `storage`, which therefore must not change or go away before
    // execv.
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // O_CLOEXEC closes both pipe ends at exec; the copy dup2 makes on standard output does not
    // inherit the flag and stays open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = QStringLiteral("cannot create a pipe");
        return false;
    }
    const pid_t parent = ::getpid();
    child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        error = QStringLiteral("cannot fork");
        return false;
    }
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent pid reveals that case.
        if (::getppid() != parent)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    outputFd = pipeFds[0];

    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Waits at most 100 ms at a time, so an early exit is noticed long before the deadline.
        readAvailable(int(std::min<qint64>(deadline.remainingTime(), 100)));
        for (const QByteArray &line : output.split('\n')) {
            if (!line.startsWith("TarvoRails.exe ready "))
                continue;
            // A field such as tracks=2000 is stored under "tracks" with the value "2000".
            static const QRegularExpression field(QStringLiteral("(\\w+)=(\\S+)"));
            for (auto match = field.globalMatch(QString::fromUtf8(line)); match.hasNext();) {
                const QRegularExpressionMatch m = match.next();
                fields.insert(m.captured(1), m.captured(2));
            }
            processId = fields.value(QStringLiteral("pid")).toUInt();
            if (processId == std::uint32_t(child))
                return true;
            error = QStringLiteral("the ready line names pid %1, not %2").arg(processId).arg(child);
            return false;
        }
        if (reap(false)) {
            error = QStringLiteral("the game ended before it was ready (exit code %1)")
                        .arg(WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1);
            return false;
        }
    }
    error = QStringLiteral("the game was not ready within %1 ms").arg(timeoutMs);
    kill();
    return false;
}

// Waits up to `timeoutMs` and takes at most 4096 bytes in one read. End of file closes the
// descriptor, which ends the draining loop in terminate().
void StandinGameProcess::readAvailable(int timeoutMs)
{
    if (outputFd < 0)
        return;
    pollfd descriptor{outputFd, POLLIN, 0};
    if (::poll(&descriptor, 1, timeoutMs) <= 0)
        return;
    char buffer[4096];
    const ssize_t got = ::read(outputFd, buffer, sizeof buffer);
    if (got > 0)
        output.append(buffer, qsizetype(got));
    else if (got == 0)
        closeOutput();
}

void StandinGameProcess::closeOutput()
{
    if (outputFd >= 0)
        ::close(outputFd);
    outputFd = -1;
}

// True when no child is left to wait for, including when none was started. ECHILD counts as
// reaped, and an interrupted wait is repeated.
bool StandinGameProcess::reap(bool block)
{
    if (reaped || child <= 0)
        return true;
    pid_t result;
    do {
        result = ::waitpid(child, &waitStatus, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    reaped = result == child || (result < 0 && errno == ECHILD);
    return reaped;
}

bool StandinGameProcess::isRunning()
{
    return child > 0 && !reap(false);
}

bool StandinGameProcess::terminate(int timeoutMs)
{
    if (child <= 0)
        return false;
    // A suspended game could not act on SIGTERM, so it is continued first.
    if (!reaped) {
        ::kill(child, SIGCONT);
        ::kill(child, SIGTERM);
        const QDeadlineTimer deadline(timeoutMs);
        // Output is drained while waiting, because a game blocked on a full pipe could not exit.
        while (!reap(false) && !deadline.hasExpired()) {
            readAvailable(0);
            QThread::msleep(10);
        }
        if (!reaped)
            return false;
    }
    while (outputFd >= 0)
        readAvailable(100);
    return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

void StandinGameProcess::kill()
{
    if (child <= 0 || reaped)
        return;
    ::kill(child, SIGKILL);
    reap(true);
}

bool StandinGameProcess::suspend(bool paused)
{
    // Once reaped, the pid may belong to another process, so no signal is sent.
    return child > 0 && !reaped && ::kill(child, paused ? SIGSTOP : SIGCONT) == 0;
}

QString StandinGameProcess::standardOutput()
{
    readAvailable(0);
    return QString::fromUtf8(output);
}

} // namespace standin
