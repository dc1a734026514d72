/*
 * Hands out memory from anonymous mappings and counts what it costs, under one mutex. copy() and
 * the allocators get theirs through take(); Block::reset() and deallocation return it through
 * give(). Sizes below kOwnMappingBytes are cut from the lane's current slab, others are mapped
 * alone, and give() must be told the size take() was, since it picks the path from it. A filled
 * slab that its lane has left is in no list: it is found again from the address of a block being
 * freed, and leaves use with its last one.
 */
#include "PayloadArena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace tarvo {

namespace {

std::size_t pageBytes()
{
    static const std::size_t bytes = std::size_t(::sysconf(_SC_PAGESIZE));
    return bytes;
}

std::size_t roundUp(std::size_t size, std::size_t to)
{
    // Next multiple of `to`: 70 to a multiple of 8 is 77 / 8 * 8 = 72, and 72 stays 72.
    return (size + to - 1) / to * to;
}

void *mapBytes(std::size_t size)
{
    // Anonymous pages take physical memory only once written, which is why take() counts a slab's
    // pages as it fills up.
    void *at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED)
        throw std::bad_alloc();
    return at;
}

} // namespace

// At the start of each slab, which is aligned on its size: a block finds its slab from its address.
struct PayloadArena::Slab {
    std::size_t lane;
    std::size_t used;    // bytes cut from the start, this header included
    std::size_t touched; // bytes of the pages written so far, from the start
    std::size_t live;    // blocks not yet freed
};

namespace {

// Where a slab's first block starts, past its header.
constexpr std::size_t kFirstBlock = 64;

} // namespace

// At least one lane: take() clamps to current.size() - 1, which would wrap around for an empty
// vector.
PayloadArena::PayloadArena(std::size_t lanes, Private) : current(std::max<std::size_t>(lanes, 1), nullptr) {}

PayloadArena::~PayloadArena()
{
    // Every block holds the arena: none is left.
    for (Slab *slab : current) {
        if (slab)
            ::munmap(slab, kSlabBytes);
    }
    for (Slab *slab : spare)
        ::munmap(slab, kSlabBytes);
}

std::shared_ptr<PayloadArena> PayloadArena::create(std::size_t lanes)
{
    return std::make_shared<PayloadArena>(lanes, Private());
}

PayloadArena::Block::Block(Block &&other) noexcept
    : arena(std::move(other.arena)), bytes(std::exchange(other.bytes, nullptr)), length(std::exchange(other.length, 0))
{
}

PayloadArena::Block &PayloadArena::Block::operator=(Block &&other) noexcept
{
    if (this != &other) {
        reset();
        arena = std::move(other.arena);
        bytes = std::exchange(other.bytes, nullptr);
        length = std::exchange(other.length, 0);
    }
    return *this;
}

void PayloadArena::Block::reset()
{
    // The bytes go back before the reference does: it may be the last one, and give() needs the
    // arena alive.
    if (arena)
        arena->give(bytes, length);
    arena.reset();
    bytes = nullptr;
    length = 0;
}

PayloadArena::Block PayloadArena::copy(std::size_t lane, const char *data, std::size_t size)
{
    Block block;
    if (size == 0)
        return block;
    // Should take() throw, the block has no arena yet and its destructor gives nothing back.
    block.bytes = static_cast<char *>(take(lane, size, 8));
    block.length = size;
    block.arena = shared_from_this();
    std::memcpy(block.bytes, data, size);
    return block;
}

PayloadArena::Slab *PayloadArena::newSlab(std::size_t lane)
{
    static_assert(sizeof(Slab) <= kFirstBlock && kFirstBlock % alignof(std::max_align_t) == 0);
    Slab *slab = nullptr;
    if (!spare.empty()) {
        // `touched` is left as it was: the pages of a spare slab are still resident and already
        // counted.
        slab = spare.back();
        spare.pop_back();
    } else {
        // Twice the size mapped, then cut down to the aligned slab inside it.
        char *at = static_cast<char *>(mapBytes(2 * kSlabBytes));
        // Twice the size is enough to hold an aligned slab: mapped from 3 MiB to 7 MiB, it starts
        // at 4 MiB, and 1 MiB is unmapped on each side.
        char *aligned = reinterpret_cast<char *>(roundUp(reinterpret_cast<std::uintptr_t>(at), kSlabBytes));
        if (aligned != at)
            ::munmap(at, std::size_t(aligned - at));
        if (char *end = aligned + kSlabBytes; end != at + 2 * kSlabBytes)
            ::munmap(end, std::size_t(at + 2 * kSlabBytes - end));
        slab = reinterpret_cast<Slab *>(aligned);
        slab->touched = roundUp(sizeof(Slab), pageBytes());
        resident += std::int64_t(slab->touched);
    }
    slab->lane = lane;
    slab->used = kFirstBlock;
    slab->live = 0;
    return slab;
}

void PayloadArena::dropSlab(Slab *slab)
{
    if (spare.size() < kSpareSlabs) {
        spare.push_back(slab);
        return;
    }
    resident -= std::int64_t(slab->touched);
    ::munmap(slab, kSlabBytes);
}

void *PayloadArena::take(std::size_t lane, std::size_t size, std::size_t alignment)
{
    std::lock_guard lock(mutex);
    if (size >= kOwnMappingBytes) {
        // With 4096-byte pages, 70000 bytes map 73728: `resident` grows by the mapping, `held` by
        // the size asked for.
        const std::size_t length = roundUp(size, pageBytes());
        void *at = mapBytes(length);
        resident += std::int64_t(length);
        held += std::int64_t(size);
        return at;
    }
    lane = std::min(lane, current.size() - 1);
    Slab *&slab = current[lane];
    if (!slab || roundUp(slab->used, alignment) + size > kSlabBytes) {
        Slab *next = newSlab(lane);
        if (slab && slab->live == 0)
            dropSlab(slab);
        slab = next;
    }
    // Aligning the offset aligns the address, as the slab starts on a multiple of its own size.
    // After 10 bytes at offset 64, `used` is 74 and the next block aligned on 8 starts at 80.
    const std::size_t at = roundUp(slab->used, alignment);
    slab->used = at + size;
    if (const std::size_t touched = roundUp(slab->used, pageBytes()); touched > slab->touched) {
        resident += std::int64_t(touched - slab->touched);
        slab->touched = touched;
    }
    ++slab->live;
    held += std::int64_t(size);
    return reinterpret_cast<char *>(slab) + at;
}

void PayloadArena::give(void *p, std::size_t size)
{
    if (!p)
        return;
    std::lock_guard lock(mutex);
    held -= std::int64_t(size);
    if (size >= kOwnMappingBytes) {
        const std::size_t length = roundUp(size, pageBytes());
        ::munmap(p, length);
        resident -= std::int64_t(length);
        return;
    }
    // Clearing the low 21 bits of the address gives the start of the 2 MiB slab.
    auto *slab = reinterpret_cast<Slab *>(reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(kSlabBytes - 1));
    if (--slab->live != 0)
        return;
    // The slab its lane is still cutting from is rewound in place, its pages still resident. One
    // the lane has left can serve another lane, or be unmapped.
    if (slab == current[slab->lane])
        slab->used = kFirstBlock;
    else
        dropSlab(slab);
}

std::int64_t PayloadArena::heldBytes() const
{
    std::lock_guard lock(mutex);
    return held;
}

std::int64_t PayloadArena::residentBytes() const
{
    std::lock_guard lock(mutex);
    return resident;
}

} // namespace tarvo
