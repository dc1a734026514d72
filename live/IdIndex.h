// An open-addressing index from a 64-bit id to a position in a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvo {

// The first position of an id wins. One flat allocation, no per-entry nodes: it is rebuilt for
// every table of every capture and looked up for every signal, train and usage entry on every
// paint of the map.
class IdIndex
{
public:
    static constexpr std::uint32_t npos = 0xffffffffu;

    // Empties the index and sizes it for `count` ids (at most half full).
    void reserve(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity < count * 2)
            capacity <<= 1;
        entries.assign(capacity, Slot{0, npos});
        mask = capacity - 1;
    }

    // Returns false when the id was already present (the earlier position is kept).
    bool insert(std::uint64_t id, std::uint32_t position)
    {
        for (std::size_t i = hash(id) & mask;; i = (i + 1) & mask) {
            Slot &slot = entries[i];
            if (slot.position == npos) {
                slot = Slot{id, position};
                return true;
            }
            if (slot.id == id)
                return false;
        }
    }

    // The position of the first insert of `id`, npos when there was none.
    std::uint32_t find(std::uint64_t id) const
    {
        if (entries.empty())
            return npos;
        for (std::size_t i = hash(id) & mask;; i = (i + 1) & mask) {
            const Slot &slot = entries[i];
            if (slot.position == npos)
                return npos;
            if (slot.id == id)
                return slot.position;
        }
    }

private:
    struct Slot {
        std::uint64_t id;
        std::uint32_t position;
    };
    // Spreads every bit of the id over the table: ids may be sequential or scrambled.
    static std::size_t hash(std::uint64_t id)
    {
        id ^= id >> 33;
        id *= 0xff51afd7ed558ccdull;
        id ^= id >> 33;
        return static_cast<std::size_t>(id);
    }
    std::vector<Slot> entries;
    std::size_t mask = 0;
};

} // namespace tarvo
