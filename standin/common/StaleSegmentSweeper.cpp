/*
 * Clears /dev/shm of frame segments whose game no longer runs. The sweep takes a PID from each
 * entry name, the recorded start ticks from the segment's header and the current ones from /proc,
 * and unlinks the segment when they show that no running process owns it. Device and inode are
 * noted when the header is read and compared again just before the unlink, so that decision and
 * removal concern the same object.
 */
#include "StaleSegmentSweeper.h"

#include "ProcessStatus.h"
#include "SharedFrameLayout.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {

bool isSegmentStale(std::uint32_t pid, std::uint64_t recordedStartTicks)
{
    const ProcessStatus status = inspectProcess(pid);
    if (status.state != ProcessState::Running)
        return true;
    // A recorded start of 0 is a game still writing its header: not stale.
    return recordedStartTicks != 0 && recordedStartTicks != status.startTicks;
}

bool unlinkSegmentIfSame(const char *name, dev_t device, ino_t inode)
{
    const int fd = ::shm_open(name, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool same = ::fstat(fd, &info) == 0 && info.st_dev == device && info.st_ino == inode;
    ::close(fd);
    return same && ::shm_unlink(name) == 0;
}

namespace {

// Start ticks recorded in a segment's header, or 0 if the header is not (yet) readable.
std::uint64_t recordedStartTicks(const std::string &name, dev_t &device, ino_t &inode)
{
    const int fd = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    std::uint64_t ticks = 0;
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        device = info.st_dev;
        inode = info.st_ino;
        // A segment that its game has just created may still be shorter than a header. It then
        // reads as start 0, which isSegmentStale() does not count as stale while the process runs.
        if (std::uint64_t(info.st_size) >= sizeof(FrameHeader)) {
            FrameHeader header;
            if (::pread(fd, &header, sizeof header, 0) == ssize_t(sizeof header)
                && std::memcmp(header.magic, kFrameMagic, sizeof kFrameMagic) == 0)
                ticks = header.processStartTicks;
        }
    }
    ::close(fd);
    return ticks;
}

} // namespace

int sweepStaleSegments(std::uint32_t ownPid)
{
    DIR *directory = ::opendir("/dev/shm");
    if (!directory)
        return 0;
    int removed = 0;
    // Only this PID namespace's: a PID of another is no process here, its segments are not stale.
    const std::string prefix = frameSegmentPrefix();
    while (dirent *entry = ::readdir(directory)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        char *end = nullptr;
        const unsigned long pid = std::strtoul(entry->d_name + prefix.size(), &end, 10);
        // The rest of the name must be one whole decimal PID of at most 32 bits: "12x" stops at
        // the x and is passed over, and so is 0.
        if (!end || *end != '\0' || pid == 0 || pid > 0xffffffffu)
            continue;
        const std::string name = std::string("/") + entry->d_name;
        if (pid == ownPid) {
            removed += ::shm_unlink(name.c_str()) == 0;
            continue;
        }
        dev_t device = 0;
        ino_t inode = 0;
        const std::uint64_t ticks = recordedStartTicks(name, device, inode);
        // The inode is still 0 when the segment could not be opened or examined; nothing then
        // identifies the object, so it stays.
        if (isSegmentStale(std::uint32_t(pid), ticks) && inode != 0)
            removed += unlinkSegmentIfSame(name.c_str(), device, inode);
    }
    ::closedir(directory);
    return removed;
}

} // namespace standin
