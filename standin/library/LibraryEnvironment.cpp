/*
 * Gathers the library's test settings from environment variables into one shared object. A
 * load-time initializer forces that object into being, so later changes to the environment have no
 * effect. Each parser adds its complaints to a common list, which is printed to stderr once all
 * settings are read; a bad setting is reported and does not stop the load.
 */
#include "LibraryEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace standin {

namespace {

constexpr std::uint64_t kDefaultStallMilliseconds = 3000;

// A function-local static exists as soon as it is first used, so the load-time initializer can
// rely on it whatever the order of other globals.
std::vector<std::string> &parseErrors()
{
    static std::vector<std::string> errors;
    return errors;
}

std::uint64_t stallFromEnvironment(std::vector<std::string> &errors)
{
    const char *text = std::getenv("KORVEL_STALL_MS");
    if (!text || !*text)
        return kDefaultStallMilliseconds * 1000000ull;
    char *end = nullptr;
    const unsigned long long milliseconds = std::strtoull(text, &end, 10);
    // The whole text must be a number other than 0: "250" gives 250 ms, while "250x" and "0" are
    // reported and give 3000 ms.
    if (!end || *end != '\0' || milliseconds == 0) {
        errors.push_back(std::string("KORVEL_STALL_MS=") + text + ": expected a positive number");
        return kDefaultStallMilliseconds * 1000000ull;
    }
    return milliseconds * 1000000ull;
}

} // namespace

LibraryEnvironment::LibraryEnvironment()
    : LibraryEnvironment(parseErrors())
{
    // The delegated constructor has finished by now, so the list holds the complaints of all
    // settings.
    for (const std::string &error : parseErrors())
        std::fprintf(stderr, "KorvelSDK stand-in: ignored %s\n", error.c_str());
    parseErrors().clear();
}

// getenv gives null for an unset variable, which a string_view must not be built from, hence the
// empty text instead.
LibraryEnvironment::LibraryEnvironment(std::vector<std::string> &errors)
    : journal(std::getenv("KORVEL_CALL_LOG"))
    , faults(FaultPlan::parse(std::getenv("KORVEL_FAULT") ? std::getenv("KORVEL_FAULT") : "", errors))
    , hostile(HostilePlan::parse(std::getenv("KORVEL_HOSTILE") ? std::getenv("KORVEL_HOSTILE") : "", errors))
    , version(std::getenv("KORVEL_VERSION"), std::getenv("KORVEL_BRIDGE"), std::getenv("KORVEL_VERSION_AFTER_FIRST"),
              errors)
    , stallNanoseconds(stallFromEnvironment(errors))
{
}

LibraryEnvironment &LibraryEnvironment::instance()
{
    static LibraryEnvironment environment;
    return environment;
}

// The hooks follow the environment of the moment the library is loaded, not of its first call.
[[maybe_unused]] const bool environmentReadAtLoad = (LibraryEnvironment::instance(), true);

} // namespace standin
