// Counts every call per operation and, with KORVEL_CALL_LOG, appends one line per call to a file.
#pragma once

#include "SdkOperation.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace standin {

class CallJournal
{
public:
    explicit CallJournal(const char *logPath);
    ~CallJournal();
    CallJournal(const CallJournal &) = delete;
    CallJournal &operator=(const CallJournal &) = delete;

    // Numbers the call (from 1, per operation).
    std::uint64_t begin(SdkOperation operation);

    // Line: "<CLOCK_MONOTONIC ms> <pid> <operation> <call number> <outcome>", written with one
    // append so that lines of concurrent calls and processes never interleave.
    void record(SdkOperation operation, std::uint64_t call, const char *outcome);
    void record(SdkOperation operation, std::uint64_t call, SdkStatus status);

private:
    std::array<std::atomic<std::uint64_t>, kOperationCount> calls{};
    int logFd = -1;
};

} // namespace standin
