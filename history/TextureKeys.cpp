/*
 * Reduces signal-image records to small keys whose path texts are interned, so equal texts share
 * one index into `texts`.
 */
#include "TextureKeys.h"

namespace tarvo {

void TextureKeys::clear()
{
    keys.clear();
    // Goes before the texts, whose characters its keys view.
    textIndex.clear();
    texts.clear();
}

std::uint32_t TextureKeys::intern(std::string_view text)
{
    const auto found = textIndex.find(text);
    if (found != textIndex.end())
        return found->second;
    const auto index = std::uint32_t(texts.size());
    // The key has to view the deque's own string, since the caller's text may not outlive the
    // call.
    textIndex.emplace(texts.emplace_back(text), index);
    return index;
}

void TextureKeys::set(std::size_t index, const SignalTextureRecord &record)
{
    keys[index] = Key{record.id, record.flags, intern(korvel::recordText(record.texturePath))};
}

void TextureKeys::assign(const SignalTextureRecord *records, std::size_t count)
{
    clear();
    keys.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        set(i, records[i]);
}

} // namespace tarvo
