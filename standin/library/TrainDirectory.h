// Train id → position in the per-train tables; the first train with an id wins.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>

struct TrainServiceRecord;

namespace standin {

class TrainDirectory
{
public:
    explicit TrainDirectory(std::span<const TrainServiceRecord> services);

    std::optional<std::uint32_t> find(std::uint64_t trainId) const;

private:
    std::unordered_map<std::uint64_t, std::uint32_t> positions;
};

} // namespace standin
