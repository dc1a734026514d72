// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread (self-pipe), so that the
// game leaves through its normal teardown and removes its shared memory.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace standin {

class TerminationWatcher : public QObject
{
    Q_OBJECT

public:
    explicit TerminationWatcher(QObject *parent = nullptr);
    ~TerminationWatcher() override;

    // Asks the kernel to send SIGTERM when the parent process ends.
    static bool followParent();

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *notifier = nullptr;
};

} // namespace standin
