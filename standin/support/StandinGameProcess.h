// A TarvoRails.exe started for a test, a benchmark or a demonstration. It follows its parent
// (it stops when this process dies) and is stopped, or killed, when this object goes away.
#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace standin {

class StandinGameProcess
{
public:
    StandinGameProcess();
    ~StandinGameProcess();
    StandinGameProcess(const StandinGameProcess &) = delete;
    StandinGameProcess &operator=(const StandinGameProcess &) = delete;

    // Starts the game and waits for its ready line.
    bool start(const QString &executable, const QStringList &arguments, int timeoutMs, QString &error);

    std::uint32_t pid() const { return processId; }
    // Fields of the ready line, e.g. "tracks" → "2000".
    QString readyField(const QString &key) const { return fields.value(key); }
    bool isRunning() const { return process.state() != QProcess::NotRunning; }

    // SIGTERM, then waits; true when the game ended by itself with exit code 0.
    bool terminate(int timeoutMs);
    // SIGKILL, then waits for the process to be reaped.
    void kill();
    // SIGSTOP / SIGCONT: a game that hangs.
    bool suspend(bool paused);

    QString standardOutput() const { return output; }

private:
    QProcess process;
    std::uint32_t processId = 0;
    QMap<QString, QString> fields;
    QString output;
};

} // namespace standin
