/*
 * Hands out the buffer returned last, or an empty one when none is spare, under a mutex shared by
 * both methods.
 */
#include "BufferPool.h"

namespace standin {

std::vector<std::byte> BufferPool::take()
{
    std::lock_guard lock(mutex);
    if (spare.empty())
        return {};
    std::vector<std::byte> buffer = std::move(spare.back());
    spare.pop_back();
    // The buffer keeps its old size and bytes.
    return buffer;
}

void BufferPool::give(std::vector<std::byte> &&buffer)
{
    std::lock_guard lock(mutex);
    // When the pool is full the buffer is not moved from and stays with the caller.
    if (spare.size() < kKept)
        spare.push_back(std::move(buffer));
}

} // namespace standin
