/*
 * Runs a program to its end or its time limit and collects exit code, duration and output in one
 * value, which tests can print or search for figures.
 */
#include "ProgramRun.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

namespace testsupport {

QString ProgramRun::describe() const
{
    return QStringLiteral("started=%1 finished=%2 code=%3 after %4 ms\n%5\n%6")
        .arg(started)
        .arg(finished)
        .arg(exitCode)
        .arg(elapsedMs)
        .arg(standardOutput, standardError.right(3000));
}

ProgramRun runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &extra,
                      int timeoutMs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Inserted last, because a later value replaces an earlier one of the same name.
    environment.insert(extra);
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    ProgramRun run;
    run.started = process.waitForStarted(10000);
    // Nothing ran, so the other fields keep their defaults.
    if (!run.started)
        return run;
    run.finished = process.waitForFinished(timeoutMs);
    run.elapsedMs = clock.elapsed();
    if (!run.finished) {
        process.kill();
        // Waits for the killed process to end, so that the output read below is complete.
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    run.standardError = QString::fromUtf8(process.readAllStandardError());
    return run;
}

int reportedFigure(const QString &output, const QString &name)
{
    // The name must follow the start, a space or a newline: "frames" does not match in
    // "allframes=3". The escape keeps special characters literal.
    const QRegularExpression pattern(QStringLiteral("(?:^|[ \\n])%1=(\\d+)").arg(QRegularExpression::escape(name)));
    const QRegularExpressionMatch match = pattern.match(output);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace testsupport
