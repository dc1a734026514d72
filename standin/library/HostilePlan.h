// A game gone wrong, for the tests (KORVEL_HOSTILE): tables far larger than any network, one id
// or one track shared by every record, image paths that point at anything, texts no game should
// send, speeds that are not numbers, and calls that never return.
#pragma once

#include "SdkOperation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

class HostilePlan
{
public:
    // How the records of a scaled table are made from the real ones, repeated in turn.
    enum class Spread {
        Copies,   // each repetition gets ids of its own
        OneTrack, // …and every record lies on the first record's track
        OneId,    // every record carries the first record's id
    };
    struct Scale {
        std::uint32_t count;
        Spread spread;
    };
    enum class Text { None, Combining, RightToLeftOverride, Controls, Empty };
    enum class Number { Finite, Infinite, NotANumber };

    // Grammar: entries separated by ',' or ';':
    //   count=<operation>:<N>[:copies|onetrack|oneid]   the table holds N records
    //   texture=<path>                                  every signal's image is this file
    //   text=combining|rlo|controls                     names and signal texts
    //   statustext=empty|combining|rlo|controls         the library's status texts
    //   speed=inf|nan                                   every train's speed
    //   hang=<operation>[@<call>]                       that call (default: every) never returns
    static HostilePlan parse(std::string_view text, std::vector<std::string> &errors);

    std::optional<Scale> scaleFor(SdkOperation operation) const;
    bool altersRecords() const { return text != Text::None || speed != Number::Finite || !texturePath.empty(); }
    bool hangs(SdkOperation operation, std::uint64_t call) const;

    std::string texturePath;
    Text text = Text::None;
    Text statusText = Text::None;
    Number speed = Number::Finite;

    // `name` as the chosen hostile text makes it (fits in `capacity` bytes with its NUL).
    std::string hostileText(Text kind, std::string_view name, std::size_t capacity) const;

private:
    struct Scaled {
        SdkOperation operation;
        Scale scale;
    };
    std::vector<Scaled> scaled;
    SdkOperation hangOperation = SdkOperation::Count;
    std::uint64_t hangCall = 0; // 0: every call
};

} // namespace standin
