// The version GetVersion reports: 0.7.3 bridge 2 unless the environment asks otherwise.
#pragma once

#include "KorvelSdk.h"

#include <optional>
#include <string>
#include <vector>

namespace standin {

class VersionPolicy
{
public:
    struct Version {
        std::uint32_t bridge = 2;
        std::uint32_t major = 0;
        std::uint32_t minor = 7;
        std::uint32_t patch = 3;
    };

    // KORVEL_VERSION ("M.m[.p]", every call), KORVEL_BRIDGE (every call) and
    // KORVEL_VERSION_AFTER_FIRST ("M.m[.p]", from the second call on). Null means unset.
    VersionPolicy(const char *always, const char *bridge, const char *afterFirst, std::vector<std::string> &errors);

    Version versionForCall(std::uint64_t call) const;

private:
    Version base;
    std::optional<Version> later;
};

} // namespace standin
