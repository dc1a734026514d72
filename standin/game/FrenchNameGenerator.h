// Station and train names in the style of a French network, drawn from the seeded generator.
#pragma once

#include "DeterministicRandom.h"

#include <string>
#include <unordered_set>

namespace standin {

class FrenchNameGenerator
{
public:
    explicit FrenchNameGenerator(DeterministicRandom &random);

    // A station name not given before by this generator.
    std::string stationName();

private:
    std::string candidate();

    DeterministicRandom &random;
    std::unordered_set<std::string> used;
};

} // namespace standin
