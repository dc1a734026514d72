/*
 * Groups the located records by anchor key and remembers for each record which stack it joined.
 * build lays the members out as consecutive ranges of one list, order sorts a single range in
 * place, and invalidate uses the remembered stack to have that done again. Members are positions
 * in the span given to build, so order needs the same records in the same sequence.
 */
#include "SignalStacks.h"

#include "SignalEntryCache.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tarvo {

void SignalStacks::build(std::span<const DecodedSignal> records, std::uint32_t keyLimit)
{
    static std::atomic<quint64> builds{0};
    builtAs = ++builds;
    // Counting sort by key: linear in the records and the keys, whatever the crowding.
    std::vector<quint32> start(std::size_t(keyLimit) + 1, 0);
    for (const DecodedSignal &record : records)
        if (record.located && record.anchorKey < keyLimit)
            ++start[record.anchorKey + 1];
    stacks.clear();
    for (std::uint32_t key = 0; key < keyLimit; ++key) {
        // Here start[key] is already an offset while start[key + 1] is still a count, so the stack
        // is recorded before the sum. Counts 2, 0, 3 give ranges starting at 0 and 2, and no stack
        // for the middle key.
        if (start[key + 1] > 0)
            stacks.push_back({key, start[key], start[key + 1], 0, false});
        start[key + 1] += start[key];
    }
    std::vector<quint32> stackOfKey(keyLimit, kNoStack);
    for (quint32 s = 0; s < stacks.size(); ++s)
        stackOfKey[stacks[s].anchorKey] = s;
    memberList.resize(start[keyLimit]);
    stackOfRecord.assign(records.size(), kNoStack);
    for (quint32 i = 0; i < records.size(); ++i) {
        const DecodedSignal &record = records[i];
        if (!record.located || record.anchorKey >= keyLimit)
            continue;
        // The offsets serve as write positions from here on; the stacks have already copied their
        // first.
        memberList[start[record.anchorKey]++] = i;
        stackOfRecord[i] = stackOfKey[record.anchorKey];
    }
}

void SignalStacks::invalidate(quint32 index)
{
    if (index < stackOfRecord.size() && stackOfRecord[index] != kNoStack)
        stacks[stackOfRecord[index]].ordered = false;
}

void SignalStacks::order(Stack &stack, std::span<DecodedSignal> records)
{
    if (stack.ordered)
        return;
    const std::span<quint32> list(memberList.data() + stack.first, stack.count);
    // Members were listed in record order; an earlier ordering may have moved them.
    std::sort(list.begin(), list.end());
    for (const quint32 member : list)
        SignalEntryCache::readSymbol(records[member]);
    // A fraction that is not a number goes last; equal fractions keep the list's order.
    const auto key = [&records](quint32 member) {
        // A NaN compares false with everything, which would break the ordering the sort relies on.
        const double fraction = records[member].fraction;
        return std::isnan(fraction) ? qInf() : fraction;
    };
    std::stable_sort(list.begin(), list.end(), [&](quint32 a, quint32 b) {
        if (records[a].hangsBelow != records[b].hangsBelow)
            return records[b].hangsBelow;
        return key(a) < key(b);
    });
    // With no member hanging below, the search ends at the list's end and belowStart equals count.
    const auto below = std::find_if(list.begin(), list.end(), [&records](quint32 m) { return records[m].hangsBelow; });
    stack.belowStart = quint32(below - list.begin());
    stack.ordered = true;
}

} // namespace tarvo
