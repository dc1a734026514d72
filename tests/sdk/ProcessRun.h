// Runs a program copied into a temporary folder and collects its output; the process is
// always stopped, by timeout or by the destructor.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The defaults describe a program that never started, which is what runProcess() returns in that
// case.
struct ProcessResult {
    bool finished = false;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString out;
    QString err;
};

// Blocks the caller until the program ends or the timeout passes. Output is decoded as UTF-8.
inline ProcessResult runProcess(const QString &program, const QStringList &arguments, const QString &workingDirectory,
                                const QProcessEnvironment &environment, int timeoutMs = 30000)
{
    ProcessResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessEnvironment(environment);
    process.start();
    // No start within 10 seconds: the untouched defaults go back, without any error text.
    if (!process.waitForStarted(10000))
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        // Waits for the killed process to end, so that its exit status and the output written so
        // far can still be read. The finished flag stays false.
        process.waitForFinished(5000);
    }
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}
