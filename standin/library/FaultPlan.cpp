/*
 * Turns a text of fault rules into a list and looks up the status a given call has to fail with.
 * parse treats each entry on its own: a bad one adds a message to errors and is dropped, while the
 * others still take effect. statusFor then scans the accepted rules in text order.
 */
#include "FaultPlan.h"

#include <charconv>
#include <limits>

namespace standin {

namespace {

bool parseNumber(std::string_view text, std::uint64_t &value)
{
    if (text.empty())
        return false;
    // from_chars takes no plus sign or leading blank and reports overflow; the end check also
    // turns down trailing text such as "3x".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

FaultPlan FaultPlan::parse(std::string_view text, std::vector<std::string> &errors)
{
    FaultPlan plan;
    while (!text.empty()) {
        const std::size_t separator = text.find_first_of(",;");
        // Blanks are dropped only around the whole entry, so in "X: 3" the number still fails to
        // parse.
        const std::string_view entry = trimmed(text.substr(0, separator));
        text = separator == std::string_view::npos ? std::string_view() : text.substr(separator + 1);
        if (entry.empty())
            continue;

        const std::size_t firstColon = entry.find(':');
        if (firstColon == std::string_view::npos) {
            errors.push_back(std::string(entry) + ": expected <operation>:<calls>[:<status>]");
            continue;
        }
        const std::string_view name = entry.substr(0, firstColon);
        std::string_view rest = entry.substr(firstColon + 1);
        const std::size_t secondColon = rest.find(':');
        const std::string_view calls = rest.substr(0, secondColon);
        const std::string_view statusText =
            secondColon == std::string_view::npos ? std::string_view() : rest.substr(secondColon + 1);

        Rule rule{operationFromName(name), 0, 0, korvel::StatusFailed};
        if (rule.operation == SdkOperation::Count) {
            errors.push_back(std::string(entry) + ": unknown operation");
            continue;
        }
        bool valid = true;
        if (calls == "every" || calls == "*") {
            rule.firstCall = 1;
            rule.lastCall = std::numeric_limits<std::uint64_t>::max();
        } else if (!calls.empty() && calls.back() == '+') {
            // "3+" gives calls 3 to the largest 64-bit number.
            valid = parseNumber(calls.substr(0, calls.size() - 1), rule.firstCall);
            rule.lastCall = std::numeric_limits<std::uint64_t>::max();
        } else if (const std::size_t dash = calls.find('-'); dash != std::string_view::npos) {
            // "2-5" covers calls 2 to 5 inclusive; "5-2" is refused.
            valid = parseNumber(calls.substr(0, dash), rule.firstCall)
                && parseNumber(calls.substr(dash + 1), rule.lastCall) && rule.lastCall >= rule.firstCall;
        } else {
            valid = parseNumber(calls, rule.firstCall);
            rule.lastCall = rule.firstCall;
        }
        // Refuses 0 as a first call, since numbering starts at 1.
        valid = valid && rule.firstCall >= 1;
        std::uint64_t status = korvel::StatusFailed;
        // Parsed in 64 bits so that a number too large for SdkStatus is refused instead of being
        // cut down. An empty status after the second colon keeps the default.
        if (valid && !statusText.empty())
            valid = parseNumber(statusText, status) && status <= std::numeric_limits<SdkStatus>::max();
        if (!valid) {
            errors.push_back(std::string(entry) + ": malformed call number or status");
            continue;
        }
        rule.status = SdkStatus(status);
        plan.rules.push_back(rule);
    }
    return plan;
}

std::optional<SdkStatus> FaultPlan::statusFor(SdkOperation operation, std::uint64_t call) const
{
    // The first matching rule wins: with "X:2:7,X:every:9" call 2 gets 7 and the other calls get
    // 9.
    for (const Rule &rule : rules) {
        if (rule.operation == operation && call >= rule.firstCall && call <= rule.lastCall)
            return rule.status;
    }
    return std::nullopt;
}

} // namespace standin
