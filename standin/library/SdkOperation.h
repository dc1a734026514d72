// The library's operations, numbered in the entry points' resolution order.
#pragma once

#include "KorvelSdk.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace standin {

enum class SdkOperation : std::uint32_t {
#define STANDIN_OPERATION(name, ret, params, args) name,
    TARVO_SDK_ENTRY_POINTS(STANDIN_OPERATION)
#undef STANDIN_OPERATION
        Count
};

inline constexpr std::size_t kOperationCount = std::size_t(SdkOperation::Count);
static_assert(kOperationCount == std::size(kSdkEntryPointNames));

// "CopyTracks" for SdkOperation::CopyTracks: the entry point's name without its prefix.
inline const char *operationName(SdkOperation operation)
{
    constexpr std::size_t prefixLength = sizeof("TarvoInternal_") - 1;
    return kSdkEntryPointNames[std::size_t(operation)] + prefixLength;
}

// Accepts the name with or without the "TarvoInternal_" prefix; Count when unknown.
inline SdkOperation operationFromName(std::string_view name)
{
    constexpr std::string_view prefix = "TarvoInternal_";
    if (name.substr(0, prefix.size()) == prefix)
        name.remove_prefix(prefix.size());
    for (std::size_t i = 0; i < kOperationCount; ++i) {
        if (name == operationName(SdkOperation(i)))
            return SdkOperation(i);
    }
    return SdkOperation::Count;
}

} // namespace standin
