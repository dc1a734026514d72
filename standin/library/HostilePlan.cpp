/*
 * Parses a list of key=value entries into a plan of awkward results: table sizes, texts, speeds
 * and hanging calls. parse reports an entry it cannot accept and goes on with the next. scaleFor
 * and hangs then answer from the plan for a given operation, while hostileText builds its string
 * from its arguments alone.
 */
#include "HostilePlan.h"

#include <charconv>

namespace standin {

namespace {

// Keeps empty parts: "a::b" gives "a", "" and "b", and an empty text gives one empty part. The
// result therefore has at least one part, which parse relies on when it reads fields[0].
std::vector<std::string_view> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // start may equal the size after a final separator, which yields the last empty part.
    while (start <= text.size()) {
        const std::size_t end = text.find_first_of(separators, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return parts;
}

template <typename Number>
bool parseNumber(std::string_view text, Number &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::optional<HostilePlan::Text> textKind(std::string_view name)
{
    if (name == "combining")
        return HostilePlan::Text::Combining;
    if (name == "rlo")
        return HostilePlan::Text::RightToLeftOverride;
    if (name == "controls")
        return HostilePlan::Text::Controls;
    if (name == "empty")
        return HostilePlan::Text::Empty;
    return std::nullopt;
}

} // namespace

HostilePlan HostilePlan::parse(std::string_view text, std::vector<std::string> &errors)
{
    HostilePlan plan;
    for (const std::string_view entry : split(text, ",;")) {
        if (entry.empty())
            continue;
        // Only the first equals sign splits, so a value may hold others, but no comma or
        // semicolon. Blanks are not trimmed and count as part of the key or value.
        const std::size_t equals = entry.find('=');
        const std::string_view key = entry.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : entry.substr(equals + 1);
        bool ok = equals != std::string_view::npos;
        if (ok && key == "count") {
            // Takes operation:number[:spread], where a missing spread means the same as "copies".
            const std::vector<std::string_view> fields = split(value, ":");
            Scaled scaledTable{operationFromName(fields[0]), {0, Spread::Copies}};
            ok = fields.size() >= 2 && fields.size() <= 3 && scaledTable.operation != SdkOperation::Count
                && parseNumber(fields[1], scaledTable.scale.count);
            if (ok && fields.size() == 3) {
                if (fields[2] == "onetrack")
                    scaledTable.scale.spread = Spread::OneTrack;
                else if (fields[2] == "oneid")
                    scaledTable.scale.spread = Spread::OneId;
                else
                    ok = fields[2] == "copies";
            }
            if (ok)
                plan.scaled.push_back(scaledTable);
        } else if (ok && key == "texture") {
            plan.texturePath = std::string(value);
        } else if (ok && key == "text") {
            const auto kind = textKind(value);
            // The empty kind is refused here but accepted for statustext below.
            ok = kind && *kind != Text::Empty;
            if (ok)
                plan.text = *kind;
        } else if (ok && key == "statustext") {
            const auto kind = textKind(value);
            ok = kind.has_value();
            if (ok)
                plan.statusText = *kind;
        } else if (ok && key == "speed") {
            ok = value == "inf" || value == "nan";
            plan.speed = value == "inf" ? Number::Infinite : value == "nan" ? Number::NotANumber : Number::Finite;
        } else if (ok && key == "hang") {
            const std::size_t at = value.find('@');
            plan.hangOperation = operationFromName(value.substr(0, at));
            // The number after @ picks one call; without it hangCall is left as it is.
            ok = plan.hangOperation != SdkOperation::Count
                && (at == std::string_view::npos || parseNumber(value.substr(at + 1), plan.hangCall));
        } else {
            ok = false;
        }
        if (!ok)
            errors.push_back("KORVEL_HOSTILE entry \"" + std::string(entry) + "\"");
    }
    return plan;
}

std::optional<HostilePlan::Scale> HostilePlan::scaleFor(SdkOperation operation) const
{
    // With two entries for one operation the first wins.
    for (const Scaled &entry : scaled)
        if (entry.operation == operation)
            return entry.scale;
    return std::nullopt;
}

bool HostilePlan::hangs(SdkOperation operation, std::uint64_t call) const
{
    // A hangCall of 0 stands for every call of the operation.
    return operation == hangOperation && (hangCall == 0 || call == hangCall);
}

// Builds the text for one kind and cuts it to at most capacity - 1 bytes. capacity must be at
// least 1, or that subtraction wraps.
std::string HostilePlan::hostileText(Text kind, std::string_view name, std::size_t capacity) const
{
    std::string out;
    switch (kind) {
    case Text::None:
        out = name;
        break;
    case Text::Empty:
        break;
    case Text::Combining:
        out = name.substr(0, 1);
        // Adds only whole two-byte marks: with capacity 16 and a one-byte start, 7 marks give 15
        // bytes, which the cut below leaves alone.
        while (out.size() + 2 < capacity)
            out += "\xCC\x81"; // U+0301, a combining acute accent
        break;
    case Text::RightToLeftOverride:
        out = "\xE2\x80\xAE"; // U+202E
        out += name;
        break;
    case Text::Controls:
        out = "\x07\x1b[31m";
        out += name;
        out += "\r\n\x7f\xC2\x85"; // U+0085 too
        break;
    }
    if (out.size() >= capacity)
        out.resize(capacity - 1);
    return out;
}

} // namespace standin
