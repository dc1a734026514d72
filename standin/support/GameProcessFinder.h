// Running processes whose executable name is TarvoRails.exe (as /proc/<pid>/comm gives it).
#pragma once

#include <cstdint>
#include <vector>

namespace standin {

class GameProcessFinder
{
public:
    static std::vector<std::uint32_t> findGames();
};

} // namespace standin
