// Memory of the history's kept versions, apart from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvo {

// The versions live for minutes; every capture meanwhile takes and frees tens of megabytes of
// short-lived buffers on the same thread. Mixed in one malloc arena, the long-lived blocks end up
// scattered through memory the churn then cannot give back, and resident memory keeps growing
// long after the budget is full. Here they get mappings of their own: small blocks are cut in
// order from aligned slabs (a slab goes back to the system once its last block is freed, but for
// a few kept warm for the next ones), large ones get a mapping each, unmapped when freed. Blocks
// are exactly the size asked for.
//
// Each lane cuts from slabs of its own: the blocks of a table that changes once a minute must not
// each hold on to a slab otherwise filled, then freed, by the tables that change at every capture.
// A slab's pages are only touched as far as it was filled.
//
// Blocks are taken on one thread and freed on any.
class PayloadArena : public std::enable_shared_from_this<PayloadArena>
{
    struct Private {};

public:
    static constexpr std::size_t kSlabBytes = std::size_t(2) << 20;
    // At and above this a block gets a mapping of its own: what a slab leaves unused at its end
    // when the next block does not fit stays under 1/32 of it.
    static constexpr std::size_t kOwnMappingBytes = kSlabBytes / 32;
    // Empty slabs kept for the next blocks: fresh pages cost far more than reused ones.
    static constexpr std::size_t kSpareSlabs = 2;

    PayloadArena(std::size_t lanes, Private);
    ~PayloadArena();
    PayloadArena(const PayloadArena &) = delete;
    PayloadArena &operator=(const PayloadArena &) = delete;

    static std::shared_ptr<PayloadArena> create(std::size_t lanes = 1);

    // Bytes owned by one block of the arena; the arena lives as long as its blocks.
    class Block
    {
    public:
        Block() = default;
        ~Block() { reset(); }
        Block(Block &&other) noexcept;
        Block &operator=(Block &&other) noexcept;
        Block(const Block &) = delete;
        Block &operator=(const Block &) = delete;

        const char *data() const { return bytes; }
        std::size_t size() const { return length; }
        void reset();

    private:
        friend class PayloadArena;
        std::shared_ptr<PayloadArena> arena;
        char *bytes = nullptr;
        std::size_t length = 0;
    };

    // A block of `lane` holding a copy of `size` bytes (none for 0). Throws std::bad_alloc when
    // the system has no memory to map.
    Block copy(std::size_t lane, const char *data, std::size_t size);

    // For objects kept as long as the payloads (std::allocate_shared), in `lane`.
    template <typename T>
    class Allocator
    {
    public:
        using value_type = T;
        Allocator(std::shared_ptr<PayloadArena> arena, std::size_t lane) : arena(std::move(arena)), lane(lane) {}
        template <typename U>
        Allocator(const Allocator<U> &other) : arena(other.arena), lane(other.lane) {}

        T *allocate(std::size_t n) { return static_cast<T *>(arena->take(lane, n * sizeof(T), alignof(T))); }
        void deallocate(T *p, std::size_t n) { arena->give(p, n * sizeof(T)); }

        template <typename U>
        bool operator==(const Allocator<U> &other) const { return arena == other.arena && lane == other.lane; }

    private:
        template <typename U>
        friend class Allocator;
        std::shared_ptr<PayloadArena> arena;
        std::size_t lane;
    };
    template <typename T>
    Allocator<T> allocator(std::size_t lane) { return Allocator<T>(shared_from_this(), lane); }

    // Bytes of the blocks and objects alive, as asked for.
    std::int64_t heldBytes() const;
    // Bytes of the pages written in the arena's mappings (slabs in use and kept spare, the large
    // blocks' own): what the arena adds to the resident memory.
    std::int64_t residentBytes() const;

private:
    struct Slab;

    void *take(std::size_t lane, std::size_t size, std::size_t alignment);
    void give(void *p, std::size_t size);
    Slab *newSlab(std::size_t lane);
    void dropSlab(Slab *slab);

    mutable std::mutex mutex;
    std::vector<Slab *> current;    // guarded by mutex; per lane, where its small blocks are cut
    std::vector<Slab *> spare;      // guarded by mutex; empty slabs kept mapped
    std::int64_t held = 0;          // guarded by mutex
    std::int64_t resident = 0;      // guarded by mutex
};

} // namespace tarvo
