// Removes frame segments left behind by games that were killed before they could clean up.
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace standin {

// True when the segment /TarvoRails.<pid> belongs to no running incarnation of that PID: the
// process is gone, a zombie, or a newer process that reused the PID.
bool isSegmentStale(std::uint32_t pid, std::uint64_t recordedStartTicks);

// Unlinks every stale segment of this PID namespace (SharedFrameLayout.h) except the one of `ownPid`, which is
// unlinked unconditionally (it can only be a leftover of an earlier process with our PID).
// Returns the number of segments removed.
int sweepStaleSegments(std::uint32_t ownPid);

// Unlinks `name` only if it still names the object identified by (device, inode), so that a
// segment recreated meanwhile by a new process is left alone.
bool unlinkSegmentIfSame(const char *name, dev_t device, ino_t inode);

} // namespace standin
