// The one table behind the TarvoInternal_ forwarding functions. Internal to sdk/.
#pragma once

#include "KorvelSdk.h"

#if defined(__GNUC__) && !defined(_WIN32)
#define TARVO_SDK_HIDDEN __attribute__((visibility("hidden")))
#else
#define TARVO_SDK_HIDDEN
#endif

namespace tarvo::detail {
// Written only by the loader (before the reader thread starts), or by a test that fakes the
// library in its own process; read without locks.
extern TARVO_SDK_HIDDEN SdkFunctionTable sdkTable;
} // namespace tarvo::detail
