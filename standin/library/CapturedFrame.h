// One frozen frame: the copied slot tables of one capture plus the game's static tables. Every
// copy operation on a snapshot reads from here, so all of them see the same moment.
#pragma once

#include "FrameMapping.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace standin {

class BufferPool;
class TrainDirectory;

class CapturedFrame
{
public:
    CapturedFrame(std::shared_ptr<const FrameMapping> mapping, std::shared_ptr<const TrainDirectory> trains,
                  std::shared_ptr<BufferPool> pool);
    ~CapturedFrame();
    CapturedFrame(const CapturedFrame &) = delete;
    CapturedFrame &operator=(const CapturedFrame &) = delete;

    SdkStatus captureFrom(const FrameMapping &mapping);

    template <typename Record>
    std::span<const Record> slotTable(SlotTable table) const
    {
        return {reinterpret_cast<const Record *>(bytes.data() + layout.offset[table]), layout.count[table]};
    }

    template <typename Record>
    std::span<const Record> staticTable(StaticTable table) const
    {
        return mapping->table<Record>(table);
    }

    bool hasTable(FrameTableFlags table) const { return (mapping->header().tableFlags & table) != 0; }
    std::optional<std::uint32_t> trainPosition(std::uint64_t trainId) const;

    std::uint32_t textureCount() const { return layout.count[SlotTextureAspects]; }
    void writeTextures(SignalTextureRecord *records) const;
    void writeInfo(SnapshotInfo &info) const;

private:
    std::shared_ptr<const FrameMapping> mapping;
    std::shared_ptr<const TrainDirectory> trains;
    std::weak_ptr<BufferPool> pool;
    std::vector<std::byte> bytes;
    SlotCopyLayout layout;
    std::uint64_t capturedUnixMs = 0;
};

} // namespace standin
