// A TarvoRails.exe started for a test, a benchmark or a demonstration. It follows its parent
// (it stops when this process dies) and is stopped, or killed, when this object goes away.
//
// Started with fork and exec rather than QProcess: QProcess uses vfork, and a vfork child runs
// in this process's memory, which ThreadSanitizer then takes for a forked threaded process.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <sys/types.h>

namespace standin {

class StandinGameProcess
{
public:
    StandinGameProcess() = default;
    ~StandinGameProcess();
    StandinGameProcess(const StandinGameProcess &) = delete;
    StandinGameProcess &operator=(const StandinGameProcess &) = delete;

    // Starts the game and waits for its ready line.
    bool start(const QString &executable, const QStringList &arguments, int timeoutMs, QString &error);

    std::uint32_t pid() const { return processId; }
    // Fields of the ready line, e.g. "tracks" → "2000".
    QString readyField(const QString &key) const { return fields.value(key); }
    bool isRunning();

    // SIGTERM, then waits; true when the game ended by itself with exit code 0.
    bool terminate(int timeoutMs);
    // SIGKILL, then waits for the process to be reaped.
    void kill();
    // SIGSTOP / SIGCONT: a game that hangs.
    bool suspend(bool paused);

    // What the game wrote on its standard output so far.
    QString standardOutput();

private:
    void readAvailable(int timeoutMs);
    bool reap(bool block);
    void closeOutput();

    pid_t child = -1;
    std::uint32_t processId = 0;
    bool reaped = false;
    int waitStatus = 0;
    int outputFd = -1;
    QByteArray output;
    QMap<QString, QString> fields;
};

} // namespace standin
