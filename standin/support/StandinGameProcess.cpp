#include "StandinGameProcess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>

namespace standin {

StandinGameProcess::StandinGameProcess()
{
    // The game's own complaints (and sanitizer reports) stay visible.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setReadChannel(QProcess::StandardOutput);
}

StandinGameProcess::~StandinGameProcess()
{
    if (isRunning() && !terminate(5000))
        kill();
}

bool StandinGameProcess::start(const QString &executable, const QStringList &arguments, int timeoutMs, QString &error)
{
    process.setProgram(executable);
    process.setArguments(QStringList(arguments) << QStringLiteral("--exit-with-parent"));
    process.start();
    if (!process.waitForStarted(timeoutMs)) {
        error = QStringLiteral("cannot start %1: %2").arg(executable, process.errorString());
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            output += line + QLatin1Char('\n');
            if (!line.startsWith(QStringLiteral("TarvoRails.exe ready ")))
                continue;
            static const QRegularExpression field(QStringLiteral("(\\w+)=(\\S+)"));
            for (auto match = field.globalMatch(line); match.hasNext();) {
                const QRegularExpressionMatch m = match.next();
                fields.insert(m.captured(1), m.captured(2));
            }
            processId = fields.value(QStringLiteral("pid")).toUInt();
            return processId != 0;
        }
        if (process.state() == QProcess::NotRunning) {
            error = QStringLiteral("the game ended before it was ready (exit code %1)").arg(process.exitCode());
            return false;
        }
        process.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 100)));
    }
    error = QStringLiteral("the game was not ready within %1 ms").arg(timeoutMs);
    kill();
    return false;
}

bool StandinGameProcess::terminate(int timeoutMs)
{
    if (!isRunning())
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    process.terminate();
    if (!process.waitForFinished(timeoutMs))
        return false;
    output += QString::fromUtf8(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void StandinGameProcess::kill()
{
    if (!isRunning())
        return;
    process.kill();
    process.waitForFinished(10000);
}

bool StandinGameProcess::suspend(bool paused)
{
    return processId != 0 && ::kill(pid_t(processId), paused ? SIGSTOP : SIGCONT) == 0;
}

} // namespace standin
