// Failures injected on chosen calls of chosen operations (KORVEL_FAULT).
#pragma once

#include "SdkOperation.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

class FaultPlan
{
public:
    // Grammar: entries separated by ',' or ';', each "<operation>:<calls>[:<status>]" where
    // <calls> is N (the N-th call only), N+ (the N-th and every later call), N-M (calls N to M)
    // or "every" / "*" (all calls); <status> defaults to 1. Calls are numbered from 1 per
    // operation since the library was loaded. Malformed entries are reported in `errors`.
    static FaultPlan parse(std::string_view text, std::vector<std::string> &errors);

    // The status to return instead of running call number `call` of `operation`, if any.
    std::optional<SdkStatus> statusFor(SdkOperation operation, std::uint64_t call) const;

    bool empty() const { return rules.empty(); }

private:
    struct Rule {
        SdkOperation operation;
        std::uint64_t firstCall;
        std::uint64_t lastCall;
        SdkStatus status;
    };
    std::vector<Rule> rules;
};

} // namespace standin
