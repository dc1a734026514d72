// The choices that shape what the live data map and the train list show, as enums that the
// documents see too (LiveData.TracksWithSignals, …). The values are those the map and the
// window's boxes have always used: a box's index is its enum value.
#pragma once

#include <QObject>

#include <cstdint>

namespace tarvo {
namespace LiveData {
Q_NAMESPACE

// Which tracks the page of `tracks` lists.
enum class Scope : std::int32_t {
    TracksWithTrain = 0,
    TracksWithSignals = 1,
    AllTracks = 2,
    OneTrack = 3, // only the requested track
};
Q_ENUM_NS(Scope)

// The train list's location box.
enum class Location : std::int32_t {
    AnyLocation = 0,
    Located = 1,
    NotLocated = 2,
};
Q_ENUM_NS(Location)

// The train list's motion box; "measured" is a speed available and not defaulted.
enum class Motion : std::int32_t {
    AnyMotion = 0,
    Moving = 1,          // measured and above 0
    Stopped = 2,         // measured and 0
    SpeedUnmeasured = 3, // not measured
};
Q_ENUM_NS(Motion)

// The enum of a box index or a number from a document; out of range gives `fallback`.
template <typename Enum>
constexpr Enum fromInt(int value, Enum first, Enum last, Enum fallback)
{
    return value >= int(first) && value <= int(last) ? Enum(value) : fallback;
}

} // namespace LiveData
} // namespace tarvo
