/*
 * Serves name lookup and name listing from one fixed table, so the two cannot disagree.
 */
#include "NetworkPreset.h"

#include <array>

namespace standin {

namespace {

const std::array<NetworkPreset, 3> &presets()
{
    // Values are positional in the struct's field order: "demo" gets 40 stations, 2000 tracks, 800
    // signals and 60 trains on 36000 by 24000 metres.
    static const std::array<NetworkPreset, 3> table = {{
        {QStringLiteral("demo"), 40, 2000, 800, 60, 36000.0, 24000.0},
        {QStringLiteral("large"), 300, 20000, 8000, 500, 72000.0, 48000.0},
        {QStringLiteral("huge"), 1000, 100000, 40000, 2000, 96000.0, 64000.0},
    }};
    return table;
}

} // namespace

std::optional<NetworkPreset> NetworkPreset::byName(const QString &name)
{
    // Matching is exact and case-sensitive, so "Demo" finds nothing.
    for (const NetworkPreset &preset : presets()) {
        if (preset.name == name)
            return preset;
    }
    return std::nullopt;
}

QStringList NetworkPreset::names()
{
    QStringList list;
    for (const NetworkPreset &preset : presets())
        list << preset.name;
    return list;
}

} // namespace standin
