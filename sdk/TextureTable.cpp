/*
 * Packs signal-image records into small entries that index a list of path texts, and expands them
 * back into full records. Both assign functions here end in fill, which reuses an earlier table's
 * text list where it can, extends a private copy where it can't, and rebuilds the list once too
 * many texts are unused. A list already shared between tables is not modified, so the indices in
 * their entries stay valid.
 */
#include "TextureTable.h"

#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvo {

void TextureTable::assign(const SignalTextureRecord *records, std::size_t count, const TextureTable *previous)
{
    fill(count, [records](std::size_t i) { return &records[i]; }, previous, nullptr);
}

void TextureTable::assignReplacing(const TextureTable &base, const std::vector<std::uint32_t> &positions,
                                   const std::vector<const SignalTextureRecord *> &records)
{
    fill(positions.size(), [&records](std::size_t i) { return records[i]; }, &base, &positions);
}

void TextureTable::fill(std::size_t count, const std::function<const SignalTextureRecord *(std::size_t)> &recordAt,
                        const TextureTable *previous, const std::vector<std::uint32_t> *positions)
{
    // The lookup keys view these strings, so this reference must live as long as the lookup does.
    const std::shared_ptr<const Texts> known = previous && previous->texts ? previous->texts : nullptr;
    std::unordered_map<std::string_view, std::uint32_t> lookup;
    if (known) {
        for (std::size_t i = 0; i < known->size(); ++i)
            lookup.emplace((*known)[i], std::uint32_t(i));
    }
    std::shared_ptr<Texts> grown; // made at the first text `known` does not hold
    std::vector<bool> used(known ? known->size() : 0);

    // Replacing: previous's entries with `count` of them made anew; otherwise `count` entries.
    std::vector<TextureEntry> made = positions ? std::vector<TextureEntry>(previous->begin(), previous->end())
                                               : std::vector<TextureEntry>(count);
    for (std::size_t i = 0; i < count; ++i) {
        const SignalTextureRecord &record = *recordAt(i);
        const std::string_view text = korvel::recordText(record.texturePath);
        auto found = lookup.find(text);
        if (found == lookup.end()) {
            // Copying leaves the shared list alone and keeps its indices: with 5 known texts the
            // first new one gets index 5, and entries carried over from previous still point at
            // their own text.
            if (!grown)
                grown = known ? std::make_shared<Texts>(*known) : std::make_shared<Texts>();
            grown->emplace_back(text);
            used.push_back(false);
            // The key views the stored string, not the record's, which may be gone at the next
            // recordAt call. Appending to a deque doesn't move earlier strings.
            found = lookup.emplace(grown->back(), std::uint32_t(grown->size() - 1)).first;
        }
        made[positions ? (*positions)[i] : i] = TextureEntry{record.id, record.flags, found->second};
    }
    // Marked from the finished entries, since a replacement can take away the last use of a text.
    for (const TextureEntry &entry : made)
        used[entry.text] = true;

    // Texts no record uses any more pile up when paths keep changing: past that, only the used
    // ones are kept.
    static const Texts none;
    const Texts &all = grown ? *grown : known ? *known : none;
    std::size_t usedCount = 0;
    for (const bool one : used)
        usedCount += one;
    // With 3 texts in use, 70 are tolerated and 71 cause a rebuild.
    if (all.size() > 2 * usedCount + 64) {
        auto kept = std::make_shared<Texts>();
        std::vector<std::uint32_t> moved(all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (used[i]) {
                moved[i] = std::uint32_t(kept->size());
                kept->push_back(all[i]);
            }
        }
        // Indices shift as gaps close: if only texts 0 and 2 are used, 2 becomes 1. The new list
        // also bypasses the comparison with previous below, whose indices refer to the old one.
        for (TextureEntry &entry : made)
            entry.text = moved[entry.text];
        grown = std::move(kept);
    }

    // A null list can get through here only when no record was read, as the first one would have
    // made grown.
    if (!grown && previous) {
        // The texts are previous's: the entries decide whether anything changed.
        texts = known;
        entries.assignUnlessSame(std::move(made), previous->entries);
        return;
    }
    texts = grown ? std::shared_ptr<const Texts>(std::move(grown)) : known;
    if (!texts)
        texts = std::make_shared<const Texts>();
    entries.assign(std::move(made));
}

void TextureTable::canonicalRecords(std::size_t first, std::size_t count, SignalTextureRecord *out) const
{
    // Zeroing first also ends a path shorter than its field with a null byte.
    std::memset(static_cast<void *>(out), 0, count * sizeof(SignalTextureRecord));
    for (std::size_t i = 0; i < count; ++i) {
        const TextureEntry &entry = entries[first + i];
        const std::string_view text = path(entry);
        out[i].id = entry.id;
        out[i].flags = entry.flags;
        std::memcpy(out[i].texturePath, text.data(), text.size()); // at most the field's size
    }
}

} // namespace tarvo
