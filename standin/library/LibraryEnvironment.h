// Test hooks the library reads from its environment once, when it is loaded.
#pragma once

#include "CallJournal.h"
#include "FaultPlan.h"
#include "HostilePlan.h"
#include "VersionPolicy.h"

#include <cstdint>

namespace standin {

class LibraryEnvironment
{
public:
    static LibraryEnvironment &instance();

    CallJournal journal;
    FaultPlan faults;
    HostilePlan hostile; // KORVEL_HOSTILE
    VersionPolicy version;
    std::uint64_t stallNanoseconds; // KORVEL_STALL_MS: a frame older than this means the game hangs

private:
    LibraryEnvironment();
    LibraryEnvironment(std::vector<std::string> &errors);
};

} // namespace standin
