// The signals of a paint's records gathered by anchor (their track's node), so that a paint visits
// each node once and lays out the symbols that share it side by side. Each stack's members are put
// in drawing order (hanging side last, then by position along the track) when the stack is first
// needed, and again after one of its entries changed.
#pragma once

#include "DecodedSignal.h"

#include <QtGlobal>

#include <cstdint>
#include <span>
#include <vector>

namespace tarvo {

class SignalStacks
{
public:
    struct Stack {
        std::uint32_t anchorKey = 0;
        quint32 first = 0; // into members()
        quint32 count = 0;
        // Members from first + belowStart on hang below the node; meaningful once ordered.
        quint32 belowStart = 0;
        bool ordered = false;
    };

    // Gathers the located records by anchor key; keys must be below `keyLimit`. Stacks come in
    // ascending key order, members in ascending record order until ordered.
    void build(std::span<const DecodedSignal> records, std::uint32_t keyLimit);
    // The entry of record `index` changed, its anchor did not: its stack is ordered again when used.
    void invalidate(quint32 index);
    // Reads the members' symbol fields and orders them (see the header), once.
    void order(Stack &stack, std::span<DecodedSignal> records);

    std::span<Stack> all() { return stacks; }
    std::span<const Stack> all() const { return stacks; }
    // Changes at every build, unique across all stacks: positions in all() hold while it stays.
    quint64 generation() const { return builtAs; }
    std::span<const quint32> members(const Stack &stack) const { return {memberList.data() + stack.first, stack.count}; }

private:
    static constexpr quint32 kNoStack = ~quint32(0);

    std::vector<Stack> stacks;
    std::vector<quint32> memberList;
    std::vector<quint32> stackOfRecord;
    quint64 builtAs = 0;
};

} // namespace tarvo
