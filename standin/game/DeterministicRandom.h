// Small seeded generator (splitmix64): the same preset and seed give the same network everywhere.
#pragma once

#include <cstdint>

namespace standin {

class DeterministicRandom
{
public:
    explicit DeterministicRandom(std::uint64_t seed)
        : state(seed)
    {
    }

    std::uint64_t next()
    {
        return mix(state += 0x9e3779b97f4a7c15ull);
    }

    // Uniform in [0, 1).
    double uniform() { return double(next() >> 11) * 0x1.0p-53; }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    // Uniform in [0, bound).
    std::uint32_t below(std::uint32_t bound) { return bound == 0 ? 0 : std::uint32_t((next() >> 32) * bound >> 32); }
    bool chance(double probability) { return uniform() < probability; }

    // splitmix64's finaliser: a bijection of 64-bit values.
    static constexpr std::uint64_t mix(std::uint64_t value)
    {
        value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
        value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
        return value ^ (value >> 31);
    }

private:
    std::uint64_t state;
};

} // namespace standin
