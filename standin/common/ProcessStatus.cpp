#include "ProcessStatus.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace standin {

namespace {

// Reads a small /proc file in one go; /proc files report no size.
std::string readProcFile(const std::string &path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, std::size_t(got));
        if (text.size() > 8192)
            break;
    }
    ::close(fd);
    return text;
}

} // namespace

ProcessStatus inspectProcess(std::uint32_t pid)
{
    ProcessStatus status;
    if (pid == 0)
        return status;
    const std::string stat = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name (field 2) may contain spaces and parentheses: fields restart after the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return status;
    const char *cursor = stat.c_str() + close + 2;
    const char state = *cursor;
    // Fields 3 (state) to 22 (starttime): skip 19 separators.
    for (int field = 3; field < 22 && *cursor; ++field) {
        cursor = std::strchr(cursor, ' ');
        if (!cursor)
            return status;
        ++cursor;
    }
    status.startTicks = std::strtoull(cursor, nullptr, 10);
    status.state = (state == 'Z' || state == 'X' || state == 'x') ? ProcessState::Zombie : ProcessState::Running;
    return status;
}

std::string processName(std::uint32_t pid)
{
    std::string name = readProcFile("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0'))
        name.pop_back();
    return name;
}

} // namespace standin
