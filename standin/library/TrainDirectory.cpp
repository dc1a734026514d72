/*
 * Maps train ids to positions through a hash map built once; emplace ignores an id already
 * present, so ids 7, 9, 7 give 7→0 and 9→1.
 */
#include "TrainDirectory.h"

#include "KorvelSdk.h"

namespace standin {

TrainDirectory::TrainDirectory(std::span<const TrainServiceRecord> services)
{
    positions.reserve(services.size());
    for (std::uint32_t i = 0; i < services.size(); ++i)
        positions.emplace(services[i].id, i);
}

std::optional<std::uint32_t> TrainDirectory::find(std::uint64_t trainId) const
{
    const auto found = positions.find(trainId);
    if (found == positions.end())
        return std::nullopt;
    return found->second;
}

} // namespace standin
