// One run of a program of ours (TarvoTco, mostly) under the offscreen platform, as the end-to-end
// tests start it: the whole output kept, a run that hangs killed and said so.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

struct ProgramRun
{
    bool started = false;
    bool finished = false; // ended on its own within the time allowed
    int exitCode = -1; // -1 unless it ended normally
    qint64 elapsedMs = 0;
    QString standardOutput;
    QString standardError;

    // For a failure message: how it ended, its output and the end of its errors.
    QString describe() const;
};

// Runs `program` with `arguments` and this process's environment plus `extra` (set after
// QT_QPA_PLATFORM=offscreen, so `extra` may override it), for at most `timeoutMs`.
ProgramRun runProgram(const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &extra = QProcessEnvironment(), int timeoutMs = 60000);

// The figure after "name=" in a report line ("VERIFY frames=12 …"), -1 when it is missing.
int reportedFigure(const QString &output, const QString &name);

} // namespace testsupport
