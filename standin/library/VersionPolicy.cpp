/*
 * Turns three optional texts into the version reported for a given call number. The constructor
 * fills a base version from the defaults, then the version text, then the bridge, and only then
 * derives the later version from that base. Null and empty texts are skipped, and a malformed one
 * is added to the caller's error list.
 */
#include "VersionPolicy.h"

#include <charconv>
#include <string_view>

namespace standin {

namespace {

bool parseUnsigned(std::string_view text, std::uint32_t &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text, so "", "7x", "-1" and values beyond 32 bits fail.
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// "M.m" or "M.m.p" onto `version` (bridge untouched).
bool parseVersion(std::string_view text, VersionPolicy::Version &version)
{
    const std::size_t firstDot = text.find('.');
    if (firstDot == std::string_view::npos)
        return false;
    const std::string_view rest = text.substr(firstDot + 1);
    const std::size_t secondDot = rest.find('.');
    // Parsed into a copy, so a text that fails halfway, like "1.x", leaves `version` unchanged.
    VersionPolicy::Version parsed = version;
    if (!parseUnsigned(text.substr(0, firstDot), parsed.major)
        || !parseUnsigned(rest.substr(0, secondDot), parsed.minor))
        return false;
    // A missing patch means 0, not the earlier one: "1.2" over 0.7.3 gives 1.2.0.
    parsed.patch = 0;
    if (secondDot != std::string_view::npos && !parseUnsigned(rest.substr(secondDot + 1), parsed.patch))
        return false;
    version = parsed;
    return true;
}

} // namespace

VersionPolicy::VersionPolicy(const char *always, const char *bridge, const char *afterFirst,
                             std::vector<std::string> &errors)
{
    if (always && *always && !parseVersion(always, base))
        errors.push_back(std::string("KORVEL_VERSION=") + always + ": expected M.m.p");
    if (bridge && *bridge && !parseUnsigned(bridge, base.bridge))
        errors.push_back(std::string("KORVEL_BRIDGE=") + bridge + ": expected a number");
    if (afterFirst && *afterFirst) {
        // Starting from `base` carries the chosen bridge over, which is why the bridge is read
        // first.
        Version version = base;
        if (parseVersion(afterFirst, version))
            later = version;
        else
            errors.push_back(std::string("KORVEL_VERSION_AFTER_FIRST=") + afterFirst + ": expected M.m.p");
    }
}

VersionPolicy::Version VersionPolicy::versionForCall(std::uint64_t call) const
{
    // Calls count from 1, so only the first one sees `base` when a later version is set.
    return (call > 1 && later) ? *later : base;
}

} // namespace standin
