#include "ReaderThread.h"

#include <QElapsedTimer>

ReaderThread::ReaderThread(QObject *parent) : QThread(parent) {}

void ReaderThread::pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!isInterruptionRequested() && clock.elapsed() < ms)
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(10, ms - clock.elapsed())));
}

void ReaderThread::run()
{
    std::uint64_t previousTarget = 0;
    while (!isInterruptionRequested()) {
        const std::uint64_t target = connectionTarget.load();
        previousTarget = target;
        // No session can be opened yet: idle as a reader without a session does.
        pause(1000);
    }
    Q_UNUSED(previousTarget);
}
