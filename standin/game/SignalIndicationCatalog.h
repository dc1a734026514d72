// The game's signal aspects: native state numbers, the two state texts, and the image file of each.
#pragma once

#include <cstdint>

namespace standin {

enum Aspect : std::uint8_t {
    AspectVoieLibre,
    AspectAvertissement,
    AspectSemaphore,
    AspectCarre,
    AspectRalentissement,
    AspectRappelRalentissement,
    AspectManoeuvre,
    AspectEteint,
    AspectClignotantAllume, // native 9: blink phase "on"
    AspectClignotantEteint, // native 10: blink phase "off"
    AspectBaliseActive,
    AspectBaliseInactive,
    AspectRepere,
    AspectInterdiction,
    AspectArretQuai,
    AspectDepartQuai,
    AspectIndetermine,
    AspectCount
};

enum class SignalHead : std::uint8_t { Lights, Balise, Marker, NoEntry };

struct AspectDescription {
    std::int32_t nativeState;
    const char *stateText;   // fits SignalStateRecord::stateText
    const char *stateDetail; // fits SignalStateRecord::stateDetail
    const char *fileName;
    SignalHead head;
};

class SignalIndicationCatalog
{
public:
    static const AspectDescription &describe(Aspect aspect);
};

} // namespace standin
