// Keeps the byte buffers of released snapshots so that the next capture writes into memory that
// is already mapped instead of faulting in fresh pages.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace standin {

class BufferPool
{
public:
    std::vector<std::byte> take();
    void give(std::vector<std::byte> &&buffer);

private:
    static constexpr std::size_t kKept = 2;
    std::mutex mutex;
    std::vector<std::vector<std::byte>> spare;
};

} // namespace standin
