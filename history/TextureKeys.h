// What the history compares of the signal-image records of the last capture, kept apart from it.
#pragma once

#include "sdk/KorvelSdk.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvo {

// A signal-image record is about two kilobytes of which the conversion reads the id, the flags and
// the path's text. Their keys here (the texts interned: a network uses a few images) let a capture
// be compared by reading its own records only, not those of the capture before as well.
class TextureKeys
{
public:
    std::size_t size() const { return keys.size(); }
    void clear();

    // Whether `record` gives the conversion what the one remembered at `index` gave.
    bool same(std::size_t index, const SignalTextureRecord &record) const
    {
        const Key &key = keys[index];
        return key.id == record.id && key.flags == record.flags
            && texts[key.text] == korvel::recordText(record.texturePath);
    }
    // Remembers `record` at `index` (< size()).
    void set(std::size_t index, const SignalTextureRecord &record);
    // Remembers `count` records in place of everything before.
    void assign(const SignalTextureRecord *records, std::size_t count);
    // Texts no record uses any more have piled up: an assign() of the records frees them.
    bool wantsCompaction() const { return texts.size() > 2 * keys.size() + 1024; }

private:
    std::uint32_t intern(std::string_view text);

    struct Key {
        std::uint64_t id;
        std::uint32_t flags;
        std::uint32_t text; // index into texts
    };
    std::vector<Key> keys;
    std::deque<std::string> texts; // stable addresses: the index views them
    std::unordered_map<std::string_view, std::uint32_t> textIndex;
};

} // namespace tarvo
