// The signal images of a capture, kept as what is read of them.
#pragma once

#include "KorvelSdk.h"
#include "RecordTable.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// One signal-image record: its id, its flags and its path's text (an index into the table's texts).
struct TextureEntry {
    std::uint64_t id;
    std::uint32_t flags;
    std::uint32_t text;
};

// A signal-image record is about two kilobytes of which the program reads the id, the flags and
// the path's text, and a network uses a few images: kept whole, the table of a large network
// holds tens of megabytes per capture, kept like this a few hundred kilobytes. The records it
// gives back (canonicalRecords) are those the library gave with every other byte zeroed, which is
// also what the history keeps of them.
class TextureTable
{
public:
    TextureTable() = default;

    // From `count` records as the library gave them. Texts `previous` knows are taken from it; when
    // nothing differs from `previous`, the table becomes a copy of it (one filling, as with
    // RecordTable::assignUnlessSame).
    void assign(const SignalTextureRecord *records, std::size_t count, const TextureTable *previous = nullptr);

    // The same from `count` records handed out in order by `recordAt(i)` (each pointer valid until
    // the next call), for records that are never all in memory at once.
    void assign(std::size_t count, const std::function<const SignalTextureRecord *(std::size_t)> &recordAt)
    {
        fill(count, recordAt, nullptr, nullptr);
    }
    // `base` with the record at `positions[k]` replaced by `*records[k]` for every k (positions
    // within base's size).
    void assignReplacing(const TextureTable &base, const std::vector<std::uint32_t> &positions,
                         const std::vector<const SignalTextureRecord *> &records);

    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    const TextureEntry &operator[](std::size_t i) const { return entries[i]; }
    const TextureEntry *data() const { return entries.data(); }
    auto begin() const { return entries.begin(); }
    auto end() const { return entries.end(); }
    const TextureEntry *find(std::uint64_t id) const { return entries.find(id); }
    bool hasDuplicateIds() const { return entries.hasDuplicateIds(); }
    // Whether both are copies of one filling (then they hold the same entries and texts).
    bool sharesRecordsWith(const TextureTable &other) const
    {
        return entries.sharesRecordsWith(other.entries) && texts == other.texts;
    }

    std::string_view path(const TextureEntry &entry) const { return (*texts)[entry.text]; }
    // Whether `a` of this table and `b` of `other` give the same id, flags and path.
    bool same(const TextureEntry &a, const TextureTable &other, const TextureEntry &b) const
    {
        return a.id == b.id && a.flags == b.flags && (texts == other.texts ? a.text == b.text : path(a) == other.path(b));
    }

    // Writes the records from `first` on, `count` of them, as canonical records into `out`.
    void canonicalRecords(std::size_t first, std::size_t count, SignalTextureRecord *out) const;

private:
    using Texts = std::deque<std::string>; // stable addresses: lookups view them
    // Entries for `count` records (`recordAt(i)`), at `positions` among previous's when given.
    void fill(std::size_t count, const std::function<const SignalTextureRecord *(std::size_t)> &recordAt,
              const TextureTable *previous, const std::vector<std::uint32_t> *positions);

    RecordTable<TextureEntry> entries;
    std::shared_ptr<const Texts> texts; // never changed once shared
};

} // namespace tarvo
