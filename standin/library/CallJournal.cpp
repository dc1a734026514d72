/*
 * Counts calls per operation and, given a non-empty log path, appends a line for each recorded
 * outcome. The number from begin() is passed back to record(), which ties the outcome to its call.
 * Without a log, counting goes on and record() returns at once.
 */
#include "CallJournal.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace standin {

CallJournal::CallJournal(const char *logPath)
{
    if (logPath && *logPath) {
        // Append mode puts each write at the current end, so processes sharing the log do not
        // overwrite each other.
        logFd = ::open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (logFd < 0)
            std::fprintf(stderr, "KorvelSDK stand-in: cannot open KORVEL_CALL_LOG %s\n", logPath);
    }
}

CallJournal::~CallJournal()
{
    if (logFd >= 0)
        ::close(logFd);
}

std::uint64_t CallJournal::begin(SdkOperation operation)
{
    // Relaxed order is enough because only the number itself must be unique.
    return calls[std::size_t(operation)].fetch_add(1, std::memory_order_relaxed) + 1;
}

void CallJournal::record(SdkOperation operation, std::uint64_t call, const char *outcome)
{
    if (logFd < 0)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long milliseconds = (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
    char line[160];
    const int length = std::snprintf(line, sizeof line, "%lld %d %s %llu %s\n", milliseconds, int(::getpid()),
                                     operationName(operation), (unsigned long long)call, outcome);
    if (length <= 0)
        return;
    ssize_t written;
    do {
        // snprintf() returns the length it wanted, which can exceed the buffer, so at most 159
        // characters are written.
        written = ::write(logFd, line, std::size_t(length) < sizeof line ? std::size_t(length) : sizeof line - 1);
    } while (written < 0 && errno == EINTR);
}

void CallJournal::record(SdkOperation operation, std::uint64_t call, SdkStatus status)
{
    if (logFd < 0)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "%u", status);
    record(operation, call, text);
}

} // namespace standin
