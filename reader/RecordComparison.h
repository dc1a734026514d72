// How the conversion reads and compares the records of a capture: texts as shown, whole tables
// and single records compared with the previous capture's, and the cache that decodes each
// repeated signal text once.
#pragma once

#include "DisplayText.h"
#include "sdk/Snapshot.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace tarvo::conversion {

constexpr double kKmhPerMs = 3.6;

// Signal texts repeat (a few aspects and images for thousands of signals): decoding each distinct
// text once shares one string between all its signals, saving an allocation per signal here and
// a free per signal when the user interface drops the map. Keys point into the snapshot.
class TextCache
{
public:
    TextCache() { entries.reserve(64); }

    QString get(std::string_view first, std::string_view second = {}, bool joined = false)
    {
        const Key key{first, second, joined};
        if (const auto found = entries.find(key); found != entries.end())
            return found->second;
        QString text = decode(key);
        // Texts that do not repeat are not worth keeping.
        if (entries.size() < kMaxEntries)
            entries.emplace(key, text);
        return text;
    }

private:
    static constexpr std::size_t kMaxEntries = 4096;

    struct Key {
        std::string_view first, second;
        bool joined;
        bool operator==(const Key &other) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key &key) const
        {
            return std::size_t(hashBytes(key.second, hashBytes(key.first, key.joined ? 0x9E3779B97F4A7C15ull : 1)));
        }
    };

    // Eight bytes per step: paths run to a hundred bytes and are hashed for every signal.
    static std::uint64_t hashBytes(std::string_view text, std::uint64_t seed)
    {
        std::uint64_t hash = seed ^ (text.size() * 0xC2B2AE3D27D4EB4Full);
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
            hash ^= hash >> 32;
        }
        std::uint64_t tail = 0;
        if (i < text.size())
            std::memcpy(&tail, text.data() + i, text.size() - i);
        hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53ull;
        return hash ^ (hash >> 29);
    }

    // `first` (a path, kept exactly), or the shown text `first` + ":" + `second` when joined,
    // decoded from UTF-8 in one go.
    static QString decode(const Key &key)
    {
        if (!key.joined)
            return QString::fromUtf8(key.first.data(), qsizetype(key.first.size()));
        QByteArray text;
        text.reserve(qsizetype(key.first.size() + 1 + key.second.size()));
        text.append(key.first.data(), qsizetype(key.first.size()));
        text.append(':');
        text.append(key.second.data(), qsizetype(key.second.size()));
        return DisplayText::shown(QString::fromUtf8(text));
    }

    std::unordered_map<Key, QString, KeyHash> entries;
};

// A name from a record, as shown.
template <std::size_t N>
QString textOf(const char (&field)[N])
{
    const std::string_view text = korvel::recordText(field);
    return DisplayText::shown(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

// Whole tables compared byte for byte (the records have no padding), unless they are one table.
template <typename Record>
bool sameRecords(const RecordTable<Record> &a, const RecordTable<Record> &b)
{
    return a.sharesRecordsWith(b)
        || (a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Record)) == 0));
}

template <typename Record>
bool sameRecord(const Record &a, const Record &b)
{
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// The record of `id` in the previous snapshot's table. Tables keep their order from one capture
// to the next, so the record at the same position is tried first; that shortcut is only sound
// when no id repeats (find gives the first record of an id).
template <typename Table, typename Record>
const Record *previousRecord(const Table &before, const Table &now, const Record *current, std::uint64_t id)
{
    if (current && !before.hasDuplicateIds()) {
        const std::size_t position = std::size_t(current - now.data());
        if (position < before.size() && before[position].id == id)
            return &before[position];
    }
    return before.find(id);
}

// Whether two text arrays hold the same text: one scan for the end, then one comparison that
// includes the NUL (when there is one).
template <std::size_t N>
bool sameText(const char (&a)[N], const char (&b)[N])
{
    const std::size_t length = korvel::recordText(a).size();
    return std::memcmp(a, b, length < N ? length + 1 : N) == 0;
}

// Whether two signal states give the same values (the bytes the conversion does not read may differ).
inline bool sameState(const SignalStateRecord *a, const SignalStateRecord *b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return a == b;
    constexpr std::uint32_t read = korvel::SignalStateHasNativeState | korvel::SignalStateHasTexts;
    if ((a->flags & read) != (b->flags & read))
        return false;
    if ((a->flags & korvel::SignalStateHasNativeState) && a->nativeState != b->nativeState)
        return false;
    return !(a->flags & korvel::SignalStateHasTexts)
           || (sameText(a->stateText, b->stateText) && sameText(a->stateDetail, b->stateDetail));
}

inline bool sameTexture(const TextureTable &now, const TextureEntry *a, const TextureTable &before, const TextureEntry *b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return a == b;
    if ((a->flags & korvel::SignalTextureHasPath) != (b->flags & korvel::SignalTextureHasPath))
        return false;
    return !(a->flags & korvel::SignalTextureHasPath) || now.path(*a) == before.path(*b);
}

inline bool sameLine(const TrainServiceRecord *a, const TrainServiceRecord *b)
{
    const bool aHas = a && (a->flags & korvel::TrainServiceHasLineName);
    const bool bHas = b && (b->flags & korvel::TrainServiceHasLineName);
    return aHas == bHas && (!aHas || sameText(a->lineName, b->lineName));
}

} // namespace tarvo::conversion
