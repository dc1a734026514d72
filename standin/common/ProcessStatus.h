// What /proc tells about another process: whether it still runs and which incarnation it is.
#pragma once

#include <cstdint>
#include <string>

namespace standin {

enum class ProcessState { Missing, Zombie, Running };

struct ProcessStatus {
    ProcessState state = ProcessState::Missing;
    std::uint64_t startTicks = 0; // field 22 of /proc/<pid>/stat; with the PID it names one incarnation
};

ProcessStatus inspectProcess(std::uint32_t pid);

// The executable name the kernel keeps for the process (/proc/<pid>/comm), empty if unknown.
std::string processName(std::uint32_t pid);

} // namespace standin
