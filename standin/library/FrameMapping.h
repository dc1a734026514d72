// A read-only mapping of one game's frame segment, validated when it is opened.
#pragma once

#include "SharedFrameLayout.h"

#include <cstdint>
#include <memory>
#include <span>
#include <sys/types.h>
#include <vector>

namespace standin {

// The variable slot tables of a copied frame: where each table starts in the copy and how many
// records it holds.
struct SlotCopyLayout {
    std::uint64_t offset[SlotTableCount] = {};
    std::uint32_t count[SlotTableCount] = {};
    std::uint64_t frameNumber = 0;
    std::uint64_t gameTimeMs = 0;
    std::uint32_t blinkPhase = 0;
};

class FrameMapping
{
public:
    // Attaches to the segment of `pid`. Statuses: NoSuchProcess, NotAGame (no segment, a
    // segment of an earlier process with this PID, a game still starting or stopping, or a
    // malformed segment), Failed (the system refused the mapping).
    static SdkStatus open(std::uint32_t pid, std::shared_ptr<const FrameMapping> &mapping);

    ~FrameMapping();
    FrameMapping(const FrameMapping &) = delete;
    FrameMapping &operator=(const FrameMapping &) = delete;

    const FrameHeader &header() const { return *reinterpret_cast<const FrameHeader *>(base); }
    std::uint32_t pid() const { return header().pid; }

    template <typename Record>
    std::span<const Record> table(StaticTable table) const
    {
        const TableExtent &extent = header().staticTables[table];
        return {reinterpret_cast<const Record *>(static_cast<const std::byte *>(base) + extent.offset), extent.count};
    }

    // ProcessGone when the game stopped, died (its stale segment is then removed) or has not
    // published for `stallNanoseconds`.
    SdkStatus checkAlive(std::uint64_t stallNanoseconds) const;

    // Copies the latest complete slot into `bytes` (fixed tables, then the used parts of the
    // variable ones), retrying while the writer overtakes the copy.
    SdkStatus copyLatestSlot(std::vector<std::byte> &bytes, SlotCopyLayout &layout) const;

private:
    FrameMapping(void *base, std::size_t size, dev_t device, ino_t inode);
    bool validate(std::uint32_t pid) const;

    void *base;
    std::size_t size;
    dev_t device;
    ino_t inode;
};

} // namespace standin
