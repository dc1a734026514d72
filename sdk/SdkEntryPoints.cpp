// The executable's own TarvoInternal_ functions: each jumps through its slot of the table that
// the loader filled, so the rest of the program calls the SDK as if it were linked.
//
// Windows: exported from TarvoTco.exe under the library's names.
// Elsewhere: hidden. An executable that exports the library's names takes over the library's
// own calls to them (ELF symbol interposition), so they must stay out of the dynamic table.
#include "SdkFunctionTable.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#define TARVO_SDK_FORWARDER extern "C" __declspec(dllexport)
// The shared header declares them plainly (the library includes it too); nothing here calls them
// before these definitions, so adding the export on the definition is sound.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wdll-attribute-on-redeclaration"
#endif
#else
#define TARVO_SDK_FORWARDER extern "C" TARVO_SDK_HIDDEN
#endif

// A forwarder is a tail call and nothing else: arguments and result pass through untouched.
#if defined(__clang__)
#define TARVO_SDK_TAIL_CALL [[clang::musttail]]
#else
#define TARVO_SDK_TAIL_CALL
#endif

namespace tarvo::detail {
SdkFunctionTable sdkTable;
} // namespace tarvo::detail

#define TARVO_SDK_DEFINE_FORWARDER(name, ret, params, args)                                                            \
    TARVO_SDK_FORWARDER ret TarvoInternal_##name params                                                                \
    {                                                                                                                  \
        TARVO_SDK_TAIL_CALL return tarvo::detail::sdkTable.name args;                                                  \
    }
TARVO_SDK_ENTRY_POINTS(TARVO_SDK_DEFINE_FORWARDER)
#undef TARVO_SDK_DEFINE_FORWARDER
